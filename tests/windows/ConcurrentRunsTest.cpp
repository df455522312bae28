// Starts four runs of the programs at one instant on one add-on list, round after round, as a
// double-clicked installer or a parent set-up started beside the user does, and checks after
// each round that every run ended by itself with exit code 0, that the list is whole, and
// that the backup is a complete earlier state of it. The test watches the list through the round
// and notes each replace that lands, with the list it leaves: the runs must have taken turns, each
// installer replacing the list once and an uninstaller only a registered one (in nine rounds of
// ten at least: two replaces between two looks are seen as one), each replace before its program
// ended, and the round must end with the list of the last replace.
// Usage: concurrent_runs <InstallVellacordeFSX.exe> <UninstallVellacordeFSX.exe>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AddonLists.h"
#include "WindowsPrograms.h"
#include "WindowsTestFiles.h"

namespace {

constexpr int Rounds = 30;
constexpr int RunsARound = 4;
// Four short runs one after the other take a few seconds; a run that waits longer is stuck.
constexpr double RoundLimitMs = 60000;

struct Files {
  std::wstring list, backup, temporary;
};

struct Tally {
  int rounds = 0;
  int boxes = 0;
  int roundsWithABox = 0;
  int failedRuns = 0;
  int wrongLists = 0;
  int temporaryLeft = 0;
  int badBackups = 0;
  int wrongTurns = 0;
  int sameListRounds = 0;
  int registeredAtEnd = 0;
  int replaces = 0;

  // A round with a replace seen over the list it left is allowed in a tenth of them (below).
  bool Clean() const {
    return boxes + failedRuns + wrongLists + temporaryLeft + badBackups + wrongTurns == 0 && sameListRounds * 10 <= rounds;
  }
};

// The list's size and time of last write, read without opening it, so that watching it hinders
// no run: each replace puts a file of another write time in its place.
struct ListState {
  uint64_t size = 0;
  uint64_t lastWrite = 0;
  bool operator!=(const ListState& other) const { return size != other.size || lastWrite != other.lastWrite; }
};

std::optional<ListState> StateOf(const std::wstring& list) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(list.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return ListState{(static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime};
}

// A replace seen landing, and which program's list it left.
struct Replace {
  double ms;
  bool registered;
};

// Whether the replaces of one program's list can be its runs' own: each run replaces at most once,
// before it ended. All started at one instant, so the latest replaces must fit the latest ends.
// Not "exactly once" for the installers, each of which does replace the list: two replaces of
// the same list that land between two of the watcher's looks are seen as one, and on a loaded
// machine the watcher is sometimes not given the processor for that long (seen: 3 of 4).
bool FitTheirRuns(std::vector<double> replaces, std::vector<double> ends) {
  if (replaces.size() > ends.size()) return false;
  std::sort(replaces.rbegin(), replaces.rend());
  std::sort(ends.rbegin(), ends.rend());
  for (size_t k = 0; k < replaces.size(); ++k) {
    if (replaces[k] > ends[k]) return false;
  }
  return true;
}

// One round: the programs started suspended, then let go together. Those that are the uninstaller
// are told from the installers by their address.
void Round(const std::vector<const std::wstring*>& programs, const std::wstring* uninstaller, const std::wstring& environment,
           const Files& files, const std::string& oldList, const std::string& registered, Tally& tally) {
  const bool installersOnly = std::find(programs.begin(), programs.end(), uninstaller) == programs.end();
  DeleteFileW(files.backup.c_str());
  DeleteFileW(files.temporary.c_str());
  if (!WriteBytes(files.list, oldList)) {
    ++tally.wrongLists;
    return;
  }
  std::vector<std::unique_ptr<RunningProgram>> runs;
  for (const std::wstring* program : programs) runs.push_back(std::make_unique<RunningProgram>(*program, environment, true));
  std::vector<Replace> replaces;
  int otherLists = 0;
  // When each run was seen ended, or was given up on: never before it ended. A thread of its own
  // watches the list without pause, and notes for each replace the moment before the last look
  // that did not see it yet: never after it landed. A replace noted after its program was seen
  // ended is one that no turn of that program can have made, however the threads were delayed.
  std::vector<std::optional<double>> ends(runs.size());
  std::atomic<bool> watching{true};
  const double start = NowMs();
  std::thread watch([&] {
    std::optional<ListState> state = StateOf(files.list);
    double notYet = 0;
    while (watching) {
      const double now = NowMs() - start;
      const std::optional<ListState> seen = StateOf(files.list);
      if (seen && (!state || *seen != *state)) {
        if (seen->size != registered.size() && seen->size != oldList.size()) ++otherLists;
        replaces.push_back({notYet, seen->size == registered.size()});
        state = seen;
      }
      notYet = now;
    }
  });
  for (const auto& run : runs) run->Resume();
  const double deadline = start + RoundLimitMs;
  const int boxesBefore = tally.boxes;
  double boxesLookedAt = start;
  for (;;) {
    const bool lookForBoxes = NowMs() - boxesLookedAt > 20;
    if (lookForBoxes) boxesLookedAt = NowMs();
    bool running = false;
    for (size_t i = 0; i < runs.size(); ++i) {
      if (ends[i]) continue;
      RunningProgram& run = *runs[i];
      if (!run.Started() || run.Ended()) {
        ends[i] = NowMs() - start;
        if (run.ExitCode() != 0u) ++tally.failedRuns;
      } else if (lookForBoxes && run.Box()) {
        std::fprintf(stderr, "error box: %s\n", MessageOf(run.Box()).c_str());
        ++tally.boxes;
        ends[i] = NowMs() - start;
      } else if (NowMs() > deadline) {
        ++tally.failedRuns;
        ends[i] = NowMs() - start;
      } else {
        running = true;
      }
    }
    if (!running) break;
    Sleep(1);
  }
  watching = false;
  watch.join();
  tally.wrongLists += otherLists;
  if (tally.boxes > boxesBefore) ++tally.roundsWithABox;
  runs.clear();
  ++tally.rounds;
  tally.replaces += static_cast<int>(replaces.size());

  // The turns, from the replaces in the order they landed: an uninstaller replaces only the
  // registered list, and each program's replaces fit its runs. An old list seen right after the
  // old list is an uninstaller's replace of a list it had nothing to do with, or an installer's
  // replace that landed between two of the watcher's looks and an uninstaller's after it, which
  // on a loaded machine happens (seen: once in 30 rounds on 2 cores, the watcher not given the
  // processor). A tenth of the rounds may show it; an uninstaller that replaced the old list
  // would show it in most, in every round whose first turn is an uninstaller's.
  std::vector<double> installers, uninstallers, installerEnds, uninstallerEnds;
  bool registeredBefore = false;
  bool sameList = false;
  for (const Replace& replace : replaces) {
    (replace.registered ? installers : uninstallers).push_back(replace.ms);
    if (!replace.registered && !registeredBefore) sameList = true;
    registeredBefore = replace.registered;
  }
  if (sameList) ++tally.sameListRounds;
  for (size_t i = 0; i < programs.size(); ++i) (programs[i] == uninstaller ? uninstallerEnds : installerEnds).push_back(*ends[i]);
  const bool turnsFit = FitTheirRuns(installers, installerEnds) && FitTheirRuns(uninstallers, uninstallerEnds);
  // The list of the last replace, or the old one where none landed.
  const std::string& last = replaces.empty() || !replaces.back().registered ? oldList : registered;
  if (!turnsFit || sameList) {
    if (!turnsFit) ++tally.wrongTurns;
    std::fprintf(stderr, "round %d: %s", tally.rounds,
                 turnsFit ? "a replace was seen over the list it left:" : "the replaces that landed do not fit the runs' turns:");
    for (const Replace& replace : replaces) {
      std::fprintf(stderr, " %s list at %.0f ms,", replace.registered ? "registered" : "old", replace.ms);
    }
    std::fprintf(stderr, " runs ended at");
    for (size_t i = 0; i < programs.size(); ++i) {
      std::fprintf(stderr, " %.0f ms (%s)", *ends[i], programs[i] == uninstaller ? "uninstaller" : "installer");
    }
    std::fprintf(stderr, "\n");
  }

  const std::optional<std::string> list = ReadBytes(files.list);
  const std::optional<std::string> backup = ReadBytes(files.backup);
  // After installers only, the module is registered once and the last backup is the list a
  // run before it made; an uninstaller last leaves the old list, and backs up the registered one.
  const bool registeredNow = list == registered;
  if (registeredNow) ++tally.registeredAtEnd;
  if (list != last) {
    ++tally.wrongLists;
    std::fprintf(stderr, "round %d: the round did not end with the list of its last replace\n", tally.rounds);
  }
  if (Exists(files.temporary)) ++tally.temporaryLeft;
  const bool backupFits = installersOnly ? backup == registered
                                         : (backup == registered || (registeredNow && backup == oldList));
  if (!backupFits) ++tally.badBackups;
}

void Print(const char* what, const Tally& tally) {
  std::printf(
      "concurrent runs: %d rounds of %s: %d error boxes in %d rounds, %d other failed runs, %d wrong lists, %d "
      "temporary files left, %d bad backups, %d rounds whose replaces do not fit the turns (%d replaces seen), %d "
      "rounds with a replace seen over the list it left (at most a tenth); registered at the end in %d\n",
      tally.rounds, what, tally.boxes, tally.roundsWithABox, tally.failedRuns, tally.wrongLists, tally.temporaryLeft,
      tally.badBackups, tally.wrongTurns, tally.replaces, tally.sameListRounds, tally.registeredAtEnd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: concurrent_runs <InstallVellacordeFSX.exe> <UninstallVellacordeFSX.exe>\n");
    return 2;
  }
  const std::wstring installer = WindowsPathOf(argv[1]);
  const std::wstring uninstaller = WindowsPathOf(argv[2]);
  const std::wstring appData = TemporaryFolderFor(L"vellacorde-concurrent-", std::to_string(GetCurrentProcessId()));
  MakeFsxFolders(appData);
  const std::wstring folder = appData + L"\\Microsoft\\FSX";
  const Files files{folder + L"\\DLL.XML", folder + L"\\DLL.sav", folder + L"\\DLL.$$$"};
  if (!SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX\\"))) {
    std::fprintf(stderr, "cannot set the simulator's folder in the registry\n");
    return 1;
  }
  const std::wstring environment = EnvironmentWithAppData(appData);

  // What one installer makes of the list, alone.
  const std::string oldList = ListOfAddons(200);
  std::optional<std::string> registered;
  std::optional<DWORD> exitCode;
  if (WriteBytes(files.list, oldList)) {
    RunningProgram alone(installer, environment);
    exitCode = alone.Started() ? AwaitEnd(alone, RoundLimitMs).exitCode : std::nullopt;
    if (exitCode == 0u) registered = ReadBytes(files.list);
  }
  if (!registered || registered->find("<Path>C:\\FSX\\Modules\\Vellacorde.dll</Path>") == std::string::npos) {
    std::fprintf(stderr, "a single run did not register the module (exit code %ld)\n",
                 exitCode ? static_cast<long>(*exitCode) : -1L);
    RemoveTree(appData);
    return 1;
  }

  Tally installers;
  const std::vector<const std::wstring*> fourInstallers(RunsARound, &installer);
  for (int round = 0; round < Rounds; ++round) {
    Round(fourInstallers, &uninstaller, environment, files, oldList, *registered, installers);
  }
  Print("4 installers", installers);

  // Two of each, in an order drawn for each round.
  Tally mixed;
  std::mt19937 random(11);
  std::vector<const std::wstring*> programs{&installer, &installer, &uninstaller, &uninstaller};
  for (int round = 0; round < Rounds; ++round) {
    std::shuffle(programs.begin(), programs.end(), random);
    Round(programs, &uninstaller, environment, files, oldList, *registered, mixed);
  }
  Print("2 installers and 2 uninstallers", mixed);
  const bool clean = installers.Clean() && mixed.Clean();
  RemoveTree(appData);
  return clean ? 0 : 1;
}
