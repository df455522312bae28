#pragma once
// The application object. It owns the application's own window, which carries the program's
// taskbar button, and the forms; it runs the message loop and shows the errors that reach it.
// Started with /S it is silent: it makes no window at all, runs the main form's first showing
// at once, and writes the errors to standard error instead of showing them.

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Form.h"
#include "WindowHandles.h"

class TApplication {
 public:
  TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;
  ~TApplication();

  // Creates the application's window, hidden; forms are owned by it. None when silent.
  void Initialize();

  // Creates a form of class Form, whose constructor takes this application; the first one
  // becomes the main form. An error while creating it is shown, and the program then ends.
  template <class Form>
  void CreateForm(Form*& reference) {
    try {
      auto form = std::make_unique<Form>(*this);
      reference = form.get();
      AddForm(std::move(form));
    } catch (const std::exception& error) {
      ShowException(error);
      Terminate();
    }
  }

  // Shows the main form as the start-up show command asks, then runs the message loop until
  // the quit request. Silent: raises the main form's first showing, whatever the show command,
  // and returns.
  void Run();
  // Posts the quit request, which ends the message loop.
  void Terminate();

  // Shows the error in a modal box captioned with the title; the program's other windows are
  // disabled while it is open. Silent: writes each line of the box's text as a line of its own
  // to standard error, when that is open.
  void ShowException(const std::exception& error);

  // 0 when no error was shown, otherwise the shown error's exit code (1 but where the program's
  // Exception says otherwise): add-on installers run this program as a step and must learn of
  // a failure.
  int ExitCode() const { return exitCode_; }

  bool Silent() const { return silent_; }
  HWND Handle() const { return window_.get(); }
  const TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnSysCommand(WPARAM command, LPARAM lParam);
  void OnClose();

  void AddForm(std::unique_ptr<TForm> form);
  void ShowMainForm(int showCommand);

  const bool silent_;
  std::u16string title_;
  UniqueWindow window_;
  std::vector<std::unique_ptr<TForm>> forms_;
  // Started minimised: the main form waits until the taskbar button is restored.
  bool mainFormWaits_ = false;
  bool terminated_ = false;
  int exitCode_ = 0;
};
