// What the move of the module's entries reads from a path and writes in its place, in each
// charset and encoding a list is written in. The shapes of entries it moves are rows of the
// finder's own table, in RemoveModuleEntriesTest.

#include "MoveModuleEntries.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AddonLists.h"
#include "Utf16Bytes.h"

namespace {

const std::string Declared1252 = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n";
const std::string DeclaredUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::string Entry(const std::string& path) {
  return "<Launch.Addon>\r\n<Disabled>True</Disabled>\r\n<Path>" + path + "</Path>\r\n</Launch.Addon>\r\n";
}

struct PathCase {
  const char* name;
  std::string list;
  std::u16string folder;
  // The path its one entry names, and the list with the entry moved to the module in folder.
  std::u16string named;
  std::string moved;
};

void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class MovesAPath : public testing::TestWithParam<PathCase> {};

TEST_P(MovesAPath, ReadAndWrittenInTheListsCharset) {
  TextReader finding(GetParam().list);
  const ModuleEntries found = FindModuleEntries(finding);
  ASSERT_EQ(found.entries.size(), 1u);
  TextReader reading(GetParam().list);
  EXPECT_EQ(EntryPaths(reading, found.entries), std::vector<std::u16string>{GetParam().named});
  TextReader input(GetParam().list);
  std::string bytes;
  TextWriter output(bytes, input.Encoding());
  CopyWithEntriesMoved(input, output, found.entries, 0, GetParam().folder);
  output.Flush();
  EXPECT_EQ(bytes, GetParam().moved);
}

INSTANTIATE_TEST_SUITE_P(
    MoveModuleEntries, MovesAPath,
    testing::Values(
        PathCase{"Windows1252", Declared1252 + Entry("C:\\Jeux\\Simul\xE9\\Modules\\Vellacorde.dll"), u"D:\\\u00C9t\u00E9\\",
                 u"C:\\Jeux\\Simul\u00E9\\Modules\\Vellacorde.dll",
                 Declared1252 + Entry("D:\\\xC9t\xE9\\Modules\\Vellacorde.dll")},
        PathCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF<a>\r\n" + Entry("C:\\Simul\xC3\xA9\\Vellacorde.dll"), u"D:\\\u65E5\\",
                 u"C:\\Simul\u00E9\\Vellacorde.dll", "\xEF\xBB\xBF<a>\r\n" + Entry("D:\\\xE6\x97\xA5\\Modules\\Vellacorde.dll")},
        PathCase{"Utf8Declared", DeclaredUtf8 + Entry("Modules\\Vellacorde.dll"), u"D:\\FSX\\", u"Modules\\Vellacorde.dll",
                 DeclaredUtf8 + Entry("D:\\FSX\\Modules\\Vellacorde.dll")},
        // Nothing declared: read as Windows reads an ANSI file; a folder outside ASCII is not
        // written in it, and the path is the relative one.
        PathCase{"UndeclaredAnsi", "<a>\r\n" + Entry("C:\\Simul\xE9\\Vellacorde.dll"), u"D:\\\u00C9t\u00E9\\",
                 u"C:\\Simul\u00E9\\Vellacorde.dll", "<a>\r\n" + Entry("Modules\\Vellacorde.dll")},
        PathCase{"FolderOutsideTheDeclaredCharset", Declared1252 + Entry("C:\\Old\\Vellacorde.dll"), u"D:\\\u65E5\\",
                 u"C:\\Old\\Vellacorde.dll", Declared1252 + Entry("Modules\\Vellacorde.dll")},
        PathCase{"ReferencesAndBlanks", "<a>\r\n" + Entry(" \tC:\\Sim &amp; Co\\&lt;1&gt;\\Vellacorde.dll\t "),
                 u"D:\\A & B\\", u"C:\\Sim & Co\\<1>\\Vellacorde.dll",
                 "<a>\r\n" + Entry("D:\\A &amp; B\\Modules\\Vellacorde.dll")},
        // Numeric character references, as XML reads them, whatever the list's charset.
        PathCase{"NumericReferences", Declared1252 + Entry("C:\\F&#83;X\\&#x4D;&#x6f;d\\&#0233;&#x1F600;\\Vellacorde.dll"),
                 u"D:\\FSX\\", u"C:\\FSX\\Mod\\\u00E9\U0001F600\\Vellacorde.dll",
                 Declared1252 + Entry("D:\\FSX\\Modules\\Vellacorde.dll")},
        // What XML does not take as a reference stays as it is.
        PathCase{"NoReferences", "<a>\r\n" + Entry("C:\\&#;&#x;&#12a;&#X41;&#65&#0;&#xD800;&#1114112;\\Vellacorde.dll"),
                 u"D:\\", u"C:\\&#;&#x;&#12a;&#X41;&#65&#0;&#xD800;&#1114112;\\Vellacorde.dll",
                 "<a>\r\n" + Entry("D:\\Modules\\Vellacorde.dll")},
        PathCase{"Utf16NumericReferences",
                 Utf16(u"\xFEFF<a>\r\n<Launch.Addon>\r\n<Path>C:\\F&#83;X\\&#x65E5;\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", true),
                 u"C:\\", u"C:\\FSX\\\u65E5\\Vellacorde.dll",
                 Utf16(u"\xFEFF<a>\r\n<Launch.Addon>\r\n<Path>C:\\Modules\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", true)},
        PathCase{"Utf16OutsideEveryCodePage", Utf16(u"\xFEFF<a>\r\n<Launch.Addon>\r\n<Path>C:\\\u0394\u65E5\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", false),
                 u"D:\\\u00E9\u65E5\\", u"C:\\\u0394\u65E5\\Vellacorde.dll",
                 Utf16(u"\xFEFF<a>\r\n<Launch.Addon>\r\n<Path>D:\\\u00E9\u65E5\\Modules\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", false)}),
    [](const auto& info) { return info.param.name; });

// The entry that points at the module already is kept as it is, and the others go, in every
// encoding.
TEST(MoveModuleEntries, KeepsTheEntryAskedForAsItIs) {
  const std::string earlier = "<Launch.Addon>\r\n<Path>E:\\Old\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n";
  const std::string own = "<Launch.Addon>\r\n<Disabled>True</Disabled>\r\n<Path> Modules\\Vellacorde.dll </Path>\r\n</Launch.Addon>\r\n";
  for (const ListForm form : {ListForm::Bytes, ListForm::Utf16LE, ListForm::Utf16BE}) {
    const std::string list = ByteOrderMark(form) + InForm("<a>\r\n" + earlier + own + "</a>\r\n", form);
    TextReader finding(list);
    const ModuleEntries found = FindModuleEntries(finding);
    ASSERT_EQ(found.entries.size(), 2u);
    TextReader input(list);
    std::string bytes;
    TextWriter output(bytes, input.Encoding());
    CopyWithEntriesMoved(input, output, found.entries, 1, std::nullopt);
    output.Flush();
    EXPECT_EQ(bytes, ByteOrderMark(form) + InForm("<a>\r\n" + own + "</a>\r\n", form)) << static_cast<int>(form);
  }
}

}  // namespace
