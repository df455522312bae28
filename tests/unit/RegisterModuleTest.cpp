#include "RegisterModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "AddonListFolder.h"
#include "AddonLists.h"
#include "ErrorMessage.h"
#include "Exceptions.h"
#include "RegistryStandIn.h"
#include "TextFile.h"

namespace {

namespace fs = std::filesystem;
using RegistryStandIn::View;

// Ends with the document's closing tag, so Before + Block is the old list with the entry put in
// front of that tag. The path is the folder from SetUp, C:\FSX, followed by
// \Modules\Vellacorde.dll.
const std::string Block =
    "  <Launch.Addon>\r\n"
    "    <Name>Vellacorde</Name>\r\n"
    "    <Disabled>False</Disabled>\r\n"
    "    <ManualLoad>False</ManualLoad>\r\n"
    "    <Path>C:\\FSX\\Modules\\Vellacorde.dll</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";
const std::string Before = "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n  <Launch.Addon><Path>x.dll</Path></Launch.Addon>\r\n";
const std::string OldList = Before + "</SimBase.Document>\r\n";
const std::string NewList = Before + Block;

std::string Failure() { return ErrorMessageOf(RegisterModule); }

class RegisterModuleTest : public AddonListFolder {
 protected:
  void SetUp() override {
    AddonListFolder::SetUp();
    SetSimulatorFolder(u"C:\\FSX");
  }
};

TEST_F(RegisterModuleTest, FirstRunAddsTheEntryAndKeepsTheOldList) {
  Write(list(), OldList);
  RegisterModule();
  EXPECT_EQ(Read(list()), NewList);
  EXPECT_EQ(Read(backup()), OldList);
  EXPECT_FALSE(fs::exists(temporary()));
}

// The second run finds the entry and adds nothing, yet still saves the list first, so the backup
// ends as NewList and no longer holds the list from before registration.
TEST_F(RegisterModuleTest, SecondRunAddsNothingAndRefreshesTheBackup) {
  Write(list(), OldList);
  Write(backup(), "an older backup");
  RegisterModule();
  RegisterModule();
  EXPECT_EQ(Read(list()), NewList);
  EXPECT_EQ(Read(backup()), NewList);
}

// A bare Path naming Vellacorde.dll already counts as registered, so only the line ends change.
// The stale temporary file must neither stop the run nor outlive it.
TEST_F(RegisterModuleTest, RewritesLfListsWithCrLfEvenWhenRegistered) {
  Write(list(), "<SimBase.Document>\n<Path>Vellacorde.dll</Path>\n</SimBase.Document>\n");
  Write(temporary(), "left over from an earlier run");
  RegisterModule();
  EXPECT_EQ(Read(list()), "<SimBase.Document>\r\n<Path>Vellacorde.dll</Path>\r\n</SimBase.Document>\r\n");
  EXPECT_FALSE(fs::exists(temporary()));
}

const std::string CreatedList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Filename>dll.xml</Filename>\r\n"
    "  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n" +
    Block;

TEST_F(RegisterModuleTest, WritesANewListWhereThereIsNone) {
  RegisterModule();
  EXPECT_EQ(Read(list()), CreatedList);
  EXPECT_FALSE(fs::exists(backup()));
  EXPECT_FALSE(fs::exists(temporary()));
}

// A list of nothing but blanks and line ends is treated as empty, but its five bytes still go to
// the backup.
TEST_F(RegisterModuleTest, ReplacesABlankListAndKeepsIt) {
  Write(list(), " \r\n\t\n");
  RegisterModule();
  EXPECT_EQ(Read(list()), CreatedList);
  EXPECT_EQ(Read(backup()), " \r\n\t\n");
}

// U+00E9 must come out as the single byte E9, since the new list declares Windows-1252; UTF-8
// would put two bytes there.
TEST_F(RegisterModuleTest, WritesTheNewListInItsCodePage) {
  SetSimulatorFolder(u"D:\\Jeux\\Simulat\u00E9ur");
  RegisterModule();
  EXPECT_NE(Read(list())->find("<Path>D:\\Jeux\\Simulat\xE9ur\\Modules\\Vellacorde.dll</Path>"), std::string::npos);
}

TEST_F(RegisterModuleTest, StopsWithoutTheFolderAndCreatesNothing) {
  fs::remove_all(appData_ / "Microsoft");
  EXPECT_EQ(Failure(), "Cannot find the folder " + appData_.string() +
                           "\\Microsoft\\FSX. Start Flight Simulator X once, then run this program again");
  // Shows that the run did not create the missing folder itself.
  EXPECT_TRUE(fs::is_empty(appData_));
}

static_assert(ListBufferBytes == TextBufferSize, "the fixtures must meet the buffers' edges");

class LargeLists : public RegisterModuleTest, public testing::WithParamInterface<ListFormCase> {};

// Through real files, so that the writer's buffer goes to the file full and in pieces.
TEST_P(LargeLists, AreRegisteredWholeThroughRealFiles) {
  const ListFixture fixture = LargeListOfAddons(2500, GetParam().form, GetParam().lineEnd);
  const std::string old = ListFile(fixture);
  const std::string registered = RegisteredListFile(fixture, "C:\\FSX\\");
  ASSERT_GT(old.size(), 4 * TextBufferSize);
  const size_t unit = GetParam().form == ListForm::Bytes ? 1 : 2;
  const std::string lineEnd = InForm(GetParam().lineEnd, GetParam().form);
  // The line end must start one code unit before the buffer's end, at TextBufferSize - 1 for
  // single bytes and - 2 for UTF-16, so that a CR LF pair is split between two buffers.
  ASSERT_EQ(old.substr(TextBufferSize - unit, lineEnd.size()), lineEnd) << "no line end at the first buffer's end";
  Write(list(), old);
  RegisterModule();
  EXPECT_EQ(Difference(Read(list()), registered), "");
  // Must be compared before the second run, which saves the registered list over this backup.
  EXPECT_EQ(Difference(Read(backup()), old), "");
  // A second run finds the entry and copies the rest a run of lines at a time.
  RegisterModule();
  EXPECT_EQ(Difference(Read(list()), registered), "");
}

INSTANTIATE_TEST_SUITE_P(RegisterModule, LargeLists, testing::ValuesIn(ListForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases below stop with an error and leave the list as it was and no temporary file.
class RegisterModuleStops : public AddonListFolderStops {
 protected:
  void SetUp() override {
    AddonListFolderStops::SetUp();
    SetSimulatorFolder(u"C:\\FSX");
  }
};

// The entry goes in front of the closing tag, so without one there is no place for it, and the run
// stops before making a backup.
TEST_F(RegisterModuleStops, OnAListWithoutClosingTag) {
  Start("<SimBase.Document>\r\n  <Launch.Addon/>\r\n");
  EXPECT_EQ(Failure(), "Cannot register the module: " + Shown(list()) + " has no closing </SimBase.Document> tag");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(RegisterModuleStops, OnARegistryValueThatIsNotText) {
  Start(OldList);
  // The explicit length 4 keeps the three zero bytes; without it the string would end after the
  // first byte.
  RegistryStandIn::SetValue(View::Wow64View32, SimulatorKey, u"SetupPath", RegistryStandIn::RegDword,
                            std::string("\1\0\0\0", 4));
  EXPECT_EQ(Failure(), "Invalid data type for 'SetupPath'");
  EXPECT_FALSE(fs::exists(backup()));
}

}  // namespace
