#include "ErrorBoxText.h"

#include <gtest/gtest.h>

namespace {

struct FullStopCase {
  const char* message;
  const char* shown;
};

class ErrorBoxTextTest : public testing::TestWithParam<FullStopCase> {};

TEST_P(ErrorBoxTextTest, AppendsAFullStopOnlyAfterACharacterSortingAfterIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    testing::Values(FullStopCase{"Cannot replace C:\\DLL.XML: File access denied", "Cannot replace C:\\DLL.XML: File access denied."},
                    FullStopCase{"Invalid data type for 'SetupPath'", "Invalid data type for 'SetupPath'"},
                    FullStopCase{"", ""},
                    FullStopCase{"Ends in a full stop.", "Ends in a full stop."},
                    FullStopCase{"Ends in a hyphen-", "Ends in a hyphen-"},  // '-' sorts just before '.'
                    FullStopCase{"I/O error 112/", "I/O error 112/."},       // '/' just after it
                    FullStopCase{"I/O error 112", "I/O error 112."},
                    // A byte of a multi-byte character compares as unsigned, above every ASCII one.
                    FullStopCase{"J\xC3\xB6rg", "J\xC3\xB6rg."}));

}  // namespace
