#pragma once
// Makes the module's launch entries, as FindModuleEntries finds them, point at the module in the
// simulator's folder: the path of the first is replaced, and every other byte of it is kept, its
// Disabled value included; the entries after it would name the same module again, and go.

#include <string>
#include <string_view>
#include <vector>

#include "RemoveModuleEntries.h"
#include "TextFile.h"

// The path that each entry's <Path> element names, in the entries' order, read as the list's
// charset and XML write it. Raises EInOutError when a read fails.
std::vector<std::u16string> EntryPaths(TextReader& input, const std::vector<LineRange>& entries);

// Copies the list as the installer writes lines, keeping of the entries only the first, with its
// path replaced by the module's in simulatorFolder (empty or ending in a backslash), written as
// the installer writes it. Raises EInOutError.
void CopyWithEntriesMoved(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries,
                          std::u16string_view simulatorFolder);
