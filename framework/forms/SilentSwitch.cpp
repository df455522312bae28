/*
 * Splits a command line into arguments and looks for switches among them. AnyArgument does the
 * splitting and hands each argument to a callback that can stop the search; HasSwitch stops at the
 * first match, UnknownArgument at the first argument matching no known name. Switches match whole,
 * so "/SX" is not "/S".
 */
#include "SilentSwitch.h"

#include <algorithm>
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

// Calls take(argument) for each argument after the program's name until it returns true;
// whether one did.
template <class Take>
bool AnyArgument(std::u16string_view commandLine, Take take) {
  // A quoted program name may contain blanks, so it is skipped up to its closing quote; with none,
  // the whole line counts as the name.
  size_t at = 0;
  if (!commandLine.empty() && commandLine[0] == u'"') {
    at = commandLine.find(u'"', 1);
    at = at == std::u16string_view::npos ? commandLine.size() : at + 1;
  }
  while (at < commandLine.size() && !IsBlank(commandLine[at])) ++at;

  std::u16string argument;
  bool quoted = false;
  // Runs one step past the last character, so that an argument ending the line is handed over too.
  for (; at <= commandLine.size(); ++at) {
    if (at == commandLine.size() || (!quoted && IsBlank(commandLine[at]))) {
      if (!argument.empty() && take(argument)) return true;
      argument.clear();
    } else if (commandLine[at] == u'"') {
      // Quotes are dropped and only switch the meaning of blanks, so "a b" in quotes stays one
      // argument.
      quoted = !quoted;
    } else {
      argument += commandLine[at];
    }
  }
  return false;
}

}  // namespace

bool HasSilentSwitch(std::u16string_view commandLine) { return HasSwitch(commandLine, u"/S"); }

bool HasSwitch(std::u16string_view commandLine, std::u16string_view name) {
  return AnyArgument(commandLine, [&](const std::u16string& argument) { return IsSwitch(argument, name); });
}

std::u16string UnknownArgument(std::u16string_view commandLine, std::initializer_list<std::u16string_view> known) {
  std::u16string unknown;
  AnyArgument(commandLine, [&](const std::u16string& argument) {
    if (std::any_of(known.begin(), known.end(), [&](std::u16string_view name) { return IsSwitch(argument, name); })) return false;
    unknown = argument;
    return true;
  });
  return unknown;
}
