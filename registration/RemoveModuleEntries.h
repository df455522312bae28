#pragma once
// Finds the module's launch entries in the simulator's add-on list, and copies the list
// without them. An entry starts at a line that holds <Launch.Addon> and ends at the first line
// from there on that holds </Launch.Addon>. It is the module's entry, and goes, when it holds
// exactly one <Path> element and that names the module's file, no comment and no second
// opening, and when it can go whole: its tags on lines of their own (the path's element alone
// on its line), or the whole entry on one line of its own. Tags and names are matched with a
// to z taken as upper case.

#include <cstdint>
#include <vector>

#include "TextFile.h"

// The lines of one entry, numbered from 1, the first and the last included.
struct LineRange {
  uint64_t first;
  uint64_t last;
};

struct ModuleEntries {
  // In the order of the list.
  std::vector<LineRange> entries;
  // The first line that names the module outside an entry that can go; 0 when there is none.
  // Cutting there could break the list or take another add-on's entry with it, and leaving it
  // would make the next install believe the module is registered.
  uint64_t strayLine = 0;
};

// Reads the list to its end, or up to its first stray line. Raises EInOutError when a read
// fails.
ModuleEntries FindModuleEntries(TextReader& input);

// Copies the list as the installer writes lines (CR LF after each, a final Ctrl-Z dropped),
// leaving out the lines of entries, which are in the list's order. Raises EInOutError.
void CopyWithoutEntries(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries);
