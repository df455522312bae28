// The uninstaller's run through real files on lists of many buffers, with the module's entries
// placed where the reader's 64 KB buffers meet: the first read passes over most lines a run at
// a time and counts them, and the copy leaves the entries out by those counts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddonListFolder.h"
#include "AddonLists.h"
#include "ErrorMessage.h"
#include "UnregisterModule.h"
#include "Utf16Bytes.h"

namespace {

// A list made line by line in its form, beside the file that removing the module's entries
// must leave of it: the lines that stay, each followed by CR LF.
class ListBuilder {
 public:
  explicit ListBuilder(const ListFormCase& row)
      : form(row.form), lineEnd(Units(row.lineEnd)), file(Bytes(Mark())), expected(file) {}

  void Keep(const std::u16string& line) {
    file += Bytes(line + lineEnd);
    expected += Bytes(line + u"\r\n");
    ++lineCount;
  }
  void Drop(const std::u16string& line) {
    file += Bytes(line + lineEnd);
    ++lineCount;
  }
  // The module's entry, its lines dropped, with a comment kept before it, between entries, so
  // long that the unit at place in the entry (counted in units from its start, line ends
  // included) is the first of a buffer.
  void DropEntryAcrossAnEdge(const std::u16string& name, const std::u16string& path, size_t place) {
    PadBefore(place);
    DropEntry(name, path);
  }
  // A comment kept, so long that the unit at place of what follows it is the first of a buffer.
  void PadBefore(size_t place) {
    const size_t unit = form == ListForm::Bytes ? 1 : 2;
    const size_t least = (16 + lineEnd.size() + place) * unit;
    const size_t edge = (file.size() + least) / ListBufferBytes * ListBufferBytes + ListBufferBytes;
    const size_t units = (edge - file.size()) / unit - place - lineEnd.size();
    Keep(u"  <!-- " + std::u16string(units - 11, u'p') + u" -->");
  }
  void DropEntry(const std::u16string& name, const std::u16string& path) {
    for (const std::u16string& line : EntryLines(name, path)) Drop(line);
  }
  // Where the unit at place of the entry's line stands from the entry's start.
  size_t InEntry(const std::u16string& name, const std::u16string& path, size_t line, size_t place) const {
    const std::vector<std::u16string> lines = EntryLines(name, path);
    for (size_t i = 0; i < line; ++i) place += lines[i].size() + lineEnd.size();
    return place;
  }
  static std::vector<std::u16string> EntryLines(const std::u16string& name, const std::u16string& path) {
    return {u"  <Launch.Addon>", u"    <Name>" + name + u"</Name>", u"    <Path>" + path + u"</Path>",
            u"  </Launch.Addon>"};
  }

  std::string Bytes(const std::u16string& text) const {
    if (form != ListForm::Bytes) return Utf16(text, form == ListForm::Utf16LE);
    return std::string(text.begin(), text.end());
  }
  static std::u16string Units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }
  std::u16string Mark() const { return form == ListForm::Bytes ? u"" : u"\xFEFF"; }

  ListForm form;
  std::u16string lineEnd;
  std::string file, expected;
  size_t lineCount = 0;
};

// The other add-ons' entries, the module's among them at the buffer edges: the edge in the
// middle of its file name, between the two halves of a character (a UTF-16 surrogate pair, or
// two bytes of an 8-bit list), and in its closing line's line end; an entry with a line longer
// than a buffer; and the installer's entry before the closing tag.
ListBuilder LargeListWithTheModule(const ListFormCase& row) {
  ListBuilder built(row);
  const std::u16string twoUnits = row.form == ListForm::Bytes ? u"\xC3\xA9" : u"\xD83D\xDEE9";
  const std::u16string path = u"C:\\FSX\\Modules\\Vellacorde.dll", relative = u"Modules\\Vellacorde.dll";
  const std::u16string longName(ListBufferBytes + 100, u'n');
  int placed = 0;
  for (const std::string& line : ListOfAddonsFixture(9000, row.form, row.lineEnd).lines) {
    if (placed < 4 && line == "  <Launch.Addon>" && built.file.size() > (2 * placed + 2) * ListBufferBytes) {
      if (placed == 0) {
        built.DropEntryAcrossAnEdge(u"V", path, built.InEntry(u"V", path, 2, path.find(u".dll") + 10));
      } else if (placed == 1) {
        built.DropEntryAcrossAnEdge(u"x" + twoUnits, relative, built.InEntry(u"x" + twoUnits, relative, 1, 12));
      } else if (placed == 2) {
        // The closing line's LF is the first unit of a buffer; its CR, where it has one, the
        // last of the buffer before.
        built.DropEntryAcrossAnEdge(u"V", path, built.InEntry(u"V", path, 3, 17 + built.lineEnd.size() - 1));
      } else if (placed == 3) {
        built.DropEntry(longName, u"  Vellacorde.DLL ");
      }
      ++placed;
    }
    if (line == ClosingLine) built.DropEntry(u"Vellacorde", path);
    built.Keep(built.Units(line));
  }
  EXPECT_EQ(placed, 4) << "the list is too short for the entries at its buffer edges";
  return built;
}

class UnregisterLargeLists : public AddonListFolder, public testing::WithParamInterface<ListFormCase> {};

TEST_P(UnregisterLargeLists, RemoveTheEntriesAtTheBufferEdgesThroughRealFiles) {
  ListBuilder built = LargeListWithTheModule(GetParam());
  if (GetParam().form != ListForm::Bytes) {
    // A UTF-16 file of odd length keeps its last byte.
    built.file += '\x7F';
    built.expected += '\x7F';
  }
  ASSERT_GT(built.file.size(), 10 * ListBufferBytes);
  Write(list(), built.file);
  UnregisterModule();
  EXPECT_EQ(Difference(Read(list()), built.expected), "");
  EXPECT_EQ(Difference(Read(backup()), built.file), "");
  // Nothing is left to remove.
  UnregisterModule();
  EXPECT_EQ(Difference(Read(list()), built.expected), "");
}

// The number of a line far into the list, counted over the runs of lines passed over: a line
// outside any entry, and the path of an entry that cannot go, which the entry's lines in the
// buffer before the path's tell.
TEST_P(UnregisterLargeLists, NameTheStrayLineFarIntoTheList) {
  for (const bool inAnEntry : {false, true}) {
    ListBuilder built = LargeListWithTheModule(GetParam());
    if (inAnEntry) {
      const std::u16string opening = u"  <Launch.Addon>", comment = u"    <!-- the module's -->";
      built.PadBefore(opening.size() + comment.size() + 2 * built.lineEnd.size());
      for (const std::u16string& line : {opening, comment, std::u16string(u"    <Path>Vellacorde.dll</Path>")}) {
        built.Keep(line);
      }
    } else {
      built.Keep(u"<!-- Vellacorde.dll -->");
    }
    const size_t stray = built.lineCount;
    built.Keep(u"  </Launch.Addon>");
    Write(list(), built.file);
    EXPECT_EQ(ErrorMessageOf(UnregisterModule), "Cannot remove the module from " + Shown(list()) + ": line " +
                                                    std::to_string(stray) + " names it outside an entry of its own")
        << (inAnEntry ? "in an entry" : "outside the entries");
    EXPECT_EQ(Difference(Read(list()), built.file), "");
  }
}

INSTANTIATE_TEST_SUITE_P(UnregisterModule, UnregisterLargeLists, testing::ValuesIn(ListForms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
