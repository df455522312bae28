// Starts four runs of the programs at one instant on one add-on list, round after round, as a
// double-clicked installer or a parent set-up started beside the user does, and checks after
// each round that every run ended by itself with exit code 0, that the list is whole, and
// that the backup is a complete earlier state of it.
// Usage: concurrent_runs <InstallVellacordeFSX.exe> <UninstallVellacordeFSX.exe>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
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
  int registeredAtEnd = 0;

  bool Clean() const { return boxes + failedRuns + wrongLists + temporaryLeft + badBackups == 0; }
};

// One round: the programs started suspended, then let go together.
void Round(const std::vector<const std::wstring*>& programs, const std::wstring& environment, const Files& files,
           const std::string& oldList, const std::string& registered, bool installersOnly, Tally& tally) {
  DeleteFileW(files.backup.c_str());
  DeleteFileW(files.temporary.c_str());
  if (!WriteBytes(files.list, oldList)) {
    ++tally.wrongLists;
    return;
  }
  std::vector<std::unique_ptr<RunningProgram>> runs;
  for (const std::wstring* program : programs) runs.push_back(std::make_unique<RunningProgram>(*program, environment, true));
  for (const auto& run : runs) run->Resume();
  const double deadline = NowMs() + RoundLimitMs;
  const int boxesBefore = tally.boxes;
  for (auto& run : runs) {
    const RunEnd end = run->Started() ? AwaitEnd(*run, deadline - NowMs()) : RunEnd{};
    if (end.box) ++tally.boxes;
    if (!end.box && end.exitCode != 0u) ++tally.failedRuns;
  }
  if (tally.boxes > boxesBefore) ++tally.roundsWithABox;
  runs.clear();
  ++tally.rounds;

  const std::optional<std::string> list = ReadBytes(files.list);
  const std::optional<std::string> backup = ReadBytes(files.backup);
  // After installers only, the module is registered once and the last backup is the list a
  // run before it made; an uninstaller last leaves the old list, and backs up the registered one.
  const bool registeredNow = list == registered;
  if (registeredNow) ++tally.registeredAtEnd;
  if (!(registeredNow || (!installersOnly && list == oldList))) ++tally.wrongLists;
  if (Exists(files.temporary)) ++tally.temporaryLeft;
  const bool backupFits = installersOnly ? backup == registered
                                         : (backup == registered || (registeredNow && backup == oldList));
  if (!backupFits) ++tally.badBackups;
}

void Print(const char* what, const Tally& tally) {
  std::printf(
      "concurrent runs: %d rounds of %s: %d error boxes in %d rounds, %d other failed runs, %d wrong lists, %d "
      "temporary files left, %d bad backups; registered at the end in %d\n",
      tally.rounds, what, tally.boxes, tally.roundsWithABox, tally.failedRuns, tally.wrongLists, tally.temporaryLeft, tally.badBackups,
      tally.registeredAtEnd);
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
    Round(fourInstallers, environment, files, oldList, *registered, true, installers);
  }
  Print("4 installers", installers);

  // Two of each, in an order drawn for each round.
  Tally mixed;
  std::mt19937 random(11);
  std::vector<const std::wstring*> programs{&installer, &installer, &uninstaller, &uninstaller};
  for (int round = 0; round < Rounds; ++round) {
    std::shuffle(programs.begin(), programs.end(), random);
    Round(programs, environment, files, oldList, *registered, false, mixed);
  }
  Print("2 installers and 2 uninstallers", mixed);
  const bool clean = installers.Clean() && mixed.Clean();
  RemoveTree(appData);
  return clean ? 0 : 1;
}
