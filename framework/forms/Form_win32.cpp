#include "Form.h"

#include "Application.h"
#include "Exceptions.h"
#include "Unicode.h"
#include "WideText.h"

namespace {

FormDefinition LoadDefinition(const wchar_t* resourceName) {
  const HMODULE program = GetModuleHandleW(nullptr);
  const HRSRC resource = FindResourceW(program, resourceName, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  const HGLOBAL loaded = resource ? LoadResource(program, resource) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) throw Exception("The program has no form resource " + Utf16ToUtf8(reinterpret_cast<const char16_t*>(resourceName)));
  return ParseFormDefinition(std::string_view(static_cast<const char*>(data), SizeofResource(program, resource)));
}

UniqueFont CreateDefinedFont(const FontDefinition& font, int height) {
  return UniqueFont(CreateFontW(height, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic, font.underline,
                                font.strikeOut, static_cast<DWORD>(font.charset), OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, WideChars(font.name)));
}

// The layout the definition was made on, fitted to this screen: the font follows the screen's
// pixels per inch, and the client area follows the font, so that text laid out in it still fits.
ClientSize ClientSizeOnThisScreen(const FormDefinition& definition) {
  const UniqueScreenDc screen(GetDC(nullptr));
  const int fontHeight = FontHeightForScreen(definition, GetDeviceCaps(screen.get(), LOGPIXELSY));
  const UniqueFont font = CreateDefinedFont(definition.font, fontHeight);
  const HGDIOBJ previous = SelectObject(screen.get(), font.get());
  SIZE zero{};
  GetTextExtentPoint32W(screen.get(), L"0", 1, &zero);
  SelectObject(screen.get(), previous);
  return ClientSizeForTextHeight(definition, zero.cy);
}

void RegisterFormClass(const std::u16string& className, int color) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(color + 1));
  windowClass.lpszClassName = WideChars(className);
  // A second form of the same class finds it registered.
  if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw Exception("Cannot register the window class of the form");
  }
}

}  // namespace

TForm::TForm(TApplication& application, const wchar_t* resourceName, PublishedHandlers handlers)
    : application_(application) {
  const FormDefinition definition = LoadDefinition(resourceName);
  if (!definition.onShow.empty()) {
    for (auto& [name, handler] : handlers) {
      if (name == definition.onShow) onShow_ = std::move(handler);
    }
    if (!onShow_) throw Exception("The form " + definition.name + " publishes no handler " + definition.onShow);
  }
  if (!application_.Silent()) CreateFormWindow(definition);
}

TForm::~TForm() = default;

void TForm::CreateFormWindow(const FormDefinition& definition) {
  const std::u16string className(definition.className.begin(), definition.className.end());
  RegisterFormClass(className, definition.color);
  // A dialog frame has a close box and a window menu, and neither a minimise or maximise box
  // nor an icon in its caption.
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS;
  DWORD extendedStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
  if (definition.borderStyle == BorderStyle::Sizeable) {
    style |= WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    extendedStyle = 0;
  }
  const ClientSize client = ClientSizeOnThisScreen(definition);
  RECT frame{0, 0, client.width, client.height};
  AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
  // Owned by the application's window: the form gets no taskbar button of its own. Left and Top
  // place it; the system's default place for a pop-up window would be the same corner.
  window_.reset(CreateWindowExW(extendedStyle, WideChars(className), WideChars(definition.caption), style,
                                definition.left, definition.top, frame.right - frame.left, frame.bottom - frame.top,
                                application_.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr));
  if (!window_) throw Exception("Cannot create the window of the form " + definition.name);
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(window_.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WindowProc));
}

void TForm::Show(int showCommand) {
  if (!IsWindowVisible(window_.get())) DoShow();
  if (window_) ShowWindow(window_.get(), showCommand);
}

// The framework is where errors of an event handler end: shown, and the form goes on.
void TForm::DoShow() {
  if (!onShow_) return;
  try {
    onShow_();
  } catch (const std::exception& error) {
    application_.ShowException(error);
  }
}

void TForm::Close() {
  if (application_.MainForm() == this) {
    application_.Terminate();
  } else {
    ShowWindow(window_.get(), SW_HIDE);
  }
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  return form->HandleMessage(message, wParam, lParam);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:  // the close box, Alt+F4 and the window menu's Close
      Close();
      return 0;
    default:
      return DefWindowProcW(window_.get(), message, wParam, lParam);
  }
}
