#pragma once
// A form: a top-level window owned by the application's window, laid out by its definition in a
// form resource. Its OnShow event is raised before it is first put on the screen.

#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FormDefinition.h"
#include "WindowHandles.h"

class TApplication;

// The event handlers a form class publishes, under the names its definition binds them by.
using PublishedHandlers = std::vector<std::pair<std::string, std::function<void()>>>;

class TForm {
 public:
  // Loads the definition from the RCDATA resource resourceName of the program and creates the
  // window, hidden; a silent application's form has no window. Raises Exception when the
  // definition is missing or wrong, or names a handler that is not published.
  TForm(TApplication& application, const wchar_t* resourceName, PublishedHandlers handlers);
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;
  virtual ~TForm();

  // Raises OnShow when the form is hidden, showing an error it raises, and then puts the form
  // on the screen with showCommand, when it has a window.
  void Show(int showCommand);
  // On the main form: asks the application to terminate, leaving the form as it is.
  // On another form: hides it.
  void Close();

  HWND Handle() const { return window_.get(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateFormWindow(const FormDefinition& definition);
  void DoShow();

  TApplication& application_;
  std::function<void()> onShow_;
  UniqueWindow window_;
};
