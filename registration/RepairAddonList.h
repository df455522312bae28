#pragma once
// The uninstaller's /Repair:Check and /Repair runs, for a player or a setup whose add-on list
// another program broke: they read the list's structure (ListStructure.h) within the turns of
// the programs' runs. Each raises an Exception with the text to show, and with the exit code a
// setup reads: 1 where the list is broken and every break has a sure mend (or where it cannot be
// read or changed), 2 where one has none.

#include <optional>
#include <string>
#include <vector>

#include "Files.h"
#include "RemoveModuleEntries.h"
#include "SwapAddonList.h"

// Where a repair keeps the list as it was: DLL.broken.sav beside DLL.sav, or, where an earlier
// repair left one, the first of DLL.broken.2.sav, DLL.broken.3.sav, ... that is not there, so
// that no later run overwrites it.
Path RepairBackup(const AddonListPaths& paths);

// Reads the list and changes nothing. Returns where it is sound or missing; otherwise raises
// with one line per break.
void CheckAddonList();

// Mends every break in one swap, keeping the list as it was under RepairBackup (DLL.sav is left
// alone). Returns where the list is sound or missing, having changed nothing; raises, having
// changed nothing, where a break has no sure mend.
void RepairAddonList();

// The first break of the list, read from its start, that stands in one of the lines of entries:
// a move of the module's entries changes only an entry that stands whole. Its line as
// /REPAIR:CHECK writes it, or nothing.
std::optional<std::string> BreakInEntries(File& list, const AddonListPaths& paths, const std::vector<LineRange>& entries);
