#pragma once
// The uninstaller's /Repoint run, for an add-on's setup that has just put the module in place:
// the module's launch entries in the current user's add-on list are made to point at the module
// in the simulator's folder, in one swap of the list, with the backup and the turns that every
// run of the programs keeps. An entry that points there already (the same file, however its
// path is written) is kept as it is; where one does not, the first entry is made to point
// there and the others go. Raises an Exception (EInOutError or the base class) with the text
// to show the user when the list holds no entry of the module, names it outside one, has a break
// of its structure in the lines of one (which a move would carry on), or cannot be changed.
void RepointModule();

// The /Repoint:Check run, for a setup that has not copied anything yet: reads the list as the
// move does and changes nothing. Returns when a move could put the list right afterwards (no
// list or entry yet included, which the installer then adds); raises what the move would.
void CheckRepointModule();
