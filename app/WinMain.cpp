// The entry of both programs. Neither takes a command line: the registration and its removal need
// nothing but the registry, APPDATA and the add-on list.

#include "Application.h"
#include "Form1.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  TApplication application;
  application.Initialize();
  application.CreateForm(Form1);
  application.Run();
  return application.ExitCode();
}
