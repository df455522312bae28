#pragma once
// What the tests of the setup around a module of some 10 MB share: its setups, which the
// setup_large fixture builds beside the test (an older one in older\), the files the setup writes,
// their temporary files, and a watch on a run that times the module's write.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "SetupFixture.h"

// Beside the test: setup-large, or the folder that VELLACORDE_LARGE_SETUP names there (the setups
// that write their files in place, which the kill test must find torn files of).
inline std::wstring LargeSetupFolder() {
  wchar_t name[MAX_PATH] = L"";
  const DWORD length = GetEnvironmentVariableW(L"VELLACORDE_LARGE_SETUP", name, MAX_PATH);
  return TestFolder() + L"\\" + (length > 0 && length < MAX_PATH ? name : L"setup-large");
}
inline std::wstring OlderLargeSetupFolder() { return LargeSetupFolder() + L"\\older"; }

// The name the setup writes a file under before it moves it over the file.
inline constexpr wchar_t TemporarySuffix[] = L".new";

// Moments of a run, in milliseconds since its start: when the module's temporary file was first
// seen and when it was gone again (-1 when not seen), and the last one looked at.
struct Timed {
  double temporaryMs = -1;
  double movedMs = -1;
  double endMs = 0;
};

class SetupLargeModuleTest : public SetupTest {
 protected:
  using Files = std::vector<std::optional<std::string>>;

  // The files the setup writes: the module first, and last the check of who else can change
  // Modules, which goes in before it.
  std::vector<std::wstring> Paths() const {
    return {module(),
            addOnFolder() + L"\\InstallVellacordeFSX.exe",
            addOnFolder() + L"\\UninstallVellacordeFSX.exe",
            addOnFolder() + L"\\ScanOtherAccounts.exe",
            addOnFolder() + L"\\Uninstall.exe",
            addOnFolder() + L"\\CheckFolderRights.exe"};
  }
  Files ReadFiles() const {
    Files files;
    for (const std::wstring& path : Paths()) files.push_back(ReadBytes(path));
    return files;
  }
  int TemporaryFiles() const {
    int count = 0;
    for (const std::wstring& path : Paths()) count += Exists(path + TemporarySuffix) ? 1 : 0;
    return count;
  }
  // Brings back an install from its files and its list, more quickly than its setup would.
  bool Restore(const Files& files, const std::string& installedList) const {
    const std::vector<std::wstring> paths = Paths();
    for (size_t file = 0; file < paths.size(); ++file) {
      DeleteFileW((paths[file] + TemporarySuffix).c_str());
      if (!files[file] || !WriteBytes(paths[file], *files[file])) return false;
    }
    return WriteBytes(list(), installedList);
  }

  // Looks at the run about every millisecond until it ends or stop(the moments so far) says to
  // stop looking, and returns the moments.
  template <class Stop>
  Timed Watch(Process& run, Stop stop) const {
    const auto start = std::chrono::steady_clock::now();
    const std::wstring temporary = module() + TemporarySuffix;
    Timed now;
    while (!run.ExitCode(std::chrono::milliseconds(1))) {
      now.endMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      const bool exists = Exists(temporary);
      if (now.temporaryMs < 0 && exists) now.temporaryMs = now.endMs;
      if (now.temporaryMs >= 0 && now.movedMs < 0 && !exists) now.movedMs = now.endMs;
      if (stop(now)) break;
    }
    return now;
  }
};
