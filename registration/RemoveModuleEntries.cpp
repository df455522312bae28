#include "RemoveModuleEntries.h"

#include "Markers.h"

namespace {

constexpr Marker Opening("<LAUNCH.ADDON>");
constexpr Marker Closing("</LAUNCH.ADDON>");
constexpr Marker CommentOpening("<!--");
constexpr Marker CommentClosing("-->");

constexpr size_t NotFound = std::string_view::npos;

// The lines of a run of whole lines that end in a line feed: a last line of the list that ends
// without one has nothing after it to be counted for.
template <class Unit>
uint64_t CountLines(Line<Unit> lines) {
  return CountInText(lines.data(), lines.size(), Unit('\n'));
}

// Takes the first line off a run of whole lines, without its line end.
template <class Unit>
Line<Unit> FirstLine(Line<Unit>& lines) {
  const size_t lf = FindUnit(lines, '\n', 0);
  Line<Unit> line = lines.substr(0, lf);
  lines.remove_prefix(lf == NotFound ? lines.size() : lf + 1);
  if (lf != NotFound && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Where the line that holds the place at starts in a run of whole lines.
template <class Unit>
size_t LineStart(Line<Unit> lines, size_t at) {
  const size_t lf = lines.find_last_of(Unit('\n'), at);
  return lf == NotFound ? 0 : lf + 1;
}

// The units of the first count lines of a run of whole lines, or all of them where it has
// fewer; count is lowered by the lines passed.
template <class Unit>
size_t PassLines(Line<Unit> lines, uint64_t& count) {
  const uint64_t all = CountLines(lines);
  if (all < count) {
    count -= all;
    return lines.size();
  }
  size_t at = 0;
  for (; count > 0; --count) {
    const size_t lf = FindUnit(lines, '\n', at);
    at = lf == NotFound ? lines.size() : lf + 1;
  }
  return at;
}

template <class Unit>
bool Holds(Line<Unit> line, const Marker& marker) {
  return FindMarker(line, marker) != NotFound;
}

template <class Unit>
size_t Count(Line<Unit> line, const Marker& marker) {
  size_t count = 0;
  for (size_t at = FindMarker(line, marker); at != NotFound; at = FindMarker(line, marker)) {
    ++count;
    line.remove_prefix(at + 1);
  }
  return count;
}

template <class Unit>
Line<Unit> Trimmed(Line<Unit> text) {
  const Unit blanks[] = {' ', '\t'};
  const size_t first = text.find_first_not_of(blanks, 0, 2);
  if (first == NotFound) return {};
  return text.substr(first, text.find_last_not_of(blanks, NotFound, 2) - first + 1);
}

template <class Unit>
bool IsExactly(Line<Unit> text, const Marker& marker) {
  return text.size() == marker.text.size() && MarkerAt(text, 0, marker.text);
}

// Whether text is nothing but a <Path> element, free of markup, whose file name (after the last
// \ or /, spaces and tabs trimmed) is the module's.
template <class Unit>
bool IsModulePath(Line<Unit> text) {
  const size_t head = PathOpening.text.size(), tail = PathClosing.text.size();
  if (text.size() < head + tail || !MarkerAt(text, 0, PathOpening.text) ||
      !MarkerAt(text, text.size() - tail, PathClosing.text)) {
    return false;
  }
  const Line<Unit> value = text.substr(head, text.size() - head - tail);
  if (FindUnit(value, '<', 0) != NotFound) return false;
  const Unit separators[] = {'\\', '/'};
  const size_t separator = value.find_last_of(separators, NotFound, 2);
  return IsExactly(Trimmed(value.substr(separator == NotFound ? 0 : separator + 1)), ModuleMarker);
}

// The entry whose opening was seen last and whose closing has not been yet.
struct OpenEntry {
  uint64_t first = 0;
  // Its first line that names the module, or 0.
  uint64_t naming = 0;
  size_t paths = 0;
  bool namesModule = false;
  bool canGo = true;
};

class EntryFinder {
 public:
  // Takes a run of whole lines; false once a stray line has been found. Only a line that names
  // the module can make an entry go or stop the run, and only the entry it is in matters to
  // it: the lines before it that name nothing are passed over a run at a time.
  template <class Unit>
  bool TakeLines(Line<Unit> lines) {
    while (!lines.empty()) {
      if (open_.naming) {
        // The entry that names the module is judged on every line of it.
        if (!Take(FirstLine(lines))) return false;
        continue;
      }
      const size_t named = FindMarker(lines, ModuleMarker);
      const size_t end = named == NotFound ? lines.size() : LineStart(lines, named);
      PassOver(lines.substr(0, end));
      lines.remove_prefix(end);
      if (named != NotFound && !Take(FirstLine(lines))) return false;
    }
    return true;
  }

  // The entries found, once the list has been read.
  ModuleEntries Found() {
    Drop();
    return found_;
  }

 private:
  // False once a stray line has been found: nothing after it matters.
  template <class Unit>
  bool Take(Line<Unit> line) {
    ++number_;
    const bool opens = Holds(line, Opening), closes = Holds(line, Closing);
    if (opens) {
      // The entry open so far is interrupted: it cannot go, and the new one is judged alone.
      if (!Drop()) return false;
      open_ = OpenEntry{number_};
    }
    if (!open_.first) return !Holds(line, ModuleMarker) || Stray(number_);
    if (!open_.naming && Holds(line, ModuleMarker)) open_.naming = number_;
    if (Holds(line, CommentOpening) || Holds(line, CommentClosing)) open_.canGo = false;
    const Line<Unit> trimmed = Trimmed(line);
    const size_t paths = Count(line, PathOpening);
    open_.paths += paths;
    if (opens && closes) {
      TakeOneLineEntry(trimmed, paths);
    } else if (opens) {
      open_.canGo = open_.canGo && IsExactly(trimmed, Opening);
    } else if (closes) {
      open_.canGo = open_.canGo && IsExactly(trimmed, Closing);
    } else if (paths == 1) {
      open_.namesModule = IsModulePath(trimmed);
    }
    if (!closes) return true;
    if (open_.canGo && open_.paths == 1 && open_.namesModule) {
      found_.entries.push_back({open_.first, number_});
      open_ = OpenEntry{};
      return true;
    }
    return Drop();
  }

  // Takes whole lines none of which names the module, with no entry open that does. An entry
  // that names nothing goes nowhere, so all they change is which entry is open: the one that
  // the last of them to hold a tag opens, if it does, whose lines are judged from there on, as
  // they would matter should a later line of the entry name the module.
  template <class Unit>
  void PassOver(Line<Unit> lines) {
    const size_t tag = LastTag(lines);
    if (tag != NotFound) {
      const size_t start = LineStart(lines, tag);
      number_ += CountLines(lines.substr(0, start));
      lines.remove_prefix(start);
      // The tag's line closes what was open before it, or opens an entry of its own.
      open_ = OpenEntry{};
      Take(FirstLine(lines));
    }
    if (!open_.first) {
      number_ += CountLines(lines);
      return;
    }
    while (!lines.empty()) Take(FirstLine(lines));
  }

  // The '.' of the last opening or closing tag in lines, or npos. Searched from the end, where
  // it usually is a few lines back.
  template <class Unit>
  static size_t LastTag(Line<Unit> lines) {
    for (size_t at = lines.size(); at-- > 0;) {
      if (lines[at] == '.' && (MarkerAtDot(lines, at, Opening) || MarkerAtDot(lines, at, Closing))) return at;
    }
    return NotFound;
  }

  // One opening, one closing, nothing outside them but spaces and tabs.
  template <class Unit>
  void TakeOneLineEntry(Line<Unit> trimmed, size_t paths) {
    const size_t head = Opening.text.size(), tail = Closing.text.size();
    const bool shaped = trimmed.size() >= head + tail && MarkerAt(trimmed, 0, Opening.text) &&
                        MarkerAt(trimmed, trimmed.size() - tail, Closing.text) && Count(trimmed, Opening) == 1 &&
                        Count(trimmed, Closing) == 1;
    open_.canGo = open_.canGo && shaped;
    if (!shaped || paths != 1) return;
    const Line<Unit> inside = trimmed.substr(head, trimmed.size() - head - tail);
    const size_t at = FindMarker(inside, PathOpening);
    const size_t end = FindMarker(inside.substr(at), PathClosing);
    open_.namesModule = end != NotFound && IsModulePath(inside.substr(at, end + PathClosing.text.size()));
  }

  // Closes the open entry, which stays in the list; false when it named the module.
  bool Drop() {
    const uint64_t naming = open_.naming;
    open_ = OpenEntry{};
    return !naming || Stray(naming);
  }

  bool Stray(uint64_t number) {
    found_.strayLine = number;
    return false;
  }

  uint64_t number_ = 0;
  OpenEntry open_;
  ModuleEntries found_;
};

template <class Unit>
ModuleEntries Find(TextReader& input) {
  EntryFinder finder;
  Line<Unit> lines;
  while (input.ReadLines(lines)) {
    if (!finder.TakeLines(lines)) break;
  }
  return finder.Found();
}

// Copies a run of whole lines at a time, up to the first line of the next entry, and passes over
// the entry's lines the same way.
template <class Unit>
void Copy(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries) {
  auto entry = entries.begin();
  uint64_t number = 1;  // of the first line of lines
  Line<Unit> lines;
  while (input.ReadLines(lines)) {
    while (entry != entries.end() && !lines.empty()) {
      const bool inside = number >= entry->first;
      const uint64_t wanted = (inside ? entry->last + 1 : entry->first) - number;
      uint64_t left = wanted;
      const size_t end = PassLines(lines, left);
      if (!inside) output.WriteLines(lines.substr(0, end));
      number += wanted - left;
      lines.remove_prefix(end);
      if (number > entry->last) ++entry;
    }
    output.WriteLines(lines);
  }
}

}  // namespace

ModuleEntries FindModuleEntries(TextReader& input) {
  return input.Encoding() == TextEncoding::Bytes ? Find<char>(input) : Find<char16_t>(input);
}

void CopyWithoutEntries(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries) {
  if (input.Encoding() == TextEncoding::Bytes) {
    Copy<char>(input, output, entries);
  } else {
    Copy<char16_t>(input, output, entries);
  }
  output.WriteRaw(input.TrailingByte());
}
