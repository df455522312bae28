// Another program writes the add-on list while the installer runs: at a random instant of the
// run it puts its own version of the list, with one add-on more, in the list's place, retrying
// while the installer's sharing mode refuses it. Half the rounds it writes as a careful
// program does (a replace), half as a careless one (truncate and write). Its add-on must
// survive every round, and the installer must either register the module beside it, or
// report an error, or have replaced the list before the write landed; a round that ends otherwise
// fails. Only a write that is begun and finished between the run's last look at the list and its
// replace is lost, since no program sees what lands there: that instant is a few calls of the
// program's, which a busy machine can stretch. A round that lost the writer's add-on is counted
// apart, and passes, when the write began at most InstantMs before the list was seen replaced;
// every other loss fails, and the longest time measured in such a round is printed.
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
// The most that the instant between the run's last look and its replace is taken to last, from
// the start of a write lost there to the list seen replaced: the look and the replace are a few
// calls, and the writer's own write, begun after the look, must fit in between.
constexpr double InstantMs = 10;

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

// What the list held when the write landed, or nothing when it never did, and when the attempt
// that landed began.
struct Replaced {
  std::optional<std::string> before;
  double begunMs = 0;
};

// A replace that keeps the file it replaced, so that the test can tell what the write undid.
Replaced WriteCarefully(const Files& files, const std::string& version) {
  if (!WriteBytes(files.writers, version)) return {};
  DeleteFileW(files.displaced.c_str());
  const double deadline = NowMs() + WriteLimitMs;
  double begun = NowMs();
  while (!ReplaceFileW(files.list.c_str(), files.writers.c_str(), files.displaced.c_str(), 0, nullptr, nullptr)) {
    if (NowMs() > deadline) return {};
    Sleep(1);
    begun = NowMs();
  }
  return {ReadBytes(files.displaced), begun};
}

// Opens the list for itself alone, reads what it holds, and writes over it.
Replaced WriteCarelessly(const Files& files, const std::string& version) {
  const double deadline = NowMs() + WriteLimitMs;
  HANDLE file = INVALID_HANDLE_VALUE;
  double begun = NowMs();
  while ((file = CreateFileW(files.list.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr)) == INVALID_HANDLE_VALUE) {
    if (NowMs() > deadline) return {};
    Sleep(1);
    begun = NowMs();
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
  if (!written) return {};
  return {before, begun};
}

struct Tally {
  int careful = 0;
  int careless = 0;
  int restarts = 0;
  int writtenAfterUs = 0;
  int errors = 0;
  int notWritten = 0;
  int temporaryLeft = 0;
  // Lost between the run's last look and its replace, and the longest such write.
  int lostInTheInstant = 0;
  double longestInTheInstantMs = 0;
  int lost = 0;
  int notRegistered = 0;
};

// When the list stops being what the writer wrote: the time of the last look before the run's
// replace, which a delay of this thread can only make earlier, or nothing when the run ended first.
std::optional<double> SeenReplaced(const Files& files, RunningProgram& run, uint64_t writtenSize) {
  const double deadline = NowMs() + RunLimitMs;
  // The moment before the last look that still saw the writer's list: the replace came after it.
  double notYet = NowMs();
  while (notYet < deadline) {
    const double now = NowMs();
    const bool ended = run.Ended();
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(files.list.c_str(), GetFileExInfoStandard, &data) &&
        ((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) != writtenSize) {
      return notYet;
    }
    if (ended) break;
    notYet = now;
  }
  return std::nullopt;
}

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
    const Replaced write = careful ? WriteCarefully(files, version) : WriteCarelessly(files, version);
    const std::optional<std::string>& replaced = write.before;
    const bool duringOurCopy = Exists(files.temporary);
    const std::optional<double> seenReplaced = replaced ? SeenReplaced(files, run, version.size()) : std::nullopt;
    const RunEnd end = AwaitEnd(run, RunLimitMs);
    const bool failed = end.box || end.exitCode != 0u;

    const std::optional<std::string> list = ReadBytes(files.list);
    if (Exists(files.temporary)) ++tally.temporaryLeft;
    if (!replaced) {
      ++tally.notWritten;
    } else if (!Holds(list, WritersPath)) {
      const double sinceWrite = seenReplaced ? *seenReplaced - write.begunMs : -1;
      if (!Holds(replaced, OurPath) && seenReplaced && sinceWrite <= InstantMs) {
        ++tally.lostInTheInstant;
        tally.longestInTheInstantMs = std::max(tally.longestInTheInstantMs, sinceWrite);
      } else {
        ++tally.lost;
      }
      std::fprintf(stderr, "round %d (%s writer at %.0f ms): the writer's add-on is gone; %s\n", round,
                   careful ? "careful" : "careless", delay,
                   Holds(replaced, OurPath) ? "it wrote after our replace"
                   : seenReplaced ? ("our replace was seen " + std::to_string(sinceWrite) + " ms after its write began").c_str()
                                  : "our replace came after its write");
    } else if (Holds(list, OurPath)) {
      if (duringOurCopy) ++tally.restarts;
    } else if (failed) {
      ++tally.errors;
    } else if (Holds(replaced, OurPath)) {
      ++tally.writtenAfterUs;
    } else {
      ++tally.notRegistered;
      std::fprintf(stderr, "round %d (%s writer at %.0f ms): the module is not registered and no error was shown\n",
                   round, careful ? "careful" : "careless", delay);
    }
  }

  std::printf(
      "writers: %d rounds (%d careful, %d careless, at up to %.0f ms into an 8 MB run), %d restarts, %d written after "
      "us, %d errors, %d writes that never landed, %d temporary files left, %d lost between the last look and the "
      "replace (written at most %.1f ms before it, %.0f ms allowed), %d other losses, %d not registered silently\n",
      Rounds, tally.careful, tally.careless, replacedMs * 1.1, tally.restarts, tally.writtenAfterUs, tally.errors,
      tally.notWritten, tally.temporaryLeft, tally.lostInTheInstant, tally.longestInTheInstantMs, InstantMs,
      tally.lost, tally.notRegistered);
  RemoveTree(appData);
  return tally.notWritten + tally.temporaryLeft + tally.lost + tally.notRegistered == 0 ? 0 : 1;
}
