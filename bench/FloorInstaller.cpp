// The floor of the installer's benchmark: the least work that any correct run must do, with
// none of the line rules. The installer's two windows, the application's with the icon and its
// form's; the simulator's registry value (the installer's floor only: the uninstaller reads
// none); the form's font measured; the lock between runs; the list copied beside itself a block at a time and flushed, and copied the
// same way to a backup of its own that is flushed and renamed into place; a look at the list's
// identity; and the replace that writes through. The same compiler and link options as the
// installer. Built a second time as the uninstaller's floor, which reads the list through once
// more before the copies: the uninstaller's first read decides whether there is anything to do,
// and touches nothing when there is not.

#include <windows.h>

namespace {

constexpr DWORD BlockSize = 64 * 1024;
constexpr bool ReadsFirst = FLOOR_READS_FIRST;

// Owns a file or mutex handle (each has its own invalid value); the floor keeps the handles' rules
// of the program it stands for.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The list's folder as the installer forms it, with name after it.
bool ListFolderFile(const wchar_t* name, wchar_t* path, DWORD size) {
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", path, size);
  if (length == 0 || length >= size) return false;
  return lstrlenW(path) + lstrlenW(L"\\Microsoft\\FSX\\") + lstrlenW(name) < static_cast<int>(size) &&
         lstrcatW(lstrcatW(path, L"\\Microsoft\\FSX\\"), name);
}

// Reads from through to its end, a block at a time.
bool ReadThrough(HANDLE from) {
  char block[BlockSize];
  DWORD count = 0;
  while (ReadFile(from, block, BlockSize, &count, nullptr)) {
    if (count == 0) return true;
  }
  return false;
}

// Copies from, from its start, into a new file to, and puts it on the disk.
bool CopyDurably(HANDLE from, const wchar_t* to) {
  const Handle output(CreateFileW(to, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (output.get() == INVALID_HANDLE_VALUE || SetFilePointer(from, 0, nullptr, FILE_BEGIN) != 0) return false;
  char block[BlockSize];  // on the stack: a static one would be 64 KB more of the executable to load
  DWORD count = 0;
  while (ReadFile(from, block, BlockSize, &count, nullptr) && count > 0) {
    DWORD written = 0;
    if (!WriteFile(output.get(), block, count, &written, nullptr) || written != count) return false;
  }
  return FlushFileBuffers(output.get()) != 0;
}

bool Replace(const wchar_t* from, const wchar_t* to) {
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The look at the list before the replace: which file it is, its size and its time.
bool Identity(const wchar_t* path, BY_HANDLE_FILE_INFORMATION& information) {
  const Handle file(CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file.get(), &information);
}

bool Same(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// Both copies of the list, the new list's and the backup's, from one open of it, with what the
// list was when it was read.
bool CopyList(const wchar_t* list, const wchar_t* temporary, const wchar_t* backupTemporary,
              BY_HANDLE_FILE_INFORMATION& read) {
  const Handle input(CreateFileW(list, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  return input.get() != INVALID_HANDLE_VALUE && GetFileInformationByHandle(input.get(), &read) &&
         (!ReadsFirst || ReadThrough(input.get())) && CopyDurably(input.get(), temporary) && CopyDurably(input.get(), backupTemporary);
}

bool SwapList() {
  wchar_t list[MAX_PATH];
  wchar_t temporary[MAX_PATH];
  wchar_t backup[MAX_PATH];
  wchar_t backupTemporary[MAX_PATH];
  if (!ListFolderFile(L"DLL.XML", list, MAX_PATH) || !ListFolderFile(L"DLL.$$$", temporary, MAX_PATH) ||
      !ListFolderFile(L"DLL.sav", backup, MAX_PATH) || !ListFolderFile(L"DLL.sav.$$$", backupTemporary, MAX_PATH)) {
    return false;
  }
  const Handle lock(CreateMutexW(nullptr, FALSE, L"Local\\VellacordeFSX.AddonList"));
  if (!lock.get() || WaitForSingleObject(lock.get(), 30000) != WAIT_OBJECT_0) return false;
  BY_HANDLE_FILE_INFORMATION read{};
  BY_HANDLE_FILE_INFORMATION now{};
  // The list is let go before the replace, which Windows refuses over a file that is open.
  const bool swapped = CopyList(list, temporary, backupTemporary, read) && Replace(backupTemporary, backup) &&
                       Identity(list, now) && Same(read, now) && Replace(temporary, list);
  ReleaseMutex(lock.get());
  return swapped;
}

int exitCode = 0;

// The form's run happens as it is first shown, as the installer's does, and ends the program.
LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && wParam) {
    if (!SwapList()) exitCode = 1;
    PostQuitMessage(exitCode);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The simulator's folder, read as the installer reads it; what it holds does not matter here.
void ReadSetupPath() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS) {
    return;
  }
  wchar_t folder[MAX_PATH];
  DWORD size = sizeof folder;
  RegQueryValueExW(key, L"SetupPath", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
}

// The height of a "0" in the form's font, by which the form sizes its client area.
void MeasureFormFont() {
  const HDC screen = GetDC(nullptr);
  const HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
  const HGDIOBJ previous = SelectObject(screen, font);
  SIZE zero{};
  GetTextExtentPoint32W(screen, L"0", 1, &zero);
  SelectObject(screen, previous);
  DeleteObject(font);
  ReleaseDC(nullptr, screen);
}

HWND CreateWindowOfClass(HINSTANCE instance, const wchar_t* name, WNDPROC procedure, DWORD extendedStyle,
                         DWORD style, int width, int height, HWND owner, HICON icon) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  RegisterClassExW(&windowClass);
  return CreateWindowExW(extendedStyle, name, name, style, CW_USEDEFAULT, CW_USEDEFAULT, width, height, owner,
                         nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // The uninstaller, whose floor reads the list first, reads no registry value.
  if (!ReadsFirst) ReadSetupPath();
  const HWND application = CreateWindowOfClass(instance, L"FloorApplication", DefWindowProcW, 0,
                                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, nullptr,
                                               LoadIconW(instance, L"MAINICON"));
  MeasureFormFont();
  const HWND form = CreateWindowOfClass(instance, L"FloorForm", FormProc, WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE,
                                        WS_POPUP | WS_CAPTION | WS_SYSMENU, 300, 120, application, nullptr);
  ShowWindow(application, SW_SHOWNORMAL);
  ShowWindow(form, SW_SHOWNORMAL);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return exitCode;
}
