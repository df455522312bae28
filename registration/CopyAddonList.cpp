#include "CopyAddonList.h"

#include <optional>
#include <string>

#include "ListText.h"
#include "Markers.h"

namespace {

constexpr Marker ClosingMarker("</SIMBASE.DOCUMENT>");
constexpr std::string_view ClosingTag = "</SimBase.Document>";
// The letter before the '.' of both markers.
constexpr char MarkersLetter = 'E';
static_assert(ModuleMarker.text[ModuleMarker.anchor - 1] == MarkersLetter &&
              ClosingMarker.text[ClosingMarker.anchor - 1] == MarkersLetter);

template <class Unit>
bool IsBlank(Line<Unit> text, bool lineEndsToo) {
  for (Unit unit : text) {
    if (unit != ' ' && unit != '\t' && !(lineEndsToo && (unit == '\r' || unit == '\n'))) return false;
  }
  return true;
}

template <class Unit>
std::basic_string<Unit> Widen(std::string_view ascii) {
  return std::basic_string<Unit>(ascii.begin(), ascii.end());
}

template <class Unit>
void WriteEntryBlock(TextWriter& output, std::u16string_view folder, Charset charset) {
  std::basic_string<Unit> path = Widen<Unit>("    <Path>");
  if constexpr (sizeof(Unit) == 2) {
    path += ModulePathText(folder);
  } else {
    path += ModulePathText(folder, charset);
  }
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
