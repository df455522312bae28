#include "CopyAddonList.h"

#include <optional>
#include <string>

#include "Markers.h"
#include "Unicode.h"

namespace {

constexpr Marker ClosingMarker("</SIMBASE.DOCUMENT>");
constexpr std::string_view ClosingTag = "</SimBase.Document>";
constexpr std::string_view ModulePath = "Modules\\Vellacorde.dll";
// The letter before the '.' of both markers.
constexpr char MarkersLetter = 'E';
static_assert(ModuleMarker.text[ModuleMarker.anchor - 1] == MarkersLetter &&
              ClosingMarker.text[ClosingMarker.anchor - 1] == MarkersLetter);

template <class Unit>
Line<Unit> WithoutByteOrderMark(Line<Unit> line) {
  if constexpr (sizeof(Unit) == 1) {
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  } else {
    if (!line.empty() && line[0] == 0xFEFF) line.remove_prefix(1);
  }
  return line;
}

template <class Unit>
bool IsBlank(Line<Unit> text, bool lineEndsToo) {
  for (Unit unit : text) {
    if (unit != ' ' && unit != '\t' && !(lineEndsToo && (unit == '\r' || unit == '\n'))) return false;
  }
  return true;
}

// The value of the encoding attribute of an XML declaration that starts the line, or nothing.
std::optional<std::string> DeclaredEncoding(std::string_view line) {
  line = WithoutByteOrderMark(line);
  if (FindMarker(line.substr(0, 5), "<?XML") != 0) return std::nullopt;
  const size_t close = line.find("?>");
  line = line.substr(0, close);
  for (size_t at = FindMarker(line, "ENCODING"); at != std::string_view::npos;) {
    size_t i = at + 8;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i < line.size() && line[i] == '=') {
      ++i;
      while (i < line.size() && line[i] == ' ') ++i;
      if (i < line.size() && (line[i] == '"' || line[i] == '\'')) {
        const size_t end = line.find(line[i], i + 1);
        if (end != std::string_view::npos) return std::string(line.substr(i + 1, end - i - 1));
      }
      return std::nullopt;
    }
    const size_t next = FindMarker(line.substr(at + 1), "ENCODING");
    at = next == std::string_view::npos ? next : at + 1 + next;
  }
  return std::nullopt;
}

bool SameIgnoringCase(std::string_view a, std::string_view upper) {
  return a.size() == upper.size() && FindMarker(a, upper) == 0;
}

// The charset an 8-bit list is known to be written in, from its first line. The folder is
// written in it; where nothing is known, only a plain ASCII folder is written as it is.
Charset ListCharset(std::string_view firstLine) {
  if (firstLine.substr(0, 3) == "\xEF\xBB\xBF") return Charset::Utf8;
  const std::optional<std::string> declared = DeclaredEncoding(firstLine);
  if (!declared) return Charset::Ascii;
  if (SameIgnoringCase(*declared, "UTF-8")) return Charset::Utf8;
  if (SameIgnoringCase(*declared, "WINDOWS-1252")) return Charset::Windows1252;
  if (SameIgnoringCase(*declared, "ISO-8859-1")) return Charset::Latin1;
  return Charset::Ascii;
}

// The folder with the characters that XML reserves in text written as references, so that a
// folder such as C:\Games\Sim & Co\ cannot make the list unreadable.
std::u16string EscapedForXml(std::u16string_view folder) {
  std::u16string escaped;
  for (char16_t c : folder) {
    if (c == '&') {
      escaped += u"&amp;";
    } else if (c == '<') {
      escaped += u"&lt;";
    } else if (c == '>') {
      escaped += u"&gt;";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

template <class Unit>
std::basic_string<Unit> Widen(std::string_view ascii) {
  return std::basic_string<Unit>(ascii.begin(), ascii.end());
}

template <class Unit>
void WriteEntryBlock(TextWriter& output, std::u16string_view folder, Charset charset) {
  std::basic_string<Unit> path = Widen<Unit>("    <Path>");
  // Where the folder cannot be written exactly in the list's charset, the path is the relative
  // one, which the simulator resolves against its own folder.
  if constexpr (sizeof(Unit) == 2) {
    path += EscapedForXml(folder);
  } else if (std::optional<std::string> text = EncodeExactly(EscapedForXml(folder), charset)) {
    path += *text;
  }
  path += Widen<Unit>(ModulePath);
  path += Widen<Unit>("</Path>");
  output.WriteLine(Line<Unit>(Widen<Unit>("  <Launch.Addon>")));
  output.WriteLine(Line<Unit>(Widen<Unit>("    <Name>Vellacorde</Name>")));
  output.WriteLine(Line<Unit>(Widen<Unit>("    <Disabled>False</Disabled>")));
  output.WriteLine(Line<Unit>(Widen<Unit>("    <ManualLoad>False</ManualLoad>")));
  output.WriteLine(Line<Unit>(path));
  output.WriteLine(Line<Unit>(Widen<Unit>("  </Launch.Addon>")));
  output.WriteLine(Line<Unit>(Widen<Unit>(ClosingTag)));
}

template <class Unit>
void CopyRest(TextReader& input, TextWriter& output) {
  Line<Unit> lines;
  while (input.ReadLines(lines)) output.WriteLines(lines);
}

// The outcome that line decides, having written what the line becomes; nothing for a line that
// holds no marker, which the caller writes.
template <class Unit>
std::optional<AddonListOutcome> Settle(Line<Unit> line, TextWriter& output, std::u16string_view folder,
                                       Charset charset) {
  // Both markers hold a '.', which most lines of a list lack: one search rules both out.
  if (FindUnit(line, '.', 0) == std::string_view::npos) return std::nullopt;
  if (FindMarker(line, ModuleMarker) != std::string_view::npos) {
    output.WriteLine(line);
    return AddonListOutcome::AlreadyNamed;
  }
  const size_t closing = FindMarker(line, ClosingMarker);
  if (closing == std::string_view::npos) return std::nullopt;
  // Text that shares the line with the closing tag keeps a line of its own on either side of
  // the block, so that a list written on one line keeps all its entries.
  const Line<Unit> before = line.substr(0, closing);
  const Line<Unit> after = line.substr(closing + ClosingMarker.text.size());
  if (!IsBlank(before, false)) output.WriteLine(before);
  WriteEntryBlock<Unit>(output, folder, charset);
  if (!IsBlank(after, false)) output.WriteLine(after);
  return AddonListOutcome::EntryAdded;
}

template <class Unit>
AddonListOutcome Copy(TextReader& input, TextWriter& output, std::u16string_view folder) {
  Line<Unit> line;
  if (!input.ReadLine(line)) return AddonListOutcome::Blank;
  Charset charset = Charset::Ascii;
  if constexpr (sizeof(Unit) == 1) charset = ListCharset(line);
  bool blank = IsBlank(WithoutByteOrderMark(line), true);
  std::optional<AddonListOutcome> outcome = Settle(line, output, folder, charset);
  if (!outcome) output.WriteLine(line);

  // Both markers hold "E.", which few places of a list hold, so the rest is searched for it, a
  // run of lines at a time, and the runs between the lines that hold a marker there are copied
  // whole.
  Line<Unit> lines;
  while (!outcome && input.ReadLines(lines)) {
    size_t dot = FindUnitAfterLetter(lines, MarkersLetter, '.', 0);
    while (dot != Line<Unit>::npos && !MarkerAtDot(lines, dot, ModuleMarker) && !MarkerAtDot(lines, dot, ClosingMarker)) {
      dot = FindUnitAfterLetter(lines, MarkersLetter, '.', dot + 1);
    }
    if (dot == Line<Unit>::npos) {
      blank = blank && IsBlank(lines, true);
      output.WriteLines(lines);
      continue;
    }
    const size_t lineFeed = lines.find_last_of(Unit('\n'), dot);
    const size_t start = lineFeed == Line<Unit>::npos ? 0 : lineFeed + 1;
    const size_t lf = lines.find(Unit('\n'), dot);
    const size_t end = lf == Line<Unit>::npos ? lines.size() : lf + 1;
    line = lines.substr(start, end - start);
    if (lf != Line<Unit>::npos) line.remove_suffix(line.size() >= 2 && line[line.size() - 2] == '\r' ? 2 : 1);
    output.WriteLines(lines.substr(0, start));
    outcome = Settle(line, output, folder, charset);
    output.WriteLines(lines.substr(end));
  }
  if (outcome) {
    CopyRest<Unit>(input, output);
    return *outcome;
  }
  return blank ? AddonListOutcome::Blank : AddonListOutcome::NoClosingMarker;
}

}  // namespace

AddonListOutcome CopyAddonList(TextReader& input, TextWriter& output, std::u16string_view simulatorFolder) {
  const AddonListOutcome outcome = input.Encoding() == TextEncoding::Bytes
                                       ? Copy<char>(input, output, simulatorFolder)
                                       : Copy<char16_t>(input, output, simulatorFolder);
  output.WriteRaw(input.TrailingByte());
  return outcome;
}
