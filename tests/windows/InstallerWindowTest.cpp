// The installer program end to end, in a real window: started as a user starts it, with its own
// APPDATA and a chosen show command, and watched from outside through its windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AddonLists.h"
#include "WindowsTestFiles.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr wchar_t Title[] = L"Installvellacordefsx";
constexpr wchar_t FormCaption[] = L"Vellacorde module for FS";
constexpr int FormClientWidth = 287;
constexpr int FormClientHeight = 62;
// The message box's text control, in Windows and in Wine.
constexpr int MessageBoxTextId = 0xFFFF;

// A number where the folder should be: the error every error run shows.
const std::string DwordOne("\1\0\0\0", 4);

const std::string SampleList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name>Other add-on</Name>\r\n"
    "    <Path>C:\\Other\\Other.dll</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::wstring InstallerPath() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return Folder(self) + INSTALLER_RELATIVE_PATH;
}

std::wstring WindowText(HWND window) {
  wchar_t text[1024] = L"";
  GetWindowTextW(window, text, 1024);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One run of the installer, started as Explorer starts a program: a show command through
// STARTUPINFO and the user's APPDATA in its environment.
class Installer {
 public:
  Installer(const std::wstring& program, const std::wstring& appData, WORD showCommand) {
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\"";
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
    EXPECT_TRUE(started) << "cannot start the installer, error " << GetLastError();
    if (!started) return;
    CloseHandle(process.hThread);
    process_.reset(process.hProcess);
    id_ = process.dwProcessId;
  }
  ~Installer() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
  }

  // The exit code, or nothing when it is still running after the timeout (what is on the
  // screen is then added to the failure).
  std::optional<DWORD> WaitForExit(std::chrono::milliseconds timeout = 30s) {
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
      for (HWND window : Windows()) {
        ADD_FAILURE() << "still running; window of class " << Narrow(ClassName(window)) << ": "
                      << Narrow(WindowText(window)) << " " << Narrow(WindowText(GetDlgItem(window, MessageBoxTextId)));
      }
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  // Its top-level windows, in the order of the screen, topmost first.
  std::vector<HWND> Windows(bool visibleOnly = false) const {
    Search search{id_, visibleOnly, {}};
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

  HWND WindowOfClass(const std::wstring& className, bool visibleOnly = false) const {
    for (HWND window : Windows(visibleOnly)) {
      if (ClassName(window) == className) return window;
    }
    return nullptr;
  }

  HWND WaitForWindow(const std::wstring& className, bool visibleOnly = true) const {
    HWND window = nullptr;
    WaitUntil([&] { return (window = WindowOfClass(className, visibleOnly)) != nullptr; });
    return window;
  }

  static std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

 private:
  struct Search {
    DWORD id;
    bool visibleOnly;
    std::vector<HWND> found;
  };

  static BOOL CALLBACK Collect(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search.id && (!search.visibleOnly || IsWindowVisible(window))) search.found.push_back(window);
    return TRUE;
  }

  UniqueHandle process_;
  DWORD id_ = 0;
};

// What the error box showed, and what was on the screen while it was open.
struct ErrorBox {
  std::wstring caption;
  std::wstring text;
  HWND owner = nullptr;
  HWND applicationWindow = nullptr;
  bool applicationWindowEnabled = true;
  std::vector<HWND> visibleWindows;
  HWND box = nullptr;
};

// Waits for the error box, reads it and presses OK.
ErrorBox AnswerErrorBox(const Installer& installer) {
  ErrorBox seen;
  seen.box = installer.WaitForWindow(L"#32770");
  if (!seen.box) {
    ADD_FAILURE() << "no error box";
    return seen;
  }
  seen.caption = WindowText(seen.box);
  seen.text = WindowText(GetDlgItem(seen.box, MessageBoxTextId));
  seen.owner = GetWindow(seen.box, GW_OWNER);
  seen.applicationWindow = installer.WindowOfClass(L"TApplication");
  seen.applicationWindowEnabled = IsWindowEnabled(seen.applicationWindow);
  seen.visibleWindows = installer.Windows(true);
  PostMessageW(GetDlgItem(seen.box, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(seen.box); })) << "OK did not close the error box";
  return seen;
}

class InstallerWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = TemporaryFolderFor(L"vellacorde-window-", testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(appData_);
    MakeFsxFolders(appData_);
    ASSERT_TRUE(WriteBytes(ListPath(), SampleList));
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX")));
  }

  void TearDown() override {
    SetSetupPath(std::nullopt, "");
    RemoveTree(appData_);
  }

  std::wstring FsxFolder() const { return appData_ + L"\\Microsoft\\FSX"; }
  std::wstring ListPath() const { return FsxFolder() + L"\\DLL.XML"; }
  std::wstring BackupPath() const { return FsxFolder() + L"\\DLL.sav"; }
  std::wstring TemporaryPath() const { return FsxFolder() + L"\\DLL.$$$"; }

  Installer Start(WORD showCommand, const std::wstring& program = InstallerPath()) {
    return Installer(program, appData_, showCommand);
  }

  void ExpectRegistered(const std::string& path) {
    const std::optional<std::string> list = ReadBytes(ListPath());
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("    <Path>" + path + "</Path>\r\n"), std::string::npos) << *list;
    EXPECT_NE(list->find("<Name>Other add-on</Name>"), std::string::npos) << *list;
    EXPECT_EQ(ReadBytes(BackupPath()), SampleList);
  }

  void ExpectListUntouched() {
    EXPECT_EQ(ReadBytes(ListPath()), SampleList);
    EXPECT_EQ(ReadBytes(BackupPath()), std::nullopt);
  }

  // The form left open after an error: the definition's window, owned by the application's.
  HWND ExpectFormLeftOpen(const Installer& installer, bool maximised, SIZE client = {FormClientWidth, FormClientHeight}) {
    const HWND form = installer.WaitForWindow(L"TForm1");
    if (!form) {
      ADD_FAILURE() << "the form is not on the screen";
      return nullptr;
    }
    EXPECT_EQ(WindowText(form), FormCaption);
    EXPECT_EQ(GetWindow(form, GW_OWNER), installer.WindowOfClass(L"TApplication"));
    const LONG_PTR style = GetWindowLongPtrW(form, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_FALSE(GetWindowLongPtrW(form, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(IsZoomed(form) != FALSE, maximised);
    if (!maximised) {
      RECT area;
      GetClientRect(form, &area);
      EXPECT_EQ(area.right, client.cx);
      EXPECT_EQ(area.bottom, client.cy);
      RECT frame;
      GetWindowRect(form, &frame);
      EXPECT_EQ(frame.left, 0);
      EXPECT_EQ(frame.top, 0);
    }
    return form;
  }

  std::wstring appData_;
};

TEST_F(InstallerWindowTest, CarriesItsResourcesAndAManifestThatAsksOnlyForAsInvoker) {
  const HMODULE program = LoadLibraryExW(InstallerPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(program);
  const auto resource = [&](const wchar_t* type, const wchar_t* name) -> std::string {
    const HRSRC found = FindResourceW(program, name, type);
    if (!found) return {};
    return std::string(static_cast<const char*>(LockResource(LoadResource(program, found))), SizeofResource(program, found));
  };
  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
  for (const char* changesBehaviour : {"dpiAware", "dpiAwareness", "Common-Controls", "dependency"}) {
    EXPECT_EQ(manifest.find(changesBehaviour), std::string::npos) << changesBehaviour;
  }
  EXPECT_EQ(resource(RT_VERSION, MAKEINTRESOURCEW(1)), "");
  EXPECT_NE(resource(RT_RCDATA, L"TFORM1").find("object Form1: TForm1"), std::string::npos);

  // The icon group: one image, 32 x 32 at 32 bits per pixel.
  const std::string group = resource(RT_GROUP_ICON, L"MAINICON");
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(group[4], 1);
  EXPECT_EQ(static_cast<unsigned char>(group[6]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[7]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[12]), 32);
  FreeLibrary(program);
}

struct ShowCase {
  const char* name;
  WORD showCommand;
};

void PrintTo(const ShowCase& row, std::ostream* out) { *out << row.name; }

class NormalRunTest : public InstallerWindowTest, public testing::WithParamInterface<ShowCase> {};

TEST_P(NormalRunTest, RegistersTheModuleAndEndsWithoutAWindowLeft) {
  Installer installer = Start(GetParam().showCommand);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("C:\\FSX\\Modules\\Vellacorde.dll");
}

INSTANTIATE_TEST_SUITE_P(ShowCommands, NormalRunTest,
                         testing::Values(ShowCase{"Normal", SW_SHOWNORMAL}, ShowCase{"Maximised", SW_SHOWMAXIMIZED}),
                         [](const auto& info) { return std::string(info.param.name); });

class LargeListRunTest : public InstallerWindowTest, public testing::WithParamInterface<ListFormCase> {};

// Lists larger than the program's buffers, through the real files of the shipped program.
TEST_P(LargeListRunTest, RegistersTheModuleAndKeepsEveryLine) {
  const ListFixture fixture = ListOfAddons(2500, GetParam().form, GetParam().lineEnd);
  ASSERT_TRUE(WriteBytes(ListPath(), ListFile(fixture)));
  Installer installer = Start(SW_SHOWNORMAL);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  EXPECT_EQ(Difference(ReadBytes(ListPath()), RegisteredListFile(fixture, "C:\\FSX\\")), "");
  EXPECT_EQ(Difference(ReadBytes(BackupPath()), ListFile(fixture)), "");
}

INSTANTIATE_TEST_SUITE_P(ListForms, LargeListRunTest, testing::ValuesIn(ListForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the simulator's folder the entry names the module relative to it, and the run ends as
// a normal one does.
struct QuietCase {
  const char* name;
  std::optional<DWORD> key;  // nothing: no key; REG_NONE: the key without the value
};

void PrintTo(const QuietCase& row, std::ostream* out) { *out << row.name; }

class QuietRunTest : public InstallerWindowTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietRunTest, RegistersTheRelativePathAndEndsWithoutAMessage) {
  ASSERT_TRUE(SetSetupPath(GetParam().key, ""));
  Installer installer = Start(SW_SHOWNORMAL);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("Modules\\Vellacorde.dll");
}

INSTANTIATE_TEST_SUITE_P(Registry, QuietRunTest,
                         testing::Values(QuietCase{"MissingKey", std::nullopt}, QuietCase{"MissingValue", REG_NONE}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  enum { DwordValue, ReadOnlyList } cause;
  WORD showCommand;
  const wchar_t* programName;  // a copy of the installer under this name; nullptr: the installer
  const wchar_t* caption;
};

void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

class ErrorRunTest : public InstallerWindowTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorRunTest, ShowsTheErrorUnderTheTaskbarButtonAndLeavesTheFormOpen) {
  const ErrorCase& error = GetParam();
  std::wstring program = InstallerPath();
  if (error.programName) {
    program = appData_ + L"\\" + error.programName;
    ASSERT_TRUE(CopyFileW(InstallerPath().c_str(), program.c_str(), FALSE));
  }
  std::wstring expectedText = L"Invalid data type for 'SetupPath'";
  if (error.cause == ErrorCase::DwordValue) {
    ASSERT_TRUE(SetSetupPath(REG_DWORD, DwordOne));
  }
  if (error.cause == ErrorCase::ReadOnlyList) {
    SetFileAttributesW(ListPath().c_str(), FILE_ATTRIBUTE_READONLY);
    expectedText = L"Cannot replace " + ListPath() + L": File access denied.";
  }

  Installer installer = Start(error.showCommand, program);
  const ErrorBox box = AnswerErrorBox(installer);
  EXPECT_EQ(box.caption, error.caption);
  EXPECT_EQ(box.text, expectedText);
  // Only the taskbar button is on the screen yet, and the box belongs to it.
  ASSERT_TRUE(box.applicationWindow);
  EXPECT_EQ(box.owner, box.applicationWindow);
  EXPECT_FALSE(box.applicationWindowEnabled);
  EXPECT_EQ(box.visibleWindows, (std::vector<HWND>{box.box, box.applicationWindow}));
  EXPECT_EQ(WindowText(box.applicationWindow), error.caption);

  const HWND form = ExpectFormLeftOpen(installer, error.showCommand == SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsWindowEnabled(box.applicationWindow));
  EXPECT_EQ(ReadBytes(ListPath()), SampleList);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.WaitForExit(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorRunTest,
    testing::Values(ErrorCase{"DwordValue", ErrorCase::DwordValue, SW_SHOWNORMAL, nullptr, Title},
                    ErrorCase{"ReadOnlyList", ErrorCase::ReadOnlyList, SW_SHOWNORMAL, nullptr, Title},
                    ErrorCase{"Maximised", ErrorCase::DwordValue, SW_SHOWMAXIMIZED, nullptr, Title},
                    // The title: cut at the first full stop, lower case after the first character.
                    ErrorCase{"TitleOfAnotherName", ErrorCase::DwordValue, SW_SHOWNORMAL, L"VELLACORDE.Setup.exe",
                              L"Vellacorde"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program holds the list open without letting it be deleted, for longer than the
// replace is retried: the list can be read and backed up, but not replaced.
TEST_F(InstallerWindowTest, ReportsAReplaceThatStaysRefusedAndLeavesTheListAsItWas) {
  const UniqueHandle held(
      CreateFileW(ListPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  Installer installer = Start(SW_SHOWNORMAL);
  // The temporary file stands from before the first attempt until after the last one.
  std::optional<Clock::time_point> made;
  std::optional<Clock::time_point> removed;
  const auto deadline = Clock::now() + 30s;
  while (!removed && Clock::now() < deadline && (made || !installer.WindowOfClass(L"#32770", true))) {
    const bool exists = Exists(TemporaryPath());
    if (exists && !made) made = Clock::now();
    if (!exists && made) removed = Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  const ErrorBox box = AnswerErrorBox(installer);
  // Wine refuses with access denied, Windows may say sharing violation: both are retried.
  const std::wstring refused = L"Cannot replace " + ListPath() + L": ";
  EXPECT_TRUE(box.text == refused + L"File access denied." || box.text == refused + L"I/O error 32.")
      << Installer::Narrow(box.text);
  EXPECT_EQ(ReadBytes(ListPath()), SampleList);
  EXPECT_FALSE(Exists(TemporaryPath()));
  // Six attempts, 100 ms apart; a single one takes a few milliseconds.
  ASSERT_TRUE(made && removed) << "the temporary file was not seen to come and go";
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(*removed - *made).count(), 300);

  const HWND form = ExpectFormLeftOpen(installer, false);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.WaitForExit(), 1u);
}

TEST_F(InstallerWindowTest, StartedMinimisedRunsOnlyWhenTheTaskbarButtonIsRestored) {
  Installer installer = Start(SW_SHOWMINNOACTIVE);
  const HWND application = installer.WaitForWindow(L"TApplication");
  ASSERT_TRUE(application);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(application) != FALSE; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(installer.WindowOfClass(L"TForm1", true), nullptr);
  ExpectListUntouched();

  PostMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("C:\\FSX\\Modules\\Vellacorde.dll");
}

TEST_F(InstallerWindowTest, StartedMinimisedAndClosedFromTheTaskbarEndsWithoutARun) {
  Installer installer = Start(SW_SHOWMINNOACTIVE);
  const HWND application = installer.WaitForWindow(L"TApplication");
  ASSERT_TRUE(application);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(application) != FALSE; }));
  PostMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectListUntouched();
}

// The screen's pixels per inch as Wine keeps them, set for one test and put back after it.
class ScreenPixelsPerInch {
 public:
  explicit ScreenPixelsPerInch(DWORD pixelsPerInch) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof previous_;
    hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&previous_), &size) ==
                ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pixelsPerInch), sizeof pixelsPerInch);
  }
  ScreenPixelsPerInch(const ScreenPixelsPerInch&) = delete;
  ScreenPixelsPerInch& operator=(const ScreenPixelsPerInch&) = delete;
  ~ScreenPixelsPerInch() {
    if (hadValue_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  DWORD previous_ = 0;
  bool hadValue_ = false;
};

// The height of a "0" in Tahoma of the given height, as this system draws it.
int ZeroHeight(int fontHeight) {
  const HDC screen = GetDC(nullptr);
  const HFONT font = CreateFontW(fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  const HGDIOBJ previous = SelectObject(screen, font);
  SIZE zero{};
  GetTextExtentPoint32W(screen, L"0", 1, &zero);
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return zero.cy;
}

TEST_F(InstallerWindowTest, GrowsTheFormWithItsFontOnAScreenOf144PixelsPerInch) {
  // Tahoma -11 at 96 pixels per inch becomes -17 (16.5 rounded away from zero) at 144.
  const int zero = ZeroHeight(-17);
  ASSERT_NE(zero, 13) << "the font does not grow, so the rule is not exercised";
  const SIZE scaled{(FormClientWidth * zero + 6) / 13, (FormClientHeight * zero + 6) / 13};
  ASSERT_TRUE(SetSetupPath(REG_DWORD, DwordOne));
  const ScreenPixelsPerInch screen(144);

  Installer installer = Start(SW_SHOWNORMAL);
  AnswerErrorBox(installer);
  const HWND form = ExpectFormLeftOpen(installer, false, scaled);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.WaitForExit(), 1u);
}

}  // namespace
