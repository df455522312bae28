#pragma once
// The programs end to end, in a real window: started as a user starts them, with their own
// APPDATA and a chosen show command, and watched from outside through their windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "WindowsTestFiles.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr wchar_t FormCaption[] = L"Vellacorde module for FS";
constexpr int FormClientWidth = 287;
constexpr int FormClientHeight = 62;
// The message box's text control, in Windows and in Wine.
constexpr int MessageBoxTextId = 0xFFFF;

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

inline std::wstring Folder(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

// A program of the build, by its path relative to the test's own executable.
inline std::wstring ProgramPath(const wchar_t* relative) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return Folder(self) + relative;
}

inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = L"";
  GetWindowTextW(window, text, 1024);
  return text;
}

inline std::wstring ClassName(HWND window) {
  wchar_t name[256] = L"";
  GetClassNameW(window, name, 256);
  return name;
}

inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// One run of a program, started as Explorer starts it: a show command through STARTUPINFO and
// the user's APPDATA in its environment. An unattended caller adds arguments and may give it a
// file for its standard error; it is then started suspended, for WatchToExit to let go.
class ProgramRun {
 public:
  ProgramRun(const std::wstring& program, const std::wstring& appData, WORD showCommand,
             const std::wstring& arguments = L"", HANDLE standardError = nullptr) {
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showCommand;
    if (standardError) {
      startup.dwFlags |= STARTF_USESTDHANDLES;
      startup.hStdError = standardError;
    }
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, standardError != nullptr,
                                        standardError ? CREATE_SUSPENDED : 0, nullptr, nullptr, &startup, &process);
    EXPECT_TRUE(started) << "cannot start the program, error " << GetLastError();
    if (!started) return;
    thread_.reset(process.hThread);
    process_.reset(process.hProcess);
    id_ = process.dwProcessId;
  }
  ~ProgramRun() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process_.get(), 99);
  }

  // Lets a suspended run go and watches it to its end for any window of its own, visible or
  // not: the exit code, or nothing when it is still running after the timeout.
  std::optional<DWORD> WatchToExit(bool& windowSeen, std::chrono::milliseconds timeout = 30s) {
    windowSeen = false;
    if (!process_) return std::nullopt;
    ResumeThread(thread_.get());
    const auto deadline = Clock::now() + timeout;
    while (WaitForSingleObject(process_.get(), 1) == WAIT_TIMEOUT) {
      if (!Windows().empty()) windowSeen = true;
      if (Clock::now() > deadline) return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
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

  UniqueHandle thread_;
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
inline ErrorBox AnswerErrorBox(const ProgramRun& run) {
  ErrorBox seen;
  seen.box = run.WaitForWindow(L"#32770");
  if (!seen.box) {
    ADD_FAILURE() << "no error box";
    return seen;
  }
  seen.caption = WindowText(seen.box);
  seen.text = WindowText(GetDlgItem(seen.box, MessageBoxTextId));
  seen.owner = GetWindow(seen.box, GW_OWNER);
  seen.applicationWindow = run.WindowOfClass(L"TApplication");
  seen.applicationWindowEnabled = IsWindowEnabled(seen.applicationWindow);
  seen.visibleWindows = run.Windows(true);
  PostMessageW(GetDlgItem(seen.box, IDOK), BM_CLICK, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(seen.box); })) << "OK did not close the error box";
  return seen;
}

// The form left open after an error: the definition's window, owned by the application's.
inline HWND ExpectFormLeftOpen(const ProgramRun& run, bool maximised, SIZE client = {FormClientWidth, FormClientHeight}) {
  const HWND form = run.WaitForWindow(L"TForm1");
  if (!form) {
    ADD_FAILURE() << "the form is not on the screen";
    return nullptr;
  }
  EXPECT_EQ(WindowText(form), FormCaption);
  EXPECT_EQ(GetWindow(form, GW_OWNER), run.WindowOfClass(L"TApplication"));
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

// The font that a form asking for Tahoma of the given height gets here: its real face, which
// GetTextFaceW would not tell under a replacement (it gives the name asked for), and the height
// of its "0", by which the form scales its client area.
struct DrawnFont {
  std::wstring face;
  int zeroHeight = 0;
};

inline DrawnFont DrawnTahoma(int height) {
  const HDC screen = GetDC(nullptr);
  const HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  const HGDIOBJ previous = SelectObject(screen, font);
  DrawnFont drawn;
  SIZE zero{};
  GetTextExtentPoint32W(screen, L"0", 1, &zero);
  drawn.zeroHeight = zero.cy;
  std::vector<char> metrics(GetOutlineTextMetricsW(screen, 0, nullptr));
  if (!metrics.empty() && GetOutlineTextMetricsW(screen, static_cast<UINT>(metrics.size()),
                                                 reinterpret_cast<OUTLINETEXTMETRICW*>(metrics.data()))) {
    const auto offset = reinterpret_cast<const OUTLINETEXTMETRICW*>(metrics.data())->otmpFaceName;
    drawn.face = reinterpret_cast<const wchar_t*>(metrics.data() + reinterpret_cast<std::uintptr_t>(offset));
  }
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
  return drawn;
}

// The form's size is only known when its font is Tahoma itself, whose "0" is 13 pixels high at
// 96 pixels per inch, as on the screen the form was laid out on. Anything else is a prefix that
// lacks Wine's own fonts, and the form then rightly takes another size.
inline void ExpectTahomaAsTheFormWasLaidOutWith() {
  const DrawnFont font = DrawnTahoma(-11);
  ASSERT_TRUE(font.face == L"Tahoma" && font.zeroHeight == 13)
      << "The form's font here is \"" << ProgramRun::Narrow(font.face) << "\" with a \"0\" "
      << font.zeroHeight << " pixels high, where Tahoma's is 13: this Wine prefix lacks Wine's own Tahoma. "
      << "Run tools/setup.sh, which installs fonts-wine, and start the tests through tools/test.sh or CTest, "
      << "whose wine_prefix_ready (tools/wine-env.sh) copies /usr/share/wine/fonts into the prefix's "
      << "drive_c/windows/Fonts.";
}

// APPDATA of the test's own, holding the simulator's folders for the add-on list, and the
// simulator's key naming C:\FSX; both go afterwards.
class ProgramWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = TemporaryFolderFor(L"vellacorde-window-", testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveTree(appData_);
    MakeFsxFolders(appData_);
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX")));
    ExpectTheFormsFont();
  }

  // Tahoma itself, but in the tests that are about another font.
  virtual void ExpectTheFormsFont() { ExpectTahomaAsTheFormWasLaidOutWith(); }

  void TearDown() override {
    SetSetupPath(std::nullopt, "");
    RemoveTree(appData_);
  }

  std::wstring FsxFolder() const { return appData_ + L"\\Microsoft\\FSX"; }
  std::wstring ListPath() const { return FsxFolder() + L"\\DLL.XML"; }
  std::wstring BackupPath() const { return FsxFolder() + L"\\DLL.sav"; }
  std::wstring TemporaryPath() const { return FsxFolder() + L"\\DLL.$$$"; }

  std::wstring appData_;
};
