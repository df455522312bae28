// Kills each program, the installer, the uninstaller and the uninstaller's /REPAIR, with
// TerminateProcess, a third of the times at moments spread over its whole run and the rest within
// the copy, and checks after each kill that the add-on list is the complete old list or the
// complete new one, which the test builds from the old list's lines, and that the backup is a
// list as it was before a whole run: the one it was before the kill, or the list the run was
// started on. A repair leaves DLL.sav as it was and keeps the broken list under a new
// DLL.broken*.sav each time: every one there is a whole copy of the broken list.
// Usage: kill_test <path of InstallVellacordeFSX.exe> <path of UninstallVellacordeFSX.exe> [installer|uninstaller|repair]
// With the last argument, only that run's kills, so that CTest runs them side by side.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AddonLists.h"
#include "WindowsPrograms.h"
#include "WindowsTestFiles.h"

namespace {

constexpr int Kills = 120;
// A program that shows an error waits for the user; no run takes this long otherwise.
constexpr DWORD RunLimitMs = 60000;

std::optional<uint64_t> FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Some thirty megabytes of entries, so that the copy takes a good part of the run, longer than
// the start of a run varies.
const ListFixture Large = LargeListOfAddons(300000);

struct Outcome {
  bool started = false;
  // Before the time given, rather than killed at it.
  bool ended = false;
  double ms = 0;
};

class Program {
 public:
  Program(std::wstring path, std::wstring environment, std::wstring arguments = {})
      : path_(std::move(path)), environment_(std::move(environment)), arguments_(std::move(arguments)) {}

  // Runs it, and kills it when it is still running after limitMs, or as soon as a watch says
  // so: one is called with the milliseconds since the start, about every millisecond while the
  // program runs, and returns whether to kill it now.
  Outcome Run(DWORD limitMs, const std::function<bool(double)>& watch = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + path_ + L"\"" + (arguments_.empty() ? L"" : L" " + arguments_);
    LARGE_INTEGER start{}, end{}, frequency{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    Outcome outcome;
    if (!CreateProcessW(path_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment_.data(), nullptr, &startup, &process)) {
      std::fprintf(stderr, "cannot start the program: error %lu\n", GetLastError());
      return outcome;
    }
    outcome.started = true;
    auto elapsedMs = [&] {
      QueryPerformanceCounter(&end);
      return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    };
    if (watch) {
      while (!outcome.ended && elapsedMs() < limitMs) {
        outcome.ended = WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0;
        if (watch(elapsedMs())) break;
      }
    } else {
      outcome.ended = WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0;
    }
    if (!outcome.ended) {
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
    }
    outcome.ms = elapsedMs();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return outcome;
  }

  // A run that must end by itself; false, with the reason, when it did not.
  bool RunToEnd(const std::function<bool(double)>& watch = nullptr) {
    last_ = Run(RunLimitMs, watch);
    if (last_.started && !last_.ended) std::fprintf(stderr, "the program did not end; it probably shows an error\n");
    return last_.started && last_.ended;
  }
  double LastMs() const { return last_.ms; }

 private:
  std::wstring path_;
  std::wstring environment_;
  std::wstring arguments_;
  Outcome last_;
};

// Where a killed run stopped, from what it left.
enum Phase { BeforeCopy, Copying, BeforeReplace, Replaced, Lost, Phases };

// One program's kills: it turns oldList into newList, which the test built from the list's lines.
struct Proof {
  const char* name;
  Program& program;
  std::string oldList;
  std::string newList;
  // A repair, which keeps oldList under DLL.broken*.sav rather than DLL.sav.
  bool repair = false;
};

struct Folder {
  std::wstring list;
  std::wstring backup;
  std::wstring temporary;
  std::wstring backupTemporary;
  std::wstring path;  // the folder itself
};

// The names of the files in the folder that match pattern.
std::vector<std::wstring> FilesNamed(const Folder& folder, const wchar_t* pattern) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data{};
  const HANDLE search = FindFirstFileW((folder.path + L"\\" + pattern).c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return names;
}

// What the backups of broken lists that repairs left hold, their temporary files left out.
std::vector<std::optional<std::string>> BrokenBackups(const Folder& folder) {
  std::vector<std::optional<std::string>> found;
  for (const std::wstring& name : FilesNamed(folder, L"DLL.broken*")) {
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, L".sav") == 0) found.push_back(ReadBytes(folder.path + L"\\" + name));
  }
  return found;
}

void RemoveBrokenBackups(const Folder& folder) {
  for (const std::wstring& name : FilesNamed(folder, L"DLL.broken*")) DeleteFileW((folder.path + L"\\" + name).c_str());
}

// What is wrong with the backups a repair leaves, from what they were before its run, or
// nothing: DLL.sav as it was, every DLL.broken*.sav a whole copy of the broken list, and at most
// one more of them, or, once the list is replaced, exactly one more.
const char* RepairBackupsWrong(const Folder& folder, const std::string& broken, const std::optional<std::string>& savBefore,
                               size_t brokenBefore, bool replaced) {
  if (ReadBytes(folder.backup) != savBefore) return "the repair changed DLL.sav";
  const std::vector<std::optional<std::string>> backups = BrokenBackups(folder);
  for (const std::optional<std::string>& backup : backups) {
    if (backup != broken) return "a DLL.broken*.sav is not a whole copy of the broken list";
  }
  if (backups.size() < brokenBefore || backups.size() > brokenBefore + 1) return "the repair removed or added several DLL.broken*.sav";
  if (replaced && backups.size() != brokenBefore + 1) return "the list is the mended one, and no new DLL.broken*.sav keeps the broken list";
  return nullptr;
}

// Runs the proof and prints its summary line; returns the number of failed checks, or -1 when
// the program could not be run at all.
int Kill(const Proof& proof, const Folder& folder) {
  Program& program = proof.program;
  const std::string& oldList = proof.oldList;
  const std::string& newList = proof.newList;
  const std::wstring& list = folder.list;
  const std::wstring& temporary = folder.temporary;
  // The backup a kill finds, as an earlier run left it: none, every other kill, or the list
  // before that run. A backup written in place, rather than beside and then moved, is torn by a
  // kill during its write.
  const std::string earlier = ListOfAddons(50);
  int failures = 0;
  auto expect = [&](bool condition, const char* what, int kill) {
    if (condition) return;
    ++failures;
    std::fprintf(stderr, kill < 0 ? "%s: %s\n" : "%s: %s (kill %d)\n", proof.name, what, kill);
  };

  // A full run first. The first start of a program under Wine is much slower than the later
  // ones, so the time is that of the slowest of the next few.
  const std::optional<std::string> savFirst = ReadBytes(folder.backup);
  const size_t brokenFirst = BrokenBackups(folder).size();
  if (!WriteBytes(list, oldList) || !program.RunToEnd()) return -1;
  const std::string made = Difference(ReadBytes(list), newList);
  if (!made.empty()) {
    std::fprintf(stderr, "%s: the full run did not make the new list: %s\n", proof.name, made.c_str());
    return -1;
  }
  if (proof.repair) {
    const char* wrong = RepairBackupsWrong(folder, oldList, savFirst, brokenFirst, true);
    expect(!wrong, wrong, -1);
  } else {
    expect(ReadBytes(folder.backup) == oldList, "the full run's backup is not the old list", -1);
  }
  expect(!Exists(temporary), "the full run left its temporary file", -1);
  // What matters is the time until the list is replaced; the program may take much longer
  // to close its window and end.
  double copyMs = 0;
  double replacedMs = 0;
  double endMs = 0;
  for (int run = 0; run < 3; ++run) {
    double copy = -1;
    double replaced = -1;
    auto watch = [&](double ms) {
      if (copy < 0 && Exists(temporary)) copy = ms;
      if (replaced < 0 && FileSize(list) == newList.size()) replaced = ms;
      return false;
    };
    if (!WriteBytes(list, oldList) || !program.RunToEnd(watch)) return -1;
    if (replaced < 0) replaced = program.LastMs();
    copyMs = std::max(copyMs, copy);
    replacedMs = std::max(replacedMs, replaced);
    endMs = std::max(endMs, program.LastMs());
  }
  // A little past the replace, so that the last moments of it are covered too.
  const double runMs = replacedMs * 1.1;

  auto phaseLeft = [&] {
    const std::optional<std::string> now = ReadBytes(list);
    if (now == newList) return Replaced;
    if (now != oldList) return Lost;
    // A temporary file that holds nothing yet is as good as none.
    const std::optional<uint64_t> size = FileSize(temporary);
    if (!size || *size == 0) return BeforeCopy;
    return *size < newList.size() ? Copying : BeforeReplace;
  };
  int phases[Phases] = {};
  int backupsBeingMade = 0;
  int badBackups = 0;
  // Two kills in three are aimed at the copy: they come that many milliseconds after the
  // temporary file appeared, which follows the copy as its speed varies: a kill that came before
  // any of it was written aims the next one later, one that came after all of it earlier. The
  // copy may be much shorter than a step (a repair writes from the mapped list in a few
  // milliseconds): a turn from one side of it to the other halves the step, so that the aim
  // closes in on it rather than going to and fro across it.
  double aim = (replacedMs - copyMs) / 2;
  double step = std::max(2.0, (replacedMs - copyMs) / 8);
  int lastMove = 0;
  auto follow = [&](Phase phase) {
    const int move = phase == BeforeCopy ? 1 : phase > Copying ? -1 : 0;
    if (move == 0) return;
    if (move == -lastMove) step = std::max(1.0, step / 2);
    lastMove = move;
    aim = std::max(0.0, aim + move * step);
  };
  auto killInCopy = [&] {
    double copy = -1;
    return program.Run(RunLimitMs, [&](double ms) {
      if (copy < 0 && Exists(temporary)) copy = ms;
      return copy >= 0 && ms >= copy + aim;
    });
  };
  for (int kill = 0; kill < Kills; ++kill) {
    if (!WriteBytes(list, oldList)) return -1;
    DeleteFileW(temporary.c_str());
    DeleteFileW(folder.backupTemporary.c_str());
    const std::optional<std::string> backupBefore = kill % 2 == 0 ? std::optional(earlier) : std::nullopt;
    DeleteFileW(folder.backup.c_str());
    if (backupBefore && !WriteBytes(folder.backup, *backupBefore)) return -1;
    // Repairs' backups pile up for two kills in three, so that each run meets some taken names.
    if (kill % 3 == 0) RemoveBrokenBackups(folder);
    const size_t brokenBefore = BrokenBackups(folder).size();
    const bool aimed = kill % 3 != 0;
    const DWORD delay = static_cast<DWORD>(runMs * (kill / 3 + 0.5) / (Kills / 3));
    if (!(aimed ? killInCopy() : program.Run(delay)).started) return -1;
    const Phase phase = phaseLeft();
    ++phases[phase];
    if (phase == Lost) {
      expect(false, ReadBytes(list) ? "the list is neither the old nor the new list" : "the list is missing", kill);
    }
    const std::optional<std::string> backup = ReadBytes(folder.backup);
    if (proof.repair ? !FilesNamed(folder, L"DLL.broken*.$$$").empty() : Exists(folder.backupTemporary)) ++backupsBeingMade;
    if (proof.repair) {
      const char* wrong = RepairBackupsWrong(folder, oldList, backupBefore, brokenBefore, phase == Replaced);
      if (wrong) ++badBackups;
      expect(!wrong, wrong, kill);
    } else if (backup != oldList && (phase == Replaced || backup != backupBefore)) {
      // Once the list is the new one, the backup is the whole old one.
      ++badBackups;
      expect(false,
             !backup ? "the backup is gone"
             : phase == Replaced ? "the list is the new one, and the backup is not the old list"
                                 : "the backup is neither the one before the kill nor the old list",
             kill);
    }
    if (aimed) follow(phase);
  }

  // Kills that all missed the copy would show nothing of it.
  expect(phases[Copying] * 10 >= Kills, "fewer than a tenth of the kills landed during the copy", -1);

  // A run killed in the middle of the copy leaves a partial temporary file, the start of the new
  // list; the next run is not hindered by it, nor by anything else a killed run left. The kill
  // is aimed as above, until one lands in the copy, as the timing of a run varies: a repair's
  // copy is a few milliseconds of a run, and under load a third or fewer of the aimed kills land
  // in it (10 misses in a row were seen on 2 cores), so it has up to 40 tries.
  bool partial = false;
  for (int attempt = 0; attempt < 40 && !partial; ++attempt) {
    DeleteFileW(temporary.c_str());
    if (!WriteBytes(list, oldList) || !killInCopy().started) return -1;
    const Phase phase = phaseLeft();
    const std::optional<std::string> left = ReadBytes(temporary);
    partial = phase == Copying && left && newList.compare(0, left->size(), *left) == 0;
    follow(phase);
  }
  expect(partial, "no kill in the middle of the copy left a partial temporary file", -1);
  const std::optional<std::string> before = ReadBytes(list);
  expect(before == oldList, "the list is not the old list after a kill during the copy", -1);
  const std::optional<std::string> savBefore = ReadBytes(folder.backup);
  const size_t brokenBefore = BrokenBackups(folder).size();
  if (!program.RunToEnd()) return -1;
  expect(ReadBytes(list) == newList, "the run after the kills did not make the new list", -1);
  if (proof.repair) {
    const char* wrong = RepairBackupsWrong(folder, oldList, savBefore, brokenBefore, true);
    expect(!wrong, wrong, -1);
  } else {
    expect(ReadBytes(folder.backup) == before, "the run after the kills did not back up the list it found", -1);
  }
  expect(!Exists(temporary), "the run after the kills left its temporary file", -1);

  std::printf(
      "kill test: %s, %d kills, a third spread over the first %.0f ms of a run and the rest aimed at the copy "
      "(copy from %.0f ms, list replaced at %.0f ms, end at %.0f ms): %d before the copy, %d during it, %d before "
      "the replace, %d after it, %d lost; the backup's temporary file left by %d, %d bad backups\n",
      proof.name, Kills, runMs, copyMs, replacedMs, endMs, phases[BeforeCopy], phases[Copying],
      phases[BeforeReplace], phases[Replaced], phases[Lost], backupsBeingMade, badBackups);
  std::fflush(stdout);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && (std::string(argv[3]) == "installer" || std::string(argv[3]) == "uninstaller" ||
                                    std::string(argv[3]) == "repair"))) {
    std::fprintf(stderr, "usage: kill_test <path of InstallVellacordeFSX.exe> <path of UninstallVellacordeFSX.exe> "
                         "[installer|uninstaller|repair]\n");
    return 2;
  }
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring appData = std::wstring(temp) + L"vellacorde-kill-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring fsx = appData + L"\\Microsoft\\FSX";
  const Folder folder{fsx + L"\\DLL.XML", fsx + L"\\DLL.sav", fsx + L"\\DLL.$$$", fsx + L"\\DLL.sav.$$$", fsx};
  // Wine gives out process ids again: what a failed run of this test left must not meet this one.
  RemoveTree(appData);
  MakeFsxFolders(appData);
  if (!SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX\\"))) {
    std::fprintf(stderr, "cannot set the simulator's folder in the registry\n");
    return 1;
  }
  const std::wstring environment = EnvironmentWithAppData(appData);
  Program installer(WindowsPathOf(argv[1]), environment);
  Program uninstaller(WindowsPathOf(argv[2]), environment);
  Program repairer(WindowsPathOf(argv[2]), environment, L"/S /REPAIR");
  // A third of the installer's: the uninstaller reads the list through once before its copy
  // starts, and kills aimed at the copy only wait for that.
  const ListFixture installed = LargeListWithModuleEntries(100000);
  // What every run that is not killed must make, built from the list's lines.
  // A list whose entry in the middle was left open, which a repair closes on a line of its own
  // before the next entry: the list as it was before the entry lost its closing line.
  const ListFixture sound = LargeListOfAddons(100000);
  ListFixture broken = sound;
  size_t open = broken.lines.size() / 2;
  while (!(broken.lines[open] == "  </Launch.Addon>" && broken.lines[open + 1] == "  <Launch.Addon>")) ++open;
  broken.lines.erase(broken.lines.begin() + static_cast<std::ptrdiff_t>(open));
  const Proof proofs[] = {{"installer", installer, ListFile(Large), RegisteredListFile(Large, "C:\\FSX\\")},
                          {"uninstaller", uninstaller, ListFile(installed), UnregisteredListFile(installed)},
                          {"repair", repairer, ListFile(broken), ListFile(sound), true}};
  int failures = 0;
  for (const Proof& proof : proofs) {
    if (argc == 4 && argv[3] != std::string(proof.name)) continue;
    const int failed = Kill(proof, folder);
    if (failed < 0) return 1;
    failures += failed;
  }
  RemoveTree(appData);
  return failures == 0 ? 0 : 1;
}
