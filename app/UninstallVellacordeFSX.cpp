// The uninstaller's form unit.

#include "Exceptions.h"
#include "Form1.h"
#include "RepairAddonList.h"
#include "RepointModule.h"
#include "SilentSwitch.h"
#include "UnregisterModule.h"
#include "Unicode.h"
#include "WideText.h"

// As for the installer: the run happens before the form is on the screen, and an error leaves
// it open, empty, until the user closes it. An add-on's setup runs it with /REPOINT:CHECK before
// it copies the module and with /REPOINT once the module is in place; both find the module's
// entries as the removal does, so that the list's rules stay in one place. /REPAIR:CHECK and
// /REPAIR read the list's structure, for a list that another program broke.
//
// Any other argument is refused before anything is looked at: older copies took a switch they
// did not know for none, and ran a whole uninstall.
void TForm1::FormShow() {
  const std::u16string commandLine = FromWideChars(GetCommandLineW());
  const std::u16string unknown =
      UnknownArgument(commandLine, {u"/S", u"/REPOINT:CHECK", u"/REPOINT", u"/REPAIR:CHECK", u"/REPAIR"});
  if (!unknown.empty()) {
    throw Exception("UninstallVellacordeFSX.exe does not know the switch " + Utf16ToUtf8(unknown) +
                    ", and has changed nothing. It knows /S, /REPOINT:CHECK, /REPOINT, /REPAIR:CHECK and /REPAIR");
  }
  if (HasSwitch(commandLine, u"/REPOINT:CHECK")) {
    CheckRepointModule();
  } else if (HasSwitch(commandLine, u"/REPOINT")) {
    RepointModule();
  } else if (HasSwitch(commandLine, u"/REPAIR:CHECK")) {
    CheckAddonList();
  } else if (HasSwitch(commandLine, u"/REPAIR")) {
    RepairAddonList();
  } else {
    UnregisterModule();
  }
  Close();
}
