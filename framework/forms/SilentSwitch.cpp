#include "SilentSwitch.h"

#include <string>

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

bool IsSilentSwitch(std::u16string_view argument) {
  return argument.size() == 2 && argument[0] == u'/' && (argument[1] == u'S' || argument[1] == u's');
}

}  // namespace

bool HasSilentSwitch(std::u16string_view commandLine) {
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
      if (IsSilentSwitch(argument)) return true;
      argument.clear();
    } else if (commandLine[at] == u'"') {
      quoted = !quoted;
    } else {
      argument += commandLine[at];
    }
  }
  return false;
}
