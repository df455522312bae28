#pragma once
// The markers the programs look for in the add-on list: texts matched anywhere in a line with
// the ASCII letters a to z taken as upper case, in 8-bit and in UTF-16 lines alike. A unit
// outside ASCII never matches a letter of a marker.

#include <cstddef>
#include <string_view>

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

template <class Unit>
using Line = std::basic_string_view<Unit>;

template <class Unit>
char UpperAscii(Unit unit) {
  return unit >= 'a' && unit <= 'z' ? static_cast<char>(unit - 'a' + 'A') : static_cast<char>(unit);
}

template <class Unit>
bool MarkerAt(Line<Unit> line, size_t at, std::string_view marker) {
  for (size_t i = 0; i < marker.size(); ++i) {
    const Unit unit = line[at + i];
    if (static_cast<unsigned>(unit) >= 0x80 || UpperAscii(unit) != marker[i]) return false;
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
  return line.find(static_cast<Unit>(unit), from);
}

// Where marker (upper case) stands in line with a to z taken as upper case, or npos. Only the
// places where its '.' would stand are tried, rather than every place of the line.
template <class Unit>
size_t FindMarker(Line<Unit> line, const Marker& marker) {
  const size_t size = marker.text.size();
  if (line.size() < size) return std::string_view::npos;
  auto candidate = [&](size_t from) {
    if (marker.anchor == std::string_view::npos) return from;
    const size_t found = FindUnit(line, marker.text[marker.anchor], from + marker.anchor);
    return found == std::string_view::npos ? found : found - marker.anchor;
  };
  for (size_t at = candidate(0); at != std::string_view::npos && at + size <= line.size(); at = candidate(at + 1)) {
    if (MarkerAt(line, at, marker.text)) return at;
  }
  return std::string_view::npos;
}
