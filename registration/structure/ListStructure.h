#pragma once
// The add-on list's structure, read loosely, as the simulator most likely reads it: each place
// where the list stops being one document with one root, <SimBase.Document>, whose entries
// (<Launch.Addon>) are its children, and the least change that makes it one.
//
// What it reads, in every encoding the programs read (8-bit, UTF-16 of either byte order):
// tags, comments, the XML declaration, CDATA sections, processing instructions and the
// DOCTYPE. Tag names are compared with a to z taken as upper case, as the markers are.
// Read loosely, and so never called broken:
// - a closing tag in another case than its opening tag (</launch.addon>);
// - a raw & or a character reference, anywhere; a '<' that starts no tag is text;
// - text among the root's children, and an empty entry.
// Read loosely, but called broken, since a real XML parser stops there:
// - <\Tag> counts as </Tag>;
// - --!> ends a comment, and a comment may hold --.
//
// A mend changes only what its rule names and keeps every other unit of the list in order,
// its encoding, its declaration and its line ends included; lines it adds end as the list's
// first line does. A break with no sure mend stops the reading: what follows it cannot be told.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// An entry's <Name> and <Path> as written, spaces at either end dropped (UTF-8).
struct ListEntryNames {
  std::string name;
  std::string path;
  bool operator==(const ListEntryNames& other) const { return name == other.name && path == other.path; }
};

struct ListBreak {
  uint64_t line = 0;    // from 1
  uint64_t column = 0;  // from 1, in characters of the list's encoding (bytes of an 8-bit list)
  std::string what;     // what is wrong, in a player's words (UTF-8)
  std::string mend;     // what a repair does there; empty where there is no sure mend
  bool inEntry = false;  // whether it concerns an entry, which is then
  ListEntryNames entry;
  // Whether the installer's entry would stand in it: inside an element left open, or where no
  // root's opening tag comes before the closing tag the installer uses (or there is none).
  bool touchesModule = false;
  bool operator==(const ListBreak& other) const {
    return line == other.line && column == other.column && what == other.what && mend == other.mend &&
           inEntry == other.inEntry && entry == other.entry && touchesModule == other.touchesModule;
  }
};

// A change that a mend makes to the list's bytes: remove bytes at at, then insert insert there.
struct ListEdit {
  uint64_t at;
  uint64_t remove;
  std::string insert;
  bool operator==(const ListEdit& other) const { return at == other.at && remove == other.remove && insert == other.insert; }
};

struct ListStructure {
  std::vector<ListBreak> breaks;        // in the order of the list
  std::vector<ListEntryNames> entries;  // every <Launch.Addon>, in order, where asked for
  std::vector<ListEdit> edits;          // the mends in the order they are made in, where all have one
  std::string mended;                   // the list with every mend made, where all have one and it is asked for

  bool operator==(const ListStructure& other) const {
    return breaks == other.breaks && entries == other.entries && edits == other.edits && mended == other.mended;
  }
  bool Sound() const { return breaks.empty(); }
  // Whether every break has a sure mend. A mend is sure only where the mended list, read
  // again, has no break and the same entries with the same <Name> and <Path> text.
  bool Mendable() const;
};

// Told, as a reading of the list's bytes goes on, how many of them from the start it will not
// look at again soon: where the bytes are a mapped file's, those may be let go of, to be read
// again from the system's cache where they are looked at after all.
using ListPassed = std::function<void(size_t bytes)>;

// Reads the whole list's bytes; with allEntries, names every entry, which a repair needs not;
// with mended, makes the mended list, which a repair writes in pieces with WriteMendedList.
// Nearly every entry of a list is plain, a few levels of bare tags (<Name>text</Name>), and is
// read in one pass; with plain false, every entry is read as any markup is, to the same
// structure, which the tests compare.
ListStructure ReadListStructure(std::string_view bytes, bool allEntries = false, bool mended = true,
                                const ListPassed& passed = nullptr, bool plain = true);

// The reading of a repair that mends, which shows no break: the breaks without their places (line
// and column 0, none said to touch the module's entry), which cost a look for the module's
// marker and a count of the lines, and the mend's edits.
ListStructure ReadListMends(std::string_view bytes, const ListPassed& passed);

// Reads the list's next bytes, from its start on, into into, at most size of them: how many,
// 0 at its end.
using ListRead = std::function<size_t(char* into, size_t size)>;

// A read of bytes, which stay where they are while it reads.
ListRead ReadFrom(std::string_view bytes);

// Has write take the mended list in pieces of 64 KB (the last one shorter), made from the list's
// bytes, as read (a piece at a time, through a buffer of one piece), and the edits of its
// structure: a repair writes it from the list's file, rather than from a mapping whose pages a
// write from it would fault in one by one.
void WriteMendedList(const ListRead& read, const std::vector<ListEdit>& edits,
                     const std::function<void(std::string_view piece)>& write);

// The break as a line of /REPAIR:CHECK: the list, the place, what is wrong, whose entry, and
// what /REPAIR does. A break that touches the module's entry ends in TouchesModuleText.
std::string BreakLine(const std::string& list, const ListBreak& found);

// How a setup tells a break that touches the module's entry from one that does not.
constexpr char TouchesModuleText[] = " Vellacorde's entry would stand in it.";

// The opening tag a mend writes where the list has none.
constexpr char RootOpeningTag[] = "<SimBase.Document Type=\"Launch\" version=\"1,0\">";
