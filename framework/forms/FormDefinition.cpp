/*
 * Reads the text of a form definition into a FormDefinition and works out the sizes that fit it to
 * another screen. DefinitionReader goes through the text once, line by line: the header comes
 * first, then properties up to "end", after which nothing but blank lines is accepted.
 * ReadProperty leaves a property's value in value_, where the value readers pick it up. A mistake
 * raises an Exception with the line number, so no half-filled form is returned. The scaling
 * functions work on the finished definition.
 */
#include "FormDefinition.h"

#include <cstdlib>
#include <vector>

#include "Exceptions.h"
#include "Unicode.h"

namespace {

// The carriage return counts as a blank, so CR LF line ends read the same as LF alone. The result
// is a view into the given text, not a copy.
std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

class DefinitionReader {
 public:
  explicit DefinitionReader(std::string_view text) : text_(text) {}

  FormDefinition Read() {
    FormDefinition form;
    ReadHeader(form);
    for (std::string_view line = NextLine(); line != "end"; line = NextLine()) {
      // A blank line is empty too, so only atEnd_ tells it from the end of the text. Without this
      // check a text lacking "end" would keep the loop running for ever on empty lines.
      if (atEnd_ && line.empty()) Fail("the closing \"end\" is missing");
      if (!line.empty()) ReadProperty(form, line);
    }
    for (std::string_view rest = NextLine(); !atEnd_; rest = NextLine()) {
      if (!rest.empty()) Fail("text after the closing \"end\"");
    }
    return form;
  }

 private:
  // Declared noreturn because OneOf ends in it without returning a value. At the end of the text
  // lineNumber_ stays at the last line, which is the one named.
  [[noreturn]] void Fail(const std::string& what) const {
    throw Exception("Form definition, line " + std::to_string(lineNumber_) + ": " + what);
  }

  std::string_view NextLine() {
    // The end is reported by the call after the last line, so a closing "end" with no line feed
    // behind it still arrives with atEnd_ false.
    if (position_ >= text_.size()) {
      atEnd_ = true;
      return {};
    }
    auto end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    const std::string_view line = text_.substr(position_, end - position_);
    position_ = end < text_.size() ? end + 1 : end;
    ++lineNumber_;
    return Trimmed(line);
  }

  void ReadHeader(FormDefinition& form) {
    std::string_view line;
    do {
      line = NextLine();
      if (atEnd_) Fail("no \"object Name: TClass\" line");
    } while (line.empty());
    constexpr std::string_view Object = "object ";
    // "object " holds no colon, so once the prefix matches, the length computed below cannot go
    // negative. In "object Form1: TForm1" the colon is at 12, and the 5 characters from 7 are the
    // name.
    const auto colon = line.find(':');
    if (line.substr(0, Object.size()) != Object || colon == std::string_view::npos) {
      Fail("expected \"object Name: TClass\"");
    }
    form.name = Trimmed(line.substr(Object.size(), colon - Object.size()));
    form.className = Trimmed(line.substr(colon + 1));
    if (form.name.empty() || form.className.empty()) Fail("expected \"object Name: TClass\"");
  }

  void ReadProperty(FormDefinition& form, std::string_view line) {
    if (line.substr(0, 7) == "object ") Fail("child controls are not supported");
    // Splits at the first equals sign, so a caption may contain others. A property given twice
    // keeps its later value.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) Fail("expected \"Property = Value\"");
    const std::string_view name = Trimmed(line.substr(0, equals));
    value_ = Trimmed(line.substr(equals + 1));
    if (name == "Caption") form.caption = Utf8ToUtf16(Text());
    else if (name == "BorderStyle") form.borderStyle = BorderStyleValue();
    else if (name == "Left") form.left = Number();
    else if (name == "Top") form.top = Number();
    else if (name == "ClientWidth") form.clientWidth = Number();
    else if (name == "ClientHeight") form.clientHeight = Number();
    else if (name == "Color") form.color = Color();
    else if (name == "Font.Charset") form.font.charset = Charset();
    else if (name == "Font.Color") form.font.color = Color();
    else if (name == "Font.Height") form.font.height = Number();
    else if (name == "Font.Name") form.font.name = Utf8ToUtf16(Text());
    else if (name == "Font.Style") FontStyle(form.font);
    // The order of the creation events: the framework raises no OnCreate, so either is right.
    else if (name == "OldCreateOrder") Boolean();
    else if (name == "OnShow") form.onShow = Identifier();
    else if (name == "PixelsPerInch") form.pixelsPerInch = Positive();
    else if (name == "TextHeight") form.textHeight = Positive();
    else Fail("unknown property \"" + std::string(name) + "\"");
  }

  // Takes off the outer quotes and halves the doubled ones: 'It''s on' gives It's on. The size
  // check keeps a lone quote from counting as both the opening and the closing one.
  std::string Text() {
    if (value_.size() < 2 || value_.front() != '\'' || value_.back() != '\'') Fail("expected a 'quoted' text");
    std::string text;
    const std::string_view inner = value_.substr(1, value_.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      if (inner[i] == '\'') {
        if (i + 1 == inner.size() || inner[i + 1] != '\'') Fail("a quote inside a text is written ''");
        ++i;
      }
      text += inner[i];
    }
    return text;
  }

  int Number() {
    const std::string digits(value_);
    char* end = nullptr;
    const long number = std::strtol(digits.c_str(), &end, 10);
    // strtol turns an empty text into 0 with end at the terminator, hence the separate test. A
    // number too large for long comes back as that type's limit, which the range check refuses.
    if (digits.empty() || *end != '\0' || number < -100000 || number > 100000) Fail("expected a number");
    return static_cast<int>(number);
  }

  // The scaling functions divide by the values read here, so 0 must be refused.
  int Positive() {
    const int number = Number();
    if (number <= 0) Fail("expected a number above 0");
    return number;
  }

  std::string Identifier() {
    if (value_.empty()) Fail("expected a name");
    for (const char c : value_) {
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
      if (!letter && !(c >= '0' && c <= '9')) Fail("expected a name");
    }
    return std::string(value_);
  }

  template <class Value, size_t Count>
  Value OneOf(const std::pair<std::string_view, Value> (&names)[Count]) {
    const std::string name = Identifier();
    for (const auto& [known, value] : names) {
      if (name == known) return value;
    }
    Fail("unknown value \"" + name + "\"");
  }

  BorderStyle BorderStyleValue() {
    static constexpr std::pair<std::string_view, BorderStyle> Names[] = {
        {"bsSizeable", BorderStyle::Sizeable}, {"bsDialog", BorderStyle::Dialog}};
    return OneOf(Names);
  }

  // These are plain system colour indexes; RegisterFormClass adds the 1 that a class background
  // needs.
  int Color() {
    static constexpr std::pair<std::string_view, int> Names[] = {
        {"clBtnFace", SystemColorBtnFace}, {"clWindow", SystemColorWindow}, {"clWindowText", SystemColorWindowText}};
    return OneOf(Names);
  }

  int Charset() {
    static constexpr std::pair<std::string_view, int> Names[] = {{"ANSI_CHARSET", 0}, {"DEFAULT_CHARSET", 1}};
    return OneOf(Names);
  }

  bool Boolean() {
    static constexpr std::pair<std::string_view, bool> Names[] = {{"False", false}, {"True", true}};
    return OneOf(Names);
  }

  void FontStyle(FontDefinition& font) {
    if (value_.size() < 2 || value_.front() != '[' || value_.back() != ']') Fail("expected a [set]");
    const std::string_view set = value_.substr(1, value_.size() - 2);
    // Cleared first, so a later Font.Style replaces an earlier one instead of adding to it.
    font.bold = font.italic = font.underline = font.strikeOut = false;
    size_t start = 0;
    // "[]" skips the loop and sets nothing. For "fsBold, fsItalic", 16 characters long, the comma
    // at 6 moves start to 7; the second pass finds no comma, and start becomes 17, which ends the
    // loop. A trailing comma leaves start equal to the size, so one more pass meets an empty name
    // and fails.
    while (!Trimmed(set).empty() && start <= set.size()) {
      auto comma = set.find(',', start);
      if (comma == std::string_view::npos) comma = set.size();
      value_ = Trimmed(set.substr(start, comma - start));
      static constexpr std::pair<std::string_view, bool FontDefinition::*> Names[] = {
          {"fsBold", &FontDefinition::bold},
          {"fsItalic", &FontDefinition::italic},
          {"fsUnderline", &FontDefinition::underline},
          {"fsStrikeOut", &FontDefinition::strikeOut}};
      font.*OneOf(Names) = true;
      start = comma + 1;
    }
  }

  std::string_view text_;
  size_t position_ = 0;
  int lineNumber_ = 0;
  bool atEnd_ = false;
  // A view into text_. FontStyle overwrites it with each element of its set, so that OneOf can
  // read them.
  std::string_view value_;
};

}  // namespace

FormDefinition ParseFormDefinition(std::string_view text) { return DefinitionReader(text).Read(); }

int ScaleBy(int value, int numerator, int denominator) {
  // Widened before multiplying, since the product of two ints may not fit an int. Division cuts
  // towards zero, so half the denominator is added with the product's sign: -11 * 144 / 96 is
  // -16.5 and gives (-1584 - 48) / 96 = -17. The denominator must be above 0.
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  const long long rounded = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
  return static_cast<int>(rounded);
}

int FontHeightForScreen(const FormDefinition& form, int screenPixelsPerInch) {
  if (screenPixelsPerInch == form.pixelsPerInch) return form.font.height;
  return ScaleBy(form.font.height, screenPixelsPerInch, form.pixelsPerInch);
}

ClientSize ClientSizeForTextHeight(const FormDefinition& form, int textHeight) {
  // A stored height of 0 must leave here, as it would be the divisor below.
  if (form.textHeight == 0 || textHeight == form.textHeight) return {form.clientWidth, form.clientHeight};
  return {ScaleBy(form.clientWidth, textHeight, form.textHeight), ScaleBy(form.clientHeight, textHeight, form.textHeight)};
}
