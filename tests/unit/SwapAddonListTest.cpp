// The swap of the list, which both runs share: its errors, each of which stops the run with its
// message and leaves the list as it was and no temporary file; and its turns beside other runs
// of the programs and other programs that write the list meanwhile.

#include "SwapAddonList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "AddonListFolder.h"
#include "AddonLists.h"
#include "ErrorMessage.h"
#include "Exceptions.h"
#include "FileOperationHook.h"
#include "RegisterModule.h"
#include "RunLock.h"
#include "RunLockStandIn.h"
#include "UnregisterModule.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunCase {
  const char* name;
  void (*run)();
  // A list that the run changes.
  std::string list;
};

// A list of one other add-on with the module's entry.
std::string Registered() {
  std::string list = ListOfAddons(1);
  return list.insert(list.rfind("</SimBase.Document>"), InstalledEntry());
}

void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class SwapStops : public AddonListFolderStops, public testing::WithParamInterface<RunCase> {
 protected:
  void SetUp() override {
    AddonListFolderStops::SetUp();
    SetSimulatorFolder(u"C:\\FSX");
  }
  std::string Failure() const { return ErrorMessageOf(GetParam().run); }
};

TEST_P(SwapStops, WithoutAppData) {
  Start(GetParam().list);
  for (const char* value : {"", static_cast<const char*>(nullptr)}) {
    value ? setenv("APPDATA", value, 1) : unsetenv("APPDATA");
    EXPECT_EQ(Failure(), "The APPDATA environment variable is not set");
  }
}

TEST_P(SwapStops, OnAReadOnlyList) {
  Start(GetParam().list);
  fs::permissions(list(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(Failure(), "Cannot replace " + Shown(list()) + ": File access denied");
}

TEST_P(SwapStops, WhenTheTemporaryFileCannotBeMade) {
  Start(GetParam().list);
  fs::create_directory(temporary());
  EXPECT_EQ(Failure(), "Cannot open " + Shown(temporary()) + ": File access denied");
  fs::remove(temporary());
}

TEST_P(SwapStops, WhenTheListCannotBeRead) {
  fs::create_directory(list());
  listBefore_ = std::nullopt;
  EXPECT_EQ(Failure(), "File access denied");
  EXPECT_TRUE(fs::is_directory(list()));
  fs::remove(list());
}

TEST_P(SwapStops, WhenTheBackupFails) {
  Start(GetParam().list);
  fs::create_directory(backup());
  EXPECT_EQ(Failure(), "Cannot back up " + Shown(list()) + " to " + Shown(backup()) + ": File access denied");
}

// A look at the folder that fails does not show it missing: the run would end as if all were
// well, or say that the simulator never started.
TEST_P(SwapStops, WhenTheFolderCannotBeLookedAt) {
  Start(GetParam().list);
  SetFileOperationHook([](const FileOperationCall& call) -> uint32_t {
    return call.operation == FileOperation::Attributes && call.path->size() > 4 &&
                   call.path->compare(call.path->size() - 4, 4, u"\\FSX") == 0
               ? 1117
               : 0;
  });
  EXPECT_EQ(Failure(), "Cannot open " + appData_.string() + "\\Microsoft\\FSX: I/O error 1117");
  SetFileOperationHook(nullptr);
}

// The same rule against a look that really fails, in the system's own call: a folder that is a
// link to itself gives ELOOP. The list cannot be there, so nothing may be made beside the link.
TEST_P(SwapStops, WhenTheFolderIsALinkToItself) {
  fs::remove(folder());
  fs::create_directory_symlink("FSX", folder());
  EXPECT_EQ(Failure(), "Cannot open " + appData_.string() + "\\Microsoft\\FSX: I/O error 1117");
  EXPECT_EQ(fs::read_symlink(folder()), "FSX");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder().parent_path()), fs::directory_iterator()), 1);
  fs::remove(folder());
}

// Fails every replace of the list (not that of the backup) with the error given, and counts
// them, for its lifetime.
class FailingReplaces {
 public:
  explicit FailingReplaces(uint32_t error) {
    error_ = error;
    count_ = 0;
    SetFileOperationHook(Fail);
  }
  FailingReplaces(const FailingReplaces&) = delete;
  FailingReplaces& operator=(const FailingReplaces&) = delete;
  ~FailingReplaces() { SetFileOperationHook(nullptr); }
  int Count() const { return count_; }

 private:
  static uint32_t Fail(const FileOperationCall& call) {
    const std::u16string_view list = u"\\DLL.XML";
    if (call.operation != FileOperation::Replace || call.to->size() < list.size() ||
        call.to->compare(call.to->size() - list.size(), list.size(), list) != 0) {
      return 0;
    }
    ++count_;
    return error_;
  }
  static inline uint32_t error_ = 0;
  static inline int count_ = 0;
};

// A scanner that holds the new list may let it go in a moment; nothing else will.
TEST_P(SwapStops, RetriesARefusedReplaceOnlyWhileAnotherProgramMayLetGo) {
  const struct {
    uint32_t error;
    int attempts;
  } faults[] = {{ErrorSharingViolation, 6}, {ErrorAccessDenied, 6}, {ErrorLockViolation, 1}, {ErrorDiskFull, 1},
                {1117, 1}};
  for (const auto& fault : faults) {
    SCOPED_TRACE("error " + std::to_string(fault.error));
    Start(GetParam().list);
    const FailingReplaces replaces(fault.error);
    EXPECT_EQ(Failure(), "Cannot replace " + Shown(list()) + ": " + InOutErrorMessage(fault.error));
    EXPECT_EQ(replaces.Count(), fault.attempts);
  }
}

INSTANTIATE_TEST_SUITE_P(BothRuns, SwapStops,
                         testing::Values(RunCase{"Register", RegisterModule, ListOfAddons(1)},
                                         RunCase{"Unregister", UnregisterModule, Registered()}),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr char16_t LockName[] = u"Local\\VellacordeFSX.AddonList";

// What a test does at the look before the replace, in the place of another program; it may
// also make the look itself fail.
struct Interference {
  std::function<void()> change;
  uint32_t lookError = 0;
  int times = 0;
};
Interference interference;
Path watchedList;
// Fails the list's open with a sharing violation this many more times.
int refusedOpens = 0;

uint32_t Interfere(const FileOperationCall& call) {
  if (!call.path || *call.path != watchedList) return 0;
  if (call.operation == FileOperation::Open && refusedOpens > 0) {
    --refusedOpens;
    return ErrorSharingViolation;
  }
  // The look by name; the one at the open goes through the open file.
  if (call.operation != FileOperation::Identity || interference.times == 0) return 0;
  --interference.times;
  if (interference.change) interference.change();
  return interference.lookError;
}

class SwapAddonListTest : public AddonListFolder {
 protected:
  void SetUp() override {
    AddonListFolder::SetUp();
    paths_ = FormAddonListPaths();
    watchedList = paths_.list;
    SetFileOperationHook(Interfere);
  }
  void TearDown() override {
    SetFileOperationHook(nullptr);
    interference = {};
    refusedOpens = 0;
    RunLockStandIn::SetLongestWait(0ms);
    // Nothing of ours is left behind, whatever the outcome.
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(fs::exists(folder() / "DLL.sav.$$$"));
    AddonListFolder::TearDown();
  }

  // A swap whose new list is what it read with " and ours" after it; "new" where there was none.
  void Swap() {
    SwapAddonList(paths_, nullptr, [](File* list, TemporaryFile& temporary) {
      std::string bytes;
      char buffer[256];
      while (list) {
        const size_t count = list->Read(buffer, sizeof buffer);
        if (count == 0) break;
        bytes.append(buffer, count);
      }
      bytes = list ? bytes + " and ours" : "new";
      temporary.file().Write(bytes.data(), bytes.size());
    });
  }

  AddonListPaths paths_;
};

TEST_F(SwapAddonListTest, WaitsForAnotherRunAndWorksOnWhatItLeft) {
  Write(list(), "the list");
  std::promise<void> holding;
  std::thread otherRun([&] {
    const RunLock lock(LockName, 30s);
    holding.set_value();
    std::this_thread::sleep_for(300ms);
    Write(list(), "the other run's list");
  });
  holding.get_future().wait();
  Swap();
  otherRun.join();
  EXPECT_EQ(Read(list()), "the other run's list and ours");
  EXPECT_EQ(Read(backup()), "the other run's list");
}

TEST_F(SwapAddonListTest, GivesUpWhenAnotherRunDoesNotFinish) {
  Write(list(), "the list");
  const RunLock otherRun(LockName, 30s);
  ASSERT_TRUE(otherRun.Held());
  RunLockStandIn::SetLongestWait(100ms);
  EXPECT_EQ(ErrorMessageOf([&] { Swap(); }), "Cannot change " + Shown(list()) +
                                                  ": another run of the installer or the uninstaller has not finished");
  EXPECT_EQ(Read(list()), "the list");
  EXPECT_FALSE(fs::exists(backup()));
}

TEST_F(SwapAddonListTest, WaitsForAProgramThatHoldsTheListForAMoment) {
  Write(list(), "the list");
  refusedOpens = 3;
  Swap();
  EXPECT_EQ(Read(list()), "the list and ours");
}

struct ChangeCase {
  const char* name;
  std::optional<std::string> listBefore;
  // What the other program does to the list, given its path.
  std::function<void(const fs::path&)> change;
  uint32_t lookError;
  // The list after a run that started over once.
  std::optional<std::string> listAfter;
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class StartsOverOnAChange : public SwapAddonListTest, public testing::WithParamInterface<ChangeCase> {
 protected:
  void Interfere(int times) {
    const ChangeCase& change = GetParam();
    const fs::path path = list();
    interference = {change.change ? std::function<void()>([change, path] { change.change(path); }) : nullptr,
                    change.lookError, times};
    if (change.listBefore) Write(list(), *change.listBefore);
  }
};

TEST_P(StartsOverOnAChange, AndKeepsTheOtherProgramsChange) {
  Interfere(1);
  Swap();
  EXPECT_EQ(Read(list()), GetParam().listAfter);
  EXPECT_EQ(interference.times, 0);
}

// What another program writes, in place.
void Overwrite(const fs::path& list, const std::string& bytes) { std::ofstream(list, std::ios::binary) << bytes; }

void ReplaceWith(const fs::path& list, const std::string& bytes) {
  Overwrite(list.string() + ".new", bytes);
  fs::rename(list.string() + ".new", list);
}

TEST_F(SwapAddonListTest, StartsOverThreeTimesAtMostThenStopsLeavingTheOtherProgramsList) {
  Write(list(), "the list");
  int version = 0;
  interference = {[&] { ReplaceWith(list(), "version " + std::to_string(++version)); }, 0, 4};
  EXPECT_EQ(ErrorMessageOf([&] { Swap(); }),
            "Cannot change " + Shown(list()) + ": another program keeps changing it");
  EXPECT_EQ(version, 3);
  EXPECT_EQ(Read(list()), "version 3");
  EXPECT_EQ(Read(backup()), "version 2");
  // The error box waits with the lock let go: a lock still held here would never come free,
  // while tests running beside this one hold it only for a moment.
  EXPECT_TRUE(RunLock(LockName, 5s).Held());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, StartsOverOnAChange,
    testing::Values(
        ChangeCase{"ReplacedByANewFile", "the list", [](const fs::path& list) { ReplaceWith(list, "another list"); }, 0,
                   "another list and ours"},
        // The same length and time too: only the file index tells.
        ChangeCase{"ReplacedByAFileOfTheSameLengthAndTime", "the list",
                   [](const fs::path& list) {
                     const fs::path other = list.string() + ".new";
                     Overwrite(other, "THE LIST");
                     fs::last_write_time(other, fs::last_write_time(list));
                     fs::rename(other, list);
                   },
                   0, "THE LIST and ours"},
        ChangeCase{"WrittenInPlace", "the list",
                   [](const fs::path& list) { Overwrite(list, "the list, and another add-on"); }, 0,
                   "the list, and another add-on and ours"},
        ChangeCase{"Appeared", std::nullopt, [](const fs::path& list) { Overwrite(list, "a list"); }, 0,
                   "a list and ours"},
        ChangeCase{"Removed", "the list", [](const fs::path& list) { fs::remove(list); }, 0, "new"},
        ChangeCase{"LookFails", "the list", nullptr, 1117, "the list and ours"}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

}  // namespace
