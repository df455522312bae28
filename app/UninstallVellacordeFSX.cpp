// The uninstaller's form unit.

#include "Form1.h"
#include "UnregisterModule.h"

// As for the installer: the run happens before the form is on the screen, and an error leaves
// it open, empty, until the user closes it.
void TForm1::FormShow() {
  UnregisterModule();
  Close();
}
