/*
 * Runs CopyAddonList over lists held in memory and checks both the bytes it writes and the outcome
 * it reports. Rewrite is the shared path: a TextReader over the list, a TextWriter set to the
 * reader's encoding, then the call. Tables of cases feed the parameterised suites, which cover
 * line ends and markers, tags hidden in comments or CDATA, and the charset of the folder. Single
 * tests add a second run over the function's own output and lists in UTF-16. Expected outputs are
 * put together from Block, the entry followed by the closing tag.
 */
#include "CopyAddonList.h"

#include <gtest/gtest.h>

#include <string>

#include "Utf16Bytes.h"

namespace {

// Holds its own copy of the bytes, so a result can be fed to a second Rewrite or compared after
// the input list is gone.
struct Rewritten {
  AddonListOutcome outcome;
  std::string bytes;
};

// The writer needs the encoding before the first line is copied, hence the order of reader, then
// writer, then call. The result is built while the writer still exists, so a test sees what had
// reached the string when CopyAddonList returned, not what a destructor might add later.
Rewritten Rewrite(std::string_view list, std::u16string_view folder = u"C:\\FSX\\") {
  TextReader input(list);
  std::string bytes;
  TextWriter output(bytes, input.Encoding());
  const AddonListOutcome outcome = CopyAddonList(input, output, folder);
  return {outcome, bytes};
}

// The seven lines of the entry, with pathFolder as the bytes in front of Modules\Vellacorde.dll.
std::string Block(std::string_view pathFolder = "C:\\FSX\\") {
  // The default folder is the one Rewrite uses, so rows that don't care about the folder can call
  // both without it. The closing tag is part of the block, in its standard spelling: a row whose
  // input has </simbase.document> still expects </SimBase.Document>. An empty pathFolder leaves
  // the relative path Modules\Vellacorde.dll.
  return "  <Launch.Addon>\r\n"
         "    <Name>Vellacorde</Name>\r\n"
         "    <Disabled>False</Disabled>\r\n"
         "    <ManualLoad>False</ManualLoad>\r\n"
         "    <Path>" + std::string(pathFolder) + "Modules\\Vellacorde.dll</Path>\r\n"
         "  </Launch.Addon>\r\n"
         "</SimBase.Document>\r\n";
}

// Leaves the document element open, so a row that uses it has to supply the closing tag, either by
// hand or through Block.
const std::string Head = "<?xml version=\"1.0\"?>\r\n<SimBase.Document Type=\"Launch\">\r\n";
const std::string Other = "  <Launch.Addon>\r\n    <Path>other.dll</Path>\r\n  </Launch.Addon>\r\n";
// The module is spelt in another case than Block writes it, so finding it takes a comparison that
// ignores case.
const std::string Ours = "  <Launch.Addon>\r\n    <Path>C:\\FSX\\Modules\\vellacorde.DLL</Path>\r\n  </Launch.Addon>\r\n";

// The name becomes part of the test's name, so it must be unique within its suite and keep to
// letters and digits.
struct RewriteCase {
  const char* name;
  std::string input;
  std::string output;
  AddonListOutcome outcome;
};

// Found by GoogleTest through the argument's type; a failure then shows the row's name instead of
// a dump of the struct.
void PrintTo(const RewriteCase& row, std::ostream* out) { *out << row.name; }

class Rewrites : public testing::TestWithParam<RewriteCase> {};

// Both checks are EXPECT, so a wrong outcome is still reported when the bytes differ.
TEST_P(Rewrites, GiveTheExpectedList) {
  const Rewritten result = Rewrite(GetParam().input);
  EXPECT_EQ(result.bytes, GetParam().output);
  EXPECT_EQ(result.outcome, GetParam().outcome);
}

using O = AddonListOutcome;

// Line ends become CR LF even where no entry is added, and a last line without an end gets one:
// OnlyWhiteSpace gains two bytes after its final tab. A lone CR is text, not a line end. Ctrl-Z is
// dropped as the very last byte but kept inside the list. The search for the module stops at the
// first closing tag: in OnlyTheFirstClosingTagCounts the name comes later, so the entry is added
// and the rest is copied behind it.
INSTANTIATE_TEST_SUITE_P(
    CopyAddonList, Rewrites,
    testing::Values(
        RewriteCase{"FirstRun", Head + Other + "</SimBase.Document>\r\n", Head + Other + Block(), O::EntryAdded},
        RewriteCase{"LfListComesOutCrLf", "<a>\n<b/>\n</SimBase.Document>\n", "<a>\r\n<b/>\r\n" + Block(), O::EntryAdded},
        RewriteCase{"LastLineWithoutEnd", "<a>\r\n</SimBase.Document>", "<a>\r\n" + Block(), O::EntryAdded},
        RewriteCase{"EmptyList", "", "", O::Blank},
        RewriteCase{"OnlyWhiteSpace", " \t\r\n\r\n\t", " \t\r\n\r\n\t\r\n", O::Blank},
        RewriteCase{"NoClosingTag", "<a>\n<b>\n", "<a>\r\n<b>\r\n", O::NoClosingMarker},
        RewriteCase{"EntryInAnyCase", Head + Ours + "</SimBase.Document>\n", Head + Ours + "</SimBase.Document>\r\n",
                    O::AlreadyNamed},
        RewriteCase{"CommentNamingTheModule", "<a>\n<!-- VelLaCorde.dll -->\n</SimBase.Document>\n",
                    "<a>\r\n<!-- VelLaCorde.dll -->\r\n</SimBase.Document>\r\n", O::AlreadyNamed},
        RewriteCase{"BothMarkersOnOneLine", "<a>Vellacorde.dll</SimBase.Document>", "<a>Vellacorde.dll</SimBase.Document>\r\n",
                    O::AlreadyNamed},
        RewriteCase{"IndentedLowerCaseClosingTag", "<a>\n\t  </simbase.document>  \n", "<a>\r\n" + Block(), O::EntryAdded},
        RewriteCase{"OnlyTheFirstClosingTagCounts", "<a>\n</SimBase.Document>\n</SimBase.Document>\nvellacorde.dll\n",
                    "<a>\r\n" + Block() + "</SimBase.Document>\r\nvellacorde.dll\r\n", O::EntryAdded},
        RewriteCase{"FinalCtrlZDropped", "<a>\r\n</SimBase.Document>\r\n\x1A", "<a>\r\n" + Block(), O::EntryAdded},
        RewriteCase{"InnerCtrlZAndLoneCrKept", "<a>\x1A\r</a>\n\x1A\n</SimBase.Document>\n",
                    "<a>\x1A\r</a>\r\n\x1A\r\n" + Block(), O::EntryAdded},
        RewriteCase{"TextAroundTheClosingTagKeepsItsOwnLines",
                    "<SimBase.Document><Launch.Addon><Name>x</Name></Launch.Addon></SimBase.Document><!-- end -->",
                    "<SimBase.Document><Launch.Addon><Name>x</Name></Launch.Addon>\r\n" + Block() + "<!-- end -->\r\n",
                    O::EntryAdded},
        RewriteCase{"LongLinesCarriedWhole", std::string(300, 'x') + "\n</SimBase.Document>\n",
                    std::string(300, 'x') + "\r\n" + Block(), O::EntryAdded}),
    [](const auto& info) { return info.param.name; });

// A closing tag in a comment or a CDATA section is not the list's: an entry there would never be
// read. Each row runs in 8-bit text and in UTF-16 of both byte orders.
class PassesOverMarkup : public testing::TestWithParam<RewriteCase> {};

// Turns each char into one UTF-16 unit, which is right for ASCII alone; a byte of a multi-byte
// character would become a wrong unit. Rows of PassesOverMarkup must therefore stay ASCII.
std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The rows carry no byte order mark; it is put in front of input and expected output alike, so the
// test also shows that the mark is kept. The stream text tells which byte order failed.
TEST_P(PassesOverMarkup, InEveryEncoding) {
  const Rewritten bytes = Rewrite(GetParam().input);
  EXPECT_EQ(bytes.bytes, GetParam().output);
  EXPECT_EQ(bytes.outcome, GetParam().outcome);
  for (const bool little : {true, false}) {
    const Rewritten units = Rewrite(Utf16(u"\xFEFF" + Widened(GetParam().input), little));
    EXPECT_EQ(units.bytes, Utf16(u"\xFEFF" + Widened(GetParam().output), little)) << (little ? "LE" : "BE");
    EXPECT_EQ(units.outcome, GetParam().outcome) << (little ? "LE" : "BE");
  }
}

// Complete on one line and spelt like the real closing tag, so nothing but its place inside the
// comment sets it apart.
const std::string HiddenTag = "<!-- </SimBase.Document> -->";

// Whether the text is inside a comment or a CDATA section has to carry over from line to line, as
// in CommentOverLines. Inside one kind the opening of the other is plain text: in
// NoCdataInAComment the --> ends the comment, and the tag right after it counts. In
// ModuleNamedAfterAHiddenTag, a search that stopped at the hidden tag would miss the name and add
// a second entry.
INSTANTIATE_TEST_SUITE_P(
    CopyAddonList, PassesOverMarkup,
    testing::Values(
        RewriteCase{"Comment", Head + "  " + HiddenTag + "\r\n" + Other + "</SimBase.Document>\r\n",
                    Head + "  " + HiddenTag + "\r\n" + Other + Block(), O::EntryAdded},
        RewriteCase{"Cdata", Head + "<Descr><![CDATA[</SimBase.Document>]]></Descr>\n</SimBase.Document>\n",
                    Head + "<Descr><![CDATA[</SimBase.Document>]]></Descr>\r\n" + Block(), O::EntryAdded},
        RewriteCase{"CommentOverLines", "<a>\n<!--\n</SimBase.Document>\n-->\n</SimBase.Document>\n",
                    "<a>\r\n<!--\r\n</SimBase.Document>\r\n-->\r\n" + Block(), O::EntryAdded},
        RewriteCase{"CommentLongerThanARead",
                    "<a>\n<!--\n" + std::string(70000, 'x') + "\n</SimBase.Document>\n-->\n</SimBase.Document>\n",
                    "<a>\r\n<!--\r\n" + std::string(70000, 'x') + "\r\n</SimBase.Document>\r\n-->\r\n" + Block(),
                    O::EntryAdded},
        RewriteCase{"BothOnOneLine", HiddenTag + "</SimBase.Document><!-- end -->",
                    HiddenTag + "\r\n" + Block() + "<!-- end -->\r\n", O::EntryAdded},
        RewriteCase{"CommentEndedLoosely", "<!-- x --!></SimBase.Document>\n", "<!-- x --!>\r\n" + Block(),
                    O::EntryAdded},
        // "<!-->" opens a comment and does not end it.
        RewriteCase{"NoEndWithinTheOpening", "<!--></SimBase.Document>-->\n</SimBase.Document>\n",
                    "<!--></SimBase.Document>-->\r\n" + Block(), O::EntryAdded},
        RewriteCase{"NoCdataInAComment", "<!-- <![CDATA[ --></SimBase.Document>\n",
                    "<!-- <![CDATA[ -->\r\n" + Block(), O::EntryAdded},
        RewriteCase{"NoCommentInCdata", "<![CDATA[ <!-- ]]></SimBase.Document>\n", "<![CDATA[ <!-- ]]>\r\n" + Block(),
                    O::EntryAdded},
        // None outside: the list is refused as one without a closing tag.
        RewriteCase{"OnlyInAComment", "<a>\n" + HiddenTag + "\n", "<a>\r\n" + HiddenTag + "\r\n", O::NoClosingMarker},
        RewriteCase{"CommentNeverEnded", "<a>\n<!--\n</SimBase.Document>\n", "<a>\r\n<!--\r\n</SimBase.Document>\r\n",
                    O::NoClosingMarker},
        // The module marker keeps its rule: a comment that names it means registered.
        RewriteCase{"ModuleNamedAfterAHiddenTag", "<a>\n" + HiddenTag + "\n<!-- vellacorde.dll -->\n</SimBase.Document>\n",
                    "<a>\r\n" + HiddenTag + "\r\n<!-- vellacorde.dll -->\r\n</SimBase.Document>\r\n", O::AlreadyNamed}),
    [](const auto& info) { return info.param.name; });

// The first run adds the entry and drops the Ctrl-Z; the second finds the module in the Path just
// written. Equal bytes show that the line ends are settled after one run.
TEST(CopyAddonList, RewritingItsOwnOutputChangesNothing) {
  const Rewritten first = Rewrite(Head + Other + "</SimBase.Document>\n\x1A");
  const Rewritten second = Rewrite(first.bytes);
  EXPECT_EQ(second.outcome, O::AlreadyNamed);
  EXPECT_EQ(second.bytes, first.bytes);
}

// firstLine is what decides the charset, folder is given in UTF-16, and pathFolder is the same
// folder in the bytes expected in the list. An empty pathFolder stands for the relative path.
struct CharsetCase {
  const char* name;
  std::string firstLine;
  std::u16string folder;
  std::string pathFolder;
};

void PrintTo(const CharsetCase& row, std::ostream* out) { *out << row.name; }

class FolderCharset : public testing::TestWithParam<CharsetCase> {};

// The list is just the first line and the closing tag, so no other text can influence the choice
// of charset.
TEST_P(FolderCharset, IsTheListsOwnOrTheRelativePath) {
  const std::string list = GetParam().firstLine + "\r\n</SimBase.Document>\r\n";
  EXPECT_EQ(Rewrite(list, GetParam().folder).bytes, GetParam().firstLine + "\r\n" + Block(GetParam().pathFolder));
}

// The accented letter is the single byte E9 in windows-1252 and ISO-8859-1 but C3 A9 in UTF-8, so
// the output shows which charset was used.
const std::u16string Accented = u"D:\\Jeux\\Si\u00E9m\\";
// U+65E5 has no place in windows-1252; in UTF-8 it is E6 97 A5.
const std::u16string Japanese = u"D:\\\u65E5\\";

// The relative path is the way out whenever the folder can't be written in a charset the list
// declares. The euro sign separates two close charsets: windows-1252 has it, ISO-8859-1 does not.
// Shift_JIS could hold the Japanese folder, yet the path still comes out relative. With nothing
// declared, an ASCII folder is written in full and an accented one is not.
INSTANTIATE_TEST_SUITE_P(
    CopyAddonList, FolderCharset,
    testing::Values(
        CharsetCase{"Utf8Declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", Japanese, "D:\\\xE6\x97\xA5\\"},
        CharsetCase{"Utf8Mark", "\xEF\xBB\xBF<SimBase.Document>", Accented, "D:\\Jeux\\Si\xC3\xA9m\\"},
        CharsetCase{"Windows1252AnyCaseAndQuote", "<?XML version='1.0' Encoding = 'Windows-1252'?>", Accented,
                    "D:\\Jeux\\Si\xE9m\\"},
        CharsetCase{"Windows1252WithoutTheCharacter", "<?xml encoding=\"windows-1252\"?>", Japanese, ""},
        CharsetCase{"Latin1", "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>", Accented, "D:\\Jeux\\Si\xE9m\\"},
        CharsetCase{"Latin1WithoutTheEuro", "<?xml encoding=\"ISO-8859-1\"?>", u"E:\\\u20AC\\", ""},
        CharsetCase{"OtherEncoding", "<?xml encoding=\"Shift_JIS\"?>", Japanese, ""},
        CharsetCase{"NothingDeclared", "<?xml version=\"1.0\"?>", Accented, ""},
        CharsetCase{"DeclarationNotAtTheStart", "<a encoding=\"UTF-8\">", Accented, ""},
        CharsetCase{"EncodingAfterTheDeclarationEnds", "<?xml version=\"1.0\"?><a encoding=\"UTF-8\">", Accented, ""},
        CharsetCase{"FirstEncodingWithAValue", "<?xml encodings encoding=\"UTF-8\" encoding=\"windows-1252\"?>", Accented,
                    "D:\\Jeux\\Si\xC3\xA9m\\"},
        CharsetCase{"AsciiFolderEverywhere", "<?xml version=\"1.0\"?>", u"C:\\FSX\\", "C:\\FSX\\"},
        CharsetCase{"EmptyFolderGivesTheRelativePath", "<?xml version=\"1.0\"?>", u"", ""},
        CharsetCase{"WhatXmlReservesEscaped", "<?xml version=\"1.0\"?>", u"C:\\Sim & <Co>\\",
                    "C:\\Sim &amp; &lt;Co&gt;\\"}),
    [](const auto& info) { return info.param.name; });

// UTF-16 can hold the Japanese folder, so the full path is expected, with & still escaped.
TEST(CopyAddonList, RewritesUtf16ListsInTheirOwnByteOrder) {
  const std::u16string list = u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<SimBase.Document>\n</simbase.DOCUMENT>\n";
  // Spelt out because Block gives 8-bit text and Widened can't carry the Japanese character.
  const std::u16string expected = u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<SimBase.Document>\r\n"
                                  u"  <Launch.Addon>\r\n    <Name>Vellacorde</Name>\r\n    <Disabled>False</Disabled>\r\n"
                                  u"    <ManualLoad>False</ManualLoad>\r\n    <Path>D:\\\u65E5 &amp; Co\\Modules\\Vellacorde.dll</Path>\r\n"
                                  u"  </Launch.Addon>\r\n</SimBase.Document>\r\n";
  for (const bool little : {true, false}) {
    const Rewritten result = Rewrite(Utf16(list, little), u"D:\\\u65E5 & Co\\");
    EXPECT_EQ(result.outcome, O::EntryAdded);
    EXPECT_EQ(result.bytes, Utf16(expected, little)) << (little ? "little endian" : "big endian");
  }
}

// The extra byte is half a UTF-16 unit and can't be decoded. It is expected unchanged at the very
// end, behind the CR LF added to the last line.
TEST(CopyAddonList, FindsTheModuleInUtf16AndKeepsAnOddLastByte) {
  const std::string list = Utf16(u"\xFEFF<a>VELLACORDE.dll</a>\n</SimBase.Document>", true) + "\x01";
  const Rewritten result = Rewrite(list);
  EXPECT_EQ(result.outcome, O::AlreadyNamed);
  EXPECT_EQ(result.bytes, Utf16(u"\xFEFF<a>VELLACORDE.dll</a>\r\n</SimBase.Document>\r\n", true) + "\x01");
}

TEST(CopyAddonList, MarkersAreNotMatchedThroughNonAsciiUnits) {
  // U+0156 and U+0176 have the low bytes of 'V' and 'v': only the code unit itself may match.
  const Rewritten result = Rewrite(Utf16(u"\xFEFF\x0156ellacorde.dll\n</SimBase.Document>\n", true));
  EXPECT_EQ(result.outcome, O::EntryAdded);
}

}  // namespace
