#include "RemoveModuleEntries.h"

#include "Markers.h"

namespace {

constexpr Marker Opening("<LAUNCH.ADDON>");
constexpr Marker Closing("</LAUNCH.ADDON>");
constexpr Marker PathOpening("<PATH>");
constexpr Marker PathClosing("</PATH>");
constexpr Marker CommentOpening("<!--");
constexpr Marker CommentClosing("-->");

constexpr size_t NotFound = std::string_view::npos;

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

  // The entries found, once the list has been read.
  ModuleEntries Found() {
    Drop();
    return found_;
  }

 private:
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
  Line<Unit> line;
  while (input.ReadLine(line)) {
    if (!finder.Take(line)) break;
  }
  return finder.Found();
}

template <class Unit>
void Copy(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries) {
  auto entry = entries.begin();
  Line<Unit> line;
  for (uint64_t number = 1; input.ReadLine(line); ++number) {
    if (entry != entries.end() && number > entry->last) ++entry;
    if (entry == entries.end() || number < entry->first) output.WriteLine(line);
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
