// The uninstaller run again where an earlier one stopped: each state an uninstall can stop in is
// put directly, and a few uninstalls are killed as well. Every rerun ends as done, leaves nothing
// but the uninstaller that runs in place and its folder, and says nothing false.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "SetupFixture.h"

namespace {

using namespace std::chrono_literals;

class UninstallRerunTest : public SetupTest {
 protected:
  // Done, and nothing left of the add-on but Uninstall.exe, which ran in place, and its folder;
  // the simulator's own fsx.exe stays.
  void ExpectAllGone(const std::string& when) {
    EXPECT_EQ(ReadBytes(list()), OtherAddonList) << when;
    EXPECT_EQ(UninstallCommand(), std::nullopt) << when;
    Snapshot left = Taken(simulator_);
    EXPECT_EQ(left.erase(simulator_ + L"\\fsx.exe"), 1u) << when;
    Take(addOnFolder(), left);
    left.erase(addOnFolder() + L"\\Uninstall.exe");
    left.erase(simulator_ + L"\\Modules");
    EXPECT_EQ(Changes(Snapshot{}, left), "") << when;
    EXPECT_TRUE(Logged(L"The uninstall is done.")) << when;
    EXPECT_EQ(LogLines().find(L"still registered"), std::wstring::npos) << when;
  }
};

// What an uninstall has done when it stops, step by step, in its order.
enum class Stopped { AfterTheEntry, AfterTheModule, AfterThePrograms, AfterWindowsEntry, AfterItsEnd };

struct StateCase {
  const char* name;
  Stopped stopped;
};

void PrintTo(const StateCase& row, std::ostream* out) { *out << row.name; }

class UninstallStateTest : public UninstallRerunTest, public testing::WithParamInterface<StateCase> {};

TEST_P(UninstallStateTest, EndsAsDoneAndRemovesWhatIsLeft) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  const Stopped stopped = GetParam().stopped;
  if (stopped == Stopped::AfterItsEnd) {
    ASSERT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  } else {
    ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
    if (stopped >= Stopped::AfterTheModule) {
      ASSERT_TRUE(DeleteFileW(module().c_str()));
    }
    if (stopped >= Stopped::AfterThePrograms) {
      ASSERT_TRUE(DeleteFileW((addOnFolder() + L"\\InstallVellacordeFSX.exe").c_str()));
      ASSERT_TRUE(DeleteFileW((addOnFolder() + L"\\UninstallVellacordeFSX.exe").c_str()));
    }
    if (stopped >= Stopped::AfterWindowsEntry) {
      ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey, KEY_WOW64_32KEY, 0), ERROR_SUCCESS);
    }
  }
  DeleteFileW(LogPath().c_str());

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  ExpectAllGone("");
  if (stopped >= Stopped::AfterTheModule) {
    EXPECT_TRUE(Logged(module() + L" is gone already."));
  }
  if (stopped >= Stopped::AfterThePrograms) {
    EXPECT_TRUE(Logged(addOnFolder() + L"\\UninstallVellacordeFSX.exe is gone: an uninstall before this one took the "
                                       L"module's entry out of its account's add-on list, and then deleted it."));
  }
}

INSTANTIATE_TEST_SUITE_P(States, UninstallStateTest,
                         testing::Values(StateCase{"EntryGone", Stopped::AfterTheEntry},
                                         StateCase{"ModuleGone", Stopped::AfterTheModule},
                                         StateCase{"ProgramsGone", Stopped::AfterThePrograms},
                                         StateCase{"EverythingGone", Stopped::AfterWindowsEntry},
                                         StateCase{"AfterACompleteUninstall", Stopped::AfterItsEnd}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uninstalls killed at moments spread over a run, alone or with the program they run: each leaves
// the list whole, with its entry or without, and the next run finishes the uninstall.
TEST_F(UninstallRerunTest, FinishesWhatAKilledUninstallLeft) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  const std::optional<std::string> installed = ReadBytes(list());
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  const auto runMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  constexpr int Kills = 6;
  for (int kill = 0; kill < Kills; ++kill) {
    ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
    {
      Process uninstall(SilentUninstall());
      const bool ended = uninstall.ExitCode(runMs * (kill + 1) / (Kills + 1)).has_value();
      if (kill % 2 == 0) {
        uninstall.End();
      } else {
        uninstall.EndAlone();
      }
      const std::optional<std::string> left = ReadBytes(list());
      EXPECT_TRUE(left == installed || left == OtherAddonList) << "kill " << kill << (ended ? ", after its end" : "");
    }
    DeleteFileW(LogPath().c_str());
    EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done) << "the run after kill " << kill;
    ExpectAllGone("the run after kill " + std::to_string(kill));
  }
}

}  // namespace
