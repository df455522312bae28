// The four runs, the installer's, the uninstaller's, its /REPOINT and its /REPAIR, under a fault at every file
// operation and a power cut after every one: the add-on list is always the complete old list or
// the complete new one, and the backup a complete list.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "AddonLists.h"
#include "Exceptions.h"
#include "FileFaults.h"
#include "RegisterModule.h"
#include "RegistryStandIn.h"
#include "RepairAddonList.h"
#include "RepointModule.h"
#include "RunLockStandIn.h"
#include "TestFolder.h"
#include "UnregisterModule.h"

namespace {

namespace fs = std::filesystem;
using FileFaults::Fault;
using Bytes = std::optional<std::string>;

// Large enough that the copy reads and writes in several pieces, each a point of failure; the
// list with the module's entries meets the buffers' edges with them in all five places where a
// removal can slip by a line.
const ListFixture Sample = LargeListOfAddons(2500);
const ListFixture Installed = LargeListWithModuleEntries(2500);

struct Fixture {
  std::string name;
  Bytes list;
  Bytes backup;
  // The list a run that succeeds leaves, built from the fixture's lines.
  Bytes made;
  // How the message of a run that refuses the list ends; empty where a run can succeed.
  std::string refusal;
};

struct Program {
  const char* name;
  void (*run)();
  // Whether a run writes the list even where it makes the same list again.
  bool rewritesAlways;
  // Of the simulator's folder, which holds the module.
  std::vector<Fixture> (*fixtures)(const std::string& simulator);
  // Where the run keeps the list it replaces.
  const char* backup = "DLL.sav";
};

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

// A first run, a second run over the list the first one made, with the backup it left, and
// a run in a folder that holds no list yet.
std::vector<Fixture> InstallerFixtures(const std::string& simulator) {
  const std::string list = ListFile(Sample);
  const std::string folder = simulator + "\\";
  const std::string registered = RegisteredListFile(Sample, folder);
  return {{"first run", list, std::nullopt, registered, {}},
          {"second run", registered, list, registered, {}},
          {"no list", std::nullopt, std::nullopt, RegisteredListFile(NewListFixture(), folder), {}}};
}

// A list with the module's entries and a backup already there; a second run, with nothing to
// undo; a list it refuses, at a comment naming the module after entries it could take out; no
// list.
std::vector<Fixture> UninstallerFixtures(const std::string&) {
  const std::string installed = ListFile(Installed);
  const std::string unregistered = UnregisteredListFile(Installed);
  ListFixture refused = Installed;
  refused.lines.insert(refused.lines.end() - 1, "  <!-- Vellacorde.dll -->");
  return {{"entries", installed, ListOfAddons(3), unregistered, {}},
          {"second run", unregistered, installed, unregistered, {}},
          {"refused", ListFile(refused), unregistered, ListFile(refused),
           ": line " + std::to_string(refused.lines.size() - 1) + " names it outside an entry of its own"},
          {"no list", std::nullopt, std::nullopt, std::nullopt, {}}};
}

// The module's entries, all for another folder, moved to the module in the simulator's; a second
// run, with nothing to move; a list it refuses, at a comment naming the module; no list, where
// there is no entry to move either.
std::vector<Fixture> RepointFixtures(const std::string& simulator) {
  const std::string elsewhere = ListFile(Installed);
  const std::string moved = RepointedListFile(Installed, simulator + "\\Modules\\Vellacorde.dll");
  ListFixture refused = Installed;
  refused.lines.insert(refused.lines.end() - 1, "  <!-- Vellacorde.dll -->");
  return {{"entries elsewhere", elsewhere, ListOfAddons(3), moved, {}},
          {"second run", moved, elsewhere, moved, {}},
          {"refused", ListFile(refused), moved, ListFile(refused),
           ": line " + std::to_string(refused.lines.size() - 1) + " names the module outside an entry of its own"},
          {"no list", std::nullopt, std::nullopt, std::nullopt,
           ": it holds no entry of the module. Run InstallVellacordeFSX.exe first"}};
}

// An entry left open in the middle of a large list, closed again; a second run, with nothing to
// mend; a list it refuses, at a closing tag of nothing; no list. No earlier repair's backup is
// there: a repair keeps each broken list under a name of its own.
std::vector<Fixture> RepairFixtures(const std::string&) {
  const std::string whole = ListFile(Sample);
  ListFixture broken = Sample;
  const auto middle = std::find(broken.lines.begin() + static_cast<long>(broken.lines.size() / 2), broken.lines.end(),
                                "  </Launch.Addon>");
  broken.lines.erase(middle);
  ListFixture refused = Sample;
  refused.lines.insert(refused.lines.end() - 1, "  </Name>");
  return {{"entry left open", ListFile(broken), std::nullopt, whole, {}},
          {"second run", whole, std::nullopt, whole, {}},
          {"refused", ListFile(refused), std::nullopt, ListFile(refused), "No sure mend: /REPAIR changes nothing."},
          {"no list", std::nullopt, std::nullopt, std::nullopt, {}}};
}

const Program Programs[] = {{"Installer", RegisterModule, true, InstallerFixtures},
                            {"Uninstaller", UnregisterModule, false, UninstallerFixtures},
                            {"Repointer", RepointModule, false, RepointFixtures},
                            {"Repairer", RepairAddonList, false, RepairFixtures, "DLL.broken.sav"}};

struct Kind {
  std::string name;
  Fault fault;
};

std::vector<Kind> Kinds() {
  const std::pair<const char*, uint32_t> errors[] = {
      {"access denied", ErrorAccessDenied}, {"sharing violation", ErrorSharingViolation},
      {"disk full", ErrorDiskFull}, {"I/O error", 1117}};
  std::vector<Kind> kinds;
  for (const auto& [name, error] : errors) {
    kinds.push_back({std::string(name) + " once", {error, false}});
    kinds.push_back({std::string(name) + " from then on", {error, true}});
  }
  return kinds;
}

struct Outcome {
  bool succeeded = false;
  std::string message;
  std::optional<uint32_t> code;
};

// Lists run to hundreds of kilobytes: a failure names their size rather than print them.
std::string Describe(const Bytes& bytes) { return bytes ? std::to_string(bytes->size()) + " bytes" : "missing"; }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class RunFaultTest : public testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    setenv("APPDATA", appData_.c_str(), 1);
    // The proofs of both programs run at once, each on a folder of its own.
    fs::create_directories(lockFolder_);
    RunLockStandIn::SetFolder(lockFolder_);
    RegistryStandIn::Clear();
    RegistryStandIn::SetString(RegistryStandIn::View::Wow64View32,
                               u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", u"SetupPath",
                               std::u16string(simulator_.begin(), simulator_.end()));
    fs::create_directories(fs::path(simulator_) / "Modules");
    Write(fs::path(simulator_) / "Modules" / "Vellacorde.dll", std::string("MZ"));
  }
  void TearDown() override { RunLockStandIn::SetFolder({}); }

  fs::path folder() const { return appData_ / "Microsoft" / "FSX"; }
  fs::path list() const { return folder() / "DLL.XML"; }
  fs::path backup() const { return folder() / GetParam().backup; }

  static Bytes Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  static void Write(const fs::path& path, const Bytes& bytes) {
    if (bytes) std::ofstream(path, std::ios::binary) << *bytes;
  }
  void Lay(const Fixture& fixture) {
    fs::remove_all(appData_);
    fs::create_directories(folder());
    Write(list(), fixture.list);
    Write(backup(), fixture.backup);
  }
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder())) names.insert(entry.path().filename());
    return names;
  }
  // Neither the list's temporary file nor the backup's.
  bool TemporaryFilesLeft() const {
    return fs::exists(folder() / "DLL.$$$") || fs::exists(folder() / (std::string(GetParam().backup) + ".$$$"));
  }

  static Outcome Run() {
    try {
      GetParam().run();
      return {true, {}, {}};
    } catch (const EInOutError& error) {
      return {false, error.what(), error.ErrorCode()};
    } catch (const Exception& error) {
      return {false, error.what(), {}};
    }
  }

  // Whether a run that succeeds over the list given swaps in a new one, and so makes a backup.
  static bool Swaps(const Bytes& list, const Fixture& fixture) {
    return list && (GetParam().rewritesAlways || list != fixture.made);
  }
  // A run over a list it leaves as it is, or refuses, makes and changes no file at all.
  static bool TouchesNothing(const Fixture& fixture) {
    return !GetParam().rewritesAlways && fixture.made == fixture.list;
  }

  // The list is the one before the run or the one the run must make; where there was none,
  // it is still missing or complete.
  bool Intact(const Fixture& fixture) const {
    const Bytes now = Read(list());
    return now == fixture.list || now == fixture.made;
  }
  // The backup is the one before the run or the whole list the run found.
  bool BackupComplete(const Fixture& fixture) const {
    const Bytes now = Read(backup());
    return now == fixture.backup || (fixture.list && now == fixture.list);
  }

  // The run that follows a failed one is not hindered by anything it left.
  void ExpectNextRunEnds(const Fixture& fixture) {
    const Bytes before = Read(list());
    const Bytes backupBefore = Read(backup());
    const Outcome next = Run();
    if (!fixture.refusal.empty()) {
      EXPECT_TRUE(EndsWith(next.message, fixture.refusal)) << next.message;
      EXPECT_TRUE(Read(list()) == before) << Describe(Read(list()));
    } else {
      EXPECT_TRUE(next.succeeded) << next.message;
      EXPECT_TRUE(Read(list()) == fixture.made) << Describe(Read(list()));
    }
    EXPECT_TRUE(Read(backup()) == (next.succeeded && Swaps(before, fixture) ? before : backupBefore))
        << Describe(Read(backup()));
    EXPECT_FALSE(TemporaryFilesLeft());
  }

  // Lays each fixture, checks a run without a fault against the list it must make, and
  // returns the operation counts of those runs joined with '+'.
  template <class EachRun>
  std::string ForEachFixture(FileFaults::Layer& layer, const char* what, int extraPoints, EachRun eachRun) {
    std::string operationCounts;
    for (const Fixture& fixture : GetParam().fixtures(simulator_)) {
      Lay(fixture);
      layer.Reset();
      const Outcome first = Run();
      const bool ended = first.succeeded == fixture.refusal.empty() && EndsWith(first.message, fixture.refusal);
      EXPECT_TRUE(ended) << fixture.name << " " << what << ": " << first.message;
      const std::string made = fixture.made ? Difference(Read(list()), *fixture.made) : Read(list()) ? "a list" : "";
      EXPECT_EQ(made, "") << fixture.name << " " << what;
      if (!ended || !made.empty()) return operationCounts + " (stopped at " + fixture.name + ")";
      const int operations = layer.Operations();
      const std::vector<FileOperation> done = layer.Kinds();
      operationCounts += (operationCounts.empty() ? "" : "+") + std::to_string(operations + extraPoints);
      eachRun(fixture, operations, done);
    }
    return operationCounts;
  }

  TestFolder testFolder_;
  const fs::path appData_ = testFolder_.Path() / "AppData";
  const std::string lockFolder_ = testFolder_.Path() / "lock";
  const std::string simulator_ = testFolder_.Path() / "Simulator";
};

TEST_P(RunFaultTest, NoFaultAtAnyFileOperationLosesTheList) {
  FileFaults::Layer layer;
  int runs = 0;
  int lost = 0;
  const std::vector<Kind> kinds = Kinds();
  const std::string counts = ForEachFixture(layer, "without a fault", 0, [&](const Fixture& fixture, int operations,
                                                                            const std::vector<FileOperation>& done) {
    for (int n = 1; n <= operations; ++n) {
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(fixture.name + ", " + kind.name + " at operation " + std::to_string(n));
        Lay(fixture);
        const std::set<std::string> files = Files();
        const int descriptors = OpenDescriptors();
        layer.Reset();
        layer.FailAt(n, kind.fault);
        const Outcome outcome = Run();
        const bool removalFailed = layer.RemovalFailed();
        layer.Reset();
        ++runs;

        if (!Intact(fixture)) ++lost;
        EXPECT_TRUE(Intact(fixture)) << Describe(Read(list()));
        EXPECT_TRUE(BackupComplete(fixture)) << Describe(Read(backup()));
        if (outcome.succeeded) {
          EXPECT_TRUE(fixture.refusal.empty());
          EXPECT_TRUE(Read(list()) == fixture.made) << Describe(Read(list()));
          EXPECT_TRUE(Read(backup()) == (Swaps(fixture.list, fixture) ? fixture.list : fixture.backup))
              << Describe(Read(backup()));
        } else if (!EndsWith(outcome.message, fixture.refusal) || fixture.refusal.empty()) {
          // The error names what failed, with the code the failing call gave.
          EXPECT_EQ(outcome.code, kind.fault.error) << outcome.message;
        }
        // A scanner holding the new file for a moment must not fail the run.
        const bool transient = kind.fault.error == ErrorSharingViolation || kind.fault.error == ErrorAccessDenied;
        if (done[n - 1] == FileOperation::Replace && transient && !kind.fault.fromThenOn) {
          EXPECT_TRUE(outcome.succeeded) << outcome.message;
        }
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (TouchesNothing(fixture)) {
          EXPECT_EQ(Files(), files);
        } else if (!removalFailed) {
          EXPECT_FALSE(TemporaryFilesLeft());
        }

        ExpectNextRunEnds(fixture);
      }
    }
  });
  std::printf("fault injection: %s, %s operations x %zu kinds over %zu fixtures = %d runs, %d lost\n",
              GetParam().name, counts.c_str(), kinds.size(), GetParam().fixtures(simulator_).size(), runs, lost);
  EXPECT_EQ(lost, 0);
}

TEST_P(RunFaultTest, APowerCutAfterAnyFileOperationLeavesACompleteList) {
  // Each cut keeps a different random part of what was not flushed.
  constexpr unsigned CutsPerPoint = 4;
  FileFaults::Layer layer;
  int cuts = 0;
  int lost = 0;
  int incompleteBackups = 0;
  const std::string counts = ForEachFixture(layer, "without a power cut", 1, [&](const Fixture& fixture,
                                                                                int operations,
                                                                                const std::vector<FileOperation>&) {
    for (int n = 0; n <= operations; ++n) {
      for (unsigned seed = 0; seed < CutsPerPoint; ++seed) {
        SCOPED_TRACE(fixture.name + ", power cut after operation " + std::to_string(n) + ", seed " +
                     std::to_string(seed));
        Lay(fixture);
        const std::set<std::string> files = Files();
        layer.Reset();
        layer.CutPowerAfter(n, seed);
        bool stopped = false;
        try {
          GetParam().run();
        } catch (const FileFaults::PowerCut&) {
          stopped = true;
        } catch (const Exception& error) {
          EXPECT_TRUE(EndsWith(error.what(), fixture.refusal) && !fixture.refusal.empty()) << error.what();
        }
        // Anything in the run that swallowed the cut would have gone on writing.
        EXPECT_EQ(stopped, n < operations);
        layer.LosePower();
        layer.Reset();
        ++cuts;

        if (!Intact(fixture)) ++lost;
        EXPECT_TRUE(Intact(fixture)) << Describe(Read(list()));
        // Once the list is the new one, the backup is the whole old one.
        const bool replaced = fixture.list && fixture.list != fixture.made && Read(list()) == fixture.made;
        const bool backupComplete = BackupComplete(fixture) && (!replaced || Read(backup()) == fixture.list);
        if (!backupComplete) ++incompleteBackups;
        EXPECT_TRUE(backupComplete) << Describe(Read(backup()));
        if (TouchesNothing(fixture)) {
          EXPECT_EQ(Files(), files);
        }
        ExpectNextRunEnds(fixture);
      }
    }
  });
  std::printf(
      "crash model: %s, %s cut points x %u cuts over %zu fixtures = %d power cuts, %d lost, %d incomplete backups\n",
      GetParam().name, counts.c_str(), CutsPerPoint, GetParam().fixtures(simulator_).size(), cuts, lost, incompleteBackups);
  EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, RunFaultTest, testing::ValuesIn(Programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
