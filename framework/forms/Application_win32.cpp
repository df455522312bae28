#include "Application.h"

#include "ErrorBoxText.h"
#include "Exceptions.h"
#include "SilentSwitch.h"
#include "Unicode.h"
#include "WideText.h"

namespace {

constexpr wchar_t WindowClassName[] = L"TApplication";

// The executable's file name without its folder, cut at its first full stop, lower case after
// the first character: "Installvellacordefsx" for InstallVellacordeFSX.exe.
std::u16string DefaultTitle() {
  std::u16string path(MAX_PATH, u'\0');
  DWORD length;
  while ((length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  std::u16string title = path.substr(path.find_last_of(u"\\/:") + 1);
  title = title.substr(0, title.find(u'.'));
  if (title.size() > 1) CharLowerBuffW(reinterpret_cast<wchar_t*>(title.data()) + 1, static_cast<DWORD>(title.size() - 1));
  return title;
}

// "Started minimised" as a shortcut set to run minimised asks it; no other command is looked at
// but maximised.
int StartupShowCommand() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
}

// Disables the thread's visible windows for as long as it lives, as a modal box of the program
// needs: clicks in any of them would otherwise reach a program that is not listening.
class ThreadWindowsDisabled {
 public:
  ThreadWindowsDisabled() { EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(this)); }
  ThreadWindowsDisabled(const ThreadWindowsDisabled&) = delete;
  ThreadWindowsDisabled& operator=(const ThreadWindowsDisabled&) = delete;
  ~ThreadWindowsDisabled() {
    for (HWND window : disabled_) EnableWindow(window, TRUE);
  }

 private:
  static BOOL CALLBACK DisableWindow(HWND window, LPARAM self) {
    if (IsWindowVisible(window) && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      reinterpret_cast<ThreadWindowsDisabled*>(self)->disabled_.push_back(window);
    }
    return TRUE;
  }

  std::vector<HWND> disabled_;
};

// The error box's text for a silent run, each of its lines ending in CR LF, in UTF-16 LE
// (Windows' own byte order), so that a caller reading it as Unicode gets a profile path outside
// the ANSI code page whole.
void WriteErrorLines(const std::u16string& text) {
  const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  if (!standardError || standardError == INVALID_HANDLE_VALUE) return;
  std::u16string line;
  for (const char16_t unit : text) line += unit == u'\n' ? std::u16string(u"\r\n") : std::u16string(1, unit);
  line += u"\r\n";
  DWORD written = 0;
  WriteFile(standardError, line.data(), static_cast<DWORD>(line.size() * sizeof(char16_t)), &written, nullptr);
}

}  // namespace

TApplication::TApplication() : silent_(HasSilentSwitch(FromWideChars(GetCommandLineW()))), title_(DefaultTitle()) {}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
  if (silent_) return;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = WindowClassName;
  RegisterClassExW(&windowClass);
  // No size of its own: it is only ever seen as the taskbar button, which shows its title and
  // icon. Unowned and not a tool window, so the taskbar gives it a button.
  const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  window_.reset(CreateWindowExW(0, WindowClassName, WideChars(title_),
                                WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, x, y, 0, 0,
                                nullptr, nullptr, instance, this));
}

void TApplication::AddForm(std::unique_ptr<TForm> form) { forms_.push_back(std::move(form)); }

void TApplication::Run() {
  if (terminated_ || forms_.empty()) return;
  // Nothing comes on the screen, and nothing waits for a message: the run is over when the
  // first showing returns.
  if (silent_) {
    ShowMainForm(SW_HIDE);
    return;
  }
  const int showCommand = StartupShowCommand();
  if (showCommand == SW_SHOWMINNOACTIVE) {
    ShowWindow(window_.get(), SW_SHOWMINNOACTIVE);
    mainFormWaits_ = true;
  } else {
    ShowWindow(window_.get(), SW_SHOWNORMAL);
    ShowMainForm(showCommand == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TApplication::Terminate() {
  terminated_ = true;
  PostQuitMessage(0);
}

void TApplication::ShowMainForm(int showCommand) { forms_.front()->Show(showCommand); }

void TApplication::ShowException(const std::exception& error) {
  const auto* own = dynamic_cast<const Exception*>(&error);
  exitCode_ = own ? own->ExitCode() : 1;
  const std::u16string text = Utf8ToUtf16(ErrorBoxText(error.what()));
  if (silent_) {
    WriteErrorLines(text);
    return;
  }
  const HWND active = GetActiveWindow();
  {
    ThreadWindowsDisabled disabled;
    MessageBoxW(active ? active : window_.get(), WideChars(text), WideChars(title_),
                MB_ICONERROR | MB_OK);
  }
  if (active) SetActiveWindow(active);
}

LRESULT CALLBACK TApplication::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* application = reinterpret_cast<TApplication*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!application || !application->window_) return DefWindowProcW(window, message, wParam, lParam);
  return application->HandleMessage(message, wParam, lParam);
}

LRESULT TApplication::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      return OnSysCommand(wParam, lParam);
    case WM_CLOSE:
      OnClose();
      return 0;
    default:
      return DefWindowProcW(window_.get(), message, wParam, lParam);
  }
}

// Restoring the taskbar button of a program started minimised is what first shows its form.
LRESULT TApplication::OnSysCommand(WPARAM command, LPARAM lParam) {
  const LRESULT result = DefWindowProcW(window_.get(), WM_SYSCOMMAND, command, lParam);
  if ((command & 0xFFF0) == SC_RESTORE && mainFormWaits_) {
    mainFormWaits_ = false;
    ShowMainForm(SW_SHOWNORMAL);
  }
  return result;
}

// Close on the taskbar button closes the main form, which ends the program.
void TApplication::OnClose() {
  if (forms_.empty()) {
    Terminate();
  } else {
    forms_.front()->Close();
  }
}
