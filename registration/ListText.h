#pragma once
// What the text of an add-on list means where a path is written in it: the charset of an 8-bit
// list, the module's path as the installer writes it, and a <Path> element's value read back
// as the path it names. Both the registration and the move of the module's entries write and
// read paths by these rules.

#include <string>
#include <string_view>

#include "Unicode.h"

// The line without a byte-order mark at its start.
template <class Unit>
std::basic_string_view<Unit> WithoutByteOrderMark(std::basic_string_view<Unit> line) {
  if constexpr (sizeof(Unit) == 1) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  } else {
    if (!line.empty() && line[0] == 0xFEFF) line.remove_prefix(1);
  }
  return line;
}

// The charset an 8-bit list is known to be written in, from its first line: its UTF-8 mark, or
// the encoding its XML declaration names; Ascii where nothing is known.
Charset ListCharset(std::string_view firstLine);

// The module's path in the simulator's folder (empty or ending in a backslash) as a <Path>
// element's value: the characters that XML reserves written as references, so that a folder
// such as C:\Games\Sim & Co\ cannot make the list unreadable. Where the folder cannot be written
// exactly in an 8-bit list's charset, the path is the relative one, which the simulator
// resolves against its own folder.
std::string ModulePathText(std::u16string_view folder, Charset charset);
std::u16string ModulePathText(std::u16string_view folder);

// The path a <Path> element's value names: decoded from the list's charset, XML's references
// (the predefined ones and &#N; and &#xN;) resolved, spaces and tabs at either end dropped.
std::u16string PathOfText(std::string_view value, Charset charset);
std::u16string PathOfText(std::u16string_view value);
