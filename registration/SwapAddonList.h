#pragma once
// The swap of the add-on list that both programs share: the new list is written beside the
// old one, flushed, the old one kept as the backup, and the new one put in its place in one
// step. A run that fails anywhere leaves the list as it was and no temporary file behind.
// Runs of the programs take turns, and a list that another program changed meanwhile is
// read again rather than overwritten.

#include <functional>
#include <string>

#include "Files.h"
#include "TemporaryFile.h"

// The list's folder, the list, the temporary file, the backup and the backup's own
// temporary file, which is renamed into place once it is whole.
struct AddonListPaths {
  Path folder;
  Path list;
  Path temporary;
  Path backup;
  Path backupTemporary;
};

// The paths under APPDATA; raises Exception when APPDATA is unset or empty.
AddonListPaths FormAddonListPaths();

// A path as the user is shown it in a message.
std::string Shown(const Path& path);

// Whether the list's folder is there. Raises EInOutError naming the folder when the system
// cannot say: a run that took it for missing would tell the user that all is well, or that
// the simulator never started, with the list untouched.
bool ListFolderExists(const AddonListPaths& paths);

// Tells from a first read of the list (nullptr when there is none) whether it needs changing.
using ListChangeNeeded = std::function<bool(File* list)>;
// Writes the new list into the temporary file from the list (nullptr when there is none),
// read from its start.
using ListWriter = std::function<void(File* list, TemporaryFile& temporary)>;

// Waits for any other run of the programs to end; opens the list, where it exists, sharing
// only reads; asks needed, when given, whether there is anything to do, and returns at once
// when there is not, touching nothing; otherwise has write make the new list and swaps it in,
// keeping the old list, where there was one, as the backup. When another program has changed
// the list meanwhile, it starts over from the open, so needed and write may be called up to
// three times. Raises EInOutError or Exception with the text to show the user.
void SwapAddonList(const AddonListPaths& paths, const ListChangeNeeded& needed, const ListWriter& write);
