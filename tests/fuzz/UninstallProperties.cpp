/*
 * Runs the removal and the move of the module's entries over lists in memory and judges the
 * results line by line. Each check returns an empty string, or the text of the first promise found
 * broken. BrokenRoundTrip installs, uninstalls and hands that result to BrokenRemovalPromise;
 * BrokenMovePromise moves the entries, then uninstalls the moved list and compares it with the
 * removal it was given. Line numbers count from 1, ranges include both ends, and a strayLine of 0
 * means the list was not refused.
 */
#include "UninstallProperties.h"

#include <algorithm>
#include <vector>

#include "ListLines.h"
#include "MoveModuleEntries.h"
#include "RewriteProperties.h"

namespace {

using namespace ListLines;

// In capitals like the tags searched for below, while the installer writes Vellacorde.dll and
// <Launch.Addon>: the checks rely on Find matching whatever the case.
constexpr std::string_view ModuleMarker = "VELLACORDE.DLL";

bool Names(Line line) { return Find(line, ModuleMarker) != Line::npos; }

// Whether line number (from 1) lies in one of entries.
bool InEntry(const std::vector<LineRange>& entries, uint64_t number) {
  for (const LineRange& entry : entries) {
    if (number >= entry.first && number <= entry.last) return true;
  }
  return false;
}

// Only for a refused list: with a strayLine of 0 the index stray - 1 would wrap around.
std::string BrokenRefusal(const std::vector<Line>& in, const Uninstalled& result) {
  const uint64_t stray = result.found.strayLine;
  if (stray > in.size() || !Names(in[stray - 1])) return "the refused line does not name the module";
  // The refusal must report the first line that names the module outside an entry, so earlier ones
  // may name it only within the entries found.
  for (uint64_t number = 1; number < stray; ++number) {
    if (Names(in[number - 1]) && !InEntry(result.found.entries, number)) {
      return "an earlier line names the module outside an entry, and the later one was reported";
    }
  }
  return {};
}

std::string BrokenEntries(const std::vector<Line>& in, const std::vector<LineRange>& entries) {
  uint64_t after = 0;
  for (const LineRange& entry : entries) {
    if (entry.first <= after || entry.last < entry.first || entry.last > in.size()) {
      return "the entries are out of order or out of the list";
    }
    after = entry.last;
    if (Find(in[entry.first - 1], "<LAUNCH.ADDON>") == Line::npos) return "an entry removed does not start at an opening";
    // Stops short of the last line, which must hold the closing tag. An entry of one line skips
    // the loop and needs both tags on that line.
    for (uint64_t number = entry.first; number < entry.last; ++number) {
      if (Find(in[number - 1], "</LAUNCH.ADDON>") != Line::npos) return "an entry removed runs past its closing";
    }
    if (Find(in[entry.last - 1], "</LAUNCH.ADDON>") == Line::npos) return "an entry removed does not end at a closing";
  }
  return {};
}

}  // namespace

Uninstalled Uninstall(std::string_view list) {
  Uninstalled result;
  TextReader judged(list);
  result.found = FindModuleEntries(judged);
  // Returns before anything is written, so a refused list leaves bytes empty.
  if (result.found.strayLine) return result;
  // The first reader has been used up by the search, so the copy reads the list again from its
  // start.
  TextReader input(list);
  TextWriter output(result.bytes, input.Encoding());
  CopyWithoutEntries(input, output, result.found.entries);
  output.Flush();
  return result;
}

std::string BrokenRemovalPromise(std::string_view list, const Uninstalled& result) {
  const TextEncoding encoding = EncodingOf(list);
  const Decoded input = Decode(list, encoding);
  const std::vector<Line> in = InputLines(input);
  if (result.found.strayLine) return BrokenRefusal(in, result);

  const std::string broken = BrokenEntries(in, result.found.entries);
  if (!broken.empty()) return broken;
  bool named = false;
  std::vector<Line> kept;
  for (uint64_t number = 1; number <= in.size(); ++number) {
    // Counts lines inside entries too, since an entry may go only if the module is named somewhere
    // in the list.
    named = named || Names(in[number - 1]);
    if (!InEntry(result.found.entries, number)) kept.push_back(in[number - 1]);
  }
  if (!named && !result.found.entries.empty()) return "an entry was removed from a list that does not name the module";

  // Decoded with the input's encoding, not one detected afresh, so that both sides are read alike.
  const Decoded output = Decode(result.bytes, encoding);
  if (output.trailingByte != input.trailingByte) return "the odd last byte of a UTF-16 list was not carried over";
  const std::optional<std::vector<Line>> out = OutputLines(output.units);
  if (!out) return "an output line does not end in CR LF";
  if (*out != kept) return "the output is not the input less the entries removed";
  for (Line line : *out) {
    if (Names(line)) return "a line of the output still names the module";
  }
  // Removal must be complete in one pass: a second one over the output finds neither an entry nor
  // a stray line.
  const Uninstalled again = Uninstall(result.bytes);
  if (again.found.strayLine || !again.found.entries.empty()) return "the output still has something to remove";
  return {};
}

std::string BrokenRoundTrip(std::string_view list, std::u16string_view folder) {
  const Decoded original = Decode(list, EncodingOf(list));
  for (Line line : InputLines(original)) {
    if (Names(line)) return {};
  }
  const Rewritten installed = Rewrite(list, folder);
  if (installed.outcome != AddonListOutcome::EntryAdded) return {};
  const Uninstalled uninstalled = Uninstall(installed.bytes);
  if (uninstalled.found.strayLine) return "the installed list was refused";
  const std::vector<LineRange>& entries = uninstalled.found.entries;
  if (entries.size() != 1 || entries[0].last - entries[0].first != 5) return "not exactly the six lines of one entry went";

  const TextEncoding encoding = EncodingOf(list);
  const Decoded input = Decode(installed.bytes, encoding);
  const std::vector<Line> in = InputLines(input);
  const Line first = in[entries[0].first - 1], second = in[entries[0].first];
  if (first != u"  <Launch.Addon>" || second != u"    <Name>Vellacorde</Name>") return "the entry that went is not the installer's";
  const std::string broken = BrokenRemovalPromise(installed.bytes, uninstalled);
  if (!broken.empty()) return "uninstalling the installed list: " + broken;

  // Compared with the installed list rather than with list, whose line ends may not be CR LF.
  if (Rewrite(uninstalled.bytes, folder).bytes != installed.bytes) return "installing again did not give the installed list";
  return {};
}

std::string BrokenMovePromise(std::string_view list, const Uninstalled& removal, std::u16string_view folder) {
  if (removal.found.strayLine || removal.found.entries.empty()) return {};
  const std::vector<LineRange>& entries = removal.found.entries;
  // Joined without a separator, so folder must be empty or end in one.
  const std::u16string module = std::u16string(folder) + u"Modules\\Vellacorde.dll";
  // The entry that names the module in the folder already, as the move is told it is.
  TextReader reading(list);
  const std::vector<std::u16string> paths = EntryPaths(reading, entries);
  // Equals the number of paths when none matches. The tests of own against entries.size()
  // therefore need one path for each entry.
  const size_t own = static_cast<size_t>(std::find(paths.begin(), paths.end(), module) - paths.begin());
  std::string moved;
  {
    TextReader input(list);
    TextWriter output(moved, input.Encoding());
    if (own < entries.size()) {
      // Keeps entry own and passes no folder, as its path is right already; the other branch keeps
      // the first entry and gives it the folder.
      CopyWithEntriesMoved(input, output, entries, own, std::nullopt);
    } else {
      CopyWithEntriesMoved(input, output, entries, 0, folder);
    }
    output.Flush();
  }
  const Uninstalled again = Uninstall(moved);
  if (again.found.strayLine) return "the moved list is refused";
  if (again.found.entries.size() != 1) return "the moved list does not hold exactly one entry";
  const LineRange kept = again.found.entries.front();
  if (own < entries.size()) {
    // The lines are views into what was decoded, which must outlive them.
    const Decoded input = Decode(list, EncodingOf(list));
    const std::vector<Line> in = InputLines(input);
    const Decoded output = Decode(moved, EncodingOf(list));
    const std::vector<Line> out = InputLines(output);
    const LineRange original = entries[own];
    if (kept.last - kept.first != original.last - original.first ||
        !std::equal(in.begin() + original.first - 1, in.begin() + original.last, out.begin() + kept.first - 1)) {
      return "the entry that named the module in the folder did not stay as it was";
    }
  } else {
    const LineRange first = entries.front();
    if (kept.last - kept.first != first.last - first.first) return "the moved entry has other lines than the first one";
    TextReader input(moved);
    if (EntryPaths(input, again.found.entries) != std::vector<std::u16string>{module}) {
      return "the moved entry does not name the module in the folder";
    }
  }
  // With the one entry left taken out, the moved list must match the original without its entries
  // byte for byte, which shows any change to the lines around them.
  if (again.bytes != removal.bytes) return "the move changed something outside the module's entries";
  return {};
}
