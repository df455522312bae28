// The registration run under a fault at every file operation and a power cut after every
// one: the add-on list is always the complete old list or the complete new one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "AddonLists.h"
#include "Exceptions.h"
#include "FileFaults.h"
#include "RegisterModule.h"
#include "RegistryStandIn.h"

namespace {

namespace fs = std::filesystem;
using FileFaults::Fault;
using Bytes = std::optional<std::string>;

// Large enough that the copy reads and writes in several pieces, each a point of failure.
const ListFixture Sample = LargeListOfAddons(2500);

struct Fixture {
  std::string name;
  Bytes list;
  Bytes backup;
  // The list a run that succeeds makes, built from the fixture's lines.
  std::string made;
};

// A first run, a second run over the list the first one made, with the backup it left, and
// a run in a folder that holds no list yet.
std::vector<Fixture> Fixtures() {
  const std::string list = ListFile(Sample);
  const std::string registered = RegisteredListFile(Sample, "C:\\FSX\\");
  return {{"first run", list, std::nullopt, registered},
          {"second run", registered, list, registered},
          {"no list", std::nullopt, std::nullopt, RegisteredListFile(NewListFixture(), "C:\\FSX\\")}};
}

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

Outcome RunRegistration() {
  try {
    RegisterModule();
    return {true, {}, {}};
  } catch (const EInOutError& error) {
    return {false, error.what(), error.ErrorCode()};
  } catch (const Exception& error) {
    return {false, error.what(), {}};
  }
}

// Lists run to hundreds of kilobytes: a failure names their size rather than print them.
std::string Describe(const Bytes& bytes) { return bytes ? std::to_string(bytes->size()) + " bytes" : "missing"; }

int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

class RegisterModuleFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = fs::temp_directory_path() / ("register-module-faults-" + std::to_string(getpid()));
    setenv("APPDATA", appData_.c_str(), 1);
    RegistryStandIn::Clear();
    RegistryStandIn::SetString(RegistryStandIn::View::Wow64View32,
                               u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", u"SetupPath", u"C:\\FSX");
  }
  void TearDown() override { fs::remove_all(appData_); }

  fs::path folder() const { return appData_ / "Microsoft" / "FSX"; }
  fs::path list() const { return folder() / "DLL.XML"; }
  fs::path backup() const { return folder() / "DLL.sav"; }
  fs::path temporary() const { return folder() / "DLL.$$$"; }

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

  // The list is the one before the run or the one the run must make; where there was none,
  // it is still missing or complete.
  bool Intact(const Fixture& fixture) const {
    const Bytes now = Read(list());
    return now == fixture.list || now == fixture.made;
  }

  // The run that follows a failed one is not hindered by anything it left.
  void ExpectNextRunSucceeds(const std::string& made) {
    const Bytes before = Read(list());
    const Outcome next = RunRegistration();
    EXPECT_TRUE(next.succeeded) << next.message;
    EXPECT_TRUE(Read(list()) == made) << Describe(Read(list()));
    EXPECT_TRUE(Read(backup()) == before || !before) << Describe(Read(backup()));
    EXPECT_FALSE(fs::exists(temporary()));
  }

  fs::path appData_;
};

TEST_F(RegisterModuleFaultTest, NoFaultAtAnyFileOperationLosesTheList) {
  FileFaults::Layer layer;
  int runs = 0;
  int lost = 0;
  std::string operationCounts;
  const std::vector<Kind> kinds = Kinds();
  const std::vector<Fixture> fixtures = Fixtures();
  for (const Fixture& fixture : fixtures) {
    Lay(fixture);
    layer.Reset();
    ASSERT_TRUE(RunRegistration().succeeded) << fixture.name;
    ASSERT_EQ(Difference(Read(list()), fixture.made), "") << fixture.name << " without a fault";
    const int operations = layer.Operations();
    const std::vector<FileOperation> operationKinds = layer.Kinds();
    const std::string& made = fixture.made;
    operationCounts += (operationCounts.empty() ? "" : "+") + std::to_string(operations);

    for (int n = 1; n <= operations; ++n) {
      for (const Kind& kind : kinds) {
        SCOPED_TRACE(fixture.name + ", " + kind.name + " at operation " + std::to_string(n));
        Lay(fixture);
        const int descriptors = OpenDescriptors();
        layer.Reset();
        layer.FailAt(n, kind.fault);
        const Outcome outcome = RunRegistration();
        const bool removalFailed = layer.RemovalFailed();
        layer.Reset();
        ++runs;

        if (!Intact(fixture)) ++lost;
        EXPECT_TRUE(Intact(fixture)) << Describe(Read(list()));
        const Bytes backupNow = Read(backup());
        EXPECT_TRUE(backupNow == fixture.backup || (fixture.list && backupNow == fixture.list)) << Describe(backupNow);
        if (outcome.succeeded) {
          EXPECT_TRUE(Read(list()) == made) << Describe(Read(list()));
          EXPECT_TRUE(backupNow == (fixture.list ? fixture.list : fixture.backup)) << Describe(backupNow);
        } else {
          EXPECT_FALSE(outcome.message.empty());
          // The error names what failed, with the code the failing call gave.
          if (outcome.code) {
            EXPECT_EQ(*outcome.code, kind.fault.error) << outcome.message;
          }
        }
        // A scanner holding the new file for a moment must not fail the run.
        const bool transient = kind.fault.error == ErrorSharingViolation || kind.fault.error == ErrorAccessDenied;
        if (operationKinds[n - 1] == FileOperation::Replace && transient && !kind.fault.fromThenOn) {
          EXPECT_TRUE(outcome.succeeded) << outcome.message;
        }
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (!removalFailed) {
          EXPECT_FALSE(fs::exists(temporary()));
        }

        ExpectNextRunSucceeds(made);
      }
    }
  }
  std::printf("fault injection: %s operations x %zu kinds over %zu fixtures = %d runs, %d lost\n",
              operationCounts.c_str(), kinds.size(), fixtures.size(), runs, lost);
  EXPECT_EQ(lost, 0);
}

TEST_F(RegisterModuleFaultTest, APowerCutAfterAnyFileOperationLeavesACompleteList) {
  // Each cut keeps a different random part of what was not flushed.
  constexpr unsigned CutsPerPoint = 4;
  FileFaults::Layer layer;
  int cuts = 0;
  int lost = 0;
  int incompleteBackups = 0;
  std::string operationCounts;
  const std::vector<Fixture> fixtures = Fixtures();
  for (const Fixture& fixture : fixtures) {
    Lay(fixture);
    layer.Reset();
    ASSERT_TRUE(RunRegistration().succeeded) << fixture.name;
    ASSERT_EQ(Difference(Read(list()), fixture.made), "") << fixture.name << " without a power cut";
    const int operations = layer.Operations();
    const std::string& made = fixture.made;
    operationCounts += (operationCounts.empty() ? "" : "+") + std::to_string(operations + 1);

    for (int n = 0; n <= operations; ++n) {
      for (unsigned seed = 0; seed < CutsPerPoint; ++seed) {
        SCOPED_TRACE(fixture.name + ", power cut after operation " + std::to_string(n) + ", seed " +
                     std::to_string(seed));
        Lay(fixture);
        layer.Reset();
        layer.CutPowerAfter(n, seed);
        bool stopped = false;
        try {
          RegisterModule();
        } catch (const FileFaults::PowerCut&) {
          stopped = true;
        }
        // Anything in the run that swallowed the cut would have gone on writing.
        EXPECT_EQ(stopped, n < operations);
        layer.LosePower();
        layer.Reset();
        ++cuts;

        if (!Intact(fixture)) ++lost;
        EXPECT_TRUE(Intact(fixture)) << Describe(Read(list()));
        // Once the list is the new one, the backup is the whole old one.
        const bool replaced = fixture.list && fixture.list != made && Read(list()) == made;
        if (replaced && Read(backup()) != fixture.list) ++incompleteBackups;
        EXPECT_TRUE(!replaced || Read(backup()) == fixture.list) << Describe(Read(backup()));
        ExpectNextRunSucceeds(made);
      }
    }
  }
  std::printf("crash model: %s cut points x %u cuts over %zu fixtures = %d power cuts, %d lost, %d incomplete backups\n",
              operationCounts.c_str(), CutsPerPoint, fixtures.size(), cuts, lost, incompleteBackups);
  EXPECT_EQ(lost, 0);
}

}  // namespace
