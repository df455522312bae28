#pragma once
// The add-on list's files and the simulator's registry key, as the Windows tests lay them out
// and look at them.

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

// The whole file, or nothing when it cannot be read; others may hold it open meanwhile.
inline std::optional<std::string> ReadBytes(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size)) bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD count = 0;
  const bool read = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                                      count == bytes.size());
  CloseHandle(file);
  if (!read) return std::nullopt;
  return bytes;
}

inline bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD count = 0;
  const bool written = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) &&
                       count == bytes.size();
  return CloseHandle(file) && written;
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A folder of its own in the temporary folder for the test of that name, which may hold '/'.
inline std::wstring TemporaryFolderFor(const wchar_t* prefix, std::string testName) {
  wchar_t temporary[MAX_PATH];
  GetTempPathW(MAX_PATH, temporary);
  for (char& c : testName) {
    if (c == '/') c = '-';
  }
  return std::wstring(temporary) + prefix + std::wstring(testName.begin(), testName.end());
}

// The folders the simulator makes for the user's add-on list, under appData.
inline void MakeFsxFolders(const std::wstring& appData) {
  CreateDirectoryW(appData.c_str(), nullptr);
  CreateDirectoryW((appData + L"\\Microsoft").c_str(), nullptr);
  CreateDirectoryW((appData + L"\\Microsoft\\FSX").c_str(), nullptr);
}

using Snapshot = std::map<std::wstring, std::pair<std::optional<std::string>, ULONGLONG>>;

// Every file and folder under folder with its bytes and its time of last change: a folder's
// changes when a file is made or removed in it, a temporary one included.
inline void Take(const std::wstring& folder, Snapshot& snapshot) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    const bool isFolder = found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    const ULONGLONG written = (ULONGLONG{found.ftLastWriteTime.dwHighDateTime} << 32) | found.ftLastWriteTime.dwLowDateTime;
    snapshot[path] = {isFolder ? std::nullopt : ReadBytes(path), written};
    if (isFolder) Take(path, snapshot);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

inline Snapshot Taken(const std::wstring& folder) {
  Snapshot snapshot;
  Take(folder, snapshot);
  return snapshot;
}

// Removes folder and all it holds, read-only files included.
inline void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(folder.c_str());
}

// A registry value's data for text: its UTF-16 units and the terminating NUL.
inline std::string Utf16Data(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * sizeof(wchar_t));
}

constexpr wchar_t SimulatorKey[] = L"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";

// The simulator's key as its set-up leaves it, in a view of the registry (by default that of
// 32-bit programs): without a type there is no key; REG_NONE is the key without the value.
inline bool SetSetupPath(std::optional<DWORD> type, const std::string& data, REGSAM view = KEY_WOW64_32KEY) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, SimulatorKey, view, 0);
  if (!type) return true;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SimulatorKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const bool set = *type == REG_NONE || RegSetValueExW(key, L"SetupPath", 0, *type, reinterpret_cast<const BYTE*>(data.data()),
                                                       static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  RegCloseKey(key);
  return set;
}
