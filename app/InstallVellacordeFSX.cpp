#include "InstallVellacordeFSX.h"

#include "RegisterModule.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TApplication& owner) : TForm(owner, L"TFORM1", {{"FormShow", [this] { FormShow(); }}}) {}

// The form is not on the screen yet: the run happens while only the taskbar button shows. An
// error leaves the form open, empty, until the user closes it.
void TForm1::FormShow() {
  RegisterModule();
  Close();
}
