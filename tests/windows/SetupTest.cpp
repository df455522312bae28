// The add-on's NSIS setup end to end: built around a real, empty module, run silently as an
// add-on's setup is run and interactively as a user runs it, with the simulator's folder in the
// registry and a user's add-on list in an APPDATA that the ANSI code page cannot spell.

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SetupFixture.h"

namespace {

using namespace std::chrono_literals;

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
  EXPECT_TRUE(Exists(addOnFolder() + L"\\ScanOtherAccounts.exe"));
  EXPECT_TRUE(Exists(addOnFolder() + L"\\CheckFolderRights.exe"));
  EXPECT_EQ(UninstallCommand(), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\"");
  EXPECT_TRUE(Logged(L"InstallVellacordeFSX.exe ended with exit code 0"));
  EXPECT_TRUE(Logged(L"The setup is done."));

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  // The installed list without the six lines of the entry.
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(ReadBytes(backup()), installed);
  EXPECT_FALSE(Exists(module()));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\ScanOtherAccounts.exe"));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\CheckFolderRights.exe"));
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
  // The message's first sentence, which the log holds as one line with the last.
  std::wstring reason;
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
  EXPECT_TRUE(Logged(GetParam().reason + L" Nothing was installed."));
}

const std::wstring NotInstalled = L"Flight Simulator X is not installed on this computer: the registry holds no folder "
                                  L"for it (SetupPath in " + std::wstring(SimulatorKeyText) + L").";

// The value is there in the last two: the setup says what is wrong with it, as the program does.
INSTANTIATE_TEST_SUITE_P(
    SetupPath, SetupWithoutFolderTest,
    testing::Values(NoFolderCase{"NoKey", std::nullopt, "", NotInstalled}, NoFolderCase{"NoValue", REG_NONE, "", NotInstalled},
                    NoFolderCase{"Empty", REG_SZ, Utf16Data(L""),
                                 L"SetupPath in " + std::wstring(SimulatorKeyText) +
                                     L" is empty, so the setup does not know where Flight Simulator X is."},
                    NoFolderCase{"Number", REG_DWORD, std::string("\1\0\0\0", 4),
                                 L"Invalid data type for 'SetupPath' in " + std::wstring(SimulatorKeyText) +
                                     L": it is not a string, so the setup does not know where Flight Simulator X is."}),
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
  EXPECT_TRUE(Logged(L"The module is in use, and a silent run does not wait. Nothing was changed. Exit code 2."));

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

// What an uninstall that stops at the module's check has left: it takes the entry out of the
// list first, as the user, and checks the module after that, elevated.
const std::wstring UninstallLeft =
    L"The module's entry is out of the add-on list of this account, so the simulator no longer loads it, but the "
    L"module and the add-on's files were kept: run the uninstaller again, with Flight Simulator X closed, to remove "
    L"them";

// The simulator runs when the uninstaller starts: the entry goes, the module and the add-on's
// files stay, silent or cancelled, and the message says so; with the simulator closed, a second
// uninstall finishes the job.
TEST_F(SetupHeldModuleTest, TakesTheEntryOutButKeepsTheModuleWhileTheSimulatorHoldsIt) {
  ASSERT_EQ(Process(SilentSetup()).ExitCode(), Done);
  ModuleHolder simulator(module());
  const Snapshot before = Taken(simulator_);
  EXPECT_EQ(Process(SilentUninstall()).ExitCode(30s), Failed);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(Changes(before, Taken(simulator_)), "");
  EXPECT_TRUE(UninstallCommand());
  EXPECT_TRUE(Logged(L"The module is in use, and a silent run does not wait. " + UninstallLeft + L". Exit code 2."));

  Process user(Uninstall());
  ASSERT_TRUE(PressWhenLabelled(UninstallCaption, L"&Uninstall"));
  const HWND box = AskedToCloseTheSimulator(UninstallCaption, module());
  ASSERT_TRUE(box);
  Press(box, IDCANCEL);
  HWND left = nullptr;
  EXPECT_TRUE(WaitUntil([&] {
    left = FindDialog(UninstallCaption, true);
    return left && TextOf(left) == L"Cancelled. " + UninstallLeft + L".";
  }));
  if (left) Press(left, IDOK);
  EXPECT_EQ(user.ExitCode(), Cancelled);
  EXPECT_EQ(Changes(before, Taken(simulator_)), "");

  simulator.LetGo();
  ASSERT_TRUE(WaitUntil([&] { return Writable(module()); })) << "the module stays held after its holder ended";
  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  EXPECT_FALSE(Exists(module()));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
}

// The simulator starts while UninstallVellacordeFSX.exe runs (held back by the lock between our
// programs' runs): the module's check comes after it, so the uninstall stops there, the entry out
// and the module kept. (Its Delete /REBOOTOK, and exit code 3010, are left for a simulator started
// between that check and the delete, which no test can time.)
TEST_F(SetupHeldModuleTest, ChecksTheModuleAfterTheEntryIsOut) {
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

  EXPECT_EQ(uninstall.ExitCode(), Failed);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_TRUE(Exists(module()));
  EXPECT_TRUE(Exists(addOnFolder() + L"\\InstallVellacordeFSX.exe"));
  EXPECT_TRUE(UninstallCommand());
  EXPECT_EQ(TakePendingDeletes().find(module()), std::wstring::npos);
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
  for (const wchar_t* program :
       {L"\\InstallVellacordeFSX.exe", L"\\UninstallVellacordeFSX.exe", L"\\ScanOtherAccounts.exe",
        L"\\CheckFolderRights.exe"}) {
    EXPECT_EQ(ReadBytes(addOnFolder() + program), ReadBytes(SetupFolder() + L"\\release" + program));
  }

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(UninstallCommand(), std::nullopt);
  Snapshot left = Taken(simulator_);
  EXPECT_EQ(left.erase(simulator_ + L"\\Modules"), 1u);
  // The simulator's own, which was there before.
  EXPECT_EQ(left.erase(simulator_ + L"\\fsx.exe"), 1u);
  EXPECT_EQ(Changes(Snapshot{}, left), "");
  // Run in place, the uninstaller cannot delete itself, nor so its folder.
  Snapshot ours = Taken(addOnFolder());
  EXPECT_EQ(ours.erase(addOnFolder() + L"\\Uninstall.exe"), 1u);
  EXPECT_EQ(Changes(Snapshot{}, ours), "");
  EXPECT_TRUE(Logged(addOnFolder() + L"\\Uninstall.exe and its folder stay: the uninstaller runs from there (_?=), "
                                     L"and a running program cannot delete itself."));
}

INSTANTIATE_TEST_SUITE_P(Reinstall, SetupReinstallTest,
                         testing::Values(ReinstallCase{"Twice", false}, ReinstallCase{"OverAnOlderSetup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An install of a setup that put the programs and the uninstaller beside the simulator, as it left
// them: its module registered, its entry in Windows' list of programs naming that folder, and a
// temporary file of a run stopped there. The folder may hold a file of the player's too.
struct OlderLayoutCase {
  const char* name;
  bool playersFile;
};

void PrintTo(const OlderLayoutCase& row, std::ostream* out) { *out << row.name; }

class SetupOverTheOlderLayoutTest : public SetupTest, public testing::WithParamInterface<OlderLayoutCase> {};

TEST_P(SetupOverTheOlderLayoutTest, TakesTheProgramsOutOfTheSimulatorsFolderAndRewritesTheEntry) {
  const std::wstring older = olderAddOnFolder();
  ASSERT_TRUE(CreateDirectoryW(older.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((simulator_ + L"\\Modules").c_str(), nullptr));
  ASSERT_TRUE(CopyFileW((OlderSetupFolder() + L"\\Vellacorde.dll").c_str(), module().c_str(), TRUE));
  for (const wchar_t* program : {L"\\InstallVellacordeFSX.exe", L"\\UninstallVellacordeFSX.exe"}) {
    ASSERT_TRUE(CopyFileW((OlderSetupFolder() + L"\\release" + program).c_str(), (older + program).c_str(), TRUE));
  }
  ASSERT_TRUE(WriteBytes(older + L"\\Uninstall.exe", "MZ an older uninstaller"));
  ASSERT_TRUE(WriteBytes(older + L"\\Uninstall.exe.new", "MZ an older uninstaller, half written"));
  if (GetParam().playersFile) {
    ASSERT_TRUE(WriteBytes(older + L"\\notes.txt", "the player's own"));
  }
  ASSERT_TRUE(WriteBytes(list(), Installed(OtherAddonList, modulePath())));
  HKEY entry = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, UninstallKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &entry, nullptr),
            ERROR_SUCCESS);
  const std::wstring command = L"\"" + older + L"\\Uninstall.exe\"";
  RegSetValueExW(entry, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(entry);

  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath()));
  EXPECT_EQ(UninstallCommand(), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\"");
  EXPECT_TRUE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_TRUE(Logged(L"Removing the programs of an older install from " + older));
  if (GetParam().playersFile) {
    Snapshot left = Taken(older);
    EXPECT_EQ(left.erase(older + L"\\notes.txt"), 1u);
    EXPECT_EQ(Changes(Snapshot{}, left), "");
    EXPECT_TRUE(Logged(older + L" stays: it holds files that are not the add-on's, or files that cannot be deleted."));
  } else {
    EXPECT_FALSE(Exists(older));
  }

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), Done);
  EXPECT_FALSE(Exists(module()));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(OlderLayout, SetupOverTheOlderLayoutTest,
                         testing::Values(OlderLayoutCase{"OurFilesAlone", false},
                                         OlderLayoutCase{"WithAFileOfThePlayers", true}),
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
  EXPECT_EQ(UninstallValue(L"QuietUninstallString"), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\" /S");
  EXPECT_EQ(UninstallValue(L"InstallLocation"), Narrow(addOnFolder()));
  // Where the uninstaller, in the add-on's folder, finds the module.
  EXPECT_EQ(UninstallValue(L"SimulatorFolder"), Narrow(simulator_));

  // Every file the setup put on the disk, in KB rounded up.
  std::uint64_t bytes = 0;
  for (const std::wstring& file : {addOnFolder() + L"\\InstallVellacordeFSX.exe",
                                   addOnFolder() + L"\\UninstallVellacordeFSX.exe",
                                   addOnFolder() + L"\\ScanOtherAccounts.exe",
                                   addOnFolder() + L"\\CheckFolderRights.exe", addOnFolder() + L"\\Uninstall.exe",
                                   module()}) {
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
