// Kills the setup, run silently over an older install, with TerminateProcess at moments spread over
// its whole run and within the module's write, around a module of some 10 MB that no compression
// shrinks; a part of the kills end its whole job instead. After every kill, each file the setup
// writes is whole, the old one or the new one, the list holds its one entry, and at most one
// temporary file of ours is left; a run after the kills ends well and removes it. The kills come
// in parts, each a test of its own, so that CTest runs them side by side, each in its own prefix.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "SetupFixture.h"
#include "SetupLargeModule.h"

namespace {

using namespace std::chrono_literals;

constexpr int Kills = 72;
constexpr int Parts = 4;
// One kill in this many ends the setup's whole job, as a power cut does; the others the setup
// alone, as End task does, and InstallVellacordeFSX.exe, once started, runs to its end.
constexpr int JobEvery = 4;
// A run after this many kills, from what the last of them left, and one at the end.
constexpr int RerunEvery = 12;

enum Phase { BeforeTheWrite, DuringTheWrite, AfterTheWrite, Phases };

// The part of the kills a test makes: the kills from Kills * part / Parts on, each as the whole
// of them would make it.
class SetupKillTest : public SetupLargeModuleTest, public testing::WithParamInterface<int> {};

TEST_P(SetupKillTest, LeavesEveryFileWholeWhereverItIsKilled) {
  const int part = GetParam(), first = Kills * part / Parts, end = Kills * (part + 1) / Parts;
  ASSERT_EQ(Process(SilentSetup(OlderLargeSetupFolder())).ExitCode(), Done);
  const Files older = ReadFiles();
  const std::optional<std::string> installed = ReadBytes(list());
  ASSERT_EQ(installed, Installed(OtherAddonList, modulePath()));

  // Full runs first, for the new files and the moments of the module's write: the later of two,
  // as the first start of a program under Wine is much slower than the next.
  Timed full;
  for (int run = 0; run < 2; ++run) {
    ASSERT_TRUE(Restore(older, *installed));
    Process setup(SilentSetup(LargeSetupFolder()));
    full = Watch(setup, [](const Timed&) { return false; });
    ASSERT_EQ(setup.ExitCode(), Done);
  }
  const Files newer = ReadFiles();
  ASSERT_EQ(newer[0], ReadBytes(LargeSetupFolder() + L"\\Vellacorde.dll"));
  const double writeMs = full.movedMs - full.temporaryMs;

  int phases[Phases] = {};
  int aims[3] = {};  // the kills spread, aimed at the module's write, and after it
  int torn = 0, reruns = 0, jobKills = 0;
  int leftAlone = 0, leftByJob = 0;  // kills that left the module's temporary file
  // A third of the kills are spread over the whole run and a little past its replace of the
  // module; a third are aimed at the module's write, that long after its temporary file appeared,
  // stepping through the write as it was timed, and earlier when a kill came after its end; a
  // third at the programs' and the uninstaller's writes after it, that long after the module's move.
  double aimedWriteMs = writeMs;
  const double afterMs = full.endMs - full.movedMs;
  auto rerun = [&](int kill) {
    ++reruns;
    DeleteFileW(LogPath().c_str());
    EXPECT_EQ(Process(SilentSetup(LargeSetupFolder())).ExitCode(), Done)
        << "the run after kill " << kill << ", whose log says:" << Narrow(LogLines());
    EXPECT_TRUE(ReadFiles() == newer) << "the run after kill " << kill << " did not leave the new files";
    EXPECT_EQ(ReadBytes(list()), installed) << "the run after kill " << kill;
    EXPECT_EQ(TemporaryFiles(), 0) << "the run after kill " << kill << " left a temporary file";
  };
  for (int kill = first; kill < end; ++kill) {
    ASSERT_TRUE(Restore(older, *installed));
    // Without a temporary file, as a setup that writes in place has none, every kill is spread.
    const int aim = full.movedMs >= 0 ? kill % 3 : 0;
    const double step = (kill / 3) % 8 + 0.5;
    ++aims[aim];
    Process setup(SilentSetup(LargeSetupFolder()));
    Watch(setup, [&](const Timed& now) {
      if (aim == 1) return now.temporaryMs >= 0 && now.endMs >= now.temporaryMs + aimedWriteMs * step / 8;
      if (aim == 2) return now.movedMs >= 0 && now.endMs >= now.movedMs + afterMs * step / 8;
      return now.endMs >= full.endMs * 1.1 * (kill / 3 + 0.5) / (Kills / 3.0);
    });
    const bool job = kill % JobEvery == 0;
    if (job) {
      ++jobKills;
      setup.End();
    } else {
      setup.EndAlone();
      // Nothing of the killed run holds the installer's file any longer.
      EXPECT_TRUE(WaitUntil([&] { return Writable(Paths()[1]); })) << "kill " << kill;
    }

    const Files now = ReadFiles();
    for (size_t file = 0; file < now.size(); ++file) {
      if (now[file] == older[file] || now[file] == newer[file]) continue;
      ++torn;
      ADD_FAILURE() << "kill " << kill << " left " << Narrow(Paths()[file]) << " torn: "
                    << (now[file] ? std::to_string(now[file]->size()) + " bytes" : "missing");
    }
    EXPECT_EQ(ReadBytes(list()), installed) << "kill " << kill;
    EXPECT_LE(TemporaryFiles(), 1) << "kill " << kill;
    const bool writing = Exists(module() + TemporarySuffix);
    const Phase phase = writing ? DuringTheWrite : now[0] == newer[0] ? AfterTheWrite : BeforeTheWrite;
    ++phases[phase];
    if (writing) ++(job ? leftByJob : leftAlone);
    if (aim == 1 && phase == AfterTheWrite) aimedWriteMs *= 0.8;
    if (kill % RerunEvery == RerunEvery - 1) rerun(kill);
  }
  rerun(end);

  std::printf(
      "setup kill test, part %d of %d: %d kills, %d of the setup alone and %d of its whole job, %d spread over a %.0f ms run, %d "
      "aimed at the module's write (from %.0f to %.0f ms) and %d after it: %d before the module's write, %d during it, %d after "
      "it; the module's temporary file left by %d of the kills of the setup alone and %d of the job; %d runs after "
      "kills; %d torn files\n",
      part + 1, Parts, end - first, end - first - jobKills, jobKills, aims[0], full.endMs, aims[1], full.temporaryMs, full.movedMs, aims[2],
      phases[BeforeTheWrite],
      phases[DuringTheWrite], phases[AfterTheWrite], leftAlone, leftByJob, reruns, torn);
  std::fflush(stdout);
  EXPECT_EQ(torn, 0);
  EXPECT_GE(phases[DuringTheWrite] * 10, end - first) << "fewer than a tenth of the kills landed in the module's write";
}

INSTANTIATE_TEST_SUITE_P(Parts, SetupKillTest, testing::Range(0, Parts));

}  // namespace
