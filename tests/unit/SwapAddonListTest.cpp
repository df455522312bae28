// The errors of the swap of the list, which both runs share: each stops with its message and
// leaves the list as it was and no temporary file.

#include "SwapAddonList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "AddonListFolder.h"
#include "AddonLists.h"
#include "ErrorMessage.h"
#include "Exceptions.h"
#include "FileOperationHook.h"
#include "RegisterModule.h"
#include "UnregisterModule.h"

namespace {

namespace fs = std::filesystem;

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

// Fails every replace with the error given, and counts them, for its lifetime.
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
    if (call.operation != FileOperation::Replace) return 0;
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

}  // namespace
