#pragma once
// A list's text as the line rules read it and as the rewrites must write it, worked out here on
// their own rather than with the text-file layer, for the checks on the rewrites' output.
// Lists are compared in units: bytes for 8-bit lists, code units for UTF-16 ones.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TextFile.h"

namespace ListLines {

using Units = std::u16string;
// A line stands in the units of its list.
using Line = std::u16string_view;

constexpr char16_t LF = 10, CR = 13, CtrlZ = 26;

struct Decoded {
  TextEncoding encoding = TextEncoding::Bytes;
  Units units;
  std::string trailingByte;
};

Decoded Decode(std::string_view bytes, TextEncoding encoding);

// The input's lines as the line rules read them.
std::vector<Line> InputLines(const Decoded& input);

// The output's lines, or nothing when one of them does not end in CR LF.
std::optional<std::vector<Line>> OutputLines(Line units);

// Where the marker first stands in line at or after from, with a to z taken as upper case, or npos.
size_t Find(Line line, std::string_view upperMarker, size_t from = 0);

}  // namespace ListLines
