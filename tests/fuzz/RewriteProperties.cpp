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

// Where the list's own closing tag stands: the first closing marker that stands neither in a
// comment (from "<!--" to the first "-->" or "--!>" after it) nor in a CDATA section (from
// "<![CDATA[" to the first "]]>"), followed a unit at a time from the list's start. Its line is
// lines.size() where there is none.
struct Place {
  size_t line;
  size_t at;
};

Place ListsClosingTag(const std::vector<Line>& lines) {
  enum class In { Text, Comment, CData } in = In::Text;
  for (size_t number = 0; number < lines.size(); ++number) {
    const Line line = lines[number];
    for (size_t i = 0; i < line.size(); ++i) {
      auto at = [&](Line token) { return line.substr(i, token.size()) == token; };
      if (in == In::Text) {
        if (Find(line.substr(i, ClosingMarker.size()), ClosingMarker) == 0) return {number, i};
        if (at(u"<!--")) {
          in = In::Comment;
          i += 3;
        } else if (at(u"<![CDATA[")) {
          in = In::CData;
          i += 8;
        }
      } else if (in == In::CData ? at(u"]]>") : at(u"-->")) {
        in = In::Text;
        i += 2;
      } else if (in == In::Comment && at(u"--!>")) {
        in = In::Text;
        i += 3;
      }
    }
  }
  return {lines.size(), 0};
}

// The closing marker's line as the output carries it, joined back: the tag as the block spells
// it, and the text on either side of it only where that holds more than spaces and tabs.
Units Reduced(Line line, size_t at) {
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

// The charset an 8-bit list names for itself in its first line: UTF-8 for a UTF-8 byte-order
// mark; otherwise the value of the first encoding attribute that has one, in an XML declaration
// that opens the line and ends at its first "?>"; ASCII for any other or none.
Charset NamedCharset(Line first) {
  if (first.compare(0, 3, u"\xEF\xBB\xBF") == 0) return Charset::Utf8;
  if (Find(first.substr(0, 5), "<?XML") != 0) return Charset::Ascii;
  const Line declaration = first.substr(0, first.find(u"?>"));
  for (size_t at = Find(declaration, "ENCODING"); at != Line::npos; at = Find(declaration, "ENCODING", at + 1)) {
    size_t i = declaration.find_first_not_of(u' ', at + 8);
    if (i == Line::npos || declaration[i] != '=') continue;
    i = declaration.find_first_not_of(u' ', i + 1);
    if (i == Line::npos || (declaration[i] != '"' && declaration[i] != '\'')) return Charset::Ascii;
    const size_t end = declaration.find(declaration[i], i + 1);
    if (end == Line::npos) return Charset::Ascii;
    const Line name = declaration.substr(i + 1, end - i - 1);
    auto is = [&](std::string_view upper) { return name.size() == upper.size() && Find(name, upper) == 0; };
    if (is("UTF-8")) return Charset::Utf8;
    if (is("WINDOWS-1252")) return Charset::Windows1252;
    if (is("ISO-8859-1")) return Charset::Latin1;
    return Charset::Ascii;
  }
  return Charset::Ascii;
}

// What line 5 must carry in front of Modules\Vellacorde.dll: the folder, escaped, exactly as
// the list's encoding writes it; nothing, the relative path, where that cannot hold it.
Units FolderInList(std::u16string_view folder, TextEncoding encoding, Line firstLine) {
  if (encoding != TextEncoding::Bytes) return Escaped(folder);
  const std::optional<std::string> bytes = EncodeExactly(Escaped(folder), NamedCharset(firstLine));
  return bytes ? Decode(*bytes, TextEncoding::Bytes).units : Units();
}

bool IsPathLine(Line line, Line folder) {
  return line == u"    <Path>" + Units(folder) + u"Modules\\Vellacorde.dll</Path>";
}

// The lines that stand where the closing marker's line stood: the block, with the text that
// shared that line before it (when hasBefore) and after it (when hasAfter).
bool IsEntryInPlaceOf(const std::vector<Line>& lines, size_t from, Line closingLine, size_t closingAt,
                      bool hasBefore, bool hasAfter, Line folder) {
  static const Line fixed[] = {u"  <Launch.Addon>", u"    <Name>Vellacorde</Name>", u"    <Disabled>False</Disabled>",
                                u"    <ManualLoad>False</ManualLoad>"};
  const size_t block = from + hasBefore;
  for (size_t i = 0; i < 4; ++i) {
    if (lines[block + i] != fixed[i]) return false;
  }
  if (!IsPathLine(lines[block + 4], folder) || lines[block + 5] != u"  </Launch.Addon>") return false;
  const Units joined =
      Units(hasBefore ? lines[from] : Line()) + Units(lines[block + 6]) + Units(hasAfter ? lines[block + 7] : Line());
  return joined == Reduced(closingLine, closingAt);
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

  const Place tag = ListsClosingTag(in);
  const size_t closing = tag.line;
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
    const Units written = FolderInList(folder, encoding, in[0]);
    const bool inPlace =
        extra == 1 ? IsEntryInPlaceOf(out, closing, in[closing], tag.at, true, false, written) ||
                         IsEntryInPlaceOf(out, closing, in[closing], tag.at, false, true, written)
                   : IsEntryInPlaceOf(out, closing, in[closing], tag.at, extra == 2, extra == 2, written);
    if (!inPlace) return "the closing marker's line did not become the entry block with its own text kept";
  }

  const Rewritten again = Rewrite(result.bytes, folder);
  if (again.bytes != result.bytes) return "rewriting the output changed it";
  const AddonListOutcome second =
      result.outcome == AddonListOutcome::EntryAdded ? AddonListOutcome::AlreadyNamed : result.outcome;
  if (again.outcome != second) return "rewriting the output gave another outcome";
  return {};
}
