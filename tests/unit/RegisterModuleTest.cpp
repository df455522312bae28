#include "RegisterModule.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "AddonLists.h"
#include "ErrorMessage.h"
#include "Exceptions.h"
#include "FileOperationHook.h"
#include "RegistryStandIn.h"
#include "TextFile.h"

namespace {

namespace fs = std::filesystem;
using RegistryStandIn::View;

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

class RegisterModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = fs::temp_directory_path() / ("register-module-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(appData_);
    fs::create_directories(folder());
    setenv("APPDATA", appData_.c_str(), 1);
    RegistryStandIn::Clear();
    RegistryStandIn::SetString(View::Wow64View32, u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                               u"SetupPath", u"C:\\FSX");
  }
  void TearDown() override {
    fs::permissions(list(), fs::perms::owner_write, fs::perm_options::add, ignored_);
    fs::remove_all(appData_);
  }

  fs::path folder() const { return appData_ / "Microsoft" / "FSX"; }
  fs::path list() const { return folder() / "DLL.XML"; }
  fs::path backup() const { return folder() / "DLL.sav"; }
  fs::path temporary() const { return folder() / "DLL.$$$"; }

  static void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::optional<std::string> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string Failure() { return ErrorMessageOf(RegisterModule); }
  std::string Shown(const fs::path& path) const {
    std::string shown = appData_.string() + "\\Microsoft\\FSX\\" + path.filename().string();
    return shown;
  }

  fs::path appData_;
  std::error_code ignored_;
};

TEST_F(RegisterModuleTest, FirstRunAddsTheEntryAndKeepsTheOldList) {
  Write(list(), OldList);
  RegisterModule();
  EXPECT_EQ(Read(list()), NewList);
  EXPECT_EQ(Read(backup()), OldList);
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(RegisterModuleTest, SecondRunAddsNothingAndRefreshesTheBackup) {
  Write(list(), OldList);
  Write(backup(), "an older backup");
  RegisterModule();
  RegisterModule();
  EXPECT_EQ(Read(list()), NewList);
  EXPECT_EQ(Read(backup()), NewList);
}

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

TEST_F(RegisterModuleTest, ReplacesABlankListAndKeepsIt) {
  Write(list(), " \r\n\t\n");
  RegisterModule();
  EXPECT_EQ(Read(list()), CreatedList);
  EXPECT_EQ(Read(backup()), " \r\n\t\n");
}

TEST_F(RegisterModuleTest, WritesTheNewListInItsCodePage) {
  RegistryStandIn::SetString(View::Wow64View32, u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                             u"SetupPath", u"D:\\Jeux\\Simulat\u00E9ur");
  RegisterModule();
  EXPECT_NE(Read(list())->find("<Path>D:\\Jeux\\Simulat\xE9ur\\Modules\\Vellacorde.dll</Path>"), std::string::npos);
}

TEST_F(RegisterModuleTest, StopsWithoutTheFolderAndCreatesNothing) {
  fs::remove_all(appData_ / "Microsoft");
  EXPECT_EQ(Failure(), "Cannot find the folder " + appData_.string() +
                           "\\Microsoft\\FSX. Start Flight Simulator X once, then run this program again");
  EXPECT_TRUE(fs::is_empty(appData_));
}

TEST_F(RegisterModuleTest, StopsWithoutAppData) {
  Write(list(), OldList);
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    value ? setenv("APPDATA", value, 1) : unsetenv("APPDATA");
    EXPECT_EQ(Failure(), "The APPDATA environment variable is not set");
  }
  EXPECT_EQ(Read(list()), OldList);
  EXPECT_FALSE(fs::exists(temporary()));
}

static_assert(ListBufferBytes == TextBufferSize, "the fixtures must meet the buffers' edges");

class LargeLists : public RegisterModuleTest, public testing::WithParamInterface<ListFormCase> {};

// Through real files, so that the writer's buffer goes to the file full and in pieces.
TEST_P(LargeLists, AreRegisteredWholeThroughRealFiles) {
  const ListFixture fixture = ListOfAddons(2500, GetParam().form, GetParam().lineEnd);
  const std::string old = ListFile(fixture);
  const std::string registered = RegisteredListFile(fixture, "C:\\FSX\\");
  ASSERT_GT(old.size(), 4 * TextBufferSize);
  const size_t unit = GetParam().form == ListForm::Bytes ? 1 : 2;
  const std::string lineEnd = InForm(GetParam().lineEnd, GetParam().form);
  ASSERT_EQ(old.substr(TextBufferSize - unit, lineEnd.size()), lineEnd) << "no line end at the first buffer's end";
  Write(list(), old);
  RegisterModule();
  EXPECT_EQ(Difference(Read(list()), registered), "");
  EXPECT_EQ(Difference(Read(backup()), old), "");
  // A second run finds the entry and copies the rest a run of lines at a time.
  RegisterModule();
  EXPECT_EQ(Difference(Read(list()), registered), "");
}

INSTANTIATE_TEST_SUITE_P(RegisterModule, LargeLists, testing::ValuesIn(ListForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases below stop with an error and leave the list as it was and no temporary file.
class RegisterModuleStops : public RegisterModuleTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(Read(list()), listBefore_);
    EXPECT_FALSE(fs::exists(temporary()));
    RegisterModuleTest::TearDown();
  }
  void Start(const std::string& list) {
    Write(this->list(), list);
    listBefore_ = list;
  }
  std::optional<std::string> listBefore_;
};

TEST_F(RegisterModuleStops, OnAListWithoutClosingTag) {
  Start("<SimBase.Document>\r\n  <Launch.Addon/>\r\n");
  EXPECT_EQ(Failure(), "Cannot register the module: " + Shown(list()) + " has no closing </SimBase.Document> tag");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(RegisterModuleStops, OnARegistryValueThatIsNotText) {
  Start(OldList);
  RegistryStandIn::SetValue(View::Wow64View32, u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0",
                            u"SetupPath", RegistryStandIn::RegDword, std::string("\1\0\0\0", 4));
  EXPECT_EQ(Failure(), "Invalid data type for 'SetupPath'");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(RegisterModuleStops, OnAReadOnlyList) {
  Start(OldList);
  fs::permissions(list(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(Failure(), "Cannot replace " + Shown(list()) + ": File access denied");
}

TEST_F(RegisterModuleStops, WhenTheTemporaryFileCannotBeMade) {
  Start(OldList);
  fs::create_directory(temporary());
  EXPECT_EQ(Failure(), "Cannot open " + Shown(temporary()) + ": File access denied");
  fs::remove(temporary());
}

TEST_F(RegisterModuleStops, WhenTheListCannotBeRead) {
  fs::create_directory(list());
  listBefore_ = std::nullopt;
  EXPECT_EQ(Failure(), "File access denied");
  EXPECT_TRUE(fs::is_directory(list()));
  fs::remove(list());
}

TEST_F(RegisterModuleStops, WhenTheBackupFails) {
  Start(OldList);
  fs::create_directory(backup());
  EXPECT_EQ(Failure(), "Cannot back up " + Shown(list()) + " to " + Shown(backup()) + ": File access denied");
}

// Every replace fails with error; counted.
uint32_t replaceError = 0;
int replaces = 0;

uint32_t FailEveryReplace(const FileOperationCall& call) {
  if (call.operation != FileOperation::Replace) return 0;
  ++replaces;
  return replaceError;
}

struct ReplaceFault {
  const char* name;
  uint32_t error;
  int attempts;
};

void PrintTo(const ReplaceFault& row, std::ostream* out) { *out << row.name; }

class RefusedReplace : public RegisterModuleStops, public testing::WithParamInterface<ReplaceFault> {
 protected:
  void TearDown() override {
    SetFileOperationHook(nullptr);
    RegisterModuleStops::TearDown();
  }
};

// A scanner that holds the new list may let it go in a moment; nothing else will.
TEST_P(RefusedReplace, IsRetriedOnlyWhileAnotherProgramMayLetGo) {
  Start(OldList);
  replaceError = GetParam().error;
  replaces = 0;
  SetFileOperationHook(FailEveryReplace);
  EXPECT_EQ(Failure(), "Cannot replace " + Shown(list()) + ": " + InOutErrorMessage(GetParam().error));
  EXPECT_EQ(replaces, GetParam().attempts);
}

INSTANTIATE_TEST_SUITE_P(RegisterModule, RefusedReplace,
                         testing::Values(ReplaceFault{"SharingViolation", ErrorSharingViolation, 6},
                                         ReplaceFault{"AccessDenied", ErrorAccessDenied, 6},
                                         ReplaceFault{"LockViolation", ErrorLockViolation, 1},
                                         ReplaceFault{"DiskFull", ErrorDiskFull, 1},
                                         ReplaceFault{"DeviceError", 1117, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
