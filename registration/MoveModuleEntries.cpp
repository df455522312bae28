/*
 * Walks the add-on list line by line, once to read the path each given entry names, and once to
 * write the list out with a single entry left, its path replaced if a folder is given. Both passes
 * pick their unit type from the reader's encoding and share one walk that tells each line which
 * entry it is in. Line numbers count from where the reader stands, so each pass needs a reader at
 * the list's start.
 */
#include "MoveModuleEntries.h"

#include <optional>
#include <utility>

#include "ListText.h"
#include "Markers.h"

namespace {

constexpr size_t NoEntry = static_cast<size_t>(-1);

// Calls visit(line, entry) for each line of the list, entry being the index of the entry the
// line is in, or NoEntry.
template <class Unit, class Visit>
void ForEachLine(TextReader& input, const std::vector<LineRange>& entries, Visit visit) {
  auto entry = entries.begin();
  uint64_t number = 0;
  Line<Unit> line;
  while (input.ReadLine(line)) {
    ++number;
    while (entry != entries.end() && entry->last < number) ++entry;
    const bool inside = entry != entries.end() && number >= entry->first;
    visit(line, inside ? static_cast<size_t>(entry - entries.begin()) : NoEntry);
  }
}

// Where the value of the line's <Path> element starts and ends, or nothing when the line holds
// none. The finder took the entry for the module's only where the element stands whole on one
// line.
template <class Unit>
std::optional<std::pair<size_t, size_t>> PathValue(Line<Unit> line) {
  const size_t opening = FindMarker(line, PathOpening);
  if (opening == std::string_view::npos) return std::nullopt;
  const size_t start = opening + PathOpening.text.size();
  const size_t closing = FindMarker(line.substr(start), PathClosing);
  if (closing == std::string_view::npos) return std::nullopt;
  // closing counts from start, not from the line's beginning: "<Path>a.dll</Path>" gives 6 and 6 +
  // 5 = 11.
  return std::pair{start, start + closing};
}

// An entry without a whole <Path> element on one line keeps an empty path, so indexes still match
// entries.
template <class Unit>
std::vector<std::u16string> Paths(TextReader& input, const std::vector<LineRange>& entries) {
  std::vector<std::u16string> paths(entries.size());
  Charset charset = Charset::Ascii;
  bool first = true;
  ForEachLine<Unit>(input, entries, [&](Line<Unit> line, size_t entry) {
    if constexpr (sizeof(Unit) == 1) {
      if (first) charset = ListCharset(line);
    }
    // Cleared before the return below, or a later line would set the charset anew.
    first = false;
    if (entry == NoEntry) return;
    if (const auto value = PathValue(line)) {
      const Line<Unit> text = line.substr(value->first, value->second - value->first);
      if constexpr (sizeof(Unit) == 1) {
        paths[entry] = PathOfText(text, charset);
      } else {
        paths[entry] = PathOfText(text);
      }
    }
  });
  return paths;
}

// Lines of entries other than kept match neither branch and so are left out.
template <class Unit>
void Copy(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries, size_t kept,
          std::optional<std::u16string_view> folder) {
  std::basic_string<Unit> path;
  bool first = true;
  ForEachLine<Unit>(input, entries, [&](Line<Unit> line, size_t entry) {
    if (first && folder) {
      if constexpr (sizeof(Unit) == 1) {
        path = ModulePathText(*folder, ListCharset(line));
      } else {
        path = ModulePathText(*folder);
      }
    }
    first = false;
    if (entry == NoEntry) {
      output.WriteLine(line);
    } else if (entry == kept) {
      const auto value = folder ? PathValue(line) : std::nullopt;
      if (!value) {
        output.WriteLine(line);
        return;
      }
      std::basic_string<Unit> moved(line.substr(0, value->first));
      // path already has its XML references written, so it goes between the tags as it is.
      moved += path;
      moved += line.substr(value->second);
      output.WriteLine(Line<Unit>(moved));
    }
  });
}

}  // namespace

std::vector<std::u16string> EntryPaths(TextReader& input, const std::vector<LineRange>& entries) {
  return input.Encoding() == TextEncoding::Bytes ? Paths<char>(input, entries) : Paths<char16_t>(input, entries);
}

void CopyWithEntriesMoved(TextReader& input, TextWriter& output, const std::vector<LineRange>& entries, size_t kept,
                          std::optional<std::u16string_view> simulatorFolder) {
  if (input.Encoding() == TextEncoding::Bytes) {
    Copy<char>(input, output, entries, kept, simulatorFolder);
  } else {
    Copy<char16_t>(input, output, entries, kept, simulatorFolder);
  }
  output.WriteRaw(input.TrailingByte());
}
