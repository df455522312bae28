// Setups and uninstalls at once take turns through the lock between them, a file in the add-on's
// folder held open without sharing: started together, both end well, one after the other, first
// installs too, before the folder exists, their files' writes apart in the log's order and times,
// and the outcome is that of whichever finished last. And a setup that finds the file held: silent,
// it waits a while and then ends as failed; a user is asked to let the other one finish; a setup
// killed while it held it is no hindrance.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SetupFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr wchar_t Waiting[] = L"Another setup or uninstall of the Vellacorde module is running.";
constexpr wchar_t DoneWithTheFiles[] = L"Done with the files: the next setup or uninstall may go on.";
constexpr long Day = 24 * 60 * 60 * 1000;

// A run's turn with the files, from its log: from its first line about writing or deleting one to
// the line where it lets the next run go on, or to its last line when it ended without.
struct FileTurn {
  DWORD process;
  size_t first, last;  // lines of the log
  long firstMs, lastMs;
  bool done = false;
};

bool AboutAFile(const std::wstring& text) {
  const std::wstring gone = L" is gone already.";
  return text.rfind(L"Copying the module to ", 0) == 0 || text.rfind(L"Deleting ", 0) == 0 ||
         text.rfind(L"Deleted ", 0) == 0 ||
         (text.size() > gone.size() && text.compare(text.size() - gone.size(), gone.size(), gone) == 0);
}

// Whether the runs that wrote the log, as many as given, had their turns with the files one after
// the other: each turn ends, in the log's order and in its times, before the next one begins.
testing::AssertionResult TookTurnsWithTheFiles(size_t runs) {
  const std::vector<LogLine> lines = LogEntries();
  std::vector<FileTurn> turns;
  for (size_t line = 0; line < lines.size(); ++line) {
    const LogLine& entry = lines[line];
    const auto turn =
        std::find_if(turns.begin(), turns.end(), [&](const FileTurn& each) { return each.process == entry.process; });
    if (turn == turns.end()) {
      if (AboutAFile(entry.text)) turns.push_back({entry.process, line, line, entry.ms, entry.ms});
    } else if (!turn->done) {
      turn->last = line;
      turn->lastMs = entry.ms;
      turn->done = entry.text == DoneWithTheFiles;
    }
  }
  testing::AssertionResult failure = testing::AssertionFailure();
  failure << "the log: " << Narrow(LogLines()) << "\n";
  if (turns.size() != runs) return failure << turns.size() << " runs wrote or deleted files, not " << runs;
  for (size_t k = 0; k < turns.size(); ++k) {
    const FileTurn& turn = turns[k];
    if (turn.firstMs < 0 || turn.lastMs < 0) return failure << "a line of process " << turn.process << " has no time";
    if (k == 0) continue;
    const FileTurn& before = turns[k - 1];
    // Apart in time too, a run across midnight included.
    const long gap = (turn.firstMs - before.lastMs + Day) % Day;
    if (before.last > turn.first || gap > Day / 2) {
      return failure << "process " << turn.process << " began with the files (line " << turn.first << ", "
                     << turn.firstMs << " ms after midnight) before process " << before.process
                     << " was done with them (line " << before.last << ", " << before.lastMs << " ms)";
    }
  }
  return testing::AssertionSuccess();
}

class SetupTurnsTest : public SetupTest {
 protected:
  static std::wstring lockFile() { return addOnFolder() + L"\\Setup.lock"; }
  void ExpectInstalled(const std::string& when) {
    EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll")) << when;
    EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath())) << when;
    EXPECT_TRUE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe")) << when;
    EXPECT_TRUE(UninstallCommand()) << when;
  }
  void ExpectUninstalled(const std::string& when) {
    EXPECT_FALSE(Exists(module())) << when;
    EXPECT_EQ(ReadBytes(list()), OtherAddonList) << when;
    EXPECT_FALSE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe")) << when;
    EXPECT_EQ(UninstallCommand(), std::nullopt) << when;
  }
};

TEST_F(SetupTurnsTest, TwoSetupsAtOnceBothEndAsDone) {
  for (int round = 0; round < 20; ++round) {
    const std::string when = "round " + std::to_string(round);
    // Over nothing and over an install, in turn.
    if (round % 2 == 0) {
      RemoveTree(addOnFolder());
      DeleteFileW(module().c_str());
      ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
    }
    DeleteFileW(LogPath().c_str());
    Process first(SilentSetup());
    Process second(SilentSetup());
    const std::optional<DWORD> firstCode = first.ExitCode(), secondCode = second.ExitCode();
    EXPECT_EQ(firstCode, Done) << when << Narrow(LogLines());
    EXPECT_EQ(secondCode, Done) << when << Narrow(LogLines());
    ExpectInstalled(when);
    EXPECT_EQ(LogLines().find(L"is in use"), std::wstring::npos) << when << Narrow(LogLines());
    EXPECT_TRUE(TookTurnsWithTheFiles(2)) << when;
  }
}

// The uninstall runs in place, from Uninstall.exe, and so holds it: a setup that takes the lock
// first cannot replace it, and ends as failed, saying so, with the new module and programs in place
// and registered; the uninstall then takes everything away. One that comes second finds nothing
// held and installs.
TEST_F(SetupTurnsTest, ASetupAndAnUninstallAtOnceLeaveTheStateOfTheLastToFinish) {
  for (int round = 0; round < 10; ++round) {
    const std::string when = "round " + std::to_string(round);
    ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done) << when;
    DeleteFileW(LogPath().c_str());
    Process setup(SilentSetup());
    Process uninstall(SilentUninstall());
    const std::optional<DWORD> setupCode = setup.ExitCode();
    EXPECT_EQ(uninstall.ExitCode(), Done) << when;
    const std::wstring log = LogLines();
    SCOPED_TRACE(Narrow(log));
    const std::wstring uninstaller = addOnFolder() + L"\\Uninstall.exe";
    const size_t setupEnd = log.rfind(setupCode == Done ? L"\r\nThe setup is done.\r\n"
                                                        : L"\r\n" + uninstaller + L" is the one before, unchanged: it is "
                                                          L"in use, and a silent run does not wait. Exit code 2.\r\n");
    const size_t uninstallEnd = log.rfind(L"\r\nThe uninstall is done.\r\n");
    ASSERT_NE(setupEnd, std::wstring::npos) << when << ": the setup ended with " << setupCode.value_or(99);
    ASSERT_NE(uninstallEnd, std::wstring::npos) << when;
    EXPECT_TRUE(TookTurnsWithTheFiles(2)) << when;
    if (setupEnd > uninstallEnd) {
      ExpectInstalled(when + ", the setup last");
    } else {
      ExpectUninstalled(when + ", the uninstall last");
    }
  }
}

TEST_F(SetupTurnsTest, ASilentSetupWaitsForTheLockAndThenGoesOn) {
  HeldLock other(lockFile());
  Process setup(SilentSetup());
  ASSERT_TRUE(WaitUntil([] { return Logged(Waiting); })) << "the setup never said that it waits";
  EXPECT_FALSE(Exists(module()));
  other.LetGo();
  EXPECT_EQ(setup.ExitCode(), Done);
  ExpectInstalled("");
}

TEST_F(SetupTurnsTest, ASilentSetupEndsAsFailedWhenTheLockStaysHeld) {
  HeldLock other(lockFile());
  const Snapshot before = Everything();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Process(SilentSetup()).ExitCode(120s), Failed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 59s);
  EXPECT_EQ(Changes(before, Everything()), "");
  EXPECT_TRUE(Logged(L"Nothing was changed: another setup or uninstall of the Vellacorde module ran for more than 60 "
                     L"seconds, as long as a silent run waits for it. Exit code 2."));
}

TEST_F(SetupTurnsTest, AUserIsAskedToLetTheOtherSetupFinish) {
  HeldLock other(lockFile());
  const Snapshot before = Everything();
  {
    Process setup(Setup());
    const HWND box = WaitForMessageBox(SetupCaption);
    ASSERT_TRUE(box);
    EXPECT_EQ(TextOf(box), L"Another setup or uninstall of the Vellacorde module is running. Let it finish, then press "
                           L"Retry.");
    Press(box, IDCANCEL);
    EXPECT_EQ(setup.ExitCode(), Cancelled);
    EXPECT_EQ(Changes(before, Everything()), "");
  }
  Process setup(Setup());
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  other.LetGo();
  Press(box, IDRETRY);
  EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  EXPECT_EQ(setup.ExitCode(), Done);
  ExpectInstalled("");
}

// A setup killed while it holds the lock (waiting in its box for the simulator to close) lets go
// of it with its handle, and the file goes with it; a file left without a holder, as a power cut
// leaves it, is taken, and the log says that the run before did not finish.
TEST_F(SetupTurnsTest, ALockLeftByAHolderThatEndedIsNoHindrance) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  std::optional<ModuleHolder> simulator(std::in_place, module());
  {
    Process killed(Setup());
    ASSERT_TRUE(WaitForMessageBox(SetupCaption)) << "no box asks to close the simulator";
    killed.End();
  }
  EXPECT_FALSE(Exists(lockFile()));
  simulator.reset();
  ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
  EXPECT_EQ(Process(SilentSetup()).ExitCode(30s), Done);
  ExpectInstalled("killed");

  ASSERT_TRUE(WriteBytes(lockFile(), ""));
  DeleteFileW(LogPath().c_str());
  EXPECT_EQ(Process(SilentSetup()).ExitCode(30s), Done);
  ExpectInstalled("left");
  EXPECT_TRUE(Logged(L"The setup or uninstall before this one did not finish: the computer stopped during it."));
  EXPECT_FALSE(Exists(lockFile()));
}

}  // namespace
