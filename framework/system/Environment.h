#pragma once
// The process environment.

#include <string>

// Empty when the variable is not set.
std::u16string EnvironmentVariable(std::u16string_view name);
// text with each %NAME% of a set variable replaced by its value; others are left as they are.
std::u16string ExpandEnvironmentText(std::u16string_view text);
// The folder the running program was started from, without a backslash at its end.
std::u16string ProgramFolder();
