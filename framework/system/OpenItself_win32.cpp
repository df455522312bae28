#include "OpenItself_win32.h"

#include <vector>

#include "AsciiCase.h"
#include "WideText.h"

namespace {

bool SameName(const std::wstring& one, const std::wstring& other) {
  if (one.size() != other.size()) return false;
  for (size_t at = 0; at < one.size(); ++at) {
    if (UpperAscii(one[at]) != UpperAscii(other[at])) return false;
  }
  return true;
}

}  // namespace

std::wstring FinalPath(HANDLE handle) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    // On success length leaves out the NUL, but when the buffer is too small it counts it. A
    // length equal to the size therefore means too small, and the loop asks again.
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(length + 1);
  }
}

std::wstring ExpectedPath(const std::u16string& folder) {
  const DWORD length = GetFullPathNameW(WideChars(folder), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::vector<wchar_t> full(length);
  if (GetFullPathNameW(WideChars(folder), length, full.data(), nullptr) == 0) return {};
  std::wstring path(full.data());
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  // \\server\share becomes \\?\UNC\server\share, and C:\Data becomes \\?\C:\Data below.
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

HANDLE OpenItself(const std::wstring& path, DWORD access, DWORD sharing) {
  // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW refuses to open a folder.
  return CreateFileW(path.c_str(), access, sharing, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool IsItself(HANDLE handle, bool folder, const std::wstring& expected) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return false;
  const DWORD attributes = information.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  if (((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return false;
  // A hard link is another name of a file that may be anywhere on the volume.
  if (!folder && information.nNumberOfLinks > 1) return false;
  return SameName(FinalPath(handle), expected);
}
