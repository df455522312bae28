#pragma once
// The markers the programs look for in the add-on list: texts matched anywhere in a line with
// the ASCII letters a to z taken as upper case, in 8-bit and in UTF-16 lines alike. A unit
// outside ASCII never matches a letter of a marker.

#include <cstddef>
#include <string_view>

#include "AsciiCase.h"
#include "ByteSearch.h"

// A text searched for with a to z taken as upper case; it is written in upper case. The search
// looks first for its '.', rare in a list, anchor being its place, or npos when it has none.
struct Marker {
  constexpr Marker(std::string_view upper) : text(upper), anchor(upper.find('.')) {}
  constexpr Marker(const char* upper) : Marker(std::string_view(upper)) {}
  std::string_view text;
  size_t anchor;
};

// The module's DLL name: a line that holds it names the module.
constexpr Marker ModuleMarker("VELLACORDE.DLL");
// The element of an entry that names the add-on's file.
constexpr Marker PathOpening("<PATH>");
constexpr Marker PathClosing("</PATH>");

template <class Unit>
using Line = std::basic_string_view<Unit>;

template <class Unit>
bool MarkerAt(Line<Unit> line, size_t at, std::string_view marker) {
  for (size_t i = 0; i < marker.size(); ++i) {
    const Unit unit = line[at + i];
    if (static_cast<unsigned>(unit) >= 0x80 || UpperAscii(unit) != static_cast<Unit>(marker[i])) return false;
  }
  return true;
}

// Whether marker stands in lines with its own '.' at dot.
template <class Unit>
bool MarkerAtDot(Line<Unit> lines, size_t dot, const Marker& marker) {
  return marker.anchor != std::string_view::npos && dot >= marker.anchor &&
         dot - marker.anchor + marker.text.size() <= lines.size() &&
         MarkerAt(lines, dot - marker.anchor, marker.text);
}

// The first place at or after from that holds unit, or npos.
template <class Unit>
size_t FindUnit(Line<Unit> line, char unit, size_t from) {
  if (from >= line.size()) return std::string_view::npos;
  const size_t found = from + FindInText(line.data() + from, line.size() - from, static_cast<Unit>(unit));
  return found == line.size() ? std::string_view::npos : found;
}

// The first place at or after from that holds unit right after letter (upper case) in either
// case, or npos: a search for a marker's '.' together with the letter before it passes over the
// many dots of a list that stand after other characters.
template <class Unit>
size_t FindUnitAfterLetter(Line<Unit> line, char letter, char unit, size_t from) {
  if (from >= line.size()) return std::string_view::npos;
  // The search matches from its second place on, the unit before being the letter's.
  const size_t start = from == 0 ? 0 : from - 1;
  const size_t found = start + FindAfterLetter(line.data() + start, line.size() - start, letter, static_cast<Unit>(unit));
  return found == line.size() ? std::string_view::npos : found;
}

// The same, or the first place at or after from (and after the line's first) that holds other,
// whichever comes first.
template <class Unit>
size_t FindUnitAfterLetterOr(Line<Unit> line, char letter, char unit, char other, size_t from) {
  if (from >= line.size()) return std::string_view::npos;
  const size_t start = from == 0 ? 0 : from - 1;
  const size_t found = start + FindAfterLetterOr(line.data() + start, line.size() - start, letter, static_cast<Unit>(unit),
                                                 static_cast<Unit>(other));
  return found == line.size() ? std::string_view::npos : found;
}

// Where marker (upper case) stands in line with a to z taken as upper case, or npos. Only the
// places where its '.' would stand are tried, rather than every place of the line, and of those
// only the ones after the marker's own letter before its '.', where it has one.
template <class Unit>
size_t FindMarker(Line<Unit> line, const Marker& marker) {
  const size_t size = marker.text.size();
  if (line.size() < size) return std::string_view::npos;
  const size_t anchor = marker.anchor;
  const bool afterLetter = anchor != std::string_view::npos && anchor > 0 && marker.text[anchor - 1] >= 'A' &&
                           marker.text[anchor - 1] <= 'Z';
  auto candidate = [&](size_t from) {
    if (anchor == std::string_view::npos) return from;
    const char dot = marker.text[anchor];
    const size_t found = afterLetter ? FindUnitAfterLetter(line, marker.text[anchor - 1], dot, from + anchor)
                                     : FindUnit(line, dot, from + anchor);
    return found == std::string_view::npos ? found : found - anchor;
  };
  for (size_t at = candidate(0); at != std::string_view::npos && at + size <= line.size(); at = candidate(at + 1)) {
    if (MarkerAt(line, at, marker.text)) return at;
  }
  return std::string_view::npos;
}
