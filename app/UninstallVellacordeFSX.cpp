// The uninstaller's form unit.

#include "Form1.h"
#include "RepointModule.h"
#include "SilentSwitch.h"
#include "UnregisterModule.h"
#include "WideText.h"

// As for the installer: the run happens before the form is on the screen, and an error leaves
// it open, empty, until the user closes it. An add-on's setup runs it with /REPOINT:CHECK before
// it copies the module and with /REPOINT once the module is in place; both find the module's
// entries as the removal does, so that the list's rules stay in one place.
void TForm1::FormShow() {
  const std::u16string commandLine = FromWideChars(GetCommandLineW());
  if (HasSwitch(commandLine, u"/REPOINT:CHECK")) {
    CheckRepointModule();
  } else if (HasSwitch(commandLine, u"/REPOINT")) {
    RepointModule();
  } else {
    UnregisterModule();
  }
  Close();
}
