#pragma once
// The shapes of broken add-on lists that players report, each with what a repair makes of it,
// and the forms every test puts them in: each encoding the programs read, both line ends, and
// the shape at the start, in the middle and at the end of a longer list, and where two 64 KB
// reads meet.
//
// A shape is written in 8-bit text with LF line ends. Its two "{}" are places where sound
// lines may stand: the test fills them with entries, or, where an entry there would change the
// shape, with comments.

#include <gtest/gtest.h>

#include <ostream>
#include <tuple>
#include <string>
#include <string_view>
#include <vector>

#include "Utf16Bytes.h"

struct BrokenListShape {
  const char* name;
  const char* list;
  // What a repair writes, its "{}" filled as the list's are; nullptr where no sure mend exists,
  // and the list itself where it is sound.
  const char* mended;
  // The start of each break's "what", in order.
  std::vector<std::string> breaks;
  // The first break's line and column, where both "{}" are empty.
  int line;
  int column;
  bool touchesModule;  // the first break's
  // The entries' paths in order, a "{}" standing for the filler's of each "{}" of the list.
  std::vector<std::string> paths;
  bool entriesFit = true;  // whether the "{}" take entries, or only comments
};

inline void PrintTo(const BrokenListShape& shape, std::ostream* out) { *out << shape.name; }

#define DECLARATION "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n"
#define ROOT "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
#define HEADER "  <Descr>Launch</Descr>\n  <Filename>dll.xml</Filename>\n"
#define ENTRY(name) "  <Launch.Addon>\n    <Name>" name "</Name>\n    <Path>" name ".dll</Path>\n  </Launch.Addon>\n"
#define OPEN_ENTRY(name) "  <Launch.Addon>\n    <Name>" name "</Name>\n    <Path>" name ".dll</Path>\n"
#define MODULE "  <Launch.Addon>\n    <Name>Vellacorde</Name>\n    <Path>Modules\\Vellacorde.dll</Path>\n  </Launch.Addon>\n"
#define CLOSE "</SimBase.Document>\n"

inline const std::vector<BrokenListShape>& BrokenListShapes() {
  static const std::vector<BrokenListShape> shapes = {
      {"EntryLeftOpenBeforeTheModule", DECLARATION ROOT HEADER "{}" OPEN_ENTRY("A") MODULE "{}" CLOSE,
       DECLARATION ROOT HEADER "{}" OPEN_ENTRY("A") "  </Launch.Addon>\n" MODULE "{}" CLOSE,
       {"the entry opened here is never closed"}, 5, 3, true, {"{}", "A.dll", "Modules\\Vellacorde.dll", "{}"}},
      {"EntryLeftOpenBeforeTheClosingTag", DECLARATION ROOT "{}" ENTRY("B") OPEN_ENTRY("A") CLOSE "<!--{}-->\n",
       DECLARATION ROOT "{}" ENTRY("B") OPEN_ENTRY("A") "  </Launch.Addon>\n" CLOSE "<!--{}-->\n",
       {"the entry opened here is never closed"}, 7, 3, true, {"{}", "B.dll", "A.dll", "{}"}},
      {"EntryLeftOpenAtTheEnd", DECLARATION ROOT "{}" ENTRY("B") CLOSE "{}" OPEN_ENTRY("A"),
       DECLARATION ROOT "{}" ENTRY("B") "{}" OPEN_ENTRY("A") "  </Launch.Addon>\n" CLOSE,
       {"an entry stands after", "the entry opened here is never closed"}, 8, 3, false, {"{}", "B.dll", "{}", "A.dll"}},
      {"PathLeftOpen", DECLARATION ROOT "{}  <Launch.Addon>\n    <Path>A.dll\n  </Launch.Addon>\n{}" CLOSE,
       DECLARATION ROOT "{}  <Launch.Addon>\n    <Path>A.dll</Path>\n  </Launch.Addon>\n{}" CLOSE,
       {"<Path> is opened here and never closed"}, 4, 5, true, {"{}", "A.dll", "{}"}},
      {"NoRootOpeningTag", DECLARATION "{}" ENTRY("A") "{}" CLOSE, DECLARATION ROOT "{}" ENTRY("A") "{}" CLOSE,
       {"the list has no <SimBase.Document> opening tag"}, 2, 3, true, {"{}", "A.dll", "{}"}},
      {"OnlyTheDeclarationAndTheClosingTag", DECLARATION "<!--{}-->\n" CLOSE "<!--{}-->\n",
       DECLARATION ROOT "<!--{}-->\n" CLOSE "<!--{}-->\n", {"the list has no <SimBase.Document> opening tag"}, 3, 1,
       true, {"{}", "{}"}, false},
      {"TwoDocuments", DECLARATION ROOT HEADER "{}" ENTRY("A") CLOSE DECLARATION ROOT HEADER ENTRY("B") "{}" CLOSE,
       DECLARATION ROOT HEADER "{}" ENTRY("A") ENTRY("B") "{}" CLOSE,
       {"a second XML declaration", "a second document starts here"}, 10, 1, false, {"{}", "A.dll", "B.dll", "{}"}},
      {"TwoDocumentsWithOtherHeaders",
       DECLARATION ROOT HEADER "{}" ENTRY("A") CLOSE DECLARATION ROOT "  <Descr>Other</Descr>\n" ENTRY("B") "{}" CLOSE,
       DECLARATION ROOT HEADER "{}" ENTRY("A") "  <Descr>Other</Descr>\n" ENTRY("B") "{}" CLOSE,
       {"a second XML declaration", "a second document starts here"}, 10, 1, false, {"{}", "A.dll", "B.dll", "{}"}},
      {"EntriesAfterTheRoot", DECLARATION ROOT "{}" ENTRY("A") CLOSE ENTRY("B") "{}",
       DECLARATION ROOT "{}" ENTRY("A") ENTRY("B") "{}" CLOSE, {"an entry stands after"}, 8, 3, false,
       {"{}", "A.dll", "B.dll", "{}"}},
      {"BackslashClosingTag", DECLARATION ROOT "{}  <Launch.Addon>\n    <Path>A.dll<\\Path>\n  </Launch.Addon>\n{}" CLOSE,
       DECLARATION ROOT "{}  <Launch.Addon>\n    <Path>A.dll</Path>\n  </Launch.Addon>\n{}" CLOSE,
       {"a closing tag is written <\\Path>"}, 4, 16, false, {"{}", "A.dll", "{}"}},
      {"CommentHoldingDashes", DECLARATION ROOT "{}  <!-- old -- entry --->\n{}" CLOSE,
       DECLARATION ROOT "{}  <!-- old - - entry - -->\n{}" CLOSE, {"a comment holds \"--\""}, 3, 3, false, {"{}", "{}"}},
      {"CommentEndingInBang", DECLARATION ROOT "{}  <!-- old entry --!>\n{}" CLOSE,
       DECLARATION ROOT "{}  <!-- old entry -->\n{}" CLOSE, {"a comment ends in \"--!>\""}, 3, 18, false, {"{}", "{}"}},
      {"NoClosingTag", DECLARATION ROOT "{}" ENTRY("A") "{}", DECLARATION ROOT "{}" ENTRY("A") "{}" CLOSE,
       {"the list has no closing </SimBase.Document> tag"}, 7, 1, true, {"{}", "A.dll", "{}"}},
      {"BannerBeforeTheDeclaration", "Saved from http://example.com -- thanks\n" DECLARATION ROOT "{}" ENTRY("A") "{}" CLOSE,
       DECLARATION "<!--Saved from http://example.com - - thanks-->\n" ROOT "{}" ENTRY("A") "{}" CLOSE,
       {"text stands before the XML declaration"}, 1, 1, false, {"{}", "A.dll", "{}"}},
      {"TextAfterTheRoot", DECLARATION ROOT "{}" ENTRY("A") "{}" CLOSE "garbage\n",
       DECLARATION ROOT "{}" ENTRY("A") "{}" CLOSE "<!--garbage-->\n", {"text stands outside <SimBase.Document>"}, 8, 1,
       false, {"{}", "A.dll", "{}"}},
      // Not broken: what the simulator is known to read.
      {"EmptyEntry", DECLARATION ROOT "{}  <Launch.Addon></Launch.Addon>\n{}" CLOSE,
       DECLARATION ROOT "{}  <Launch.Addon></Launch.Addon>\n{}" CLOSE, {}, 0, 0, false, {"{}", "", "{}"}},
      {"RawAmpersandAndOtherCase",
       DECLARATION ROOT "{}  <launch.addon>\n    <Path>C:\\A & B\\a.dll</PATH>\n  </LAUNCH.ADDON>\n{}" CLOSE,
       DECLARATION ROOT "{}  <launch.addon>\n    <Path>C:\\A & B\\a.dll</PATH>\n  </LAUNCH.ADDON>\n{}" CLOSE, {}, 0, 0,
       false, {"{}", "C:\\A & B\\a.dll", "{}"}},
      {"ClosingTagInAComment", DECLARATION ROOT "{}  <!-- </SimBase.Document> -->\n" ENTRY("A") "{}" CLOSE,
       DECLARATION ROOT "{}  <!-- </SimBase.Document> -->\n" ENTRY("A") "{}" CLOSE, {}, 0, 0, false, {"{}", "A.dll", "{}"}},
      // No sure mend.
      {"ClosingTagOfNothing", DECLARATION ROOT "{}  <Launch.Addon>\n    <Path>A.dll</Name>\n  </Launch.Addon>\n{}" CLOSE,
       nullptr, {"</Name> closes no element that is open"}, 4, 16, false, {}},
      {"AnotherRoot", DECLARATION "<SimBase.Package>\n{}" ENTRY("A") "{}</SimBase.Package>\n", nullptr,
       {"the list starts with <SimBase.Package>"}, 2, 1, false, {}},
      {"CutOffInATag", DECLARATION ROOT "{}" ENTRY("A") "{}  <Launch.Addon>\n    <Pa", nullptr,
       {"the tag <Pa> is not finished"}, 8, 5, false, {}},
      {"CommentNeverClosed", DECLARATION ROOT "{}" ENTRY("A") "{}  <!-- old\n" CLOSE, nullptr,
       {"a comment is never closed"}, 7, 3, false, {}},
  };
  return shapes;
}

#undef DECLARATION
#undef ROOT
#undef HEADER
#undef ENTRY
#undef OPEN_ENTRY
#undef MODULE
#undef CLOSE

enum class ShapeEncoding { Bytes, Utf16LE, Utf16BE };
enum class ShapePlace { Alone, Start, Middle, End, ReadsMeet };

struct ShapeForm {
  ShapeEncoding encoding;
  bool crlf;
  ShapePlace place;
};

// The sound lines that fill a "{}": count entries (or comments), numbered from first.
inline std::string Filler(int first, int count, bool entries) {
  std::string lines;
  for (int number = first; number < first + count; ++number) {
    const std::string n = std::to_string(number);
    lines += entries ? "  <Launch.Addon>\n    <Name>Filler " + n + "</Name>\n    <Path>filler\\" + n +
                           ".dll</Path>\n  </Launch.Addon>\n"
                     : "  filler line " + n + "\n";
  }
  return lines;
}

// The text with its "{}" filled for the place, so that the shape stands at the list's start,
// in its middle, at its end, or just after the first 64 KB of the file.
inline std::string Filled(const std::string& text, const BrokenListShape& shape, const ShapeForm& form,
                          std::vector<std::string>* paths = nullptr) {
  constexpr int Many = 40;
  const size_t first = text.find("{}");
  const size_t second = text.find("{}", first + 2);
  int before = form.place == ShapePlace::Start || form.place == ShapePlace::Alone ? 0 : Many;
  if (form.place == ShapePlace::ReadsMeet) {
    // Each filler block is about 100 bytes; enough of them to pass 64 KB of the file.
    const size_t unit = form.encoding == ShapeEncoding::Bytes ? 1 : 2;
    before = static_cast<int>(64 * 1024 / unit / Filler(0, 1, shape.entriesFit).size()) + 1;
  }
  const int after = form.place == ShapePlace::End || form.place == ShapePlace::Alone ? 0 : Many;
  // Entries in a comment are no entries.
  const auto counted = [&](size_t slot) { return shape.entriesFit && (slot < 4 || text.substr(slot - 4, 4) != "<!--"); };
  if (paths) {
    paths->clear();
    int slot = 0;
    for (const std::string& path : shape.paths) {
      if (path != "{}") {
        paths->push_back(path);
      } else if (counted(slot++ == 0 ? first : second)) {
        const int from = slot == 1 ? 0 : before;
        const int to = slot == 1 ? before : before + after;
        for (int n = from; n < to; ++n) paths->push_back("filler\\" + std::to_string(n) + ".dll");
      }
    }
  }
  return text.substr(0, first) + Filler(0, before, shape.entriesFit) + text.substr(first + 2, second - first - 2) +
         Filler(before, after, shape.entriesFit) + text.substr(second + 2);
}

// The list's bytes in the form's encoding and line ends.
inline std::string Encoded(std::string text, const ShapeForm& form) {
  if (form.crlf) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    text = crlf;
  }
  if (form.encoding == ShapeEncoding::Bytes) return text;
  // As a UTF-16 list declares itself.
  for (size_t at = text.find("Windows-1252"); at != std::string::npos; at = text.find("Windows-1252", at)) {
    text.replace(at, 12, "UTF-16");
  }
  const std::u16string units = u"\uFEFF" + std::u16string(text.begin(), text.end());
  return Utf16(units, form.encoding == ShapeEncoding::Utf16LE);
}

inline std::vector<ShapeForm> ShapeForms() {
  std::vector<ShapeForm> forms;
  for (const ShapeEncoding encoding : {ShapeEncoding::Bytes, ShapeEncoding::Utf16LE, ShapeEncoding::Utf16BE}) {
    for (const bool crlf : {false, true}) {
      for (const ShapePlace place : {ShapePlace::Alone, ShapePlace::Start, ShapePlace::Middle, ShapePlace::End, ShapePlace::ReadsMeet}) {
        forms.push_back({encoding, crlf, place});
      }
    }
  }
  return forms;
}

// A name for the shape in the form, for the tests' lists of cases.
inline std::string ShapeFormName(const BrokenListShape& shape, const ShapeForm& form) {
  static const char* const Encodings[] = {"Bytes", "Utf16LE", "Utf16BE"};
  static const char* const Places[] = {"Alone", "AtTheStart", "InTheMiddle", "AtTheEnd", "Where64KBReadsMeet"};
  return std::string(shape.name) + "_" + Encodings[static_cast<int>(form.encoding)] + (form.crlf ? "_CRLF_" : "_LF_") +
         Places[static_cast<int>(form.place)];
}

inline std::string ShapeCaseName(const testing::TestParamInfo<std::tuple<BrokenListShape, ShapeForm>>& info) {
  return ShapeFormName(std::get<0>(info.param), std::get<1>(info.param));
}
