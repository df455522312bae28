#include "LongPath.h"

#include <gtest/gtest.h>

namespace {

// Wine serves long paths in any form, so only here can it be seen which form Windows gets.
TEST(LongPathForm, LiftsTheLimitOnlyForLongPaths) {
  const Path tail(300, u'x');
  EXPECT_EQ(LongPathForm(u"C:\\Users\\a\\DLL.XML"), u"C:\\Users\\a\\DLL.XML");
  EXPECT_EQ(LongPathForm(u"C:\\" + tail), u"\\\\?\\C:\\" + tail);
  EXPECT_EQ(LongPathForm(u"C:/a/" + tail), u"\\\\?\\C:\\a\\" + tail);
  EXPECT_EQ(LongPathForm(u"\\\\server\\share\\" + tail), u"\\\\?\\UNC\\server\\share\\" + tail);
  EXPECT_EQ(LongPathForm(u"\\\\?\\C:\\" + tail), u"\\\\?\\C:\\" + tail);
  // A relative path has no \\?\ form.
  EXPECT_EQ(LongPathForm(u"\\Microsoft\\" + tail), u"\\Microsoft\\" + tail);
}

}  // namespace
