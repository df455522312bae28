#pragma once
// Windows' wide characters are the UTF-16 code units the portable code keeps, so text passes
// between the two as it is. Only std::u16string is used for it: std::wstring would link the
// whole of the runtime's ready-made wide string into the program.

#include <string>

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wchar_t holds a UTF-16 code unit");

inline const wchar_t* WideChars(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

inline std::u16string FromWideChars(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
