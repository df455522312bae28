#pragma once
// Conversions between UTF-16, the form of paths, registry values and window texts,
// and the 8-bit forms an add-on list may be written in. Portable, so that the same
// bytes come out on Windows and in the native tests.

#include <optional>
#include <string>
#include <string_view>

// For texts shown to the user: an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Malformed UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Appends codePoint, at most U+10FFFF and no surrogate, as one unit or a surrogate pair.
void AppendUtf16(std::u16string& out, char32_t codePoint);

enum class Charset { Ascii, Latin1, Windows1252, Utf8 };

// The bytes of text in charset, or nothing when some character has no exact form in it.
std::optional<std::string> EncodeExactly(std::u16string_view text, Charset charset);

// The text of bytes written in charset. A byte outside ASCII in Ascii text is read as Windows
// reads an ANSI file, as Windows-1252; one that code page leaves undefined, and any byte of
// Latin1, stands for the code point of its value; malformed UTF-8 becomes U+FFFD.
std::u16string Decode(std::string_view bytes, Charset charset);
