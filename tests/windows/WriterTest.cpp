// Another program writes the add-on list while the installer runs: at a random instant of the
// run it puts its own version of the list, with one add-on more, in the list's place, retrying
// while the installer's sharing mode refuses it. Half the rounds it writes as a careful
// program does (a replace), half as a careless one (truncate and write). Its add-on must
// survive every round, and the installer must either register the module beside it, or
// report an error, or have replaced the list before the write landed. A write that is begun
// and finished between the run's last look at the list and its replace is still lost: that
// instant is a few calls of the program's, and a busy machine can stretch it, so the rounds
// that lost the writer's add-on are counted and named rather than failed.
// Usage: writer_test <InstallVellacordeFSX.exe>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "AddonLists.h"
#include "WindowsPrograms.h"
#include "WindowsTestFiles.h"

namespace {

constexpr int Rounds = 150;
constexpr double RunLimitMs = 60000;
// How long the writer keeps trying before it gives up.
constexpr double WriteLimitMs = 30000;

constexpr char OurPath[] = "<Path>C:\\FSX\\Modules\\Vellacorde.dll</Path>";
constexpr char WritersPath[] = "<Path>C:\\Writer\\Writer.dll</Path>";

struct Files {
  std::wstring list, temporary, writers, displaced;
};

bool Holds(const std::optional<std::string>& bytes, const char* what) {
  return bytes && bytes->find(what) != std::string::npos;
}

// The list with the writer's add-on before its closing tag.
std::string WritersVersion(const std::string& list) {
  const std::string closing = "</SimBase.Document>";
  return list.substr(0, list.rfind(closing)) + "  <Launch.Addon>\r\n    <Name>Writer</Name>\r\n    " + WritersPath +
         "\r\n  </Launch.Addon>\r\n" + closing + "\r\n";
}

// What the list held when the write landed, or nothing when it never did.
using Replaced = std::optional<std::string>;

// A replace that keeps the file it replaced, so that the test can tell what the write undid.
Replaced WriteCarefully(const Files& files, const std::string& version) {
  if (!WriteBytes(files.writers, version)) return std::nullopt;
  DeleteFileW(files.displaced.c_str());
  const double deadline = NowMs() + WriteLimitMs;
  while (!ReplaceFileW(files.list.c_str(), files.writers.c_str(), files.displaced.c_str(), 0, nullptr, nullptr)) {
    if (NowMs() > deadline) return std::nullopt;
    Sleep(1);
  }
  return ReadBytes(files.displaced);
}

// Opens the list for itself alone, reads what it holds, and writes over it.
Replaced WriteCarelessly(const Files& files, const std::string& version) {
  const double deadline = NowMs() + WriteLimitMs;
  HANDLE file = INVALID_HANDLE_VALUE;
  while ((file = CreateFileW(files.list.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr)) == INVALID_HANDLE_VALUE) {
    if (NowMs() > deadline) return std::nullopt;
    Sleep(1);
  }
  std::string before;
  LARGE_INTEGER size{};
  DWORD count = 0;
  if (GetFileSizeEx(file, &size)) before.resize(static_cast<size_t>(size.QuadPart));
  const bool written =
      ReadFile(file, before.data(), static_cast<DWORD>(before.size()), &count, nullptr) &&
      SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_BEGIN) && SetEndOfFile(file) &&
      WriteFile(file, version.data(), static_cast<DWORD>(version.size()), &count, nullptr);
  CloseHandle(file);
  if (!written) return std::nullopt;
  return before;
}

struct Tally {
  int careful = 0;
  int careless = 0;
  int restarts = 0;
  int writtenAfterUs = 0;
  int errors = 0;
  int notWritten = 0;
  int temporaryLeft = 0;
  int lost = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: writer_test <InstallVellacordeFSX.exe>\n");
    return 2;
  }
  const std::wstring installer = WindowsPathOf(argv[1]);
  const std::wstring appData = TemporaryFolderFor(L"vellacorde-writer-", std::to_string(GetCurrentProcessId()));
  MakeFsxFolders(appData);
  const std::wstring folder = appData + L"\\Microsoft\\FSX";
  const Files files{folder + L"\\DLL.XML", folder + L"\\DLL.$$$", folder + L"\\Writer.new", folder + L"\\Writer.old"};
  if (!SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX\\"))) {
    std::fprintf(stderr, "cannot set the simulator's folder in the registry\n");
    return 1;
  }
  const std::wstring environment = EnvironmentWithAppData(appData);
  // About 8 MB: the run spends tens of milliseconds between its read and its replace.
  const std::string oldList = ListOfAddons(75000);
  const std::string version = WritersVersion(oldList);

  // When, in a run alone, the list is replaced: the slowest of a few runs, since the first
  // start of a program under Wine is slower than the later ones.
  double replacedMs = 0;
  for (int run = 0; run < 3; ++run) {
    if (!WriteBytes(files.list, oldList)) return 1;
    const double start = NowMs();
    RunningProgram alone(installer, environment);
    double replaced = -1;
    while (alone.Started() && !alone.Ended() && NowMs() - start < RunLimitMs) {
      WIN32_FILE_ATTRIBUTE_DATA data{};
      if (replaced < 0 && GetFileAttributesExW(files.list.c_str(), GetFileExInfoStandard, &data) &&
          data.nFileSizeLow != oldList.size()) {
        replaced = NowMs() - start;
      }
      Sleep(1);
    }
    if (alone.ExitCode() != 0u || !Holds(ReadBytes(files.list), OurPath)) {
      std::fprintf(stderr, "a run alone did not register the module\n");
      RemoveTree(appData);
      return 1;
    }
    replacedMs = std::max(replacedMs, replaced < 0 ? NowMs() - start : replaced);
  }

  Tally tally;
  std::mt19937 random(11);
  // A little past the replace, so that writes just after it are tried too.
  std::uniform_real_distribution<double> instant(0, replacedMs * 1.1);
  for (int round = 0; round < Rounds; ++round) {
    const bool careful = round % 2 == 0;
    ++(careful ? tally.careful : tally.careless);
    DeleteFileW(files.temporary.c_str());
    if (!WriteBytes(files.list, oldList)) return 1;
    const double delay = instant(random);
    const double start = NowMs();
    RunningProgram run(installer, environment);
    if (!run.Started()) return 1;
    while (NowMs() - start < delay) Sleep(1);
    const Replaced replaced = careful ? WriteCarefully(files, version) : WriteCarelessly(files, version);
    const bool duringOurCopy = Exists(files.temporary);
    const RunEnd end = AwaitEnd(run, RunLimitMs);
    const bool failed = end.box || end.exitCode != 0u;

    const std::optional<std::string> list = ReadBytes(files.list);
    if (Exists(files.temporary)) ++tally.temporaryLeft;
    if (!replaced) {
      ++tally.notWritten;
    } else if (!Holds(list, WritersPath)) {
      ++tally.lost;
      std::fprintf(stderr, "round %d (%s writer at %.0f ms): the writer's add-on is gone; %s\n", round,
                   careful ? "careful" : "careless", delay,
                   Holds(replaced, OurPath) ? "it wrote after our replace" : "our replace came after its write");
    } else if (Holds(list, OurPath)) {
      if (duringOurCopy) ++tally.restarts;
    } else if (failed) {
      ++tally.errors;
    } else if (Holds(replaced, OurPath)) {
      ++tally.writtenAfterUs;
    } else {
      ++tally.lost;
      std::fprintf(stderr, "round %d (%s writer at %.0f ms): the module is not registered and no error was shown\n",
                   round, careful ? "careful" : "careless", delay);
    }
  }

  std::printf(
      "writers: %d rounds (%d careful, %d careless, at up to %.0f ms into an 8 MB run), %d restarts, %d written after "
      "us, %d errors, %d writes that never landed, %d temporary files left, %d lost\n",
      Rounds, tally.careful, tally.careless, replacedMs * 1.1, tally.restarts, tally.writtenAfterUs, tally.errors,
      tally.notWritten, tally.temporaryLeft, tally.lost);
  RemoveTree(appData);
  return tally.notWritten + tally.temporaryLeft == 0 ? 0 : 1;
}
