// The installer's form unit.

#include "Form1.h"
#include "RegisterModule.h"

// The form is not on the screen yet: the run happens while only the taskbar button shows. An
// error leaves the form open, empty, until the user closes it.
void TForm1::FormShow() {
  RegisterModule();
  Close();
}
