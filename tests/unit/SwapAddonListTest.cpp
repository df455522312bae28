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

INSTANTIATE_TEST_SUITE_P(BothRuns, SwapStops,
                         testing::Values(RunCase{"Register", RegisterModule, ListOfAddons(1)},
                                         RunCase{"Unregister", UnregisterModule, Registered()}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
