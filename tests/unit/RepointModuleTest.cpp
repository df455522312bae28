// The uninstaller's /REPOINT and /REPOINT:CHECK runs over real files: a simulator folder that
// holds the module, and a user's list whose entries of the module point there or elsewhere.

#include "RepointModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "AddonListFolder.h"
#include "AddonLists.h"
#include "ErrorMessage.h"
#include "RegisterModule.h"

namespace {

namespace fs = std::filesystem;

const std::string Head = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n<SimBase.Document Type=\"Launch\">\r\n";
const std::string Tail = "</SimBase.Document>\r\n";
const std::string Other = "  <Launch.Addon>\r\n    <Name>Other</Name>\r\n    <Path>C:\\Other\\other.dll</Path>\r\n  </Launch.Addon>\r\n";

std::string DisabledEntry(const std::string& path) {
  return "  <Launch.Addon>\r\n    <Disabled>True</Disabled>\r\n    <Path>" + path + "</Path>\r\n  </Launch.Addon>\r\n";
}

class RepointModuleTest : public AddonListFolderStops {
 protected:
  void SetUp() override {
    AddonListFolderStops::SetUp();
    fs::create_directories(simulator() / "Modules");
    Write(module(), "MZ the module");
    SetSimulatorFolder(Utf16(simulator().string()));
  }

  static std::u16string Utf16(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  fs::path simulator() const { return appData_ / "Simulator"; }
  fs::path module() const { return simulator() / "Modules" / "Vellacorde.dll"; }
  // The installed module's path as the installer writes it: the folder, a backslash, Modules\....
  std::string modulePath() const { return simulator().string() + "\\Modules\\Vellacorde.dll"; }
  // An earlier install's module, in another folder that still holds it.
  fs::path earlier() const {
    fs::create_directories(appData_ / "Old" / "Modules");
    Write(appData_ / "Old" / "Modules" / "Vellacorde.dll", "MZ an earlier module");
    return appData_ / "Old" / "Modules" / "Vellacorde.dll";
  }
};

struct MoveCase {
  const char* name;
  // Of the test's module path and an earlier install's.
  std::string (*list)(const std::string& module, const std::string& earlier);
  std::string (*moved)(const std::string& module);
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.name; }

class MovesEntries : public RepointModuleTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(MovesEntries, TheEntriesThatPointElsewhereInOneSwap) {
  const std::string list = GetParam().list(modulePath(), earlier().string());
  Write(this->list(), list);
  RepointModule();
  EXPECT_EQ(Read(this->list()), GetParam().moved(modulePath()));
  EXPECT_EQ(Read(backup()), list);
  listBefore_ = Read(this->list());
}

INSTANTIATE_TEST_SUITE_P(
    RepointModule, MovesEntries,
    testing::Values(
        MoveCase{"AMissingFolder",
                 [](const std::string&, const std::string&) { return Head + Other + InstalledEntry("X:\\Gone\\Modules\\Vellacorde.dll") + Tail; },
                 [](const std::string& module) { return Head + Other + InstalledEntry(module) + Tail; }},
        MoveCase{"AnEarlierModuleStillThere",
                 [](const std::string&, const std::string& earlier) { return Head + DisabledEntry(earlier) + Other + Tail; },
                 [](const std::string& module) { return Head + DisabledEntry(module) + Other + Tail; }},
        // The first entry stays, with its own values; the second would name the module again.
        MoveCase{"ElsewhereBeforeTheModulesOwn",
                 [](const std::string& module, const std::string& earlier) {
                   return Head + DisabledEntry(earlier) + Other + InstalledEntry(module) + Tail;
                 },
                 [](const std::string& module) { return Head + DisabledEntry(module) + Other + Tail; }},
        MoveCase{"ElsewhereAfterTheModulesOwn",
                 [](const std::string& module, const std::string& earlier) {
                   return Head + InstalledEntry(module) + Other + DisabledEntry(earlier) + Tail;
                 },
                 [](const std::string& module) { return Head + InstalledEntry(module) + Other + Tail; }}),
    [](const auto& info) { return info.param.name; });

// An entry that does not stand whole is not moved: the list is left as it is, and the message
// names the break as /REPAIR:CHECK does.
TEST_F(RepointModuleTest, MovesNoEntryThatIsNotWhole) {
  const std::string broken = "  <Launch.Addon>\r\n    <Disabled>True\r\n    <Path>X:\\Gone\\Modules\\Vellacorde.dll</Path>\r\n"
                             "  </Launch.Addon>\r\n";
  Start(Head + Other + broken + Tail);
  EXPECT_EQ(ErrorMessageOf(RepointModule),
            "Cannot move the module's entries in " + Shown(list()) + ", as an entry of the module is not whole: " +
                Shown(list()) + ", line 8, column 5: <Disabled> is opened here and never closed, in the entry of "
                "X:\\Gone\\Modules\\Vellacorde.dll. /REPAIR puts </Disabled> at the end of its line. Vellacorde's entry "
                "would stand in it.");
}

// The same file, whatever name the entry gives it: not a byte changes, and no backup is made.
TEST_F(RepointModuleTest, KeepsAnEntryThatPointsAtTheModuleAlready) {
  fs::create_directories(appData_ / "Linked");
  fs::create_hard_link(module(), appData_ / "Linked" / "Vellacorde.dll");
  std::string upper = modulePath();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string doubled = simulator().string() + "\\\\Modules\\\\Vellacorde.dll";
  const std::string shapes[] = {
      Head + DisabledEntry(modulePath()) + Tail,
      Head + InstalledEntry(upper) + Tail,
      Head + InstalledEntry(doubled) + Tail,
      Head + DisabledEntry(simulator().string() + "/Modules/Vellacorde.dll") + Tail,
      // Read from the simulator's own folder.
      Head + InstalledEntry("Modules\\Vellacorde.dll") + Tail,
      // Another name of the same file, as an 8.3 short name is on Windows.
      Head + InstalledEntry((appData_ / "Linked" / "Vellacorde.dll").string()) + Tail,
      // Two entries that both point there: nothing to move, so nothing is taken out either.
      Head + InstalledEntry(modulePath()) + DisabledEntry(upper) + Tail};
  for (const std::string& list : shapes) {
    Start(list);
    const Snapshot before = Taken();
    RepointModule();
    EXPECT_EQ(Taken(), before) << list;
  }
}

TEST_F(RepointModuleTest, AfterTheInstallerTheListHoldsOneEntryForTheModule) {
  Start(Head + Other + Tail);
  RegisterModule();
  const std::string registered = *Read(list());
  RepointModule();
  EXPECT_EQ(Read(list()), registered);
  listBefore_ = registered;
}

struct RefusalCase {
  const char* name;
  std::string list;
  std::string message;  // after "Cannot move the module's entries in <list>"
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusesToMove : public RepointModuleTest, public testing::WithParamInterface<RefusalCase> {};

// The list stays as it is, and the check before a setup copies anything says the same.
TEST_P(RefusesToMove, AListItCannotPutRight) {
  Start(GetParam().list);
  const Snapshot before = Taken();
  EXPECT_EQ(ErrorMessageOf(RepointModule), "Cannot move the module's entries in " + Shown(list()) + GetParam().message);
  EXPECT_EQ(Taken(), before);
}

INSTANTIATE_TEST_SUITE_P(
    RepointModule, RefusesToMove,
    testing::Values(RefusalCase{"OnlyAComment", Head + "  <!-- Vellacorde.dll -->\r\n" + Other + Tail,
                                ": line 3 names the module outside an entry of its own"},
                    RefusalCase{"ACommentAfterAnEntryElsewhere",
                                Head + InstalledEntry("X:\\Gone\\Vellacorde.dll") + "<!-- Vellacorde.dll -->\r\n" + Tail,
                                ": line 9 names the module outside an entry of its own"},
                    RefusalCase{"NoEntry", Head + Other + Tail,
                                ": it holds no entry of the module. Run InstallVellacordeFSX.exe first"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RepointModuleTest, ChecksWithTheSameRulesAndChangesNothing) {
  Start(Head + "  <!-- Vellacorde.dll -->\r\n" + Other + Tail);
  const Snapshot before = Taken();
  EXPECT_EQ(ErrorMessageOf(CheckRepointModule),
            "Cannot move the module's entries in " + Shown(list()) + ": line 3 names the module outside an entry of its own");
  EXPECT_EQ(Taken(), before);
  // What a move can put right, or the installer then adds, passes, and stays as it is.
  for (const std::string& list : {Head + InstalledEntry("X:\\Gone\\Vellacorde.dll") + Tail, Head + Other + Tail}) {
    Start(list);
    const Snapshot unchanged = Taken();
    CheckRepointModule();
    EXPECT_EQ(Taken(), unchanged);
  }
  fs::remove(list());
  listBefore_.reset();
  CheckRepointModule();
  EXPECT_FALSE(fs::exists(list()));
}

TEST_F(RepointModuleTest, SaysWhatIsMissing) {
  Start(Head + InstalledEntry("X:\\Gone\\Vellacorde.dll") + Tail);
  fs::remove(module());
  EXPECT_EQ(ErrorMessageOf(RepointModule), "Cannot move the module's entries in " + Shown(list()) + ": cannot open " +
                                               simulator().string() + "\\Modules\\Vellacorde.dll: File not found");
  RegistryStandIn::Clear();
  EXPECT_EQ(ErrorMessageOf(RepointModule), "Cannot move the module's entries in " + Shown(list()) +
                                               ": the registry holds no folder for Flight Simulator X (SetupPath)");
}

}  // namespace
