/*
 * Opens a registry key through the Windows API and reads its text values and subkey names. OpenKey
 * must succeed before ReadString or SubkeyNames, which use the handle kept in key_; a failed open
 * returns false and leaves key_ at zero. A value whose size cannot be queried reads as empty text,
 * while later failures raise ERegistryException.
 */
#include <windows.h>

#include <vector>

#include "Exceptions.h"
#include "Registry.h"
#include "Unicode.h"
#include "WideText.h"

// access_ goes to RegOpenKeyExW unchanged, so the header's own constants must equal Windows'.
static_assert(KeyRead == KEY_READ && KeyAllAccess == KEY_ALL_ACCESS && KeyWow64View32 == KEY_WOW64_32KEY &&
              KeyWow64View64 == KEY_WOW64_64KEY);

namespace {

HKEY Key(intptr_t key) { return reinterpret_cast<HKEY>(key); }

std::string Quoted(std::u16string_view name) { return "'" + Utf16ToUtf8(name) + "'"; }

}  // namespace

bool TRegistry::OpenKey(RootKey root, std::u16string_view path) {
  CloseKey();
  if (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  HKEY key = nullptr;
  const HKEY rootKey = root == RootKey::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (RegOpenKeyExW(rootKey, WideChars(std::u16string(path)), 0, access_, &key) != ERROR_SUCCESS) return false;
  key_ = reinterpret_cast<intptr_t>(key);
  return true;
}

RegistryText TRegistry::ReadString(std::u16string_view name) {
  const std::u16string valueName(name);
  DWORD type = REG_NONE;
  DWORD size = 0;
  if (RegQueryValueExW(Key(key_), WideChars(valueName), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0) {
    return {};
  }
  // size is in bytes, and the extra element leaves room for a NUL: the 6 bytes of an unterminated
  // abc get 4 elements.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
  if (RegQueryValueExW(Key(key_), WideChars(valueName), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    throw ERegistryException("Failed to get data for " + Quoted(name));
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException("Invalid data type for " + Quoted(name));
  // The text ends at the first NUL, whether or not the data is terminated.
  data[size / sizeof(wchar_t)] = L'\0';
  return {FromWideChars(data.data()), type == REG_EXPAND_SZ};
}

std::vector<std::u16string> TRegistry::SubkeyNames() {
  std::vector<std::u16string> names;
  // A key's name has at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // Set again on each turn, since the call overwrites it with the length of the name it returns.
    DWORD length = 256;
    const LONG result = RegEnumKeyExW(Key(key_), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) return names;
    if (result != ERROR_SUCCESS) throw ERegistryException("Failed to enumerate the subkeys");
    names.push_back(FromWideChars(name));
  }
}

void TRegistry::CloseKey() {
  if (key_ != 0) RegCloseKey(Key(key_));
  // Zero keeps the destructor from closing the same handle again.
  key_ = 0;
}
