/*
 * Checks how the module's entries are found in a list, and what the list looks like once they are
 * cut out or moved to another folder. FindModuleEntries reads the list once and yields the entries
 * it may touch, or the line that names the module outside such an entry; a second pass over the
 * same text then copies it with those entries left out or rewritten. The first table holds lists
 * that can be changed, with both expected results, and the second holds lists that must be
 * refused, with the line to blame. Everything runs on strings in memory.
 */
#include "RemoveModuleEntries.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "AddonLists.h"
#include "MoveModuleEntries.h"
#include "Utf16Bytes.h"

namespace {

const std::string Head = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<SimBase.Document Type=\"Launch\">\r\n";
const std::string Tail = "</SimBase.Document>\r\n";
// Four lines of another add-on, which must come through both copies byte for byte.
const std::string Other = "  <Launch.Addon>\r\n    <Name>Other</Name>\r\n    <Path>C:\\Other\\other.dll</Path>\r\n  </Launch.Addon>\r\n";
const std::string Installed = InstalledEntry();

// Reads the list to find the entries, so the copying helpers below open a reader of their own to
// start again from the first line.
ModuleEntries Find(const std::string& list) {
  TextReader input(list);
  return FindModuleEntries(input);
}

// The entries in found must come from this same list, since they say which parts of it to leave
// out.
std::string Cleaned(const std::string& list, const ModuleEntries& found) {
  TextReader input(list);
  std::string bytes;
  // Taking the reader's encoding keeps a UTF-16 list in UTF-16 with its byte order; the two UTF-16
  // cases depend on it.
  TextWriter output(bytes, input.Encoding());
  CopyWithoutEntries(input, output, found.entries);
  // Text still held in the writer would be missing from bytes without this.
  output.Flush();
  return bytes;
}

// The list with its entries moved to the module in D:\New\, as /REPOINT writes it.
std::string Moved(const std::string& list, const ModuleEntries& found) {
  TextReader input(list);
  std::string bytes;
  TextWriter output(bytes, input.Encoding());
  CopyWithEntriesMoved(input, output, found.entries, 0, u"D:\\New\\");
  output.Flush();
  return bytes;
}

// The folder given to CopyWithEntriesMoved, D:\New\, followed by Modules\Vellacorde.dll. The two
// must be changed together.
const std::string MovedPath = "D:\\New\\Modules\\Vellacorde.dll";
const std::string MovedEntry = InstalledEntry(MovedPath);

// Turns each char into one UTF-16 unit, which is right for ASCII alone; a byte of 0x80 or more
// would not become the character it stands for in a code page.
std::u16string Widened(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// One list and what both copies must make of it. In cleaned all the module's entries are gone, and
// entries is how many were found, not how many remain after a move.
struct RemovalCase {
  const char* name;
  std::string list;
  std::string cleaned;
  size_t entries;
  // The first entry pointing at the module in D:\New\, every other byte of it kept, and the
  // others gone.
  std::string moved;
};

// GoogleTest finds this by argument type, so it has to stand in the same namespace as the struct.
// A failure then shows the case's name instead of its raw bytes.
void PrintTo(const RemovalCase& c, std::ostream* out) { *out << c.name; }

class Removes : public testing::TestWithParam<RemovalCase> {};

TEST_P(Removes, EveryEntryOfTheModuleAndNothingElse) {
  const ModuleEntries found = Find(GetParam().list);
  // Zero means that no stray line was found, which works because lines are counted from 1.
  EXPECT_EQ(found.strayLine, 0u);
  EXPECT_EQ(found.entries.size(), GetParam().entries);
  EXPECT_EQ(Cleaned(GetParam().list, found), GetParam().cleaned);
  // Uses the same found as the removal, so both copies must agree on where each entry starts and
  // ends.
  EXPECT_EQ(Moved(GetParam().list, found), GetParam().moved);
}

// Tags and the file name match in any case, and a cut takes whole lines, with their indents and
// trailing blanks. A move replaces all the text between the Path tags, blanks included, but keeps
// the tags as spelled. In TwoEntriesOneDisabled, entries is 2: cleaned loses both, while moved
// keeps the first and drops the second. In LfMixedEndsLoneCrAndCtrlZ, each LF becomes CR LF, the
// CR inside <b> stays as text and the final 0x1A is dropped. An odd last byte after UTF-16 text is
// carried over as it is.
INSTANTIATE_TEST_SUITE_P(
    RemoveModuleEntries, Removes,
    testing::Values(
        RemovalCase{"TheInstallersOwnEntry", Head + Other + Installed + Tail, Head + Other + Tail, 1,
                    Head + Other + MovedEntry + Tail},
        RemovalCase{"AnIndentedEntryInAnyCase",
                    Head + "\t\t<launch.ADDON> \r\n\t\t\t<path> D:\\Old/Place/vellacorde.DLL\t</PATH>\r\n"
                           "\t\t</Launch.Addon>\t\r\n" + Tail,
                    Head + Tail, 1,
                    Head + "\t\t<launch.ADDON> \r\n\t\t\t<path>" + MovedPath + "</PATH>\r\n\t\t</Launch.Addon>\t\r\n" + Tail},
        RemovalCase{"AOneLineEntry",
                    Head + "  <Launch.Addon><Name>V</Name><Path>Modules\\Vellacorde.dll</Path></Launch.Addon> \r\n" + Other + Tail,
                    Head + Other + Tail, 1,
                    Head + "  <Launch.Addon><Name>V</Name><Path>" + MovedPath + "</Path></Launch.Addon> \r\n" + Other + Tail},
        RemovalCase{"BesideAnotherOneLineEntryWithoutAPath",
                    Head + "  <Launch.Addon><Name>Other</Name></Launch.Addon>\r\n" + Installed + Tail,
                    Head + "  <Launch.Addon><Name>Other</Name></Launch.Addon>\r\n" + Tail, 1,
                    Head + "  <Launch.Addon><Name>Other</Name></Launch.Addon>\r\n" + MovedEntry + Tail},
        RemovalCase{"ARelativePathWithoutFolder",
                    Head + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n" + Tail, Head + Tail, 1,
                    Head + "<Launch.Addon>\r\n<Path>" + MovedPath + "</Path>\r\n</Launch.Addon>\r\n" + Tail},
        // The first one stays, enabled as it was; the disabled one after it would name the
        // same module again.
        RemovalCase{"TwoEntriesOneDisabled",
                    Head + Installed + Other +
                        "  <Launch.Addon>\r\n    <Disabled>True</Disabled>\r\n    <Path>E:\\Sim\\Modules\\Vellacorde.dll</Path>\r\n"
                        "  </Launch.Addon>\r\n" + Tail,
                    Head + Other + Tail, 2, Head + MovedEntry + Other + Tail},
        // The opening that is never closed is kept; the entry inside it is judged on its own.
        RemovalCase{"AnEntryInsideAnInterruptedOne", Head + "  <Launch.Addon>\r\n    <Name>x</Name>\r\n" + Installed + Tail,
                    Head + "  <Launch.Addon>\r\n    <Name>x</Name>\r\n" + Tail, 1,
                    Head + "  <Launch.Addon>\r\n    <Name>x</Name>\r\n" + MovedEntry + Tail},
        RemovalCase{"LfMixedEndsLoneCrAndCtrlZ",
                    "<a>\n<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\n</Launch.Addon>\n<b>\r</b>\r\n\x1A",
                    "<a>\r\n<b>\r</b>\r\n", 1,
                    "<a>\r\n<Launch.Addon>\r\n<Path>" + MovedPath + "</Path>\r\n</Launch.Addon>\r\n<b>\r</b>\r\n"},
        RemovalCase{"Utf16LittleEndian", Utf16(u"\xFEFF" + Widened(Head + Installed + Tail), true),
                    Utf16(u"\xFEFF" + Widened(Head + Tail), true), 1,
                    Utf16(u"\xFEFF" + Widened(Head + MovedEntry + Tail), true)},
        RemovalCase{"Utf16BigEndianWithAnOddLastByte", Utf16(u"\xFEFF" + Widened(Head + Installed + Tail), false) + "\x01",
                    Utf16(u"\xFEFF" + Widened(Head + Tail), false) + "\x01", 1,
                    Utf16(u"\xFEFF" + Widened(Head + MovedEntry + Tail), false) + "\x01"},
        RemovalCase{"NoEntryAtAll", Head + Other + Tail, Head + Other + Tail, 0, Head + Other + Tail}),
    [](const auto& info) { return info.param.name; });

// A list that must not be changed, with the line, counted from 1, on which the module is named.
struct RefusalCase {
  const char* name;
  std::string list;
  uint64_t strayLine;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class Refuses : public testing::TestWithParam<RefusalCase> {};

// Looks at strayLine alone, so a case may also hold an entry that could be removed, as
// ACommentOutsideAnyEntry does.
TEST_P(Refuses, AtTheFirstLineNamingTheModuleOutsideAnEntryOfItsOwn) {
  EXPECT_EQ(Find(GetParam().list).strayLine, GetParam().strayLine);
}

INSTANTIATE_TEST_SUITE_P(
    RemoveModuleEntries, Refuses,
    testing::Values(
        RefusalCase{"AListOnOneLine",
                    "<SimBase.Document><Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon></SimBase.Document>", 1},
        RefusalCase{"ACommentOutsideAnyEntry", Head + "  <!-- vellacorde.dll -->\r\n" + Installed + Tail, 3},
        RefusalCase{"ACommentInsideTheEntry",
                    Head + "<Launch.Addon>\r\n<!-- ours -->\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 5},
        RefusalCase{"AnotherAddonNamingTheModule",
                    Head + "<Launch.Addon>\r\n<Name>Vellacorde.dll helper</Name>\r\n<Path>helper.dll</Path>\r\n</Launch.Addon>\r\n", 4},
        RefusalCase{"AnotherAddonWithAPathToItCommentedOut",
                    Head + "<Launch.Addon>\r\n<Path>other.dll</Path>\r\n<!-- <Path>Vellacorde.dll</Path> -->\r\n</Launch.Addon>\r\n", 5},
        RefusalCase{"APathOnTheClosingTagsLine",
                    Head + "<Launch.Addon>\r\n<Name>V</Name>\r\n<Path>Vellacorde.dll</Path></Launch.Addon>\r\n", 5},
        RefusalCase{"APathOnTheOpeningTagsLine", Head + "<Launch.Addon><Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 3},
        RefusalCase{"TextBesideTheEntryOnItsLine",
                    Head + "<Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon><Launch.Addon></Launch.Addon>\r\n", 3},
        RefusalCase{"TwoPaths",
                    Head + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n<Path>x.dll</Path>\r\n</Launch.Addon>\r\n", 4},
        // The paths of an entry are judged together, the first as much as the last.
        RefusalCase{"AnotherModulesPathThenOurs",
                    Head + "<Launch.Addon>\r\n<Path>x.dll</Path>\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 5},
        RefusalCase{"MarkupInThePath", Head + "<Launch.Addon>\r\n<Path><b/>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 4},
        // No '/' in it, which the file name's cut would take for a separator.
        RefusalCase{"MarkupWithoutASlashInThePath",
                    Head + "<Launch.Addon>\r\n<Path><?x?>C:\\FSX\\Modules\\Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 4},
        RefusalCase{"APathToAnotherFileWhoseNameHoldsTheModules",
                    Head + "<Launch.Addon>\r\n<Path>C:\\Old\\Vellacorde.dll.bak</Path>\r\n</Launch.Addon>\r\n", 4},
        // Either end of a comment in the entry is enough to keep it: cut, the comment would
        // lose its other end.
        RefusalCase{"ACommentThatStartsInsideTheEntry",
                    Head + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n<!-- kept\r\n</Launch.Addon>\r\n-->\r\n", 4},
        RefusalCase{"ACommentThatEndsInsideTheEntry",
                    Head + "<!--\r\n<Launch.Addon>\r\n-->\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 6},
        // Text beside a tag that stands on a line of its own would go with the line.
        RefusalCase{"TextBeforeTheOpeningTag",
                    Head + "<Other/><Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 4},
        RefusalCase{"TextAfterTheClosingTag",
                    Head + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n</Launch.Addon><Other/>\r\n", 4},
        RefusalCase{"TextBeforeAOneLineEntry", Head + "<Other/><Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon>\r\n", 3},
        RefusalCase{"TextAfterAOneLineEntry", Head + "<Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon><Other/>\r\n", 3},
        RefusalCase{"TwoOpeningsOnAOneLineEntry",
                    Head + "<Launch.Addon><Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon>\r\n", 3},
        RefusalCase{"TwoClosingsOnAOneLineEntry",
                    Head + "<Launch.Addon><Path>Vellacorde.dll</Path></Launch.Addon></Launch.Addon>\r\n", 3},
        RefusalCase{"AnOpeningNeverClosed", Head + Other + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n" + Tail, 8},
        RefusalCase{"AnEntryInterruptedAfterNamingIt",
                    Head + "<Launch.Addon>\r\n<Path>Vellacorde.dll</Path>\r\n" + Other + Tail, 4},
        RefusalCase{"AClosingTagWithoutOpening", Head + "<Path>Vellacorde.dll</Path>\r\n</Launch.Addon>\r\n", 3},
        RefusalCase{"Utf16AfterARemovableEntry",
                    Utf16(u"\xFEFF" + Widened(Head + Installed + "<!-- VELLACORDE.dll -->\r\n" + Tail), true), 9}),
    [](const auto& info) { return info.param.name; });

}  // namespace
