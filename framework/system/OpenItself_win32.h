#pragma once
// Opening folders and files as themselves, for walks by handle through folders that another
// account may control (ForeignFile.h, FolderRights.h): never what a junction or a link there
// names, and checked by the handle for where the system says it opened.

#include <windows.h>

#include <string>

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The path the system opened, in its \\?\ form; empty when it cannot say.
std::wstring FinalPath(HANDLE handle);

// folder as the system writes it when it names what it opened: full, in the \\?\ form.
std::wstring ExpectedPath(const std::u16string& folder);

// Opens path as itself, never what a reparse point there names; without sharing its deletion,
// so that a folder held open cannot be renamed or replaced while the walk goes on below it.
HANDLE OpenItself(const std::wstring& path, DWORD access, DWORD sharing);

// Whether what handle opened is a folder (or a file) of its own, and sits at expected.
bool IsItself(HANDLE handle, bool folder, const std::wstring& expected);
