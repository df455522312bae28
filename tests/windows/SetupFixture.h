#pragma once
// What the setup tests share: the setups the fixture builds, the log, the runs in a job of their
// own, the module holder, the dialogs they press, and the fixture with a simulator folder and a
// user's add-on list in an APPDATA that the ANSI code page cannot spell.

#include <windows.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AddonLists.h"
#include "WindowsTestFiles.h"

// The message box's text control, in Windows and in Wine.
inline constexpr int MessageBoxTextId = 0xFFFF;

inline constexpr wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellacorde";
inline constexpr wchar_t SimulatorKeyText[] =
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
inline constexpr wchar_t SessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
inline constexpr wchar_t SetupCaption[] = L"Vellacorde module for FSX Setup";
inline constexpr wchar_t UninstallCaption[] = L"Vellacorde module for FSX Uninstall";
// The lock between runs of our programs, which the restart case holds to keep one waiting.
inline constexpr wchar_t RunLockName[] = L"Local\\VellacordeFSX.AddonList";
// Greek and Japanese, which no ANSI code page holds together.
inline constexpr wchar_t OutsideTheCodePage[] = L"-\u0394\u03AF\u03C3\u03BA\u03BF\u65E5\u672C";

// The setup's exit codes.
inline constexpr DWORD Done = 0, Cancelled = 1, Failed = 2, RestartNeeded = 3010;

// A list that names another add-on, as a user's list does.
inline const std::string OtherAddonList = ListOfAddons(1);

inline std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

inline std::wstring TestFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\'));
}

// The setups, their modules and programs, which the test's fixture builds beside this program:
// the setup, and in older\ the older one.
inline std::wstring SetupFolder() { return TestFolder() + L"\\setup"; }
inline std::wstring OlderSetupFolder() { return SetupFolder() + L"\\older"; }

// The list with the module's entry added, as the installer writes it.
inline std::string Installed(std::string list, const std::string& modulePath) {
  return list.insert(list.rfind("</SimBase.Document>"), InstalledEntry(modulePath));
}

// The log that every run of the setup and its uninstaller appends to, in the temporary folder.
inline std::wstring LogPath() {
  wchar_t temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  return std::wstring(temporary) + L"VellacordeSetup.log";
}

// Its lines, each after the process ID of the half that wrote it, in brackets, and the local time
// to the millisecond, as they were written.
struct LogLine {
  DWORD process;
  std::wstring text;
  // Milliseconds since midnight; -1 for a line without a time.
  long ms = -1;
};

// The time that starts a line's text, "hh:mm:ss.mmm ", taken off the text.
inline long TakeTime(std::wstring& text) {
  unsigned hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  int length = 0;
  if (std::swscanf(text.c_str(), L"%2u:%2u:%2u.%3u %n", &hours, &minutes, &seconds, &milliseconds, &length) != 4 ||
      length != 13) {
    return -1;
  }
  text.erase(0, 13);
  return ((static_cast<long>(hours) * 60 + minutes) * 60 + seconds) * 1000 + milliseconds;
}

inline std::vector<LogLine> LogEntries(const std::wstring& path = LogPath()) {
  std::string bytes = ReadBytes(path).value_or("");
  if (bytes.rfind("\xFF\xFE", 0) == 0) bytes.erase(0, 2);
  const std::wstring all(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  std::vector<LogLine> lines;
  for (size_t start = 0, end; (end = all.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    const std::wstring line = all.substr(start, end - start);
    const size_t close = line.find(L"] ");
    if (line.rfind(L"[", 0) != 0 || close == std::wstring::npos) {
      lines.push_back({0, line});
    } else {
      std::wstring text = line.substr(close + 2);
      const long ms = TakeTime(text);
      lines.push_back({static_cast<DWORD>(std::wcstoul(line.c_str() + 1, nullptr, 10)), text, ms});
    }
  }
  return lines;
}

// The lines' texts, each ending in CR LF, after a CR LF of their own for a search for a whole line.
inline std::wstring LogLines() {
  std::wstring texts = L"\r\n";
  for (const LogLine& line : LogEntries()) texts += line.text + L"\r\n";
  return texts;
}

inline testing::AssertionResult Logged(const std::wstring& line) {
  const std::wstring lines = LogLines();
  if (lines.find(L"\r\n" + line + L"\r\n") != std::wstring::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not in the log: " << Narrow(line) << "\nthe log:" << Narrow(lines);
}

// The paths whose bytes or time differ between two snapshots, or that only one of them has.
inline std::string Changes(const Snapshot& before, const Snapshot& after) {
  std::string changes;
  for (const auto& [path, state] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      changes += "gone: " + Narrow(path) + "\n";
    } else if (now->second != state) {
      changes += "changed: " + Narrow(path) + "\n";
    }
  }
  for (const auto& [path, state] : after) {
    if (!before.count(path)) changes += "new: " + Narrow(path) + "\n";
  }
  return changes;
}

// Whether a program of that file name is running.
inline bool Running(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, name) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

// One run of a program with a command line, in a job of its own: ended, with every program it
// started, when it is still running at the end of the test, so that no box of a failed test waits.
// With a token, it runs with that token's rights.
class Process {
 public:
  explicit Process(std::wstring commandLine, HANDLE token = nullptr) : job_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const BOOL started =
        token ? CreateProcessAsUserW(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                                     nullptr, nullptr, &startup, &process)
              : CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                               nullptr, &startup, &process);
    if (!started) {
      ADD_FAILURE() << "cannot start " << Narrow(commandLine) << ", error " << GetLastError();
      return;
    }
    AssignProcessToJobObject(job_, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    End();
    if (process_) CloseHandle(process_);
    CloseHandle(job_);
  }

  // The exit code, or nothing when it has not ended within the time.
  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  // Ends it with every program it started, as a power cut does.
  void End() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateJobObject(job_, 99);
      WaitForSingleObject(process_, INFINITE);
    }
  }

  // Ends it alone, as End task does, and waits for our programs that it started, which go on to
  // their end. Then ends what is left in its job: killed within CreateProcess, a program under
  // Wine can leave a child that was never started but holds its file.
  void EndAlone() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_, 99);
      WaitForSingleObject(process_, INFINITE);
    }
    for (int waited = 0; waited < 60000 && (Running(L"InstallVellacordeFSX.exe") || Running(L"UninstallVellacordeFSX.exe"));
         waited += 20) {
      Sleep(20);
    }
    TerminateJobObject(job_, 99);
  }

  DWORD Id() const { return process_ ? GetProcessId(process_) : 0; }

 private:
  HANDLE job_;
  HANDLE process_ = nullptr;
};

// A stand-in for a running simulator: a program that has loaded the module, until it ends.
class ModuleHolder {
 public:
  explicit ModuleHolder(const std::wstring& module)
      : loaded_(CreateEventW(nullptr, TRUE, FALSE, L"VellacordeTestModuleLoaded")),
        holder_(L"\"" + TestFolder() + L"\\module_holder.exe\" \"" + module + L"\" VellacordeTestModuleLoaded") {
    EXPECT_EQ(WaitForSingleObject(loaded_, 10000), WAIT_OBJECT_0) << "the holder did not load " << Narrow(module);
  }
  ModuleHolder(const ModuleHolder&) = delete;
  ModuleHolder& operator=(const ModuleHolder&) = delete;
  ~ModuleHolder() { CloseHandle(loaded_); }

  void LetGo() { holder_.End(); }

 private:
  HANDLE loaded_;
  Process holder_;
};

inline bool Writable(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

template <class Condition>
inline bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const std::chrono::milliseconds step(20);
  for (std::chrono::milliseconds waited(0); !condition(); waited += step) {
    if (waited > timeout) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// A visible dialog whose caption begins with that one: a message box (which has a text control),
// or the setup's own window, whose caption goes on with its page ("...Setup: Completed").
struct DialogSearch {
  const wchar_t* caption;
  bool messageBox;
  HWND found;
};

inline BOOL CALLBACK LookAtWindow(HWND window, LPARAM parameter) {
  auto& search = *reinterpret_cast<DialogSearch*>(parameter);
  wchar_t name[16] = L"", text[256] = L"";
  GetClassNameW(window, name, 16);
  GetWindowTextW(window, text, 256);
  if (std::wstring(name) == L"#32770" && std::wstring(text).rfind(search.caption, 0) == 0 && IsWindowVisible(window) &&
      (GetDlgItem(window, MessageBoxTextId) != nullptr) == search.messageBox) {
    search.found = window;
  }
  return search.found == nullptr;
}

inline HWND FindDialog(const wchar_t* caption, bool messageBox) {
  DialogSearch search{caption, messageBox, nullptr};
  EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline HWND WaitForMessageBox(const wchar_t* caption) {
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindDialog(caption, true)) != nullptr; });
  return box;
}

inline std::wstring TextOf(HWND box) {
  wchar_t text[2048] = L"";
  GetDlgItemTextW(box, MessageBoxTextId, text, 2048);
  return text;
}

inline void Press(HWND dialog, int button) { PostMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0); }

// Presses the button of the setup's (or uninstaller's) own window once it is enabled under
// that label, as a user does on its last page ("&Close") or its confirmation ("&Uninstall").
inline bool PressWhenLabelled(const wchar_t* caption, const wchar_t* label) {
  return WaitUntil([&] {
    const HWND window = FindDialog(caption, false);
    const HWND button = window ? GetDlgItem(window, IDOK) : nullptr;
    wchar_t text[64] = L"";
    if (button) GetWindowTextW(button, text, 64);
    if (!button || std::wstring(text) != label || !IsWindowEnabled(button)) return false;
    Press(window, IDOK);
    return true;
  });
}

// The files a restart will delete, as Windows keeps them; read and removed, so that the prefix
// never restarts into them.
inline std::wstring TakePendingDeletes() {
  wchar_t value[4096] = L"";
  DWORD size = sizeof value - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, SessionManagerKey, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
               value, &size);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SessionManagerKey, L"PendingFileRenameOperations");
  return std::wstring(value, size / sizeof(wchar_t));
}

// The lock file, held here as another setup holds it: the folder made, the file open without
// sharing, and gone with the handle as it lets go.
class HeldLock {
 public:
  explicit HeldLock(const std::wstring& file) {
    CreateDirectoryW(file.substr(0, file.rfind(L'\\')).c_str(), nullptr);
    lock_ = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(lock_, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  ~HeldLock() { LetGo(); }
  void LetGo() {
    if (lock_ == INVALID_HANDLE_VALUE) return;
    CloseHandle(lock_);
    lock_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE lock_ = INVALID_HANDLE_VALUE;
};

class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = TemporaryFolderFor(L"vellacorde-setup-", testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(root_);
    CreateDirectoryW(root_.c_str(), nullptr);
    // Named as the simulator's own setup names it, spaces and brackets included.
    simulator_ = root_ + L"\\Microsoft Flight Simulator X (test)";
    CreateDirectoryW(simulator_.c_str(), nullptr);
    // The setup installs only into a folder that holds the simulator.
    ASSERT_TRUE(WriteBytes(simulator_ + L"\\fsx.exe", "MZ a stand-in for the simulator"));
    appData_ = root_ + L"\\AppData" + OutsideTheCodePage;
    MakeFsxFolders(appData_);
    ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
    RemoveTree(addOnFolder());
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(simulator_ + L"\\")));
    SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
    DeleteFileW(LogPath().c_str());
  }
  void TearDown() override {
    SetSetupPath(std::nullopt, "");
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey, KEY_WOW64_32KEY, 0);
    RemoveTree(addOnFolder());
    RemoveTree(root_);
  }

  std::wstring list() const { return appData_ + L"\\Microsoft\\FSX\\DLL.XML"; }
  std::wstring backup() const { return appData_ + L"\\Microsoft\\FSX\\DLL.sav"; }
  std::wstring module() const { return simulator_ + L"\\Modules\\Vellacorde.dll"; }
  std::string modulePath() const { return Narrow(module()); }
  // The add-on's own folder, in the 32-bit Program Files, which the setup shares with nothing.
  static std::wstring addOnFolder() {
    wchar_t programs[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, programs);
    return std::wstring(programs) + L"\\Vellacorde";
  }
  // The elevated copy's own log, of that process, which its starter appends to the log.
  static std::wstring copysLog(DWORD process) {
    return addOnFolder() + L"\\Logs\\" + std::to_wstring(process) + L".log";
  }
  // Where older setups put the programs, beside the simulator.
  std::wstring olderAddOnFolder() const { return simulator_ + L"\\Vellacorde"; }

  static std::wstring Setup(const std::wstring& folder = SetupFolder()) { return L"\"" + folder + L"\\VellacordeSetup.exe\""; }
  static std::wstring SilentSetup(const std::wstring& folder = SetupFolder()) { return Setup(folder) + L" /S"; }
  // In place (_?=): run plainly, it would copy itself away, start the copy and return at once.
  std::wstring Uninstall() const { return L"\"" + addOnFolder() + L"\\Uninstall.exe\" _?=" + addOnFolder(); }
  std::wstring SilentUninstall() const {
    return L"\"" + addOnFolder() + L"\\Uninstall.exe\" /S _?=" + addOnFolder();
  }

  // A text of the add-on's entry in Windows' list of programs, when the setup has made it.
  static std::optional<std::string> UninstallValue(const wchar_t* name) {
    wchar_t text[1024];
    DWORD size = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, UninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, text,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return Narrow(text);
  }
  // What Windows' list of programs runs to remove the add-on.
  static std::optional<std::string> UninstallCommand() { return UninstallValue(L"UninstallString"); }

  // Everything a run of the setup or its uninstaller may change: the simulator's folder, the
  // add-on's folder, whether it exists, and the user's list.
  Snapshot Everything() const {
    Snapshot everything = Taken(simulator_);
    Take(addOnFolder(), everything);
    if (Exists(addOnFolder())) everything[addOnFolder()] = {};
    Take(appData_, everything);
    return everything;
  }

  std::wstring root_;
  std::wstring simulator_;
  std::wstring appData_;
};
