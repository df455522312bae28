#pragma once
// Control of the in-memory registry that stands in for Windows' in the native tests. It keeps
// the two views of a 64-bit Windows apart and, like HKEY_LOCAL_MACHINE for a user who is not
// elevated, refuses keys opened there with write access unless told otherwise.

#include <cstdint>
#include <string>

namespace RegistryStandIn {

enum : uint32_t { RegSz = 1, RegExpandSz = 2, RegBinary = 3, RegDword = 4, RegMultiSz = 7 };
enum class View { Native64, Wow64View32 };

void Clear();
void AddKey(View view, std::u16string_view path);
// Adds the key too. The data are the value's bytes as stored: UTF-16 for the string types.
void SetValue(View view, std::u16string_view path, std::u16string_view name, uint32_t type, std::string data);
void SetString(View view, std::u16string_view path, std::u16string_view name, std::u16string_view text,
               uint32_t type = RegSz);
void GrantWriteAccess(bool granted);
// How many keys are open now.
int OpenKeys();

}  // namespace RegistryStandIn
