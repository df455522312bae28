#include "RewriteProperties.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "ListLines.h"
#include "Unicode.h"

namespace {

using namespace ListLines;

constexpr std::string_view ModuleMarker = "VELLACORDE.DLL";
constexpr std::string_view ClosingMarker = "</SIMBASE.DOCUMENT>";
const Units ClosingTag = u"</SimBase.Document>";

// A byte-order mark, of UTF-16 or of UTF-8, is no text of the list.
Line WithoutMark(Line line) {
  if (line.compare(0, 1, u"\xFEFF") == 0) return line.substr(1);
  if (line.compare(0, 3, u"\xEF\xBB\xBF") == 0) return line.substr(3);
  return line;
}

bool IsBlank(Line text) { return text.find_first_not_of(u" \t") == Line::npos; }

// The closing marker's line as the output carries it, joined back: the tag as the block spells
// it, and the text on either side of it only where that holds more than spaces and tabs.
Units Reduced(Line line) {
  const size_t at = Find(line, ClosingMarker);
  const Line before = line.substr(0, at), after = line.substr(at + ClosingMarker.size());
  return Units(IsBlank(before) ? Line() : before) + ClosingTag + Units(IsBlank(after) ? Line() : after);
}

Units Escaped(std::u16string_view folder) {
  Units escaped;
  for (char16_t c : folder) {
    escaped += c == '&' ? Units(u"&amp;") : c == '<' ? Units(u"&lt;") : c == '>' ? Units(u"&gt;") : Units(1, c);
  }
  return escaped;
}

bool IsAscii(std::u16string_view text) {
  for (char16_t c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Line 5 carries the folder exactly, in the list's encoding, or the relative path; a plain
// ASCII folder and any folder in a UTF-16 list can always be carried.
bool IsPathLine(Line line, std::u16string_view folder, TextEncoding encoding) {
  const Line head = u"    <Path>", tail = u"Modules\\Vellacorde.dll</Path>";
  if (line.size() < head.size() + tail.size() || line.compare(0, head.size(), head) != 0 ||
      line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
    return false;
  }
  const Line written = line.substr(head.size(), line.size() - head.size() - tail.size());
  if (encoding != TextEncoding::Bytes || IsAscii(folder)) return written == Escaped(folder);
  if (written.empty()) return true;
  for (Charset charset : {Charset::Utf8, Charset::Windows1252, Charset::Latin1}) {
    const std::optional<std::string> bytes = EncodeExactly(Escaped(folder), charset);
    if (bytes && written == Decode(*bytes, TextEncoding::Bytes).units) return true;
  }
  return false;
}

// The lines that stand where the closing marker's line stood: the block, with the text that
// shared that line before it (when hasBefore) and after it (when hasAfter).
bool IsEntryInPlaceOf(const std::vector<Line>& lines, size_t from, Line closingLine, bool hasBefore,
                      bool hasAfter, std::u16string_view folder, TextEncoding encoding) {
  static const Line fixed[] = {u"  <Launch.Addon>", u"    <Name>Vellacorde</Name>", u"    <Disabled>False</Disabled>",
                                u"    <ManualLoad>False</ManualLoad>"};
  const size_t block = from + hasBefore;
  for (size_t i = 0; i < 4; ++i) {
    if (lines[block + i] != fixed[i]) return false;
  }
  if (!IsPathLine(lines[block + 4], folder, encoding) || lines[block + 5] != u"  </Launch.Addon>") return false;
  const Units joined =
      Units(hasBefore ? lines[from] : Line()) + Units(lines[block + 6]) + Units(hasAfter ? lines[block + 7] : Line());
  return joined == Reduced(closingLine);
}

}  // namespace

TextEncoding EncodingOf(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16LE;
  if (bytes.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16BE;
  return TextEncoding::Bytes;
}

std::string EncodeUnits(std::u16string_view units, TextEncoding encoding) {
  std::string bytes;
  for (char16_t unit : units) {
    if (encoding == TextEncoding::Bytes) {
      bytes += static_cast<char>(unit);
    } else {
      const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
      bytes += encoding == TextEncoding::Utf16LE ? low : high;
      bytes += encoding == TextEncoding::Utf16LE ? high : low;
    }
  }
  return bytes;
}

Rewritten Rewrite(std::string_view list, std::u16string_view folder) {
  TextReader input(list);
  Rewritten result{AddonListOutcome::Blank, {}};
  TextWriter output(result.bytes, input.Encoding());
  result.outcome = CopyAddonList(input, output, folder);
  return result;
}

std::string BrokenPromise(std::string_view list, std::u16string_view folder, const Rewritten& result) {
  const TextEncoding encoding = EncodingOf(list);
  const Decoded input = Decode(list, encoding);
  const Decoded output = Decode(result.bytes, encoding);
  if (output.trailingByte != input.trailingByte) return "the odd last byte of a UTF-16 list was not carried over";
  const std::vector<Line> in = InputLines(input);
  const std::optional<std::vector<Line>> outputLines = OutputLines(output.units);
  if (!outputLines) return "an output line does not end in CR LF";
  const std::vector<Line>& out = *outputLines;

  size_t closing = 0;
  while (closing < in.size() && Find(in[closing], ClosingMarker) == Line::npos) ++closing;
  bool named = false;
  for (size_t i = 0; i < in.size() && i <= closing; ++i) named = named || Find(in[i], ModuleMarker) != Line::npos;

  if (named || closing == in.size()) {
    if (out != in) return "a list that gets no entry is not copied line for line";
    if (named) {
      if (result.outcome != AddonListOutcome::AlreadyNamed) return "the module was named, but the outcome says not";
    } else {
      bool blank = true;
      for (size_t i = 0; i < in.size(); ++i) {
        const Line text = i == 0 ? WithoutMark(in[0]) : in[i];
        blank = blank && text.find_first_not_of(u" \t\r") == Line::npos;
      }
      if (result.outcome != (blank ? AddonListOutcome::Blank : AddonListOutcome::NoClosingMarker)) {
        return "a list without the closing marker gets the wrong outcome";
      }
    }
  } else {
    if (result.outcome != AddonListOutcome::EntryAdded) return "the entry was due, but the outcome says otherwise";
    if (out.size() < in.size() + 6 || out.size() > in.size() + 8) return "not one entry block in the output";
    const size_t extra = out.size() - in.size() - 6;
    if (!std::equal(in.begin(), in.begin() + closing, out.begin())) return "a line before the entry changed";
    if (!std::equal(in.begin() + closing + 1, in.end(), out.end() - (in.size() - closing - 1))) {
      return "a line after the entry changed";
    }
    const bool inPlace =
        extra == 1 ? IsEntryInPlaceOf(out, closing, in[closing], true, false, folder, encoding) ||
                         IsEntryInPlaceOf(out, closing, in[closing], false, true, folder, encoding)
                   : IsEntryInPlaceOf(out, closing, in[closing], extra == 2, extra == 2, folder, encoding);
    if (!inPlace) return "the closing marker's line did not become the entry block with its own text kept";
  }

  const Rewritten again = Rewrite(result.bytes, folder);
  if (again.bytes != result.bytes) return "rewriting the output changed it";
  const AddonListOutcome second =
      result.outcome == AddonListOutcome::EntryAdded ? AddonListOutcome::AlreadyNamed : result.outcome;
  if (again.outcome != second) return "rewriting the output gave another outcome";
  return {};
}
