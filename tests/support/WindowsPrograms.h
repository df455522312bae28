#pragma once
// Starting the shipped programs from a Windows test program, several at once, each with an
// APPDATA of the test's choosing, and watching them to their end.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

// CTest passes the programs' Unix paths; Wine shows the Unix root as drive Z:.
inline std::wstring WindowsPathOf(const char* path) {
  std::wstring wide;
  for (const char* c = path; *c; ++c) wide += static_cast<wchar_t>(*c == '/' ? '\\' : *c);
  return path[0] == '/' ? L"Z:" + wide : wide;
}

// This process's environment block with APPDATA in place of its own.
inline std::wstring EnvironmentWithAppData(const std::wstring& appData) {
  std::wstring block;
  wchar_t* const strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    if (_wcsnicmp(entry, L"APPDATA=", 8) != 0) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  block.append(L"APPDATA=" + appData).push_back(L'\0');
  return block;
}

// Milliseconds on a steady clock.
inline double NowMs() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One started program. It is killed when it goes while still running.
class RunningProgram {
 public:
  // Started suspended, Resume lets it go, so that several can be let go at one instant.
  RunningProgram(const std::wstring& path, std::wstring environment, bool suspended = false) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring commandLine = L"\"" + path + L"\"";
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (suspended ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, environment.data(), nullptr,
                        &startup, &process_)) {
      process_ = {};
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram() {
    if (!process_.hProcess) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 99);
      WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
  }

  bool Started() const { return process_.hProcess != nullptr; }
  void Resume() const { ResumeThread(process_.hThread); }
  bool Ended() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }
  std::optional<DWORD> ExitCode() const {
    DWORD code = 0;
    if (!Ended() || !GetExitCodeProcess(process_.hProcess, &code)) return std::nullopt;
    return code;
  }

  // The message box (the error box) it shows, and waits with for the user; nullptr when none.
  HWND Box() const {
    Search search{process_.dwProcessId, nullptr};
    EnumWindows(Look, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }

 private:
  struct Search {
    DWORD id;
    HWND found;
  };
  static BOOL CALLBACK Look(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[16] = L"";
    GetClassNameW(window, name, 16);
    if (owner == search.id && std::wcscmp(name, L"#32770") == 0) search.found = window;
    return search.found == nullptr;
  }

  PROCESS_INFORMATION process_{};
};

// How a run ended: by itself with its exit code, or still running, showing a box or not.
struct RunEnd {
  std::optional<DWORD> exitCode;
  bool box = false;
};

// The box's message, as UTF-8 would show it for ASCII text.
inline std::string MessageOf(HWND box) {
  // The message box's text stands in its static control, 0xFFFF.
  wchar_t text[1024] = L"";
  GetWindowTextW(GetDlgItem(box, 0xFFFF), text, 1024);
  std::string narrow;
  for (const wchar_t* c = text; *c; ++c) narrow += *c < 0x80 ? static_cast<char>(*c) : '?';
  return narrow;
}

// Waits for the program to end, for at most limitMs; one that shows a box is left waiting
// with it, and what it says is printed.
inline RunEnd AwaitEnd(RunningProgram& program, double limitMs) {
  const double deadline = NowMs() + limitMs;
  while (!program.Ended() && NowMs() < deadline) {
    if (const HWND box = program.Box()) {
      std::fprintf(stderr, "error box: %s\n", MessageOf(box).c_str());
      return {std::nullopt, true};
    }
    Sleep(20);
  }
  return {program.ExitCode(), false};
}
