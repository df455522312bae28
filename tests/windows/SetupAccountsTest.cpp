// The setup and its uninstaller split between the account that starts them and an elevated copy,
// and the uninstall's report on every other account's list. Wine has no real elevation: every
// process there starts elevated, so the split is taken by starting the setup with the linked
// limited token (whose TokenElevation is 0), and the setups under test skip the copy's own check
// of its token (Wine's "runas" child keeps the limited one); the strict setup makes that check.
// What is shown is the structure: which process does what, in which order, with which files in
// place. A declined prompt cannot be produced here, and is left to reasoning.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SetupFixture.h"

namespace {

using namespace std::chrono_literals;

// The starting process's token without its elevation, as an administrator's Explorer has it.
class LimitedToken {
 public:
  LimitedToken() {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return;
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)) {
      DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr, SecurityImpersonation, TokenPrimary, &token_);
      CloseHandle(linked.LinkedToken);
    }
    CloseHandle(own);
  }
  LimitedToken(const LimitedToken&) = delete;
  LimitedToken& operator=(const LimitedToken&) = delete;
  ~LimitedToken() {
    if (token_) CloseHandle(token_);
  }

  HANDLE get() const { return token_; }
  bool Elevated() const {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return !token_ || !GetTokenInformation(token_, TokenElevation, &elevation, sizeof elevation, &size) ||
           elevation.TokenIsElevated != 0;
  }

 private:
  HANDLE token_ = nullptr;
};

// The processes seen in Toolhelp's snapshots, by ID: their parent, and the last name seen (a
// name can be empty just after a process starts).
struct Seen {
  DWORD parent;
  std::wstring name;
};

class ProcessWatch {
 public:
  void Look() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
      Seen& seen = seen_[entry.th32ProcessID];
      seen.parent = entry.th32ParentProcessID;
      if (entry.szExeFile[0]) seen.name = entry.szExeFile;
    }
    CloseHandle(snapshot);
  }
  // The one process of that name seen, looking until there is one.
  std::optional<DWORD> WaitFor(const wchar_t* name) {
    std::optional<DWORD> found;
    WaitUntil([&] {
      Look();
      found = Find(name);
      return found.has_value();
    });
    return found;
  }
  std::optional<DWORD> Find(const wchar_t* name) const {
    for (const auto& [id, seen] : seen_) {
      if (_wcsicmp(seen.name.c_str(), name) == 0) return id;
    }
    return std::nullopt;
  }
  std::vector<DWORD> Children(DWORD parent, const wchar_t* name) const {
    std::vector<DWORD> children;
    for (const auto& [id, seen] : seen_) {
      if (seen.parent == parent && _wcsicmp(seen.name.c_str(), name) == 0) children.push_back(id);
    }
    return children;
  }
  std::optional<Seen> Of(DWORD id) const {
    const auto found = seen_.find(id);
    if (found == seen_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<DWORD, Seen> seen_;
};

// Whether a process of that ID is running now.
bool Alive(DWORD id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (!process) return false;
  const bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return alive;
}

// Where a process has loaded a module of that name from, as Toolhelp's snapshot says.
std::optional<std::wstring> LoadedFrom(DWORD process, const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::optional<std::wstring> path;
  for (BOOL more = Module32FirstW(snapshot, &entry); more && !path; more = Module32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szModule, name) == 0) path = entry.szExePath;
  }
  CloseHandle(snapshot);
  return path;
}

// The processes that wrote the log, in turn: each ID once for every run of lines it wrote.
std::vector<DWORD> LogWriters() {
  std::vector<DWORD> writers;
  for (const LogLine& line : LogEntries()) {
    if (writers.empty() || writers.back() != line.process) writers.push_back(line.process);
  }
  return writers;
}

std::optional<std::wstring> LoggedLineStarting(const std::wstring& start) {
  for (const LogLine& line : LogEntries()) {
    if (line.text.rfind(start, 0) == 0) return line.text;
  }
  return std::nullopt;
}

class SetupSplitTest : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    ASSERT_TRUE(limited_.get()) << "no linked token, error " << GetLastError();
    ASSERT_FALSE(limited_.Elevated());
  }
  LimitedToken limited_;
};

// Started without elevation over an older install, with the simulator running, in a simulator's
// folder the user can write: the module's box is the original's, before any copy runs; the copy,
// its child, waits for the lock between setups (held here) with the module unchanged, and leaves
// Modules alone; the module is the original's to write, and so is the older install's folder; all
// of it is done before InstallVellacordeFSX.exe starts (held back by the lock between our
// programs' runs), as the original's child; and the log has the original's lines, the copy's, and
// the original's again.
TEST_F(SetupSplitTest, ElevatesACopyForTheFilesAndRegistersAsTheUser) {
  ASSERT_EQ(Process(SilentSetup(OlderSetupFolder())).ExitCode(), Done);
  const std::optional<std::string> olderModule = ReadBytes(module());
  const std::wstring olderLayout = simulator_ + L"\\Vellacorde";
  ASSERT_TRUE(CreateDirectoryW(olderLayout.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(olderLayout + L"\\Uninstall.exe", "MZ an older uninstaller"));
  DeleteFileW(LogPath().c_str());
  std::optional<ModuleHolder> simulator(std::in_place, module());
  std::optional<HeldLock> otherSetup(std::in_place, addOnFolder() + L"\\Setup.lock");
  Process setup(Setup(), limited_.get());
  ProcessWatch watch;

  const HWND moduleBox = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(moduleBox) << "no box asks to close the simulator";
  DWORD boxOwner = 0;
  GetWindowThreadProcessId(moduleBox, &boxOwner);
  watch.Look();
  EXPECT_EQ(boxOwner, setup.Id());
  EXPECT_EQ(watch.Children(setup.Id(), L"VellacordeSetup.exe"), std::vector<DWORD>{});
  simulator.reset();
  ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
  Press(moduleBox, IDRETRY);

  HWND lockBox = nullptr;
  DWORD copy = 0;
  WaitUntil([&] {
    lockBox = FindDialog(SetupCaption, true);
    if (lockBox) GetWindowThreadProcessId(lockBox, &copy);
    return lockBox && copy != setup.Id();
  });
  ASSERT_NE(copy, setup.Id()) << "no box of the copy says that another setup runs";
  watch.Look();
  EXPECT_EQ(watch.Children(setup.Id(), L"VellacordeSetup.exe"), std::vector<DWORD>{copy});
  EXPECT_EQ(ReadBytes(module()), olderModule);
  const std::optional<std::wstring> pluginsOfTheCopy = LoadedFrom(copy, L"System.dll");
  // Taken only now: the original has read the list with our program before it started the copy.
  const HANDLE lock = CreateMutexW(nullptr, TRUE, RunLockName);
  ASSERT_TRUE(lock);
  otherSetup.reset();
  Press(lockBox, IDRETRY);

  const std::optional<DWORD> installer = watch.WaitFor(L"InstallVellacordeFSX.exe");
  const bool copyEnded = !Alive(copy);
  const std::optional<std::string> moduleThen = ReadBytes(module());
  const bool uninstallerThen = Exists(addOnFolder() + L"\\Uninstall.exe");
  const std::optional<std::string> entryThen = UninstallCommand();
  ReleaseMutex(lock);
  CloseHandle(lock);
  ASSERT_TRUE(installer) << "InstallVellacordeFSX.exe was never seen running";
  EXPECT_EQ(watch.Of(*installer)->parent, setup.Id());
  EXPECT_TRUE(copyEnded);
  EXPECT_EQ(moduleThen, ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_TRUE(uninstallerThen);
  EXPECT_TRUE(entryThen);

  EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  EXPECT_EQ(setup.ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath()));
  EXPECT_FALSE(Exists(olderLayout));
  EXPECT_EQ(LogWriters(), (std::vector<DWORD>{setup.Id(), copy, setup.Id()}));
  EXPECT_TRUE(Logged(L"The part with administrator rights ended with exit code 0"));
  // Modules, and the older install's folder, by the original, as the user; the copy was told so.
  const std::wstring modules = simulator_ + L"\\Modules";
  for (const std::wstring& usersLine :
       {L"Copying the module to " + module(), L"Removing the programs of an older install from " + olderLayout}) {
    bool seen = false;
    for (const LogLine& line : LogEntries()) {
      if (line.text != usersLine) continue;
      seen = true;
      EXPECT_EQ(line.process, setup.Id()) << Narrow(usersLine);
    }
    EXPECT_TRUE(seen) << Narrow(usersLine) << Narrow(LogLines());
  }
  EXPECT_TRUE(Logged(modules + L" is left to the user's own process, which can write it."));
  // The copy wrote its own file under Program Files, and the starter appended it whole, in order.
  std::vector<std::wstring> copysLines, appended;
  for (const LogLine& line : LogEntries(copysLog(copy))) copysLines.push_back(line.text);
  for (const LogLine& line : LogEntries()) {
    if (line.process == copy) appended.push_back(line.text);
  }
  EXPECT_FALSE(copysLines.empty());
  EXPECT_EQ(appended, copysLines);
  // NSIS's plug-ins, loaded by the copy from a folder of its own beside the add-on's folder in
  // Program Files, which NSIS deleted at the copy's end.
  ASSERT_TRUE(pluginsOfTheCopy) << "the copy had no System.dll loaded";
  const std::wstring plugins = pluginsOfTheCopy->substr(0, pluginsOfTheCopy->rfind(L'\\'));
  const std::wstring programFiles = addOnFolder().substr(0, addOnFolder().rfind(L'\\'));
  EXPECT_EQ(plugins.substr(0, plugins.rfind(L'\\')), programFiles) << Narrow(*pluginsOfTheCopy);
  EXPECT_FALSE(Exists(plugins));
}

// The copy's exit code is the setup's, and nothing is registered after it: Cancel pressed in the
// copy's box while another setup runs, and a program that cannot be written. A silent run that
// finds the module held, in a Modules the user can write, stops as the user, before any copy.
TEST_F(SetupSplitTest, EndsWithTheCopysExitCodeWhenTheCopyStops) {
  ASSERT_EQ(Process(SilentSetup(OlderSetupFolder())).ExitCode(), Done);
  ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
  DeleteFileW(LogPath().c_str());
  {
    std::optional<ModuleHolder> simulator(std::in_place, module());
    EXPECT_EQ(Process(SilentSetup(), limited_.get()).ExitCode(30s), Failed);
    EXPECT_TRUE(Logged(L"The module is in use, and a silent run does not wait. Nothing was changed. Exit code 2."));
    EXPECT_FALSE(LoggedLineStarting(L"Starting the part that needs administrator rights"));
    simulator.reset();
    ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
    HeldLock otherSetup(addOnFolder() + L"\\Setup.lock");
    Process setup(Setup(), limited_.get());
    const HWND box = WaitForMessageBox(SetupCaption);
    ASSERT_TRUE(box) << "no box says that another setup runs";
    Press(box, IDCANCEL);
    // Stopped, the setup's window leaves only its Cancel to close it.
    EXPECT_TRUE(WaitUntil([] {
      const HWND window = FindDialog(SetupCaption, false);
      if (!window || IsWindowEnabled(GetDlgItem(window, IDOK)) || !IsWindowEnabled(GetDlgItem(window, IDCANCEL))) {
        return false;
      }
      Press(window, IDCANCEL);
      return true;
    }));
    EXPECT_EQ(setup.ExitCode(), Cancelled);
    EXPECT_TRUE(Logged(L"The part with administrator rights ended with exit code 1"));
  }
  const std::wstring program = addOnFolder() + L"\\InstallVellacordeFSX.exe";
  ASSERT_TRUE(DeleteFileW(program.c_str()));
  ASSERT_TRUE(CreateDirectoryW(program.c_str(), nullptr));
  DeleteFileW(LogPath().c_str());
  EXPECT_EQ(Process(SilentSetup(), limited_.get()).ExitCode(30s), Failed);
  EXPECT_TRUE(Logged(L"Copying InstallVellacordeFSX.exe and UninstallVellacordeFSX.exe to " + addOnFolder()));
  EXPECT_TRUE(Logged(L"The part with administrator rights ended with exit code 2"));
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_FALSE(Logged(L"Running InstallVellacordeFSX.exe /S"));
  RemoveDirectoryW(program.c_str());
}

// The uninstaller started without elevation, in place: UninstallVellacordeFSX.exe runs as the
// original's child, and then the copy, started as the installed Uninstall.exe in place too,
// removes the rest; the exit code is the copy's.
TEST_F(SetupSplitTest, UninstallsAsTheUserThenElevatesTheInstalledUninstaller) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  DeleteFileW(LogPath().c_str());
  const HANDLE lock = CreateMutexW(nullptr, TRUE, RunLockName);
  ASSERT_TRUE(lock);
  Process uninstall(SilentUninstall(), limited_.get());
  ProcessWatch watch;
  const std::optional<DWORD> program = watch.WaitFor(L"UninstallVellacordeFSX.exe");
  const bool listedThen = ReadBytes(list()) == Installed(OtherAddonList, modulePath());
  ReleaseMutex(lock);
  CloseHandle(lock);
  ASSERT_TRUE(program) << "UninstallVellacordeFSX.exe was never seen running";
  EXPECT_EQ(watch.Of(*program)->parent, uninstall.Id());
  EXPECT_TRUE(listedThen);

  EXPECT_EQ(uninstall.ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_FALSE(Exists(module()));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  const std::vector<DWORD> writers = LogWriters();
  ASSERT_EQ(writers.size(), 3u) << Narrow(LogLines());
  EXPECT_EQ(writers[0], uninstall.Id());
  EXPECT_NE(writers[1], uninstall.Id());
  EXPECT_EQ(writers[2], uninstall.Id());
  const std::optional<std::wstring> start = LoggedLineStarting(L"Starting the part that needs administrator rights: ");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->rfind(L"Starting the part that needs administrator rights: " + addOnFolder() + L"\\Uninstall.exe ", 0),
            0u)
      << Narrow(*start);
  EXPECT_EQ(start->substr(start->size() - addOnFolder().size() - 3), L"_?=" + addOnFolder()) << Narrow(*start);
}

// A simulator started after the uninstall's check of the module, while the copy waits for another
// setup, holds the module when the user's process comes to delete it: the module is moved aside
// under a name of our own, nothing is left for Windows to delete by path at the next restart, and
// the exit code says that something is left; the next setup deletes it, once nothing holds it.
TEST_F(SetupSplitTest, MovesAsideAModuleTheSimulatorLoadedDuringTheUninstall) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  TakePendingDeletes();
  DeleteFileW(LogPath().c_str());
  std::optional<HeldLock> otherSetup(std::in_place, addOnFolder() + L"\\Setup.lock");
  Process uninstall(SilentUninstall(), limited_.get());
  ProcessWatch watch;
  const auto waiting = [](const std::vector<LogLine>& lines) {
    for (const LogLine& line : lines) {
      if (line.text == L"Another setup or uninstall of the Vellacorde module is running.") return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil([&] {
    watch.Look();
    const std::vector<DWORD> copies = watch.Children(uninstall.Id(), L"Uninstall.exe");
    return copies.size() == 1 && waiting(LogEntries(copysLog(copies[0])));
  })) << "the copy never waited for the other setup";
  std::optional<ModuleHolder> simulator(std::in_place, module());
  otherSetup.reset();

  EXPECT_EQ(uninstall.ExitCode(), RestartNeeded);
  const std::wstring aside = module() + L"." + std::to_wstring(uninstall.Id()) + L".held";
  EXPECT_FALSE(Exists(module()));
  EXPECT_TRUE(Exists(aside));
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  EXPECT_EQ(TakePendingDeletes().find(L"Vellacorde.dll"), std::wstring::npos);
  bool told = false;
  for (const LogLine& line : LogEntries()) {
    if (line.text.rfind(L"Flight Simulator X was started during the uninstall and holds the module, which was moved "
                        L"aside, as " + aside + L".", 0) == 0) {
      told = true;
      EXPECT_EQ(line.process, uninstall.Id());
    }
  }
  EXPECT_TRUE(told) << Narrow(LogLines());

  simulator.reset();
  ASSERT_TRUE(WaitUntil([&] { return Writable(aside); })) << "the module stays held after its holder ended";
  DeleteFileW(LogPath().c_str());
  EXPECT_EQ(Process(SilentSetup(), limited_.get()).ExitCode(), Done);
  EXPECT_FALSE(Exists(aside));
  EXPECT_TRUE(Logged(L"Deleted " + aside + L", a module an uninstall moved aside while the simulator held it"));
}

// Started plainly, as Windows' list of programs starts it, the uninstaller copies itself to the
// temporary folder and returns at once; its elevated copy, the installed Uninstall.exe, cannot
// delete itself, and leaves itself, renamed, and the folder to the next restart.
TEST_F(SetupSplitTest, APlainUninstallLeavesOnlyItsRunningUninstallerToTheNextRestart) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  Process uninstall(L"\"" + addOnFolder() + L"\\Uninstall.exe\" /S", limited_.get());
  EXPECT_EQ(uninstall.ExitCode(), Done);
  ASSERT_TRUE(WaitUntil([] { return Logged(L"The uninstall is done."); }));
  EXPECT_FALSE(Exists(module()));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  // Renamed on Windows, under its own name on Wine, which renames no running program; and the
  // copy's log, which its starter has appended to its own.
  Snapshot left = Taken(addOnFolder());
  const std::wstring logs = addOnFolder() + L"\\Logs";
  std::vector<std::wstring> copysLogs;
  for (auto file = left.begin(); file != left.end();) {
    if (file->first.rfind(logs, 0) != 0) {
      ++file;
      continue;
    }
    if (file->first != logs) copysLogs.push_back(file->first);
    file = left.erase(file);
  }
  ASSERT_EQ(left.size(), 1u) << Changes(Snapshot{}, left);
  ASSERT_EQ(copysLogs.size(), 1u);
  const std::wstring uninstaller = left.begin()->first;
  EXPECT_EQ(uninstaller.rfind(addOnFolder() + L"\\Uninstall.exe", 0), 0u) << Narrow(uninstaller);
  EXPECT_TRUE(Logged(uninstaller + L", the running uninstaller, and its folder are deleted at the next restart."));
  const std::wstring pending = TakePendingDeletes();
  for (const std::wstring& deleted : {uninstaller, copysLogs[0], logs, addOnFolder()}) {
    EXPECT_NE(pending.find(deleted + L'\0'), std::wstring::npos) << Narrow(deleted);
  }
}

// A run that has the rights does everything itself: one process writes the whole log.
TEST_F(SetupTest, DoesItAllInOneProcessWhenItHasTheRights) {
  for (const std::wstring& run : {SilentSetup(), SilentUninstall()}) {
    DeleteFileW(LogPath().c_str());
    Process process(run);
    EXPECT_EQ(process.ExitCode(), Done);
    EXPECT_EQ(LogWriters(), std::vector<DWORD>{process.Id()}) << Narrow(run);
  }
  EXPECT_FALSE(Exists(module()));
}

// The copy's switch is no interface: the shipped setup, started with it but without elevation,
// says so and changes nothing; and a copy given a log on its command line, as an earlier setup
// gave one, does not open it, says so, and changes nothing either. Each says it in a log of its
// own in the add-on's folder.
struct ByHandCase {
  const char* name;
  bool strict;        // the shipped setup, which checks its token
  bool givenALog;     // /VellacordeElevated="<the user's log>"
  const wchar_t* refusal;  // how the line that says so starts
};

void PrintTo(const ByHandCase& row, std::ostream* out) { *out << row.name; }

class SetupCopyByHandTest : public SetupSplitTest, public testing::WithParamInterface<ByHandCase> {};

TEST_P(SetupCopyByHandTest, ChangesNothingAndSaysWhy) {
  const ByHandCase& row = GetParam();
  std::wstring run = L"\"" + SetupFolder() + (row.strict ? L"\\strict" : L"") + L"\\VellacordeSetup.exe\" /S "
                     L"/VellacordeElevated";
  if (row.givenALog) run += L"=\"" + LogPath() + L"\"";
  const std::string started = "\xFF\xFE" + std::string("[\0001\000]\000 \000\r\000\n\000", 12);
  ASSERT_TRUE(WriteBytes(LogPath(), started));
  const Snapshot before = Everything();
  Process copy(run, limited_.get());
  EXPECT_EQ(copy.ExitCode(), Failed);
  EXPECT_EQ(ReadBytes(LogPath()), started);
  // Nothing but the copy's own log, which Wine lets it write without rights.
  Snapshot after = Everything();
  after.erase(addOnFolder());
  after.erase(addOnFolder() + L"\\Logs");
  after.erase(copysLog(copy.Id()));
  EXPECT_EQ(Changes(before, after), "");
  EXPECT_FALSE(Exists(simulator_ + L"\\Modules"));
  const std::vector<LogLine> lines = LogEntries(copysLog(copy.Id()));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text.rfind(row.refusal, 0), 0u) << Narrow(lines.back().text);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, SetupCopyByHandTest,
    testing::Values(ByHandCase{"WithoutRights", true, false,
                               L"VellacordeSetup.exe was started as the part of the setup that needs administrator "
                               L"rights (/VellacordeElevated), but it has none. Nothing was changed."},
                    ByHandCase{"GivenALog", false, true,
                               L"VellacordeSetup.exe was started as the part of the setup that needs administrator "
                               L"rights with a log named on its command line"}),
    [](const auto& info) { return std::string(info.param.name); });

// The mend of a broken list is the user's: made by the original, as the user, before the copy
// with administrator rights starts.
TEST_F(SetupSplitTest, MendsTheListAsTheUserBeforeTheCopyStarts) {
  const std::string broken = "<SimBase.Document>\r\n  <Launch.Addon>\r\n    <Path>C:\\Radar\\radar.dll</Path>\r\n"
                             "</SimBase.Document>\r\n";
  ASSERT_TRUE(WriteBytes(list(), broken));
  Process setup(SilentSetup() + L" /REPAIR", limited_.get());
  EXPECT_EQ(setup.ExitCode(), Done);
  EXPECT_EQ(ReadBytes(appData_ + L"\\Microsoft\\FSX\\DLL.broken.sav"), broken);
  const std::vector<LogLine> lines = LogEntries();
  size_t mended = lines.size(), copy = lines.size();
  for (size_t at = 0; at < lines.size(); ++at) {
    if (lines[at].text.rfind(L"The add-on list of this account is mended", 0) == 0) mended = at;
    if (copy == lines.size() && lines[at].process != setup.Id()) copy = at;
  }
  ASSERT_LT(mended, lines.size()) << "no mend in the log";
  EXPECT_LT(mended, copy);
  EXPECT_EQ(lines[mended].process, setup.Id());
  EXPECT_EQ(LogWriters().size(), 3u);
}

// Other accounts' profiles, added to Windows' list of profiles for the test and removed after it.
constexpr wchar_t ProfileListKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

struct TestProfile {
  const wchar_t* key;
  const wchar_t* folder;  // under the test's profiles folder; "linked": the one behind a symbolic link
  DWORD type;
  enum { NamesTheModule, NamesAnotherAddon, NamesTheModuleInUtf16Be, NamesTheModuleAfterANul, NoList } list;
  const wchar_t* account = nullptr;  // as Windows names it; nullptr: it has no name, and the SID stands
  // A sparse list of that many bytes, its first ones naming the module; kept out of the profiles
  // folder that the test compares, since reading it would take that much memory.
  ULONGLONG sparseSize = 0;
};

constexpr TestProfile Profiles[] = {
    // A SID that Windows names (and Wine has no profile of); the others are made up.
    {L"S-1-5-18", L"named", REG_EXPAND_SZ, TestProfile::NamesTheModule, L"NT AUTHORITY\\SYSTEM"},
    {L"S-1-5-21-1000-1000-1000-2002", L"other", REG_SZ, TestProfile::NamesAnotherAddon},
    {L"S-1-5-21-1000-1000-1000-2003", L"without a list", REG_SZ, TestProfile::NoList},
    {L"S-1-5-21-1000-1000-1000-2004", L"named in UTF-16", REG_SZ, TestProfile::NamesTheModuleInUtf16Be},
    // A profile Windows could not load, whose key it keeps as .bak: passed over.
    {L"S-1-5-21-1000-1000-1000-2005.bak", L"backed up", REG_SZ, TestProfile::NamesTheModule},
    {L"S-1-5-21-1000-1000-1000-2006", L"linked", REG_SZ, TestProfile::NamesTheModule},
    {L"S-1-5-21-1000-1000-1000-2007", L"after a NUL", REG_SZ, TestProfile::NamesTheModuleAfterANul},
};
// Sizes that 32 bits, or a signed 32-bit number, do not hold.
constexpr TestProfile LargeProfiles[] = {
    {L"S-1-5-21-1000-1000-1000-2008", L"2 GiB", REG_SZ, TestProfile::NamesTheModule, nullptr, ULONGLONG{2} << 30},
    {L"S-1-5-21-1000-1000-1000-2009", L"over 4 GiB", REG_SZ, TestProfile::NamesTheModule, nullptr,
     (ULONGLONG{4} << 30) + 4096},
};
// Above this the uninstall does not look at a list.
constexpr ULONGLONG LargestList = ULONGLONG{64} << 20;

// Where linked is a symbolic link to behind-a-link, which tools/wine-run.sh makes in each prefix.
std::wstring LinkedProfiles() { return L"C:\\vellacorde-tests"; }

class SetupOtherAccountsTest : public SetupSplitTest {
 protected:
  void SetUp() override {
    SetupSplitTest::SetUp();
    profiles_ = root_ + L"\\profiles";
    CreateDirectoryW(profiles_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\large").c_str(), nullptr);
    SetEnvironmentVariableW(L"VELLACORDE_TEST_PROFILES", profiles_.c_str());
    for (const TestProfile& profile : Profiles) {
      AddProfile(profile);
      if (HasFatalFailure()) return;
    }
  }
  void AddProfile(const TestProfile& profile) {
    const std::string otherModule = "D:\\Other FSX\\Modules\\Vellacorde.dll";
    {
      const std::wstring folder = Folder(profile);
      const std::wstring value = profile.type == REG_EXPAND_SZ
                                     ? L"%VELLACORDE_TEST_PROFILES%\\" + std::wstring(profile.folder)
                                     : folder;
      HKEY key = nullptr;
      DWORD made = 0;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileListKey) + L"\\" + profile.key).c_str(), 0,
                                nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, &made),
                ERROR_SUCCESS);
      if (made != REG_CREATED_NEW_KEY) {
        RegCloseKey(key);
        FAIL() << "the prefix has a profile " << Narrow(profile.key) << " of its own";
      }
      madeKeys_.push_back(profile.key);
      RegSetValueExW(key, L"ProfileImagePath", 0, profile.type, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
      if (std::wstring(profile.folder) != L"linked") CreateDirectoryW(folder.c_str(), nullptr);
      if (profile.list == TestProfile::NoList) return;
      CreateDirectoryW((folder + L"\\AppData").c_str(), nullptr);
      MakeFsxFolders(folder + L"\\AppData\\Roaming");
      std::string list = profile.list == TestProfile::NamesAnotherAddon ? OtherAddonList
                                                                        : Installed(OtherAddonList, otherModule);
      if (profile.list == TestProfile::NamesTheModuleInUtf16Be) {
        std::string be = "\xFE\xFF";
        for (const char c : list) be += std::string{'\0', c};
        list = be;
      }
      if (profile.list == TestProfile::NamesTheModuleAfterANul) list.insert(list.find('\n') + 1, 1, '\0');
      ASSERT_TRUE(WriteBytes(ListOf(profile), list));
      if (profile.sparseSize != 0) {
        ASSERT_TRUE(Lengthened(ListOf(profile), profile.sparseSize));
      }
    }
  }
  void TearDown() override {
    for (const wchar_t* key : madeKeys_) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ProfileListKey) + L"\\" + key).c_str(), KEY_WOW64_64KEY, 0);
    }
    DeleteFileW(ListOf(Profiles[5]).c_str());
    SetupSplitTest::TearDown();
  }

  std::wstring Folder(const TestProfile& profile) const {
    if (std::wstring(profile.folder) == L"linked") return LinkedProfiles() + L"\\linked";
    return (profile.sparseSize != 0 ? root_ + L"\\large" : profiles_) + L"\\" + profile.folder;
  }
  // Wine sets a file's end as Linux does, without writing what lies before it.
  static bool Lengthened(const std::wstring& path, ULONGLONG size) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool done = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return done;
  }
  std::wstring ListOf(const TestProfile& profile) const {
    return Folder(profile) + L"\\AppData\\Roaming\\Microsoft\\FSX\\DLL.XML";
  }

  std::wstring profiles_;
  std::vector<const wchar_t*> madeKeys_;
};

// Uninstalled by the user, without rights: the copy names the accounts whose list names the
// module, in either encoding and after a NUL, and the profile reached through a link as passed
// over, in the log and in a box of its own; it writes nothing into any profile, and ends as it would without them.
TEST_F(SetupOtherAccountsTest, NamesTheAccountsThatStillListTheModuleAndWritesNothingThere) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  const Snapshot before = Taken(profiles_);
  const Snapshot linkedBefore = Taken(LinkedProfiles() + L"\\behind-a-link");
  DeleteFileW(LogPath().c_str());
  Process uninstall(Uninstall(), limited_.get());
  ASSERT_TRUE(PressWhenLabelled(UninstallCaption, L"&Uninstall"));
  const HWND box = WaitForMessageBox(UninstallCaption);
  ASSERT_TRUE(box) << "no box names the other accounts";
  const std::wstring told = TextOf(box);
  DWORD teller = 0;
  GetWindowThreadProcessId(box, &teller);
  Press(box, IDOK);
  EXPECT_TRUE(PressWhenLabelled(UninstallCaption, L"&Close"));
  EXPECT_EQ(uninstall.ExitCode(), Done);
  EXPECT_FALSE(Exists(module()));
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(Changes(before, Taken(profiles_)), "");
  EXPECT_EQ(Changes(linkedBefore, Taken(LinkedProfiles() + L"\\behind-a-link")), "");

  // By the elevated copy, which can read every profile.
  EXPECT_NE(teller, uninstall.Id());
  EXPECT_EQ(told.rfind(L"The add-on lists of these other accounts still name the module", 0), 0u) << Narrow(told);
  EXPECT_NE(told.find(L"\r\n\r\nPassed over, since the way to their add-on lists goes through a junction or a "
                      L"symbolic link, which the uninstall does not follow:\r\n"),
            std::wstring::npos)
      << Narrow(told);
  for (const TestProfile& profile : Profiles) {
    const std::wstring account = profile.account ? profile.account : profile.key;
    const std::wstring named = L"The account " + account + L", whose profile is " + Folder(profile) +
                               L", still lists the module in " + ListOf(profile) + L": the simulator there keeps an "
                               L"entry whose module is gone. That account takes it out by installing the add-on "
                               L"again and uninstalling it as itself.";
    const std::wstring passedOver = L"Passed over the profile " + Folder(profile) + L": the way to its add-on list "
                                    L"goes through a junction or a symbolic link, which the uninstall does not follow.";
    const bool linked = std::wstring(profile.folder) == L"linked";
    const bool shouldBeNamed = profile.list != TestProfile::NamesAnotherAddon && profile.list != TestProfile::NoList &&
                               std::wstring(profile.key).find(L".bak") == std::wstring::npos && !linked;
    EXPECT_EQ(Logged(named), shouldBeNamed) << Narrow(profile.folder);
    EXPECT_EQ(Logged(passedOver), linked) << Narrow(profile.folder);
    // The box names each on a line of its own: the account and its folder, or the folder passed over.
    const std::wstring boxLine = linked ? Folder(profile) : account + L" (" + Folder(profile) + L")";
    const bool inTheBox = (told + L"\r\n").find(L"\r\n" + boxLine + L"\r\n") != std::wstring::npos;
    EXPECT_EQ(inTheBox, shouldBeNamed || linked) << Narrow(profile.folder) << "\n" << Narrow(told);
    for (const LogLine& line : LogEntries()) {
      if (line.text == named || line.text == passedOver) {
        EXPECT_EQ(line.process, teller);
      }
    }
  }
  EXPECT_TRUE(Logged(L"The part with administrator rights ended with exit code 0"));
}

// Lists of 2 GiB and over 4 GiB (sparse: they take no room) that name the module in their first
// bytes: each is named, by the copy, as too large to look at, and the uninstall ends as it would
// without them.
TEST_F(SetupOtherAccountsTest, NamesTheListsTooLargeToLookAt) {
  for (const TestProfile& profile : LargeProfiles) {
    AddProfile(profile);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  DeleteFileW(LogPath().c_str());
  Process uninstall(SilentUninstall(), limited_.get());
  EXPECT_EQ(uninstall.ExitCode(), Done);
  for (const TestProfile& profile : LargeProfiles) {
    const std::wstring tooLarge = L"Did not look at the profile " + Folder(profile) + L": its add-on list " +
                                  ListOf(profile) + L" is " + std::to_wstring(profile.sparseSize) +
                                  L" bytes, more than the " + std::to_wstring(LargestList) +
                                  L" that the uninstall looks at.";
    bool byTheCopy = false;
    for (const LogLine& line : LogEntries()) {
      if (line.text == tooLarge) byTheCopy = line.process != uninstall.Id();
    }
    EXPECT_TRUE(byTheCopy) << Narrow(profile.folder);
    EXPECT_EQ(LogLines().find(L", whose profile is " + Folder(profile) + L","), std::wstring::npos)
        << Narrow(profile.folder);
  }
}


// A folder that every account can change: Wine keeps no descriptor that is set, but gives the
// folder the Unix mode that it stands for (o+w here), and reads Everyone's rights back from it.
void LetEveryoneChange(const std::wstring& folder, bool everyone) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  char user[256];
  DWORD size = sizeof user;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
  CloseHandle(token);
  wchar_t* me = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &me));
  const std::wstring text = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;" + std::wstring(me) + L")(A;OICI;" +
                            (everyone ? L"0x1301ff" : L"0x1200a9") + L";;;WD)";
  LocalFree(me);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(folder.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  dacl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(descriptor);
}

// Where another account can change Modules, or the simulator's folder above it, the part with
// administrator rights (here a run that has the rights as a whole) writes nothing there: the
// setup stops before it, leaving nothing behind, and the uninstall keeps the module and the
// add-on's files, each saying which folder, whose right, and exit code 2. Where Modules is
// missing, the simulator's folder is checked before Modules is made in it.
struct RightsCase {
  const char* name;
  bool modulesThere;
  bool simulatorFolder;  // the folder every account can change: the simulator's, or Modules
};

void PrintTo(const RightsCase& row, std::ostream* out) { *out << row.name; }

class SetupFolderRightsTest : public SetupTest, public testing::WithParamInterface<RightsCase> {
 protected:
  std::wstring changeable() const { return GetParam().simulatorFolder ? simulator_ : simulator_ + L"\\Modules"; }
  void TearDown() override {
    LetEveryoneChange(changeable(), false);
    SetupTest::TearDown();
  }
};

TEST_P(SetupFolderRightsTest, WritesNothingThereWithTheRights) {
  const RightsCase& row = GetParam();
  if (row.modulesThere) {
    ASSERT_TRUE(CreateDirectoryW((simulator_ + L"\\Modules").c_str(), nullptr));
  }
  LetEveryoneChange(changeable(), true);
  const std::wstring said = L"Another account can change " + changeable() + L": Everyone can delete or rename it.";
  const Snapshot before = Everything();
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Failed);
  EXPECT_EQ(Changes(before, Everything()), "");
  EXPECT_TRUE(Logged(said));
  if (!row.modulesThere) return;

  LetEveryoneChange(changeable(), false);
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  LetEveryoneChange(changeable(), true);
  DeleteFileW(LogPath().c_str());
  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Failed);
  EXPECT_TRUE(Logged(said));
  EXPECT_TRUE(Exists(module()));
  EXPECT_TRUE(Exists(addOnFolder() + L"\\Uninstall.exe"));
  EXPECT_TRUE(UninstallCommand());
}

INSTANTIATE_TEST_SUITE_P(Folders, SetupFolderRightsTest,
                         testing::Values(RightsCase{"modules", true, false}, RightsCase{"simulator", true, true},
                                         RightsCase{"simulator_without_modules", false, true}),
                         [](const testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

// The folder of an older install beside the simulator, which every account can change: the part
// with administrator rights deletes nothing there, says why, and the setup goes on.
TEST_F(SetupTest, LeavesAnOlderInstallsFolderThatAnotherAccountCanChange) {
  const std::wstring older = olderAddOnFolder();
  ASSERT_TRUE(CreateDirectoryW(older.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(older + L"\\Uninstall.exe", "MZ an older uninstaller"));
  LetEveryoneChange(older, true);
  const Snapshot before = Taken(older);
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(Changes(before, Taken(older)), "");
  EXPECT_TRUE(Logged(L"Another account can change " + older + L": Everyone can delete or rename it."));
  EXPECT_EQ(UninstallCommand(), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\"");
  LetEveryoneChange(older, false);
}

// A simulator's folder reached through a symbolic link (which tools/wine-run.sh makes in each
// prefix; Wine follows it, and its handle shows no reparse point, but Windows names the folder
// behind it): the part with administrator rights follows no link on the way to Modules, so the
// setup stops there, having changed nothing.
TEST_F(SetupTest, StopsWhereAFolderOnTheWayToModulesIsALink) {
  const std::wstring name = L"\\simulator-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring behind = L"C:\\vellacorde-tests\\behind-a-link" + name;
  RemoveTree(behind);
  ASSERT_TRUE(CreateDirectoryW(behind.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((behind + L"\\Modules").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(behind + L"\\fsx.exe", "MZ a stand-in for the simulator"));
  ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\vellacorde-tests\\linked" + name)));
  const Snapshot before = Everything();
  const Snapshot simulator = Taken(behind);
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Failed);
  EXPECT_EQ(Changes(before, Everything()), "");
  EXPECT_EQ(Changes(simulator, Taken(behind)), "");
  EXPECT_TRUE(Logged(L"C:\\vellacorde-tests\\linked is a junction or a symbolic link, or ends elsewhere than its "
                     L"name says, and the part with administrator rights follows none."));
  RemoveTree(behind);
}

}  // namespace
