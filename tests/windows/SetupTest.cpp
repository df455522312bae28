// The add-on's NSIS setup end to end: built around a stand-in module, run silently as an add-on's
// setup is run, with the simulator's folder in the registry and a user's add-on list.

#include <windows.h>
#include <softpub.h>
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

// A list that names another add-on, as a user's list does.
const std::string OtherAddonList = ListOfAddons(1);

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// The setup and its stand-in module, which the test's fixture builds beside this program.
std::wstring SetupFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\')) + L"\\setup";
}

// The list with the module's entry added, as the installer writes it.
std::string Installed(std::string list, const std::string& modulePath) {
  return list.insert(list.rfind("</SimBase.Document>"), InstalledEntry(modulePath));
}

// One run of a program with a command line; ended when it is still running at the end of the test.
class Process {
 public:
  explicit Process(std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      ADD_FAILURE() << "cannot start " << Narrow(commandLine) << ", error " << GetLastError();
      return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (!process_) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }

  // The exit code, or nothing when it has not ended within the time.
  std::optional<DWORD> ExitCode(std::chrono::milliseconds timeout = 90s) {
    if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return code;
  }

 private:
  HANDLE process_ = nullptr;
};

// The top-level window of that class and caption, once some program shows it.
HWND WaitForWindow(const wchar_t* className, const wchar_t* caption) {
  for (int i = 0; i < 3000; ++i) {
    const HWND window = FindWindowW(className, caption);
    if (window && IsWindowVisible(window)) return window;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

// What a user does when one of our programs fails: presses OK in its error box, then closes the
// window it leaves open.
void CloseErrorBoxAndWindow(const wchar_t* title) {
  const HWND box = WaitForWindow(L"#32770", title);
  ASSERT_TRUE(box) << "no error box of " << Narrow(title);
  PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  const HWND form = WaitForWindow(L"TForm1", L"Vellacorde module for FS");
  ASSERT_TRUE(form) << "no window left open by " << Narrow(title);
  PostMessageW(form, WM_CLOSE, 0, 0);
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
    appData_ = root_ + L"\\AppData";
    MakeFsxFolders(appData_);
    ASSERT_TRUE(WriteBytes(list(), OtherAddonList));
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(simulator_ + L"\\")));
    SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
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

  static std::wstring SilentSetup() { return L"\"" + SetupFolder() + L"\\VellacordeSetup.exe\" /S"; }
  // In place (_?=): run plainly, it would copy itself away, start the copy and return at once.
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

  EXPECT_EQ(Process(SilentSetup()).ExitCode(), 0u);
  EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), installed);
  // For the other accounts that play the simulator, to register the module for themselves.
  EXPECT_TRUE(Exists(addOnFolder() + L"\\InstallVellacordeFSX.exe"));
  EXPECT_TRUE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_EQ(UninstallCommand(), "\"" + Narrow(addOnFolder()) + "\\Uninstall.exe\"");

  EXPECT_EQ(Process(SilentUninstall()).ExitCode(), 0u);
  // The installed list without the six lines of the entry.
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
  EXPECT_EQ(ReadBytes(backup()), installed);
  EXPECT_FALSE(Exists(module()));
  EXPECT_FALSE(Exists(addOnFolder() + L"\\UninstallVellacordeFSX.exe"));
  EXPECT_EQ(UninstallCommand(), std::nullopt);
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
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), 2u);
  EXPECT_FALSE(Exists(simulator_ + L"\\Modules"));
  // Where a setup that went on with an empty folder would have put it.
  EXPECT_FALSE(Exists(L"\\Modules\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(list()), OtherAddonList);
}

INSTANTIATE_TEST_SUITE_P(SetupPath, SetupWithoutFolderTest,
                         testing::Values(NoFolderCase{"NoKey", std::nullopt, ""}, NoFolderCase{"NoValue", REG_NONE, ""},
                                         NoFolderCase{"Empty", REG_SZ, Utf16Data(L"")},
                                         NoFolderCase{"Number", REG_DWORD, std::string("\1\0\0\0", 4)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, SaysWhyItStopsWhenItIsNotSilent) {
  ASSERT_TRUE(SetSetupPath(std::nullopt, ""));
  Process setup(L"\"" + SetupFolder() + L"\\VellacordeSetup.exe\"");
  const HWND box = WaitForWindow(L"#32770", L"Vellacorde module for FSX Setup");
  ASSERT_TRUE(box);
  wchar_t text[1024] = L"";
  GetDlgItemTextW(box, MessageBoxTextId, text, 1024);
  EXPECT_EQ(std::wstring(text).rfind(L"Flight Simulator X is not installed on this computer", 0), 0u) << Narrow(text);
  PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.ExitCode(), 2u);
  EXPECT_FALSE(Exists(simulator_ + L"\\Modules"));
}

// A read-only list, which our programs refuse to replace.
struct FailureCase {
  const char* name;
  bool installFirst;      // false: the setup fails; true: the setup succeeds, its uninstaller fails
  const wchar_t* title;  // of the program that fails
};

void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class SetupFailureTest : public SetupTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(SetupFailureTest, EndsAsFailedKeepingTheListAndTheModule) {
  const FailureCase& failure = GetParam();
  if (failure.installFirst) {
    ASSERT_EQ(Process(SilentSetup()).ExitCode(), 0u);
  }
  const std::optional<std::string> before = ReadBytes(list());
  SetFileAttributesW(list().c_str(), FILE_ATTRIBUTE_READONLY);

  Process run(failure.installFirst ? SilentUninstall() : SilentSetup());
  CloseErrorBoxAndWindow(failure.title);
  EXPECT_EQ(run.ExitCode(), 2u);
  EXPECT_EQ(ReadBytes(list()), before);
  EXPECT_TRUE(Exists(module()));
  // What the setup has copied can still be removed.
  EXPECT_TRUE(UninstallCommand());
}

INSTANTIATE_TEST_SUITE_P(ReadOnlyList, SetupFailureTest,
                         testing::Values(FailureCase{"Setup", false, L"Installvellacordefsx"},
                                         FailureCase{"Uninstall", true, L"Uninstallvellacordefsx"}),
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
