#pragma once
// Add-on lists made from their lines, and what a registration or an uninstall must make of each,
// built from the same lines rather than by the program: every line followed by CR LF, and the
// entry block in front of the closing line, or the lines of the module's entries taken out. The
// tests of both runs over real files and the proofs that no fault, power cut or kill loses the
// list all measure against them.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

enum class ListForm { Bytes, Utf16LE, Utf16BE };

// The reader and the writer of the list stream through buffers of this size.
constexpr size_t ListBufferBytes = 64 * 1024;

struct ListFixture {
  // ASCII, the closing tag alone on a line of its own; nothing names the module but the lines
  // of its entries, which moduleLines lists by their index.
  std::vector<std::string> lines;
  std::string lineEnd = "\r\n";
  ListForm form = ListForm::Bytes;
  std::set<size_t> moduleLines = {};
};

constexpr char ClosingLine[] = "</SimBase.Document>";

// ASCII text in the list's form; a UTF-16 list starts with its byte-order mark.
inline std::string InForm(const std::string& text, ListForm form) {
  if (form == ListForm::Bytes) return text;
  std::string bytes;
  for (char c : text) {
    bytes += form == ListForm::Utf16LE ? c : '\0';
    bytes += form == ListForm::Utf16LE ? '\0' : c;
  }
  return bytes;
}

inline std::string ByteOrderMark(ListForm form) {
  return form == ListForm::Utf16LE ? "\xFF\xFE" : form == ListForm::Utf16BE ? "\xFE\xFF" : "";
}

// The file of the fixture's lines.
inline std::string ListFile(const ListFixture& fixture) {
  std::string text;
  for (const std::string& line : fixture.lines) text += line + fixture.lineEnd;
  return ByteOrderMark(fixture.form) + InForm(text, fixture.form);
}

// The module's entry as the installer writes it, for the path given.
inline std::string InstalledEntry(const std::string& path = "C:\\FSX\\Modules\\Vellacorde.dll") {
  return "  <Launch.Addon>\r\n"
         "    <Name>Vellacorde</Name>\r\n"
         "    <Disabled>False</Disabled>\r\n"
         "    <ManualLoad>False</ManualLoad>\r\n"
         "    <Path>" + path + "</Path>\r\n"
         "  </Launch.Addon>\r\n";
}

// The file that registering the module with the ASCII folder (empty or ending in a backslash)
// must leave of the fixture's list.
inline std::string RegisteredListFile(const ListFixture& fixture, const std::string& folder) {
  std::string text;
  bool added = false;
  for (const std::string& line : fixture.lines) {
    if (!added && line == ClosingLine) {
      text += InstalledEntry(folder + "Modules\\Vellacorde.dll");
      added = true;
    }
    text += line + "\r\n";
  }
  return ByteOrderMark(fixture.form) + InForm(text, fixture.form);
}

// What the simulator writes for a user who has no add-on yet: the list a run makes where there
// is none, or where there is only white space.
inline ListFixture NewListFixture() {
  return {{"<?xml version=\"1.0\" encoding=\"Windows-1252\"?>", "<SimBase.Document Type=\"Launch\" version=\"1,0\">",
           "  <Descr>Launch</Descr>", "  <Filename>dll.xml</Filename>", "  <Disabled>False</Disabled>",
           "  <Launch.ManualLoad>False</Launch.ManualLoad>", ClosingLine}};
}

// The lines of a list of count other add-ons' entries, with the closing tag.
inline ListFixture ListOfAddonsFixture(int count, ListForm form = ListForm::Bytes, const std::string& lineEnd = "\r\n") {
  ListFixture fixture{{form == ListForm::Bytes ? "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>"
                                               : "<?xml version=\"1.0\" encoding=\"UTF-16\"?>",
                       "<SimBase.Document Type=\"Launch\" version=\"1,0\">", "  <Descr>Launch</Descr>"},
                      lineEnd,
                      form};
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    fixture.lines.insert(fixture.lines.end(), {"  <Launch.Addon>", "    <Name>Add-on " + n + "</Name>",
                                                "    <Path>C:\\Add-ons\\" + n + "\\Addon.dll</Path>",
                                                "  </Launch.Addon>"});
  }
  fixture.lines.push_back(ClosingLine);
  return fixture;
}

// An add-on list of count other add-ons' entries, with CR LF line ends and the closing tag.
inline std::string ListOfAddons(int count) { return ListFile(ListOfAddonsFixture(count)); }

// The same list, made to span several buffers and meet their edges where they hurt: with a
// line longer than a buffer a third of the way in, and a line at each buffer's end whose line
// end starts in that buffer's last unit (so a CR LF is split between two buffers).
inline ListFixture LargeListOfAddons(int count, ListForm form = ListForm::Bytes, const std::string& lineEnd = "\r\n") {
  const ListFixture plain = ListOfAddonsFixture(count, form, lineEnd);
  ListFixture fixture{{}, lineEnd, form};
  const size_t unit = form == ListForm::Bytes ? 1 : 2;
  size_t size = ByteOrderMark(form).size();
  auto add = [&](const std::string& line) {
    fixture.lines.push_back(line);
    size += (line.size() + lineEnd.size()) * unit;
  };
  const std::string filler = "  <!--  -->";  // grown in its middle to the length needed
  bool longLine = false;
  for (size_t i = 0; i < plain.lines.size(); ++i) {
    const size_t room = ListBufferBytes - size % ListBufferBytes;
    if (room > (filler.size() + 1) * unit && room < 1024 * unit) {
      std::string line = filler;
      line.insert(6, room / unit - 1 - filler.size(), 'f');
      add(line);
    }
    if (!longLine && i >= plain.lines.size() / 3 && plain.lines[i] == "  <Launch.Addon>") {
      add("  <Launch.Addon><Descr>" + std::string(ListBufferBytes + 100, 'd') + "</Descr></Launch.Addon>");
      longLine = true;
    }
    add(plain.lines[i]);
  }
  return fixture;
}

// The forms a large list is tried in, a row each.
struct ListFormCase {
  const char* name;
  ListForm form;
  const char* lineEnd;
};

inline void PrintTo(const ListFormCase& row, std::ostream* out) { *out << row.name; }

const ListFormCase ListForms[] = {{"CrLf", ListForm::Bytes, "\r\n"},
                                  {"LfOnly", ListForm::Bytes, "\n"},
                                  {"Utf16LittleEndianCrLf", ListForm::Utf16LE, "\r\n"},
                                  {"Utf16BigEndianLfOnly", ListForm::Utf16BE, "\n"}};

// Empty when actual is expected; otherwise where they part, without printing lists of
// hundreds of kilobytes.
inline std::string Difference(const std::optional<std::string>& actual, const std::string& expected) {
  if (!actual) return "missing, expected " + std::to_string(expected.size()) + " bytes";
  if (*actual == expected) return {};
  size_t at = 0;
  while (at < actual->size() && at < expected.size() && (*actual)[at] == expected[at]) ++at;
  return std::to_string(actual->size()) + " bytes, expected " + std::to_string(expected.size()) +
         "; they differ from byte " + std::to_string(at);
}

// The file that uninstalling the module must leave of the fixture's list: every line but those
// of the module's entries, each followed by CR LF.
inline std::string UnregisteredListFile(const ListFixture& fixture) {
  std::string text;
  for (size_t i = 0; i < fixture.lines.size(); ++i) {
    if (!fixture.moduleLines.count(i)) text += fixture.lines[i] + "\r\n";
  }
  return ByteOrderMark(fixture.form) + InForm(text, fixture.form);
}

// The file that moving the module's entries to path must leave of the fixture's list: the first
// entry's lines with its <Path> line naming path, the other entries' lines gone, every line
// followed by CR LF.
inline std::string RepointedListFile(const ListFixture& fixture, const std::string& path) {
  std::string text;
  const size_t first = fixture.moduleLines.empty() ? fixture.lines.size() : *fixture.moduleLines.begin();
  bool inFirst = false;
  for (size_t i = 0; i < fixture.lines.size(); ++i) {
    inFirst = i == first || (inFirst && fixture.moduleLines.count(i));
    if (inFirst && fixture.lines[i].find("<Path>") != std::string::npos) {
      text += "    <Path>" + path + "</Path>\r\n";
    } else if (inFirst || !fixture.moduleLines.count(i)) {
      text += fixture.lines[i] + "\r\n";
    }
  }
  return ByteOrderMark(fixture.form) + InForm(text, fixture.form);
}

// A list of count other add-ons' entries, a comment longer than a buffer, and the module's entry
// as the installer writes it in many places, with CR LF line ends: each buffer's edge falls
// where a removal can slip by a line, in turn at an entry's first byte, between the CR and the
// LF of its last line, just after it, within its first line, and between the CR and the LF of
// a line that stays. One more entry stands before the closing line, where the installer puts it.
inline ListFixture LargeListWithModuleEntries(int count) {
  const ListFixture plain = ListOfAddonsFixture(count);
  std::vector<std::string> entry;
  const std::string installed = InstalledEntry();
  for (size_t at = 0, end; (end = installed.find("\r\n", at)) != std::string::npos; at = end + 2) {
    entry.push_back(installed.substr(at, end - at));
  }
  ListFixture fixture;
  size_t size = 0;
  auto add = [&](const std::string& line) {
    fixture.lines.push_back(line);
    size += line.size() + 2;
  };
  auto addEntry = [&] {
    for (const std::string& line : entry) {
      fixture.moduleLines.insert(fixture.lines.size());
      add(line);
    }
  };
  const std::string filler = "  <!--  -->";  // grown in its middle to the length needed
  // Where the next edge is to fall, counted from the start of the entry that follows it.
  const size_t offsets[] = {0, installed.size() - 1, installed.size(), 1, std::string::npos};
  size_t edge = 0;
  bool longLine = false;
  for (size_t i = 0; i < plain.lines.size(); ++i) {
    const bool entryStarts = plain.lines[i] == "  <Launch.Addon>";
    const size_t room = ListBufferBytes - size % ListBufferBytes;
    const size_t offset = offsets[edge % std::size(offsets)];
    // Without an entry, the edge goes between the CR and the LF of the filler itself.
    const size_t fill = offset == std::string::npos ? room + 1 : room - std::min(room, offset);
    if (entryStarts && fill > filler.size() + 2 && fill < 1024) {
      std::string line = filler;
      line.insert(6, fill - 2 - filler.size(), 'f');
      add(line);
      if (offset != std::string::npos) addEntry();
      ++edge;
    }
    if (!longLine && i >= plain.lines.size() / 3 && entryStarts) {
      add("  <!-- " + std::string(ListBufferBytes + 100, 'd') + " -->");
      longLine = true;
    }
    if (plain.lines[i] == ClosingLine) addEntry();
    add(plain.lines[i]);
  }
  return fixture;
}
