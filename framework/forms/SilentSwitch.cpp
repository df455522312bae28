#include "SilentSwitch.h"

#include <string>

#include "AsciiCase.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// a to z taken as upper case; name is written in upper case.
bool IsSwitch(std::u16string_view argument, std::u16string_view name) {
  if (argument.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (UpperAscii(argument[i]) != name[i]) return false;
  }
  return true;
}

}  // namespace

bool HasSilentSwitch(std::u16string_view commandLine) { return HasSwitch(commandLine, u"/S"); }

bool HasSwitch(std::u16string_view commandLine, std::u16string_view name) {
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    at = commandLine.find(u'"', 1);
    at = at == std::u16string_view::npos ? commandLine.size() : at + 1;
  }
  while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;

  std::u16string argument;
  bool quoted = false;
  for (; at <= commandLine.size(); ++at) {
    if (at == commandLine.size() || (!quoted && IsBlank(commandLine[at]))) {
      if (IsSwitch(argument, name)) return true;
      argument.clear();
    } else if (commandLine[at] == u'"') {
      quoted = !quoted;
    } else {
      argument += commandLine[at];
    }
  }
  return false;
}
