// The add-on's NSIS setup end to end: built around a real, empty module, run silently as an
// add-on's setup is run and interactively as a user runs it, with the simulator's folder in the
// registry and a user's add-on list in an APPDATA that the ANSI code page cannot spell.

#include <windows.h>
#include <softpub.h>
#include <tlhelp32.h>
#include <wintrust.h>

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

namespace {

using namespace std::chrono_literals;

// The message box's text control, in Windows and in Wine.
constexpr int MessageBoxTextId = 0xFFFF;

constexpr wchar_t UninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vellacorde";
constexpr wchar_t SessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t SetupCaption[] = L"Vellacorde module for FSX Setup";
constexpr wchar_t UninstallCaption[] = L"Vellacorde module for FSX Uninstall";
// The lock between runs of our programs, which the restart case holds to keep one waiting.
constexpr wchar_t RunLockName[] = L"Local\\VellacordeFSX.AddonList";
// Greek and Japanese, which no ANSI code page holds together.
constexpr wchar_t OutsideTheCodePage[] = L"-\u0394\u03AF\u03C3\u03BA\u03BF\u65E5\u672C";

// The setup's exit codes.
constexpr DWORD Done = 0, Cancelled = 1, Failed = 2, RestartNeeded = 3010;

// A list that names another add-on, as a user's list does.
const std::string OtherAddonList = ListOfAddons(1);

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '?';
  return narrow;
}

std::wstring TestFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\'));
}

// The setups, their modules and programs, which the test's fixture builds beside this program:
// the setup, and in older\ the older one.
std::wstring SetupFolder() { return TestFolder() + L"\\setup"; }
std::wstring OlderSetupFolder() { return SetupFolder() + L"\\older"; }

// The list with the module's entry added, as the installer writes it.
std::string Installed(std::string list, const std::string& modulePath) {
  return list.insert(list.rfind("</SimBase.Document>"), InstalledEntry(modulePath));
}

// The log that every run of the setup and its uninstaller appends to, in the temporary folder.
std::wstring LogPath() {
  wchar_t temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  return std::wstring(temporary) + L"VellacordeSetup.log";
}

// Its lines, each ending in CR LF, after a CR LF of their own for a search for a whole line.
std::wstring LogLines() {
  std::string bytes = ReadBytes(LogPath()).value_or("");
  if (bytes.rfind("\xFF\xFE", 0) == 0) bytes.erase(0, 2);
  return L"\r\n" + std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

testing::AssertionResult Logged(const std::wstring& line) {
  const std::wstring lines = LogLines();
  if (lines.find(L"\r\n" + line + L"\r\n") != std::wstring::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "not in the log: " << Narrow(line) << "\nthe log:" << Narrow(lines);
}

// The paths whose bytes or time differ between two snapshots, or that only one of them has.
std::string Changes(const Snapshot& before, const Snapshot& after) {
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

// One run of a program with a command line, in a job of its own: ended, with every program it
// started, when it is still running at the end of the test, so that no box of a failed test waits.
class Process {
 public:
  explicit Process(std::wstring commandLine) : job_(CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &process)) {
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
  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout = 60s) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

  void End() {
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
      TerminateJobObject(job_, 99);
      WaitForSingleObject(process_, INFINITE);
    }
  }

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

bool Writable(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds timeout = 30s) {
  for (auto waited = 0ms; !condition(); waited += 20ms) {
    if (waited > timeout) return false;
    std::this_thread::sleep_for(20ms);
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

BOOL CALLBACK LookAtWindow(HWND window, LPARAM parameter) {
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

HWND FindDialog(const wchar_t* caption, bool messageBox) {
  DialogSearch search{caption, messageBox, nullptr};
  EnumWindows(LookAtWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WaitForMessageBox(const wchar_t* caption) {
  HWND box = nullptr;
  WaitUntil([&] { return (box = FindDialog(caption, true)) != nullptr; });
  return box;
}

std::wstring TextOf(HWND box) {
  wchar_t text[2048] = L"";
  GetDlgItemTextW(box, MessageBoxTextId, text, 2048);
  return text;
}

void Press(HWND dialog, int button) { PostMessageW(GetDlgItem(dialog, button), BM_CLICK, 0, 0); }

// Presses the button of the setup's (or uninstaller's) own window once it is enabled under
// that label, as a user does on its last page ("&Close") or its confirmation ("&Uninstall").
bool PressWhenLabelled(const wchar_t* caption, const wchar_t* label) {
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

// Whether a program of that file name is running.
bool Running(const wchar_t* name) {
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

// The files a restart will delete, as Windows keeps them; read and removed, so that the prefix
// never restarts into them.
std::wstring TakePendingDeletes() {
  wchar_t value[4096] = L"";
  DWORD size = sizeof value - sizeof(wchar_t);
  RegGetValueW(HKEY_LOCAL_MACHINE, SessionManagerKey, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr,
               value, &size);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, SessionManagerKey, L"PendingFileRenameOperations");
  return std::wstring(value, size / sizeof(wchar_t));
}

class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = TemporaryFolderFor(L"vellacorde-setup-", testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(root_);
    CreateDirectoryW(root_.c_str(), nullptr);
    // Named as the simulator's own setup names it, spaces and brackets included.
    simulator_ = root_ + L"\\Microsoft Flight Simulator X (test)";
    CreateDirectoryW(simulator_.c_str(), nullptr);
    appData_ = root_ + L"\\AppData" + OutsideTheCodePage;
    MakeFsxFolders(appData_);
    ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(simulator_ + L"\\")));
    SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
    DeleteFileW(LogPath().c_str());
  }
  void TearDown() override {
    SetSetupPath(std::nullopt, "");
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, UninstallKey, KEY_WOW64_32KEY, 0);
    RemoveTree(root_);
  }

  std::wstring list() const { return appData_ + L"\\Microsoft\\FSX\\DLL.XML"; }
  std::wstring backup() const { return appData_ + L"\\Microsoft\\FSX\\DLL.sav"; }
  std::wstring module() const { return simulator_ + L"\\Modules\\Vellacorde.dll"; }
  std::string modulePath() const { return Narrow(module()); }
  std::wstring addOnFolder() const { return simulator_ + L"\\Vellacorde"; }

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

  // Everything a run of the setup or its uninstaller may change: the simulator's folder and the
  // user's list.
  Snapshot Everything() const {
    Snapshot everything = Taken(simulator_);
    Take(appData_, everything);
    return everything;
  }

  std::wstring root_;
  std::wstring simulator_;
  std::wstring appData_;
};

struct FolderCase {
  const char* name;
  DWORD type;
  const wchar_t* value;  // nullptr: the simulator's folder, as REG_SZ with its backslash
};

void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }

class SetupFolderTest : public SetupTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(SetupFolderTest, InstallsAndUninstallsSilently) {
  const FolderCase& folder = GetParam();
  if (folder.value) {
    SetEnvironmentVariableW(L"VELLACORDE_TEST_SIMULATOR", simulator_.c_str());
    ASSERT_TRUE(SetSetupPath(folder.type, Utf16Data(folder.value)));
  }
  const std::string installed = Installed(OtherAddonList, modulePath());

  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), installed);
  // For the other accounts that play the simulator, to register the module for themselves.
  EXPECT_TRUE(Exists(addOnFolder() + L"\\InstallVellacordeFSX.exe"));
  EXPECT_TRUE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_EQ(UninstallCommand(), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\"");
  EXPECT_TRUE(Logged(L"InstallVellacordeFSX.exe ended with exit code 0"));
  EXPECT_TRUE(Logged(L"The setup is done."));

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  // The installed list without the six lines of the entry.
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(ReadBytes(backup()), installed);
  EXPECT_FALSE(Exists(module()));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  EXPECT_TRUE(Logged(L"The uninstall is done."));
}

INSTANTIATE_TEST_SUITE_P(
    SetupPath, SetupFolderTest,
    testing::Values(FolderCase{"String", REG_SZ, nullptr},
                    FolderCase{"Expandable", REG_EXPAND_SZ, L"%VELLACORDE_TEST_SIMULATOR%"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NoFolderCase {
  const char* name;
  std::optional<DWORD> type;  // nothing: no key; REG_NONE: the key without the value
  std::string data;
};

void PrintTo(const NoFolderCase& row, std::ostream* out) { *out << row.name; }

class SetupWithoutFolderTest : public SetupTest, public testing::WithParamInterface<NoFolderCase> {};

TEST_P(SetupWithoutFolderTest, StopsBeforeCopyingAnything) {
  ASSERT_TRUE(SetSetupPath(GetParam().type, GetParam().data));
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Failed);
  EXPECT_FALSE(Exists(simulator_ + L"\\Modules"));
  // Where a setup that went on with an empty folder would have put it.
  EXPECT_FALSE(Exists(L"\\Modules\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_NE(LogLines().find(L"\r\nFlight Simulator X is not installed on this computer"), std::wstring::npos);
}

INSTANTIATE_TEST_SUITE_P(SetupPath, SetupWithoutFolderTest,
                         testing::Values(NoFolderCase{"NoKey", std::nullopt, ""}, NoFolderCase{"NoValue", REG_NONE, ""},
                                         NoFolderCase{"Empty", REG_SZ, Utf16Data(L"")},
                                         NoFolderCase{"Number", REG_DWORD, std::string("\1\0\0\0", 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, SaysWhyItStopsWhenItIsNotSilent) {
  ASSERT_TRUE(SetSetupPath(std::nullopt, ""));
  Process setup(Setup());
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  EXPECT_EQ(TextOf(box).rfind(L"Flight Simulator X is not installed on this computer", 0), 0u) << Narrow(TextOf(box));
  Press(box, IDOK);
  EXPECT_EQ(setup.ExitCode(), Failed);
  EXPECT_FALSE(Exists(simulator_ + L"\\Modules"));
}

// Our programs failing under a silent setup: no box waits for anyone, and their line is in the
// log instead, the path outside the ANSI code page whole.
struct FailureCase {
  const char* name;
  bool installFirst;  // false: the setup fails; true: the setup succeeds, its uninstaller fails
  enum { ReadOnlyList, LineOutsideAnEntry, LongMissingFolder } cause;
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class SetupFailureTest : public SetupTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SetupFailureTest, EndsAsFailedWithTheProgramsLineInTheLog) {
  const FailureCase& failure = GetParam();
  if (failure.installFirst) {
    ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  }
  std::wstring line;
  const wchar_t* program = failure.installFirst ? L"UninstallVellacordeFSX.exe" : L"InstallVellacordeFSX.exe";
  switch (failure.cause) {
    case FailureCase::ReadOnlyList:
      SetFileAttributesW(list().c_str(), FILE_ATTRIBUTE_READONLY);
      line = L"Cannot replace " + list() + L": File access denied.";
      break;
    case FailureCase::LineOutsideAnEntry:
      ASSERT_TRUE(WriteBytes(list(), "<SimBase.Document>\r\n  <!-- Modules\\Vellacorde.dll -->\r\n" +
                                         InstalledEntry(modulePath()) + "</SimBase.Document>\r\n"));
      line = L"Cannot remove the module from " + list() + L": line 2 names it outside an entry of its own.";
      break;
    case FailureCase::LongMissingFolder: {
      // A profile deeper than the setup's strings are long: the line is cut, and the log says so.
      std::wstring deep = appData_;
      while (deep.size() < 1100) deep += L"\\" + std::wstring(100, L'd');
      SetEnvironmentVariableW(L"APPDATA", deep.c_str());
      line = (L"Cannot find the folder " + deep + L"\\Microsoft\\FSX").substr(0, 1023);
      break;
    }
  }
  const std::optional<std::string> listBefore = ReadBytes(list());
  const Snapshot before = Taken(simulator_);

  EXPECT_EQ(Process(failure.installFirst ? SilentUninstall() : SilentSetup()).ExitCode(30s), Failed);
  EXPECT_TRUE(Logged(std::wstring(program) + L" said:"));
  EXPECT_TRUE(Logged(line));
  EXPECT_TRUE(Logged(std::wstring(program) + L" ended with exit code 1"));
  if (failure.cause == FailureCase::LongMissingFolder) {
    EXPECT_TRUE(Logged(L"(cut: NSIS keeps only the first 1024 characters less one of the line)"));
  }
  EXPECT_EQ(ReadBytes(list()), listBefore);
  if (failure.installFirst) {
    // The uninstaller takes nothing away while the entry stays.
    EXPECT_EQ(Changes(before, Taken(simulator_)), "");
  } else {
    EXPECT_TRUE(Exists(module()));
  }
  // What the setup has copied can still be removed.
  EXPECT_TRUE(UninstallCommand());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SetupFailureTest,
    testing::Values(FailureCase{"SetupReadOnlyList", false, FailureCase::ReadOnlyList},
                    FailureCase{"SetupLineCut", false, FailureCase::LongMissingFolder},
                    FailureCase{"UninstallReadOnlyList", true, FailureCase::ReadOnlyList},
                    FailureCase{"UninstallLineOutsideAnEntry", true, FailureCase::LineOutsideAnEntry}),
    [](const auto& info) { return std::string(info.param.name); });

// The box that asks a user to close the simulator, once it is shown with the words it must say.
HWND AskedToCloseTheSimulator(const wchar_t* caption, const std::wstring& module) {
  const HWND box = WaitForMessageBox(caption);
  if (!box) {
    ADD_FAILURE() << "no box asks to close the simulator";
    return nullptr;
  }
  EXPECT_EQ(TextOf(box), L"Flight Simulator X is running, and it holds the module " + module +
                             L", which can then be neither replaced nor removed. Close Flight Simulator X, then "
                             L"press Retry.");
  return box;
}

class SetupHeldModuleTest : public SetupTest {
 protected:
  // Run silently, and then by a user who presses Cancel (after the uninstaller's confirmation,
  // when it asks for one), with the module held: each run stops and changes nothing.
  void ExpectStopsAndChangesNothing(const std::wstring& silentRun, const std::wstring& run, const wchar_t* caption,
                                    const wchar_t* confirmation) {
    const Snapshot before = Everything();
    EXPECT_EQ(Process(silentRun).ExitCode(30s), Failed);
    EXPECT_EQ(Changes(before, Everything()), "");
    EXPECT_TRUE(Logged(module() + L" is in use (error 32): Flight Simulator X is running"));

    Process user(run);
    if (confirmation) {
      ASSERT_TRUE(PressWhenLabelled(caption, confirmation));
    }
    const HWND box = AskedToCloseTheSimulator(caption, module());
    ASSERT_TRUE(box);
    Press(box, IDCANCEL);
    EXPECT_EQ(user.ExitCode(), Cancelled);
    EXPECT_EQ(Changes(before, Everything()), "");
  }
};

// The simulator runs while the setup runs over an older install: silent, the setup stops; a user
// is asked to close it, and can cancel, or close it and retry.
TEST_F(SetupHeldModuleTest, WaitsForTheSimulatorToLetGoOfTheModule) {
  ASSERT_EQ(Process(SilentSetup(OlderSetupFolder())).ExitCode(), Done);
  ModuleHolder simulator(module());
  ExpectStopsAndChangesNothing(SilentSetup(), Setup(), SetupCaption, nullptr);
  EXPECT_TRUE(Logged(L"Nothing was changed: the module is in use, and a silent run does not wait. Exit code 2."));

  Process setup(Setup());
  const HWND box = AskedToCloseTheSimulator(SetupCaption, module());
  ASSERT_TRUE(box);
  simulator.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
  Press(box, IDRETRY);
  EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  EXPECT_EQ(setup.ExitCode(), Done);
  EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath()));
}

// The simulator runs when the uninstaller starts: the entry stays in the list, and so does the
// module, silent or cancelled.
TEST_F(SetupHeldModuleTest, KeepsTheEntryWhileTheSimulatorHoldsTheModule) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  ModuleHolder simulator(module());
  ExpectStopsAndChangesNothing(SilentUninstall(), Uninstall(), UninstallCaption, L"&Uninstall");
}

// The simulator starts after the uninstaller's check, while UninstallVellacordeFSX.exe runs
// (held back by the lock between our programs' runs): the entry goes, the module stays until the
// next restart, and the exit code says so.
TEST_F(SetupHeldModuleTest, LeavesAModuleLoadedDuringTheUninstallToTheNextRestart) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  const HANDLE lock = CreateMutexW(nullptr, TRUE, RunLockName);
  ASSERT_TRUE(lock);
  Process uninstall(SilentUninstall());
  const bool waiting = WaitUntil([] { return Running(L"UninstallVellacordeFSX.exe"); });
  std::optional<ModuleHolder> simulator;
  if (waiting) simulator.emplace(module());
  ReleaseMutex(lock);
  CloseHandle(lock);
  ASSERT_TRUE(waiting) << "UninstallVellacordeFSX.exe was never seen running";

  EXPECT_EQ(uninstall.ExitCode(), RestartNeeded);
  EXPECT_NE(TakePendingDeletes().find(module()), std::wstring::npos);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_TRUE(Exists(module()));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\InstallVellacordeFSX.exe"));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  EXPECT_TRUE(Logged(L"Flight Simulator X was started during the uninstall and holds the module " + module() +
                     L". Its entry is out of the add-on list, so the simulator will not load it again; Windows "
                     L"deletes it when it next restarts."));
}

// A second setup over the first, of the same build or of a newer one: the new files, one entry;
// then the uninstaller, run in place, leaves only itself and its folder.
struct ReinstallCase {
  const char* name;
  bool older;  // the first setup is the older one
};

void PrintTo(const ReinstallCase& row, std::ostream* out) { *out << row.name; }

class SetupReinstallTest : public SetupTest, public testing::WithParamInterface<ReinstallCase> {};

TEST_P(SetupReinstallTest, LeavesTheNewFilesAndOneEntryThenUninstallsThemAll) {
  ASSERT_EQ(Process(SilentSetup(GetParam().older ? OlderSetupFolder() : SetupFolder())).ExitCode(), Done);
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath()));
  EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  for (const wchar_t* program : {L"\\InstallVellacordeFSX.exe", L"\\UninstallVellacordeFSX.exe"}) {
    EXPECT_EQ(ReadBytes(addOnFolder() + program), ReadBytes(SetupFolder() + L"\\release" + program));
  }

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  // Run in place, the uninstaller cannot delete itself, nor so its folder.
  Snapshot left = Taken(simulator_);
  EXPECT_EQ(left.erase(addOnFolder() + L"\\Uninstall.exe"), 1u);
  EXPECT_EQ(left.erase(addOnFolder()), 1u);
  EXPECT_EQ(left.erase(simulator_ + L"\\Modules"), 1u);
  EXPECT_EQ(Changes(Snapshot{}, left), "");
  EXPECT_TRUE(Logged(addOnFolder() + L"\\Uninstall.exe and its folder stay: the uninstaller runs from there (_?=), "
                                     L"and a running program cannot delete itself."));
}

INSTANTIATE_TEST_SUITE_P(Reinstall, SetupReinstallTest,
                         testing::Values(ReinstallCase{"Twice", false}, ReinstallCase{"OverAnOlderSetup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The release's version, company and copyright, as the build of the programs wrote them.
constexpr std::array<WORD, 4> VersionParts{RELEASE_VERSION_PARTS};
constexpr wchar_t Version[] = RELEASE_VERSION;
constexpr wchar_t Company[] = RELEASE_COMPANY;
constexpr wchar_t Copyright[] = RELEASE_COPYRIGHT;

// The version resource of a file, which the file carries or not.
class VersionResource {
 public:
  explicit VersionResource(const std::wstring& path) {
    DWORD ignored = 0;
    data_.resize(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    if (data_.empty() || !GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(data_.size()), data_.data())) {
      data_.clear();
    }
  }
  bool Found() const { return !data_.empty(); }

  // The four numbers of the file's and of the product's version, as Windows shows them.
  std::optional<std::array<std::array<WORD, 4>, 2>> Numbers() {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data_.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) || size < sizeof *fixed) {
      return std::nullopt;
    }
    const auto parts = [](DWORD high, DWORD low) {
      return std::array<WORD, 4>{HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low)};
    };
    return std::array{parts(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
                      parts(fixed->dwProductVersionMS, fixed->dwProductVersionLS)};
  }

  // A text of the resource's first language, as Explorer shows it in the file's properties.
  std::optional<std::wstring> Text(const wchar_t* name) {
    struct Translation {
      WORD language;
      WORD codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof *translation) {
      return std::nullopt;
    }
    wchar_t query[128];
    swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* text = nullptr;
    if (!VerQueryValueW(data_.data(), query, reinterpret_cast<void**>(&text), &size)) return std::nullopt;
    return std::wstring(text);
  }

 private:
  std::vector<BYTE> data_;
};

TEST(SetupVersionTest, CarriesTheReleasesVersionCompanyAndCopyright) {
  VersionResource resource(SetupFolder() + L"\\VellacordeSetup.exe");
  ASSERT_TRUE(resource.Found());
  EXPECT_EQ(resource.Numbers(), (std::array{VersionParts, VersionParts}));
  EXPECT_EQ(resource.Text(L"ProductName"), L"Vellacorde module for FSX");
  EXPECT_EQ(resource.Text(L"FileDescription"), L"Setup of the Vellacorde module for FSX");
  EXPECT_EQ(resource.Text(L"FileVersion"), Version);
  EXPECT_EQ(resource.Text(L"ProductVersion"), Version);
  EXPECT_EQ(resource.Text(L"CompanyName"), Company);
  EXPECT_EQ(resource.Text(L"LegalCopyright"), Copyright);
}

// Windows' own check of a file's Authenticode signature. Wine checks the signature and that it
// covers the file's bytes, not the chain of the certificate.
LONG SignatureCheck(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

std::optional<DWORD> SizeOf(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return std::nullopt;
  return attributes.nFileSizeLow;
}

TEST_F(SetupTest, EntersItsVersionPublisherIconAndSizeInWindowsListOfPrograms) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), 0u);
  EXPECT_EQ(UninstallValue(L"DisplayName"), "Vellacorde module for FSX");
  EXPECT_EQ(UninstallValue(L"DisplayVersion"), Narrow(Version));
  EXPECT_EQ(UninstallValue(L"Publisher"), Narrow(Company));
  EXPECT_EQ(UninstallValue(L"DisplayIcon"), Narrow(addOnFolder()) + "\\InstallVellacordeFSX.exe,0");

  // Every file the setup put on the disk, in KB rounded up.
  std::uint64_t bytes = 0;
  for (const std::wstring& file : {addOnFolder() + L"\\InstallVellacordeFSX.exe",
                                   addOnFolder() + L"\\UninstallVellacordeFSX.exe",
                                   addOnFolder() + L"\\Uninstall.exe", module()}) {
    const std::optional<DWORD> size = SizeOf(file);
    ASSERT_TRUE(size) << Narrow(file);
    bytes += *size;
  }
  DWORD kilobytes = 0;
  DWORD size = sizeof kilobytes;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, UninstallKey, L"EstimatedSize", RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6432KEY,
                         nullptr, &kilobytes, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(kilobytes, (bytes + 1023) / 1024);

  // The fixture's setup is signed, and so is the uninstaller that makensis put into it.
  EXPECT_EQ(SignatureCheck(SetupFolder() + L"\\VellacordeSetup.exe"), ERROR_SUCCESS);
  EXPECT_EQ(SignatureCheck(addOnFolder() + L"\\Uninstall.exe"), ERROR_SUCCESS);
  EXPECT_EQ(SignatureCheck(addOnFolder() + L"\\InstallVellacordeFSX.exe"), TRUST_E_NOSIGNATURE);
}

}  // namespace
