#pragma once
// The programs' only form, whose first showing runs the program's one job. Both programs show
// it; each one's form unit (InstallVellacordeFSX, UninstallVellacordeFSX) gives its FormShow.

#include "Application.h"
#include "Form.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TApplication& owner);

  void FormShow();
};

extern TForm1* Form1;
