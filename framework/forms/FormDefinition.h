#pragma once
// A form's definition, the text the form resource holds, in the layout of a Delphi text form:
//
//   object Form1: TForm1
//     Caption = 'Some caption'
//     ClientWidth = 287
//     ...
//   end
//
// Portable, so that the native tests read the same definitions the program does.

#include <string>
#include <string_view>

// Windows' own numbers of the system colours a definition may name.
enum : int {
  SystemColorWindow = 5,
  SystemColorWindowText = 8,
  SystemColorBtnFace = 15,
};

enum class BorderStyle { Sizeable, Dialog };

struct FontDefinition {
  std::u16string name = u"Tahoma";
  int height = -11;  // negative: the height of the characters in pixels, without the leading
  int charset = 1;   // DEFAULT_CHARSET
  int color = SystemColorWindowText;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
};

struct FormDefinition {
  std::string name;       // the form's instance, "Form1"
  std::string className;  // its class, "TForm1", also the name of its window class
  std::u16string caption;
  BorderStyle borderStyle = BorderStyle::Sizeable;
  int left = 0;
  int top = 0;
  int clientWidth = 0;
  int clientHeight = 0;
  int color = SystemColorBtnFace;
  FontDefinition font;
  // The screen the form was laid out on, and the height of a "0" in its font there.
  int pixelsPerInch = 96;
  int textHeight = 0;  // 0: not stored, so the client size is never scaled
  std::string onShow;  // the name of the published handler bound to OnShow; empty for none
};

// Raises Exception, naming the line, for text it cannot read and for properties and values
// the framework does not know, so that a mistake in a definition shows on the first start.
FormDefinition ParseFormDefinition(std::string_view text);

// value * numerator / denominator rounded to the nearest, halves away from zero, as Win32's MulDiv.
int ScaleBy(int value, int numerator, int denominator);

// The font's height on a screen of screenPixelsPerInch.
int FontHeightForScreen(const FormDefinition& form, int screenPixelsPerInch);

struct ClientSize {
  int width;
  int height;
  bool operator==(const ClientSize& other) const { return width == other.width && height == other.height; }
};

// The client size for a font whose "0" is textHeight pixels high: scaled by it over the
// definition's TextHeight when the two differ.
ClientSize ClientSizeForTextHeight(const FormDefinition& form, int textHeight);
