#pragma once
// The command-line switch both programs know: /S, for add-on managers and scripted setups
// that run them unattended. A silent program shows no window and no box, and says what went
// wrong on standard error instead. Portable, so that the native tests read the same rules.

#include <initializer_list>
#include <string>
#include <string_view>

// Whether an argument after the program's name is /S, in any case. The name is read as Windows
// reads it (to its closing quote, or to the first blank); the arguments are split at blanks
// outside double quotes, which are dropped, as the C runtime splits them but for its rules on
// backslashes before a quote, which no form of /S needs. Every other argument is ignored.
bool HasSilentSwitch(std::u16string_view commandLine);

// Whether an argument, split by the same rules, is the switch name (written in upper case, its
// slash included) in any case: a program's own switch, such as the uninstaller's /REPOINT.
bool HasSwitch(std::u16string_view commandLine, std::u16string_view name);

// The first argument, split by the same rules, that is none of the known switches (each written
// as for HasSwitch), or empty where every one is known: a program that takes a switch it does
// not know for none at all could do what its caller never asked.
std::u16string UnknownArgument(std::u16string_view commandLine, std::initializer_list<std::u16string_view> known);
