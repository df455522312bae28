#include "UnregisterModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "AddonListFolder.h"
#include "ErrorMessage.h"
#include "RegisterModule.h"
#include "RegistryStandIn.h"

namespace {

namespace fs = std::filesystem;

const std::string Other = "  <Launch.Addon>\n    <Path>C:\\Other\\other.dll</Path>\n  </Launch.Addon>\n";
const std::string Registered =
    "<SimBase.Document>\r\n" + Other +
    "  <Launch.Addon>\r\n    <Path>Modules\\Vellacorde.dll</Path>\r\n  </Launch.Addon>\r\n</SimBase.Document>\r\n";
const std::string Unregistered =
    "<SimBase.Document>\r\n  <Launch.Addon>\r\n    <Path>C:\\Other\\other.dll</Path>\r\n  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";

class UnregisterModuleTest : public AddonListFolder {
 protected:
  static std::string Failure() { return ErrorMessageOf(UnregisterModule); }

  using Snapshot = std::map<std::string, std::pair<std::optional<std::string>, long long>>;

  // Every file and folder under APPDATA with its bytes and its time of last change: a folder's
  // changes when a file in it is made or removed, a temporary one included.
  Snapshot Taken() const {
    Snapshot snapshot;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(appData_)) {
      snapshot[entry.path().string()] = {entry.is_regular_file() ? Read(entry.path()) : std::nullopt,
                                         entry.last_write_time().time_since_epoch().count()};
    }
    return snapshot;
  }
};

TEST_F(UnregisterModuleTest, RemovesTheEntryAndKeepsTheOldList) {
  Write(list(), Registered);
  UnregisterModule();
  EXPECT_EQ(Read(list()), Unregistered);
  EXPECT_EQ(Read(backup()), Registered);
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(UnregisterModuleTest, UndoesTheInstallersEntry) {
  RegistryStandIn::Clear();
  RegistryStandIn::SetString(RegistryStandIn::View::Wow64View32,
                             u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", u"SetupPath", u"C:\\FSX");
  Write(list(), Unregistered);
  RegisterModule();
  UnregisterModule();
  EXPECT_EQ(Read(list()), Unregistered);
}

// With nothing to undo, not a file is written, not even the backup or the temporary file.
TEST_F(UnregisterModuleTest, TouchesNothingWhenNothingNamesTheModule) {
  struct Case {
    const char* name;
    std::optional<std::string> list;
    bool folder;
  };
  for (const Case& c : {Case{"a list without the module", Unregistered, true},
                        Case{"an LF list that a rewrite would change", "<a>\n<b/>\n\x1A", true},
                        Case{"an empty list", "", true}, Case{"no list", std::nullopt, true},
                        Case{"no folder", std::nullopt, false}}) {
    fs::remove_all(appData_);
    fs::create_directories(c.folder ? folder() : appData_);
    if (c.list) Write(list(), *c.list);
    const Snapshot before = Taken();
    UnregisterModule();
    EXPECT_EQ(Taken(), before) << c.name;
  }
}

TEST_F(UnregisterModuleTest, ASecondRunChangesNothing) {
  Write(list(), Registered);
  UnregisterModule();
  const Snapshot before = Taken();
  UnregisterModule();
  EXPECT_EQ(Taken(), before);
}

TEST_F(UnregisterModuleTest, StopsWithoutAppData) {
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    value ? setenv("APPDATA", value, 1) : unsetenv("APPDATA");
    EXPECT_EQ(Failure(), "The APPDATA environment variable is not set");
  }
}

// The cases below stop with an error and leave the list as it was and no temporary file.
class UnregisterModuleStops : public UnregisterModuleTest {
 protected:
  void Start(const std::string& list) {
    Write(this->list(), list);
    listBefore_ = list;
  }
  void TearDown() override {
    EXPECT_EQ(Read(list()), listBefore_);
    EXPECT_FALSE(fs::exists(temporary()));
    UnregisterModuleTest::TearDown();
  }
  std::optional<std::string> listBefore_;
};

// The first read finds the line: not even the temporary file is made.
TEST_F(UnregisterModuleStops, OnALineNamingTheModuleOutsideAnEntryOfItsOwn) {
  Start(Registered + "<!-- Vellacorde.dll -->\r\n");
  const Snapshot before = Taken();
  EXPECT_EQ(Failure(), "Cannot remove the module from " + Shown(list()) +
                           ": line 9 names it outside an entry of its own");
  EXPECT_EQ(Taken(), before);
}

TEST_F(UnregisterModuleStops, OnAReadOnlyList) {
  Start(Registered);
  fs::permissions(list(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(Failure(), "Cannot replace " + Shown(list()) + ": File access denied");
}

TEST_F(UnregisterModuleStops, WhenTheTemporaryFileCannotBeMade) {
  Start(Registered);
  fs::create_directory(temporary());
  EXPECT_EQ(Failure(), "Cannot open " + Shown(temporary()) + ": File access denied");
  fs::remove(temporary());
}

TEST_F(UnregisterModuleStops, WhenTheListCannotBeRead) {
  fs::create_directory(list());
  listBefore_ = std::nullopt;
  EXPECT_EQ(Failure(), "File access denied");
  fs::remove(list());
}

TEST_F(UnregisterModuleStops, WhenTheBackupFails) {
  Start(Registered);
  fs::create_directory(backup());
  EXPECT_EQ(Failure(), "Cannot back up " + Shown(list()) + " to " + Shown(backup()) + ": File access denied");
}

}  // namespace
