/*
 * Decodes a list's bytes into 16-bit units and cuts them into lines, leniently for input and
 * strictly for output; the lines are views into those units, which must outlive them.
 */
#include "ListLines.h"

namespace ListLines {

Decoded Decode(std::string_view bytes, TextEncoding encoding) {
  Decoded decoded;
  decoded.encoding = encoding;
  if (encoding == TextEncoding::Bytes) {
    decoded.units.resize(bytes.size());
    // Without the unsigned cast, a byte such as 0xE9 could sign-extend to 0xFFE9 instead of
    // 0x00E9.
    for (size_t i = 0; i < bytes.size(); ++i) decoded.units[i] = static_cast<unsigned char>(bytes[i]);
    return decoded;
  }
  const bool little = encoding == TextEncoding::Utf16LE;
  decoded.units.resize(bytes.size() / 2);
  for (size_t i = 0; i < decoded.units.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]), b = static_cast<unsigned char>(bytes[2 * i + 1]);
    decoded.units[i] = static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b);
  }
  if (bytes.size() % 2) decoded.trailingByte = bytes.substr(bytes.size() - 1);
  return decoded;
}

std::vector<Line> InputLines(const Decoded& input) {
  Line units = input.units;
  // One Ctrl-Z goes, and only as the very last thing: an odd byte after it keeps it as text.
  if (input.trailingByte.empty() && !units.empty() && units.back() == CtrlZ) units.remove_suffix(1);
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t lf = units.find(LF); lf != Line::npos; lf = units.find(LF, start)) {
    // Only one CR is dropped, so "a\r\r\n" reads as "a\r".
    const size_t end = lf > start && units[lf - 1] == CR ? lf - 1 : lf;
    lines.push_back(units.substr(start, end - start));
    start = lf + 1;
  }
  if (start < units.size()) lines.push_back(units.substr(start));
  return lines;
}

std::optional<std::vector<Line>> OutputLines(Line units) {
  std::vector<Line> lines;
  size_t start = 0;
  for (size_t lf = units.find(LF); lf != Line::npos; lf = units.find(LF, start)) {
    if (lf == start || units[lf - 1] != CR) return std::nullopt;
    lines.push_back(units.substr(start, lf - 1 - start));
    start = lf + 1;
  }
  // Text after the last CR LF fails the whole output, while empty output gives zero lines.
  if (start != units.size()) return std::nullopt;
  return lines;
}

size_t Find(Line line, std::string_view upperMarker, size_t from) {
  // Adding on the left avoids unsigned wrap-around when the marker is longer than the line.
  for (size_t at = from; at + upperMarker.size() <= line.size(); ++at) {
    size_t i = 0;
    for (; i < upperMarker.size(); ++i) {
      char16_t unit = line[at + i];
      if (unit >= 'a' && unit <= 'z') unit = static_cast<char16_t>(unit - 'a' + 'A');
      if (unit != static_cast<unsigned char>(upperMarker[i])) break;
    }
    if (i == upperMarker.size()) return at;
  }
  return Line::npos;
}

}  // namespace ListLines
