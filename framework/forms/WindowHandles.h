#pragma once
// Owners of the window system's handles: each lets go of its own kind in its destructor, so that
// no path, error or early return leaves a font or a device context behind.

#include <windows.h>

#include <memory>
#include <type_traits>

// The program's windows go with its one thread, at its end: a window is made once and kept for
// the whole run, and its owner, which goes only as the program ends, lets it go without
// destroying it. Destroying a window on the screen hides it first and hands the activation on
// to the next; for the form and then the application's window that was 14 ms of a 230 ms run
// under Wine, where the thread's end takes both at no cost. Let go, the window is cut from
// the object whose messages it carries (its GWLP_USERDATA), so that a message still sent to it
// reaches the default handling and not an object that is gone.
struct WindowLetGo {
  void operator()(HWND window) const { SetWindowLongPtrW(window, GWLP_USERDATA, 0); }
};
using UniqueWindow = std::unique_ptr<std::remove_pointer_t<HWND>, WindowLetGo>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectDeleter>;

// A device context of the screen, for measuring text.
struct ScreenDcReleaser {
  void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
using UniqueScreenDc = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser>;
