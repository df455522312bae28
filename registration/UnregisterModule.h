#pragma once

// Removes the module's launch entries from the current user's add-on list, keeping the list as
// it was as DLL.sav beside it. A list, or a folder, that does not name the module is left as it
// is: there is nothing to undo. Raises an Exception (EInOutError or the base class) with the
// text to show the user when it cannot.
void UnregisterModule();
