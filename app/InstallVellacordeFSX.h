#pragma once
// The form unit: the program's only form, whose first showing runs the registration.

#include "Application.h"
#include "Form.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TApplication& owner);

  void FormShow();
};

extern TForm1* Form1;
