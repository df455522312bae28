#pragma once
// A key of the Windows registry, opened for reading values. Registry_win32.cpp reaches the
// real registry; Registry_standin.cpp keeps an in-memory one that the native tests fill.

#include <cstdint>
#include <string>
#include <vector>

// The access rights and registry views asked for, with Windows' own values.
enum : uint32_t {
  KeyRead = 0x20019,
  KeyAllAccess = 0xF003F,
  KeyWow64View32 = 0x0200,  // the view that 32-bit programs see on 64-bit Windows
  KeyWow64View64 = 0x0100,  // the view of 64-bit programs, which a 32-bit one asks for by name
};

enum class RootKey { LocalMachine, CurrentUser };

struct RegistryText {
  std::u16string text;
  bool expandable = false;  // REG_EXPAND_SZ: it may hold %VARIABLE% references
};

class TRegistry {
 public:
  // access: the rights and view every key is opened with.
  explicit TRegistry(uint32_t access) : access_(access) {}
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry() { CloseKey(); }

  // Opens path (a leading backslash is allowed) under root without creating it; false when it
  // is missing or the access is refused.
  bool OpenKey(RootKey root, std::u16string_view path);
  // A missing value, or one that holds no data, reads as empty text whatever its type.
  // Raises ERegistryException for data of a type other than REG_SZ and REG_EXPAND_SZ, and when
  // the data cannot be fetched.
  RegistryText ReadString(std::u16string_view name);
  // The names of the open key's subkeys, in the registry's order.
  std::vector<std::u16string> SubkeyNames();
  void CloseKey();

 private:
  uint32_t access_;
  intptr_t key_ = 0;  // a null HKEY: no key open
};
