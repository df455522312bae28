/*
 * Reads environment variables and expands text that contains them, converting between UTF-16
 * strings and Windows' wide ones. Both functions retry with the length that Windows asks for until
 * the result fits.
 */
#include <windows.h>

#include <vector>

#include "Environment.h"

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::u16string FromWide(const wchar_t* text) {
  const std::wstring wide(text);
  return std::u16string(wide.begin(), wide.end());
}

}  // namespace

std::u16string EnvironmentVariable(std::u16string_view name) {
  const std::wstring wideName = Wide(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    // A length that fits leaves out the closing null, while one that does not includes it, hence <
    // here and <= in the expansion below.
    if (length < value.size()) return FromWide(value.data());
    value.resize(length);
  }
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
  const std::wstring source = Wide(text);
  std::vector<wchar_t> expanded(source.size() + 256);
  for (;;) {
    const DWORD length = ExpandEnvironmentStringsW(source.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (length == 0) return std::u16string(text);
    if (length <= expanded.size()) return FromWide(expanded.data());
    expanded.resize(length);
  }
}
