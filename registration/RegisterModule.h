#pragma once

// Adds the module's launch entry to the current user's add-on list, keeping the list as it
// was as DLL.sav beside it. Raises an Exception (EInOutError, ERegistryException or the base
// class) with the text to show the user when it cannot.
void RegisterModule();
