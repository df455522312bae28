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

// Follows the list's text through its comments and CDATA sections, a run of text at a time: a
// closing tag in one of them is none of the list's, and an entry written there would never be
// read. A comment ends at the first "-->" after its "<!--", or at "--!>" as a loose reader takes
// it; a CDATA section at "]]>". Nothing else of XML counts here: the rest is the line rules'.
// The search for the markers hands it each '!' of the text, in order, along the way.
template <class Unit>
class Markup {
 public:
  // Starts on the next run of text; what the last one ended in carries over.
  void Start(Line<Unit> text) {
    text_ = text;
    end_ = in_ == In::Text ? Line<Unit>::npos : FindEnd(0);
  }

  // Takes the '!' at bang, which opens a comment or a CDATA section where "<!--" or "<![CDATA["
  // stand there outside both.
  void Bang(size_t bang) {
    if (Hides(bang) || bang == 0) return;
    if (StandsAt(bang - 1, "<!--")) {
      in_ = In::Comment;
      end_ = FindEnd(bang + 3);
    } else if (StandsAt(bang - 1, "<![CDATA[")) {
      in_ = In::CData;
      end_ = FindEnd(bang + 8);
    }
  }

  // Whether the place at, not before the last one asked about or taken, stands in a comment or a
  // CDATA section.
  bool Hides(size_t at) {
    if (in_ != In::Text && end_ < at) in_ = In::Text;
    return in_ != In::Text;
  }

  // Follows the run to its end.
  void Finish() { Hides(Line<Unit>::npos); }

 private:
  enum class In { Text, Comment, CData };

  bool StandsAt(size_t at, std::string_view ascii) const {
    if (text_.size() - at < ascii.size()) return false;
    for (size_t i = 0; i < ascii.size(); ++i) {
      if (text_[at + i] != static_cast<Unit>(ascii[i])) return false;
    }
    return true;
  }

  // The '>' that ends the comment or CDATA section whose own text starts at from, or npos where
  // it does not end in this run.
  size_t FindEnd(size_t from) const {
    for (size_t close = FindUnit(text_, '>', from); close != Line<Unit>::npos; close = FindUnit(text_, '>', close + 1)) {
      auto endsWith = [&](std::string_view end) {
        return close + 1 >= from + end.size() && StandsAt(close + 1 - end.size(), end);
      };
      if (in_ == In::CData ? endsWith("]]>") : endsWith("-->") || endsWith("--!>")) return close;
    }
    return Line<Unit>::npos;
  }

  In in_ = In::Text;
  Line<Unit> text_;
  size_t end_ = Line<Unit>::npos;
};

// The '.' of the first marker in text that decides: the module's anywhere, comments included,
// since any mention of it means registered; the closing tag's outside comments and CDATA.
// Both markers hold "E.", which few places of a list hold, and comments and CDATA sections
// open with "<!": one pass looks for both.
template <class Unit>
size_t FindDecidingDot(Line<Unit> text, Markup<Unit>& markup) {
  for (size_t at = FindUnitAfterLetterOr(text, MarkersLetter, '.', '!', 0); at != Line<Unit>::npos;
       at = FindUnitAfterLetterOr(text, MarkersLetter, '.', '!', at + 1)) {
    if (text[at] == '!') {
      markup.Bang(at);
    } else if (MarkerAtDot(text, at, ModuleMarker)) {
      return at;
    } else if (MarkerAtDot(text, at, ClosingMarker) && !markup.Hides(at)) {
      return at;
    }
  }
  return Line<Unit>::npos;
}

// Writes what line becomes, whose marker at dot decides, and returns the outcome.
template <class Unit>
AddonListOutcome Settle(Line<Unit> line, size_t dot, TextWriter& output, std::u16string_view folder, Charset charset) {
  // The line that names the module counts as an entry of it, whichever marker comes first.
  if (FindMarker(line, ModuleMarker) != std::string_view::npos) {
    output.WriteLine(line);
    return AddonListOutcome::AlreadyNamed;
  }
  const size_t closing = dot - ClosingMarker.anchor;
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
  Markup<Unit> markup;
  markup.Start(line);
  std::optional<AddonListOutcome> outcome;
  if (const size_t dot = FindDecidingDot(line, markup); dot != Line<Unit>::npos) {
    outcome = Settle(line, dot, output, folder, charset);
  } else {
    markup.Finish();
    output.WriteLine(line);
  }

  // The rest a run of lines at a time; the runs before the line that decides are copied whole.
  Line<Unit> lines;
  while (!outcome && input.ReadLines(lines)) {
    markup.Start(lines);
    const size_t dot = FindDecidingDot(lines, markup);
    if (dot == Line<Unit>::npos) {
      markup.Finish();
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
    outcome = Settle(line, dot - start, output, folder, charset);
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
