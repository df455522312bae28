// The program entry. It takes no command line: the registration needs nothing but the registry,
// APPDATA and the add-on list.

#include "Application.h"
#include "InstallVellacordeFSX.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TApplication application;
  application.Initialize();
  application.CreateForm(Form1);
  application.Run();
  return application.ExitCode();
}
