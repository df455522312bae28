#pragma once
// Makes the module's launch entries, as FindModuleEntries finds them, one entry that points at the
// module in the simulator's folder: one entry is kept, and every other byte of it, its Disabled
// value included; the others would name the same module again, and go. The kept one is the entry
// that points there already, the player's own, as it is, or else the first, with its path
// replaced.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RemoveModuleEntries.h"
#include "TextFile.h"

// The path that each entry's <Path> element names, in the entries' order, read as the list's
// charset and XML write it. Raises EInOutError when a read fails.
std::vector<std::u16string> EntryPaths(TextReader& input, const std::vector<LineRange>& entries);

// Copies the list as the installer writes lines, keeping of the entries only the one at kept (an
// index into entries). Where simulatorFolder is given (empty or ending in a backslash), that
// entry's path is replaced by the module's in it, written as the installer writes it; otherwise
// the entry stays as it is. Raises EInOutError.
void CopyWithEntriesMoved(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries, size_t kept,
                          std::optional<std::u16string_view> simulatorFolder);
