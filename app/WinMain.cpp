// The entry of both programs. The registration and its removal need nothing but the registry,
// APPDATA and the add-on list; the one switch, /S for an unattended run, is the framework's.

#include "Application.h"
#include "Form1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TApplication application;
  application.Initialize();
  application.CreateForm(Form1);
  application.Run();
  return application.ExitCode();
}
