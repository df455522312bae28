// The simulator loads the module after the setup's check, while the setup writes the new one
// beside it: the move over it is refused. Silent, the setup ends as failed; a user may close the
// simulator and retry, or cancel. Either way the old module stays whole until the new one is in
// place, and no temporary file is left.
// The moment is put, not hoped for: the setup is held still once the module's temporary file
// appears, the holder loads the old module, and the setup goes on.

#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "SetupLargeModule.h"

namespace {

using namespace std::chrono_literals;

// Every thread of a process held still, until this ends.
class HeldStill {
 public:
  explicit HeldStill(DWORD process) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      if (entry.th32OwnerProcessID != process) continue;
      if (const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
        SuspendThread(thread);
        threads_.push_back(thread);
      }
    }
    CloseHandle(snapshot);
  }
  HeldStill(const HeldStill&) = delete;
  HeldStill& operator=(const HeldStill&) = delete;
  ~HeldStill() {
    for (const HANDLE thread : threads_) {
      ResumeThread(thread);
      CloseHandle(thread);
    }
  }

 private:
  std::vector<HANDLE> threads_;
};

class SetupLoadedLateTest : public SetupLargeModuleTest {
 protected:
  void SetUp() override {
    SetupLargeModuleTest::SetUp();
    ASSERT_EQ(Process(SilentSetup(OlderLargeSetupFolder())).ExitCode(), Done);
    older_ = ReadFiles();
    installed_ = ReadBytes(list()).value_or("");
  }
  void TearDown() override {
    simulator_.reset();
    setup_.reset();
    SetupLargeModuleTest::TearDown();
  }

  // Starts the setup and has the simulator load the old module while the new one is being
  // written beside it, before the move; a few tries, for a write that ended before the setup was
  // held still.
  void StartWithTheModuleLoadedLate(const std::wstring& commandLine) {
    for (int attempt = 0; attempt < 10 && !simulator_; ++attempt) {
      ASSERT_TRUE(Restore(older_, installed_));
      setup_.emplace(commandLine);
      Watch(*setup_, [](const Timed& now) { return now.temporaryMs >= 0; });
      HeldStill still(setup_->Id());
      if (Exists(module() + TemporarySuffix) && ReadBytes(module()) == older_[0]) simulator_.emplace(module());
      if (!simulator_) setup_.reset();
    }
    ASSERT_TRUE(simulator_) << "the setup was never held still within the module's write";
  }

  void ExpectTheOldModuleAndNoTemporaryFile() {
    EXPECT_EQ(ReadBytes(module()), older_[0]);
    EXPECT_EQ(TemporaryFiles(), 0);
    EXPECT_EQ(ReadBytes(list()), installed_);
    EXPECT_TRUE(Logged(module() + L" is in use (error 5), so " + module() + TemporarySuffix +
                       L" cannot be moved over it"));
  }

  Files older_;
  std::string installed_;
  std::optional<Process> setup_;
  std::optional<ModuleHolder> simulator_;
};

TEST_F(SetupLoadedLateTest, EndsAsFailedWhenSilent) {
  StartWithTheModuleLoadedLate(SilentSetup(LargeSetupFolder()));
  ASSERT_TRUE(setup_);
  EXPECT_EQ(setup_->ExitCode(), Failed);
  ExpectTheOldModuleAndNoTemporaryFile();
  EXPECT_TRUE(Logged(module() + L" is the one before, unchanged: it is in use, and a silent run does not wait. Exit "
                                L"code 2."));
}

TEST_F(SetupLoadedLateTest, KeepsTheOldModuleWhenTheUserCancels) {
  StartWithTheModuleLoadedLate(Setup(LargeSetupFolder()));
  ASSERT_TRUE(setup_);
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  EXPECT_EQ(TextOf(box), L"Flight Simulator X is running, and it holds the module " + module() +
                             L", which can then be neither replaced nor removed. Close Flight Simulator X, then "
                             L"press Retry.");
  Press(box, IDCANCEL);
  EXPECT_EQ(setup_->ExitCode(), Cancelled);
  ExpectTheOldModuleAndNoTemporaryFile();
  EXPECT_TRUE(Logged(L"Cancelled; " + module() + L" is the one before, unchanged. Exit code 1."));
}

TEST_F(SetupLoadedLateTest, PutsTheNewModuleInPlaceOnRetryOnceTheSimulatorIsClosed) {
  StartWithTheModuleLoadedLate(Setup(LargeSetupFolder()));
  ASSERT_TRUE(setup_);
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  // Kept for the retry, while the old module stays in place.
  EXPECT_TRUE(Exists(module() + TemporarySuffix));
  EXPECT_EQ(ReadBytes(module()), older_[0]);
  simulator_->LetGo();
  ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
  Press(box, IDRETRY);
  EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  EXPECT_EQ(setup_->ExitCode(), Done);
  EXPECT_EQ(ReadBytes(module()), ReadBytes(LargeSetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_EQ(TemporaryFiles(), 0);
  EXPECT_EQ(ReadBytes(list()), installed_);
}

}  // namespace
