/*
 * Takes the module's entries out of the add-on list in one SwapAddonList call: the first callback
 * finds them, the second copies the list without them.
 */
#include "UnregisterModule.h"

#include <string>

#include "Exceptions.h"
#include "RemoveModuleEntries.h"
#include "SwapAddonList.h"
#include "TextFile.h"

void UnregisterModule() {
  const AddonListPaths paths = FormAddonListPaths();
  // The simulator may have been removed first, its folder with it.
  if (!ListFolderExists(paths)) return;
  // Carries the entries from the first callback to the second. A run that starts over assigns it
  // again, so the copy goes by the list that is open then.
  ModuleEntries found;
  SwapAddonList(
      paths,
      [&](File* list) {
        if (!list) return false;
        TextReader input(*list);
        found = FindModuleEntries(input);
        if (found.strayLine) {
          throw Exception("Cannot remove the module from " + Shown(paths.list) + ": line " +
                          std::to_string(found.strayLine) + " names it outside an entry of its own");
        }
        return !found.entries.empty();
      },
      [&](File* list, TemporaryFile& temporary) {
        TextReader input(*list);
        TextWriter output(temporary.file(), input.Encoding());
        CopyWithoutEntries(input, output, found.entries);
        output.Flush();
      });
}
