/*
 * Form1 starts out null; the constructor binds the event name to FormShow.
 */
#include "Form1.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TApplication& owner) : TForm(owner, L"TFORM1", {{"FormShow", [this] { FormShow(); }}}) {}
