/*
 * Asks Windows for a variable, an expanded text or the program's path, each through a buffer that
 * grows until the answer fits.
 */
#include <windows.h>

#include <vector>

#include "Environment.h"
#include "WideText.h"

std::u16string EnvironmentVariable(std::u16string_view name) {
  const std::u16string wideName(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(WideChars(wideName), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return {};
    // The length leaves out the terminator when the value fits and counts it when it does not: 255
    // characters fit the first buffer, while 256 return 257, the size for the next try.
    if (length < value.size()) return FromWideChars(value.data());
    value.resize(length);
  }
}

std::u16string ExpandEnvironmentText(std::u16string_view text) {
  const std::u16string source(text);
  std::vector<wchar_t> expanded(source.size() + 256);
  for (;;) {
    const DWORD length = ExpandEnvironmentStringsW(WideChars(source), expanded.data(), static_cast<DWORD>(expanded.size()));
    if (length == 0) return std::u16string(text);
    // Here the length counts the terminator even on success, so one equal to the buffer's size
    // still fits.
    if (length <= expanded.size()) return FromWideChars(expanded.data());
    expanded.resize(length);
  }
}

std::u16string ProgramFolder() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path cut short returns the buffer's size, not the size needed, hence the doubling.
    if (length < path.size()) {
      const std::u16string program = FromWideChars(path.data());
      return program.substr(0, program.rfind(u'\\'));
    }
    path.resize(path.size() * 2);
  }
}
