// The reader of the list's structure on every shape of broken list that players report, in
// every encoding and line end the programs read, alone and at the start, in the middle and at
// the end of a longer list, and where two 64 KB reads meet.

#include "ListStructure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "BrokenLists.h"
#include "Utf16Bytes.h"

namespace {

using ShapeCase = std::tuple<BrokenListShape, ShapeForm>;

class ReadsTheShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(ReadsTheShape, NamesEachBreakAndMendsItWithTheLeastChange) {
  const auto& [shape, form] = GetParam();
  std::vector<std::string> paths;
  const std::string list = Encoded(Filled(shape.list, shape, form, &paths), form);
  const ListStructure structure = ReadListStructure(list, true);
  // The plain entries around the shape, read in one pass, read as any markup does; a reading
  // that keeps only the entries that breaks name names the same.
  EXPECT_EQ(structure, ReadListStructure(list, true, true, nullptr, false));
  ListStructure lean = ReadListStructure(list);
  lean.entries = structure.entries;
  EXPECT_EQ(lean, structure);
  // A repair's reading, which gives no places, finds the same breaks and mend.
  const ListStructure mends = ReadListMends(list, nullptr);
  EXPECT_EQ(mends.edits, structure.edits);
  EXPECT_EQ(mends.breaks.size(), structure.breaks.size());
  EXPECT_EQ(mends.Mendable(), structure.Mendable());

  ASSERT_EQ(structure.breaks.size(), shape.breaks.size());
  for (size_t at = 0; at < shape.breaks.size(); ++at) {
    EXPECT_EQ(structure.breaks[at].what.substr(0, shape.breaks[at].size()), shape.breaks[at]) << at;
  }
  if (!shape.breaks.empty()) {
    EXPECT_EQ(structure.breaks[0].touchesModule, shape.touchesModule);
    if (form.place == ShapePlace::Alone) {
      EXPECT_EQ(structure.breaks[0].line, static_cast<uint64_t>(shape.line));
      EXPECT_EQ(structure.breaks[0].column, static_cast<uint64_t>(shape.column));
    }
  }
  if (!shape.mended) {
    EXPECT_FALSE(structure.Mendable());
    EXPECT_TRUE(structure.mended.empty());
    return;
  }
  std::vector<std::string> found;
  for (const ListEntryNames& entry : structure.entries) found.push_back(entry.path);
  EXPECT_EQ(found, paths);
  if (shape.breaks.empty()) {
    EXPECT_TRUE(structure.Sound());
    EXPECT_TRUE(structure.mended.empty());
    return;
  }
  ASSERT_TRUE(structure.Mendable());
  EXPECT_EQ(structure.mended, Encoded(Filled(shape.mended, shape, form), form));
  EXPECT_TRUE(ReadListStructure(structure.mended).Sound());
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadsTheShape,
                         testing::Combine(testing::ValuesIn(BrokenListShapes()), testing::ValuesIn(ShapeForms())), ShapeCaseName);

struct LineCase {
  const char* name;
  std::string list;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class SaysTheBreak : public testing::TestWithParam<LineCase> {};

// What /REPAIR:CHECK writes for the first break: the place, what, whose entry, the mend, and
// whether the module's entry would stand in it.
TEST_P(SaysTheBreak, InAPlayersWords) {
  const ListStructure structure = ReadListStructure(GetParam().list);
  ASSERT_FALSE(structure.breaks.empty());
  EXPECT_EQ(BreakLine("C:\\FSX\\DLL.XML", structure.breaks[0]), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SaysTheBreak,
    testing::Values(
        LineCase{"AnEntryLeftOpen",
                 "<SimBase.Document>\r\n<Launch.Addon>\r\n<Name>Tower \xE9t\xE9</Name>\r\n<Path>C:\\T\\t.dll</Path>\r\n"
                 "</SimBase.Document>\r\n",
                 "C:\\FSX\\DLL.XML, line 2, column 1: the entry opened here is never closed, in the entry \"Tower \xC3\xA9t\xC3\xA9\" "
                 "(C:\\T\\t.dll). /REPAIR puts </Launch.Addon> before </SimBase.Document>. Vellacorde's entry would stand in it."},
        LineCase{"AnEntryWithAPathAlone", "<SimBase.Document><Launch.Addon><Path>p.dll<\\Path></Launch.Addon></SimBase.Document>",
                 "C:\\FSX\\DLL.XML, line 1, column 44: a closing tag is written <\\Path>, in the entry of p.dll. /REPAIR writes "
                 "</Path>."},
        // The installer's place, in the last entry, is taken though no markup follows it.
        LineCase{"TheModulesEntryLastWithNoClosingTag",
                 "<SimBase.Document>\r\n<Launch.Addon><Path>a.dll</Path></Launch.Addon>\r\n"
                 "<Launch.Addon><Path>C:\\FSX\\Modules\\Vellacorde.dll</Path></Launch.Addon>\r\n",
                 "C:\\FSX\\DLL.XML, line 4, column 1: the list has no closing </SimBase.Document> tag. /REPAIR puts it at the "
                 "end."},
        LineCase{"NoSureMend", "<SimBase.Document><Launch.Addon></Path></Launch.Addon></SimBase.Document>",
                 "C:\\FSX\\DLL.XML, line 1, column 33: </Path> closes no element that is open, in an entry with no name or "
                 "path. No sure mend: /REPAIR changes nothing."}));

// UTF-16 units that stand at an odd address, which no mapping's or string's own do, are read as
// at an even one, in either byte order: names, breaks, edits and the mended bytes.
TEST(ReadsUtf16, AtAnOddAddressAsAtAnEvenOne) {
  const std::u16string text = u"<SimBase.Document>\r\n<Launch.Addon>\r\n<Name>T\u00E9</Name>\r\n<Path>t.dll</Path>\r\n"
                              u"</SimBase.Document>\r\n";
  for (const bool little : {true, false}) {
    const std::string list = (little ? "\xFF\xFE" : "\xFE\xFF") + Utf16(text, little);
    const std::string shifted = " " + list;
    const std::string_view odd = std::string_view(shifted).substr(1);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(odd.data()) % 2, 1U);
    const ListStructure even = ReadListStructure(list, true);
    ASSERT_EQ(even.breaks.size(), 1U) << little;
    EXPECT_EQ(even.entries, (std::vector<ListEntryNames>{{"T\xC3\xA9", "t.dll"}})) << little;
    EXPECT_EQ(ReadListStructure(odd, true), even) << little;
  }
}

struct FarCase {
  const char* name;
  std::string list;
  std::string mended;
};

void PrintTo(const FarCase& c, std::ostream* out) { *out << c.name; }

std::string Entries(int count) {
  std::string lines;
  for (int number = 0; number < count; ++number) lines += "<Launch.Addon><Path>e" + std::to_string(number) + ".dll</Path></Launch.Addon>\r\n";
  return lines;
}

const std::string LongComment = "<!-- " + std::string(200 * 1024, 'x') + " -->\r\n";

class MendsFarFromTheEdit : public testing::TestWithParam<FarCase> {};

// The mended list is read again in pieces from near each edit: a mend whose reading goes on
// past the first piece (a long comment in the entry left open; entries after the root, which
// the reading never meets again as the list's) is sure all the same, in either encoding, and is
// written in pieces of 64 KB that make the same list, from reads of any size.
TEST_P(MendsFarFromTheEdit, AndIsSure) {
  for (const bool utf16 : {false, true}) {
    const auto encoded = [&](const std::string& text) {
      return utf16 ? "\xFF\xFE" + Utf16(std::u16string(text.begin(), text.end()), true) : text;
    };
    const std::string list = encoded(GetParam().list);
    const ListStructure structure = ReadListStructure(list);
    ASSERT_FALSE(structure.breaks.empty()) << utf16;
    ASSERT_TRUE(structure.Mendable()) << utf16;
    EXPECT_EQ(structure.mended, encoded(GetParam().mended)) << utf16;
    std::vector<size_t> pieces;
    std::string written;
    // Read as a file may be, in short reads of uneven sizes, from 1 byte to 64 KB.
    size_t read = 0;
    size_t reads = 0;
    const auto shortReads = [&](char* into, size_t size) {
      const size_t count = std::min({size, list.size() - read, size_t{1} << (reads++ % 17)});
      std::memcpy(into, list.data() + read, count);
      read += count;
      return count;
    };
    WriteMendedList(shortReads, structure.edits, [&](std::string_view piece) {
      pieces.push_back(piece.size());
      written += piece;
    });
    EXPECT_EQ(written, structure.mended) << utf16;
    pieces.pop_back();
    EXPECT_EQ(pieces, std::vector<size_t>(pieces.size(), 64 * 1024)) << utf16;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MendsFarFromTheEdit,
    testing::Values(
        FarCase{"ALongCommentInTheEntryLeftOpen",
                "<SimBase.Document>\r\n<Launch.Addon>\r\n<Path>a.dll</Path>\r\n" + LongComment + Entries(2) +
                    "</SimBase.Document>\r\n",
                "<SimBase.Document>\r\n<Launch.Addon>\r\n<Path>a.dll</Path>\r\n" + LongComment + "</Launch.Addon>\r\n" +
                    Entries(2) + "</SimBase.Document>\r\n"},
        FarCase{"EntriesAfterTheRoot", "<SimBase.Document>\r\n" + Entries(1) + "</SimBase.Document>\r\n" + Entries(4000),
                "<SimBase.Document>\r\n" + Entries(1) + Entries(4000) + "</SimBase.Document>\r\n"}));

}  // namespace
