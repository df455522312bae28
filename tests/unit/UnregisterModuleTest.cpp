#include "UnregisterModule.h"

#include <gtest/gtest.h>

#include <filesystem>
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
};

// The module is found by its file name: the registry is not read, so a value that would stop
// the installer does not stop the uninstaller.
TEST_F(UnregisterModuleTest, RemovesTheEntryAndKeepsTheOldList) {
  RegistryStandIn::SetValue(RegistryStandIn::View::Wow64View32, SimulatorKey, u"SetupPath", RegistryStandIn::RegDword,
                            std::string("\1\0\0\0", 4));
  Write(list(), Registered);
  UnregisterModule();
  EXPECT_EQ(Read(list()), Unregistered);
  EXPECT_EQ(Read(backup()), Registered);
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(UnregisterModuleTest, UndoesTheInstallersEntry) {
  SetSimulatorFolder(u"C:\\FSX");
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

// The first read finds the line: the list stays as it was, and not even the temporary file is made.
TEST_F(UnregisterModuleTest, StopsAtALineNamingTheModuleOutsideAnEntryOfItsOwn) {
  Write(list(), Registered + "<!-- Vellacorde.dll -->\r\n");
  const Snapshot before = Taken();
  EXPECT_EQ(Failure(), "Cannot remove the module from " + Shown(list()) +
                           ": line 9 names it outside an entry of its own");
  EXPECT_EQ(Taken(), before);
}

}  // namespace
