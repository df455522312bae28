#pragma once
// What the removal of the module's entries promises, checked on its output rather than against
// a second copy of the removal; the uninstall fuzzer and the corpus test share it.
//
// For any list, the removal either refuses it at a line that names the module, every line
// before that one that names it standing in an entry that went, or cleans it: the output is the
// input's lines, as the line rules read them, with CR LF after each, less the lines of the
// entries removed, and no line of it names the module; each entry removed runs from a line that
// holds the opening tag to the first line from there that holds the closing one; a list that does
// not name the module loses nothing; and the output has nothing more to remove.
//
// For a list that does not name the module and gets the installer's entry, uninstalling the
// installed list takes out exactly the entry's six lines and nothing else, installing again gives
// the installed list back, and a second uninstall finds nothing to do.
//
// For a list with entries of the module that the removal does not refuse, moving them to the
// module in a folder leaves one entry and nothing else changed: removing that entry gives what
// removing the original entries gives. Where one of the entries names the module in that folder
// already (the same path, read as XML reads it), the one left is the first that does, line for
// line; otherwise it is of as many lines as the first one had, naming the module in that folder.

#include <string>
#include <string_view>

#include "RemoveModuleEntries.h"

struct Uninstalled {
  ModuleEntries found;
  // The list without the entries; empty when the list is refused.
  std::string bytes;
};

// The removal over the in-memory text files: the first read decides, the second one copies.
Uninstalled Uninstall(std::string_view list);

// The first promise that result, the removal's for list, breaks; empty when it keeps all.
std::string BrokenRemovalPromise(std::string_view list, const Uninstalled& result);

// The first promise that installing and uninstalling list with folder breaks; empty when it
// keeps all, or when the installer adds no entry to list.
std::string BrokenRoundTrip(std::string_view list, std::u16string_view folder);

// The first promise that moving the entries of list to the module in folder breaks; empty when it
// keeps all, or when there is nothing to move. removal is the removal's result for list.
std::string BrokenMovePromise(std::string_view list, const Uninstalled& removal, std::u16string_view folder);
