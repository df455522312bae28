// The reader of the list's structure on every shape of broken list that players report, in
// every encoding and line end the programs read, alone and at the start, in the middle and at
// the end of a longer list, and where two 64 KB reads meet.

#include "ListStructure.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "BrokenLists.h"

namespace {

using ShapeCase = std::tuple<BrokenListShape, ShapeForm>;

class ReadsTheShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(ReadsTheShape, NamesEachBreakAndMendsItWithTheLeastChange) {
  const auto& [shape, form] = GetParam();
  std::vector<std::string> paths;
  const ListStructure structure = ReadListStructure(Encoded(Filled(shape.list, shape, form, &paths), form), true);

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
        LineCase{"NoSureMend", "<SimBase.Document><Launch.Addon></Path></Launch.Addon></SimBase.Document>",
                 "C:\\FSX\\DLL.XML, line 1, column 33: </Path> closes no element that is open, in an entry with no name or "
                 "path. No sure mend: /REPAIR changes nothing."}));

}  // namespace
