// The uninstaller's /REPAIR:CHECK and /REPAIR runs over real files: the swap, the backup of its
// own, the exit codes and the lines a setup reads.

#include "RepairAddonList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "AddonListFolder.h"
#include "BrokenLists.h"
#include "Exceptions.h"
#include "ListStructure.h"

namespace {

const std::string Sound =
    "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n  <Launch.Addon>\r\n    <Name>A</Name>\r\n    <Path>a.dll</Path>\r\n"
    "  </Launch.Addon>\r\n</SimBase.Document>\r\n";
// Left open before the closing tag, which the installer puts its entry before; and a comment
// that a real XML parser stops at.
const std::string Broken =
    "<?xml version=\"1.0\"?>\n<SimBase.Document>\n<!-- a -- b -->\n  <Launch.Addon>\n    <Name>A</Name>\n"
    "    <Path>a.dll</Path>\n</SimBase.Document>\n";
const std::string Mended =
    "<?xml version=\"1.0\"?>\n<SimBase.Document>\n<!-- a - - b -->\n  <Launch.Addon>\n    <Name>A</Name>\n"
    "    <Path>a.dll</Path>\n  </Launch.Addon>\n</SimBase.Document>\n";
const std::string NoSureMend = "<SimBase.Document>\n<Launch.Addon>\n<Path>a.dll</Name>\n</Launch.Addon>\n</SimBase.Document>\n";

// What the run raised: its exit code and its text; 0 and nothing where it returned.
template <class Run>
std::pair<int, std::string> Outcome(Run run) {
  try {
    run();
  } catch (const Exception& error) {
    return {error.ExitCode(), error.what()};
  }
  return {0, {}};
}

class RepairAddonListTest : public AddonListFolder {
 protected:
  std::filesystem::path broken(const char* name = "DLL.broken.sav") const { return folder() / name; }
};

TEST_F(RepairAddonListTest, ChecksWithoutWriting) {
  struct Case {
    const std::string& list;
    int exitCode;
    std::string text;
  };
  const std::string list = Shown(this->list());
  for (const Case& c : {Case{Sound, 0, ""},
                        Case{Broken, 1,
                             list + ", line 3, column 1: a comment holds \"--\". /REPAIR puts a space after each such \"-\".\n" +
                                 list + ", line 4, column 3: the entry opened here is never closed, in the entry \"A\" (a.dll). "
                                        "/REPAIR puts </Launch.Addon> before </SimBase.Document>." + TouchesModuleText},
                        Case{NoSureMend, 2,
                             list + ", line 3, column 12: </Name> closes no element that is open, in an entry with no name or "
                                    "path. No sure mend: /REPAIR changes nothing."}}) {
    Write(this->list(), c.list);
    const Snapshot before = Taken();
    EXPECT_EQ(Outcome(CheckAddonList), std::make_pair(c.exitCode, c.text));
    EXPECT_EQ(Taken(), before);
  }
}

TEST_F(RepairAddonListTest, ChangesNothingWhereThereIsNothingToMend) {
  EXPECT_EQ(Outcome(RepairAddonList).first, 0);  // no list
  Write(list(), Sound);
  const Snapshot before = Taken();
  EXPECT_EQ(Outcome(RepairAddonList).first, 0);
  EXPECT_EQ(Taken(), before);
}

TEST_F(RepairAddonListTest, ChangesNothingWhereAMendIsNotSure) {
  Write(list(), NoSureMend);
  const Snapshot before = Taken();
  const auto [exitCode, text] = Outcome(RepairAddonList);
  EXPECT_EQ(exitCode, 2);
  EXPECT_EQ(text, "Cannot repair " + Shown(list()) + ", which is left as it is:\n" + Shown(list()) +
                      ", line 3, column 12: </Name> closes no element that is open, in an entry with no name or path. No "
                      "sure mend: /REPAIR changes nothing.");
  EXPECT_EQ(Taken(), before);
}

// The list as it was is kept under a name of its own, which neither the installer (DLL.sav)
// nor a later repair overwrites.
TEST_F(RepairAddonListTest, KeepsEachBrokenListBesideDllSav) {
  Write(backup(), Sound);
  Write(list(), Broken);
  EXPECT_EQ(Outcome(RepairAddonList).first, 0);
  EXPECT_EQ(Read(list()), Mended);
  EXPECT_EQ(Read(broken()), Broken);
  EXPECT_EQ(Read(backup()), Sound);

  const std::string again = Broken + "garbage\n";
  Write(list(), again);
  EXPECT_EQ(Outcome(RepairAddonList).first, 0);
  EXPECT_EQ(Read(list()), Mended + "<!--garbage-->\n");
  EXPECT_EQ(Read(broken()), Broken);
  EXPECT_EQ(Read(broken("DLL.broken.2.sav")), again);
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_FALSE(std::filesystem::exists(folder() / "DLL.broken.2.sav.$$$"));
}

class RepairsTheShape : public RepairAddonListTest, public testing::WithParamInterface<BrokenListShape> {};

// Through the files and their 64 KB reads, in each encoding, the repair writes what the reader
// mends, or leaves the list.
TEST_P(RepairsTheShape, WhereTheReadsMeet) {
  const BrokenListShape& shape = GetParam();
  for (const ShapeEncoding encoding : {ShapeEncoding::Bytes, ShapeEncoding::Utf16LE, ShapeEncoding::Utf16BE}) {
    const ShapeForm form{encoding, true, ShapePlace::ReadsMeet};
    const std::string list = Encoded(Filled(shape.list, shape, form), form);
    Write(this->list(), list);
    std::filesystem::remove(broken());
    const auto [exitCode, text] = Outcome(RepairAddonList);
    if (!shape.mended) {
      EXPECT_EQ(exitCode, 2);
      EXPECT_EQ(Read(this->list()), list);
    } else {
      EXPECT_EQ(exitCode, 0) << text;
      EXPECT_EQ(Read(this->list()), Encoded(Filled(shape.mended, shape, form), form));
      EXPECT_EQ(Read(broken()), shape.breaks.empty() ? std::nullopt : std::optional<std::string>(list));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RepairsTheShape, testing::ValuesIn(BrokenListShapes()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
