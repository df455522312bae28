#include "ListStructure.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <functional>
#include <type_traits>

#include "ByteSearch.h"
#include "ListText.h"
#include "Markers.h"
#include "TurnedUnit.h"
#include "Unicode.h"

namespace {

constexpr size_t None = std::string_view::npos;

enum class Kind { Root, Entry, Name, Path, Header, Other };

template <class Unit>
using Units = std::basic_string<Unit>;
template <class Unit>
using View = std::basic_string_view<Unit>;

template <class Unit>
Units<Unit> Widened(std::string_view ascii) {
  return Units<Unit>(ascii.begin(), ascii.end());
}

template <class Unit>
bool IsBlank(Unit unit) {
  return unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

template <class Unit>
bool IsNameStart(Unit unit) {
  return (unit >= 'a' && unit <= 'z') || (unit >= 'A' && unit <= 'Z') || unit == '_' || unit == ':' ||
         static_cast<unsigned>(unit) >= 0x80;
}

// The ASCII units of a name, one bit each: every unit of a tag's name is looked up here.
constexpr uint64_t NameUnits[2] = {0x07FF600000000000, 0x07FFFFFE87FFFFFE};

template <class Unit>
bool IsNameUnit(Unit unit) {
  const auto code = static_cast<unsigned>(unit);
  return code >= 0x80 || ((NameUnits[code >> 6] >> (code & 63)) & 1) != 0;
}

// Names compared as the markers compare them.
template <class Unit>
bool SameName(View<Unit> a, View<Unit> b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (static_cast<unsigned>(a[i]) >= 0x80 || UpperAscii(a[i]) != UpperAscii(b[i]))) return false;
  }
  return true;
}

// Whether the name (of name units alone) is the one given in lower case, a to z in either case.
// With bit 5 set, a name unit can match only its own letter in either case, or itself where it
// is the '.' of the name: one comparison a unit, and no branch.
template <class Unit, size_t Size>
bool IsName(View<Unit> name, const char (&lower)[Size]) {
  if (name.size() != Size - 1) return false;
  unsigned differ = 0;
  for (size_t at = 0; at + 1 < Size; ++at) {
    differ |= static_cast<unsigned>(name[at] | 0x20) ^ static_cast<unsigned char>(lower[at]);
  }
  return differ == 0;
}

// The bytes of a and b at at, a word of Word's size, xored.
template <class Word>
Word Differ(const void* a, const void* b, size_t at) {
  Word one, other;
  std::memcpy(&one, static_cast<const char*>(a) + at, sizeof one);
  std::memcpy(&other, static_cast<const char*>(b) + at, sizeof other);
  return one ^ other;
}

// Whether count units are the same, unit for unit: most are tags of a few units, compared here
// a word at a time, the last word ending where they end, rather than through a call (Wine's
// memcmp goes a byte at a time).
template <class Unit>
bool SameUnits(const Unit* a, const Unit* b, size_t count) {
  const size_t bytes = count * sizeof(Unit);
  if (bytes < 8) {
    if (bytes < 4) return std::memcmp(a, b, bytes) == 0;
    return (Differ<uint32_t>(a, b, 0) | Differ<uint32_t>(a, b, bytes - 4)) == 0;
  }
  if (bytes > 32) return std::memcmp(a, b, bytes) == 0;
  uint64_t difference = Differ<uint64_t>(a, b, bytes - 8);
  for (size_t at = 0; at + 8 < bytes; at += 8) difference |= Differ<uint64_t>(a, b, at);
  return difference == 0;
}

// Every tag is looked up, so each name is compared with the one name of its length alone.
template <class Unit>
Kind KindOf(View<Unit> name) {
  switch (name.size()) {
    case 4:
      return IsName(name, "name") ? Kind::Name : IsName(name, "path") ? Kind::Path : Kind::Other;
    case 5:
      return IsName(name, "descr") ? Kind::Header : Kind::Other;
    case 8:
      return IsName(name, "filename") || IsName(name, "disabled") ? Kind::Header : Kind::Other;
    case 12:
      return IsName(name, "launch.addon") ? Kind::Entry : Kind::Other;
    case 16:
      return IsName(name, "simbase.document") ? Kind::Root : Kind::Other;
    case 17:
      return IsName(name, "launch.manualload") ? Kind::Header : Kind::Other;
    default:
      return Kind::Other;
  }
}

template <class Unit>
View<Unit> Trimmed(View<Unit> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// An entry's <Name> and <Path> text as the list holds it, spaces at either end dropped.
template <class Unit>
struct RawEntry {
  View<Unit> name;
  View<Unit> path;
  bool named = false;
  bool pathed = false;
  bool operator==(const RawEntry& other) const {
    return name == other.name && path == other.path && named == other.named && pathed == other.pathed;
  }
};

struct PendingBreak {
  size_t at;
  std::string what;
  std::string mend;
  int entry;
  size_t element;  // the element left open that it names, or 0
};

// A run of the mended list that is the list's own units: origin in the list, mended in the
// mended list.
struct CopiedRun {
  size_t origin;
  size_t mended;
  size_t length;
};

template <class Unit>
struct Edit {
  size_t at;
  size_t remove;
  Units<Unit> insert;
  bool late;  // made where the rest of its place's edits are already made: after them
};

// The mended list's units, made in pieces, in order, from the list's units from origin on and
// the edits at or after it.
template <class Unit>
class MendedUnits {
 public:
  MendedUnits(View<Unit> text, const std::vector<Edit<Unit>>& edits, size_t origin)
      : text_(text), edits_(edits), cursor_(origin) {
    while (edit_ < edits_.size() && edits_[edit_].at < origin) ++edit_;
  }

  // Appends at least count units to out where the list has them, noting in runs (where given)
  // which of them copy the list's own; false when there are none left.
  bool Take(Units<Unit>& out, size_t count, std::vector<CopiedRun>* runs = nullptr) {
    const size_t wanted = out.size() + count;
    const size_t before = out.size();
    while (out.size() < wanted && (cursor_ < text_.size() || edit_ < edits_.size())) {
      const size_t next = edit_ < edits_.size() ? std::max<size_t>(edits_[edit_].at, cursor_) : text_.size();
      if (cursor_ < next) {
        const size_t length = std::min(next - cursor_, wanted - out.size());
        if (runs) runs->push_back({cursor_, out.size(), length});
        out.append(text_.substr(cursor_, length));
        cursor_ += length;
        continue;
      }
      const Edit<Unit>& edit = edits_[edit_++];
      out.append(edit.insert);
      cursor_ = std::max<size_t>(cursor_, next + edit.remove);
    }
    return out.size() > before;
  }

 private:
  View<Unit> text_;
  const std::vector<Edit<Unit>>& edits_;
  size_t cursor_;
  size_t edit_ = 0;
};

// A place at the start of a line, between the root's children, where nothing but the root is
// open. What the reader does from there on depends on nothing but the units that follow and
// what is kept here; and every edit that it makes later lies at or after it. So two readers that
// stand at such places with the same of these, and the same units after them, read on alike.
struct CleanPlace {
  size_t at;
  size_t entries;     // how many entries were opened before it
  bool rootMoved;     // whether the root's closing tag is to move after entries that follow it
  bool rootInserted;  // whether the root's opening tag is one a mend writes
  bool SameState(const CleanPlace& other) const {
    return entries == other.entries && rootMoved == other.rootMoved && rootInserted == other.rootInserted;
  }
};

// After an edit, this many clean places are kept, at which a reading of the mended list can be
// found to read on as the list's own reading does.
constexpr int CleanPlacesAfterAnEdit = 64;

template <class Unit>
class Reader {
 public:
  // A check of a mend reads the mended list, or the list again, from a clean place for its
  // breaks and entries alone, and stops where synced says that it reads on as the list's own
  // reading did (and, where asked, at its first break).
  using Synced = std::function<bool(const Reader& check, size_t at)>;

  // With plain, plain entries are read in one pass (PlainEntry); with allEntries, every entry's
  // names are kept, not only those of the entries that breaks name. A check keeps them all.
  Reader(View<Unit> text, size_t start, std::string_view firstLine, bool plain, bool allEntries, Synced synced = nullptr,
         const ListPassed* passed = nullptr)
      : text_(text), start_(start), from_(start), plain_(plain), synced_(std::move(synced)), passed_(passed),
        markerSought_(synced_ ? text.size() : 0), allEntries_(allEntries || synced_) {
    if constexpr (sizeof(Unit) == 1) charset_ = ListCharset(firstLine);
    const size_t lineFeed = FindInText(text.data(), text.size(), static_cast<Unit>('\n'));
    lineEnd_ = Widened<Unit>(lineFeed == text.size() || (lineFeed > 0 && text[lineFeed - 1] == '\r') ? "\r\n" : "\n");
  }

  void StopAtFirstBreak() { stopsAtBreak_ = true; }
  // The installer's place is looked for only where a break's message is to say whether it
  // touches the module's entry.
  void SeekNoMarker() { markerSought_ = text_.size(); }

  // The reading tells whom it is asked to every so many units how far it has read, this many
  // units behind where it reads.
  static constexpr size_t PassedBehind = (64 << 10) / sizeof(Unit);

  // Reads on from at, as the reading that stood at the clean place did.
  void Resume(size_t at, const CleanPlace& clean) {
    from_ = at;
    markupSeen_ = true;
    rootState_ = RootState::Open;
    rootMoved_ = clean.rootMoved;
    stack_.push_back({Kind::Root, at, at, clean.rootInserted ? View<Unit>() : View<Unit>(rootName_), -1, ++ids_,
                      clean.rootInserted});
  }

  void Read() {
    size_t at = from_;
    while (at < text_.size() && !stopped_ && !synced) {
      const size_t open = Find('<', at);
      if (open > at) OnText(at, open);
      if (open == text_.size()) break;
      if (stack_.size() == 1 && rootState_ == RootState::Open) {
        OnCleanText(at, open);
        if (!allEntries_ && !entries_.empty()) LetGoOfEntries();
      }
      if (synced) break;
      if (!placePassed_ && MarkerBefore(open + 1)) TakePlace(moduleAt_);
      at = OnMarkup(open);
      if (passed_ && at >= nextPassed_) Passed(at);
    }
    if (!stopped_ && !synced) OnEnd();
  }

  std::vector<PendingBreak> breaks;
  std::vector<size_t> touching;  // indexes in breaks
  std::vector<CleanPlace> cleans;  // in order, where an edit was made before or after one
  bool stopped_ = false;
  bool synced = false;     // a check's reading stopped where synced said
  bool displaced = false;  // set by Mended

  // The text as UTF-8; ASCII as it stands.
  std::string Shown(View<Unit> text) const {
    if (std::all_of(text.begin(), text.end(), [](Unit unit) { return static_cast<unsigned>(unit) < 0x80; })) {
      return std::string(text.begin(), text.end());
    }
    if constexpr (sizeof(Unit) == 1) {
      return Utf16ToUtf8(Decode(text, charset_));
    } else if constexpr (std::is_same_v<Unit, TurnedUnit>) {
      return Utf16ToUtf8(InMachineOrder(text));
    } else {
      return Utf16ToUtf8(text);
    }
  }

  ListEntryNames Names(const RawEntry<Unit>& entry) const { return {Shown(entry.name), Shown(entry.path)}; }
  // How many entries were opened so far.
  size_t EntryCount() const { return entriesFrom_ + entries_.size(); }
  // Every entry, where all are kept.
  const std::deque<RawEntry<Unit>>& Entries() const { return entries_; }
  // An entry that a break names.
  const RawEntry<Unit>& EntryAt(size_t entry) const {
    return entry >= entriesFrom_ ? entries_[entry - entriesFrom_] : named_.at(entry);
  }
  bool rootMoved() const { return rootMoved_; }
  bool rootInserted() const { return stack_.front().inserted; }
  bool plain() const { return plain_; }

  // The edits in the order they are made in, each removal cut at the list's end; sets displaced.
  const std::vector<Edit<Unit>>& SortedEdits() {
    std::stable_sort(edits_.begin(), edits_.end(), [](const Edit<Unit>& a, const Edit<Unit>& b) {
      return a.at < b.at || (a.at == b.at && !a.late && b.late);
    });
    size_t cursor = 0;
    for (Edit<Unit>& edit : edits_) {
      // A tag put where another mend takes the text out would stand elsewhere than its rule says.
      if (edit.at < cursor && !edit.insert.empty()) displaced = true;
      edit.remove = std::min(edit.remove, text_.size() - std::min(edit.at, text_.size()));
      cursor = std::max(cursor, edit.at + edit.remove);
    }
    return edits_;
  }

 private:
  struct Element {
    Kind kind;
    size_t tagStart;
    size_t tagEnd;
    View<Unit> name;
    int entry;
    size_t id;
    bool inserted;  // an opening tag that a mend writes
  };
  // A header element of the first document (or, while it is merged, of a later one).
  struct Header {
    View<Unit> name;
    View<Unit> text;
    size_t start;
    size_t end;
    bool simple;
  };

  // Whether the module's marker first stands before at.
  bool MarkerBefore(size_t at) {
    constexpr size_t Piece = PassedBehind / 2;
    const size_t overlap = ModuleMarker.text.size() - 1;
    while (moduleAt_ == None && markerSought_ < text_.size() && markerSought_ < at + overlap) {
      const size_t from = markerSought_ > overlap ? markerSought_ - overlap : 0;
      markerSought_ = std::min(text_.size(), markerSought_ + Piece);
      if (const size_t found = FindMarker(text_.substr(from, markerSought_ - from), ModuleMarker); found != None) {
        moduleAt_ = from + found;
      }
    }
    return moduleAt_ < at;
  }

  // Whether the entry to be opened next is to be kept: where all are, or where a break may yet
  // name it. A closed entry that no break named is named by none later; one that is not kept is
  // passed with no record.
  bool KeepsNextEntry() const { return allEntries_ || !entries_.empty() || breaksNamed_ < breaks.size(); }

  // With nothing but the root open, every entry read is closed: only those that breaks name are
  // kept, where not all are, so that a list of any length needs no more memory.
  void LetGoOfEntries() {
    for (; breaksNamed_ < breaks.size(); ++breaksNamed_) {
      const int entry = breaks[breaksNamed_].entry;
      if (entry < 0 || static_cast<size_t>(entry) < entriesFrom_) continue;
      if (static_cast<size_t>(entry) >= EntryCount()) return;  // an entry yet to be opened
      named_.emplace(entry, entries_[entry - entriesFrom_]);
    }
    entriesFrom_ += entries_.size();
    entries_.clear();
  }

  // What lies well behind the reading is seldom looked at again: a look back reaches the start
  // of a line or of an element, most often a few lines back.
  void Passed(size_t at) {
    (*passed_)((at - PassedBehind) * sizeof(Unit));
    nextPassed_ = at + PassedBehind;
  }

  size_t Find(char unit, size_t from) const {
    if (from >= text_.size()) return text_.size();
    return from + FindInText(text_.data() + from, text_.size() - from, static_cast<Unit>(unit));
  }

  size_t FindText(std::string_view wanted, size_t from) const {
    for (size_t at = Find(wanted[0], from); at < text_.size(); at = Find(wanted[0], at + 1)) {
      if (text_.size() - at >= wanted.size() && std::equal(wanted.begin(), wanted.end(), text_.begin() + at)) return at;
    }
    return None;
  }

  bool StartsWith(size_t at, std::string_view wanted) const {
    return text_.size() - at >= wanted.size() && std::equal(wanted.begin(), wanted.end(), text_.begin() + at);
  }

  size_t LineStart(size_t at) const {
    while (at > start_ && text_[at - 1] != '\n') --at;
    return at;
  }
  // Where the line that holds at ends, before its line end.
  size_t LineEnd(size_t at) const {
    const size_t lineFeed = Find('\n', at);
    return lineFeed > at && lineFeed < text_.size() && text_[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
  }
  bool BlankBetween(size_t from, size_t to) const {
    return std::all_of(text_.begin() + from, text_.begin() + to, [](Unit unit) { return IsBlank(unit); });
  }

  int InnermostEntry() const {
    for (auto element = stack_.rbegin(); element != stack_.rend(); ++element) {
      if (element->kind == Kind::Entry) return element->entry;
    }
    return -1;
  }

  void Break(size_t at, std::string what, std::string mend, int entry, size_t element = 0) {
    breaks.push_back({at, std::move(what), std::move(mend), entry, element});
    if (stopsAtBreak_) stopped_ = true;  // a check of a mend needs no more than the first
  }
  void Fail(size_t at, std::string what) {
    Break(at, std::move(what), {}, InnermostEntry());
    stopped_ = true;
  }

  void Insert(size_t at, Units<Unit> text) {
    Edited();
    edits_.push_back({at, 0, std::move(text), false});
  }
  void InsertAscii(size_t at, std::string_view ascii) { Insert(at, Widened<Unit>(ascii)); }
  void Remove(size_t from, size_t to, bool late = false) {
    Edited();
    edits_.push_back({from, to - from, {}, late});
  }
  // Takes out what stands in [from, to), with its line where nothing else stands on it.
  void RemoveWithLine(size_t from, size_t to, bool late = false) {
    const size_t lineStart = LineStart(from);
    const size_t lineEnd = LineEnd(to);
    if (BlankBetween(lineStart, from) && BlankBetween(to, lineEnd)) {
      Remove(lineStart, std::min(text_.size(), Find('\n', lineEnd) + 1), late);
    } else {
      Remove(from, to, late);
    }
  }

  // The text before the markup at open, with nothing but the root open: where it holds a line
  // feed, the start of its last line is a clean place.
  void OnCleanText(size_t at, size_t open) {
    size_t lineStart = open;
    while (lineStart > at && text_[lineStart - 1] != '\n') --lineStart;
    if (lineStart == at) return;
    const CleanPlace clean{lineStart, EntryCount(), rootMoved_, stack_.front().inserted};
    if (synced_) {
      synced = synced_(*this, lineStart);
    } else if (cleansToKeep_ > 0) {
      cleans.push_back(clean);
      --cleansToKeep_;
    } else {
      lastClean_ = clean;
    }
  }
  // Keeps the last clean place before the edit, and the next ones after it.
  void Edited() {
    if (lastClean_.at != None) cleans.push_back(lastClean_);
    lastClean_.at = None;
    cleansToKeep_ = CleanPlacesAfterAnEdit;
  }

  // Text as a comment's body: a space after each '-' that another '-', or the comment's end,
  // follows, which is the one change a comment needs to hold any text.
  void MendCommentBody(size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
      if (text_[at] == '-' && (at + 1 == to || text_[at + 1] == '-')) InsertAscii(at + 1, " ");
    }
  }
  Units<Unit> AsComment(View<Unit> body) const {
    Units<Unit> comment = Widened<Unit>("<!--");
    for (size_t at = 0; at < body.size(); ++at) {
      comment += body[at];
      if (body[at] == '-' && (at + 1 == body.size() || body[at + 1] == '-')) comment += ' ';
    }
    return comment + Widened<Unit>("-->");
  }

  // Where a mend puts what goes after the declaration: the line after it, or the list's start.
  size_t AfterDeclaration() const { return declarationEnd_ == None ? start_ : declarationEnd_; }
  bool AtLineStart(size_t at) const { return at == start_ || text_[at - 1] == '\n'; }

  void InsertRootOpening() {
    const size_t at = AfterDeclaration();
    Insert(at, AtLineStart(at) ? Widened<Unit>(RootOpeningTag) + lineEnd_ : Widened<Unit>(RootOpeningTag));
  }
  void InsertAtEnd(const Units<Unit>& line) {
    size_t end = text_.size();
    if (end > start_ && text_[end - 1] == 26) --end;  // a Ctrl-Z at the very end stays last
    Insert(end, AtLineStart(end) ? line + lineEnd_ : lineEnd_ + line);
  }

  Units<Unit> Indent(size_t at) const {
    const size_t lineStart = LineStart(at);
    return BlankBetween(lineStart, at) ? Units<Unit>(text_.substr(lineStart, at - lineStart)) : Units<Unit>();
  }

  // The installer's place: the first line that names the module, or else the closing tag it
  // puts its entry before.
  void TakePlace(size_t at) {
    placePassed_ = true;
    placeAt_ = at;
    placeRootOpened_ = rootState_ == RootState::Open && !stack_.empty() && !stack_.front().inserted;
  }

  void OnText(size_t from, size_t to) {
    if (!stack_.empty() || BlankBetween(from, to)) return;
    if (!markupSeen_) return;  // before the first markup: its rule waits for what that is
    StrayText(from, to);
  }

  void StrayText(size_t from, size_t to) {
    while (IsBlank(text_[from])) ++from;
    while (IsBlank(text_[to - 1])) --to;
    Break(from, "text stands outside <SimBase.Document>: \"" + Excerpt(from, to) + "\"", "puts it in a comment", -1);
    InsertAscii(from, "<!--");
    MendCommentBody(from, to);
    InsertAscii(to, "-->");
  }

  // The start of the text, to its first line end, for a player to find it by.
  std::string Excerpt(size_t from, size_t to) const {
    constexpr size_t Longest = 40;
    const View<Unit> text = text_.substr(from, to - from);
    const size_t cut = std::min({text.find(static_cast<Unit>('\r')), text.find(static_cast<Unit>('\n')), Longest, text.size()});
    return Shown(text.substr(0, cut)) + (cut < text.size() ? "..." : "");
  }

  // What stands between the list's start and its first markup, now that the markup is known.
  void OnFirstMarkup(size_t at, bool declaration) {
    markupSeen_ = true;
    if (at == start_) return;
    if (!declaration) {
      if (!BlankBetween(start_, at)) StrayText(start_, at);
      return;
    }
    const View<Unit> before = text_.substr(start_, at - start_);
    const View<Unit> body = Trimmed(before);
    Remove(start_, at);
    if (body.empty()) {
      Break(start_, "blank lines stand before the XML declaration", "moves them after it", -1);
      leading_ = Units<Unit>(before);
    } else {
      const size_t from = body.data() - text_.data();
      Break(start_, "text stands before the XML declaration: \"" + Excerpt(from, from + body.size()) + "\"",
            "moves it into a comment after the declaration", -1);
      leading_ = AsComment(body) + lineEnd_;
    }
  }

  size_t OnMarkup(size_t open) {
    // Most markup is a tag: told by the unit after the '<' before any longer look.
    const Unit next = open + 1 < text_.size() ? text_[open + 1] : Unit('<');
    if (markupSeen_ && next != '!' && next != '?') {
      if (next == '/' || next == '\\') return OnClosingTag(open);
      if (IsNameStart(next)) return OnOpeningTag(open);
    }
    if (StartsWith(open, "<!--")) return OnComment(open);
    if (StartsWith(open, "<![CDATA[")) return OnCharacterData(open);
    if (StartsWith(open, "<?")) return OnInstruction(open);
    if (!markupSeen_) OnFirstMarkup(open, false);
    if (StartsWith(open, "<!")) {
      const size_t close = Find('>', open);
      if (close == text_.size()) Fail(open, "a <! declaration is never closed");
      return close + 1;
    }
    if (StartsWith(open, "</") || StartsWith(open, "<\\")) return OnClosingTag(open);
    if (open + 1 < text_.size() && IsNameStart(text_[open + 1])) return OnOpeningTag(open);
    OnText(open, open + 1);  // a '<' that starts no tag
    return open + 1;
  }

  size_t OnComment(size_t open) {
    if (!markupSeen_) OnFirstMarkup(open, false);
    for (size_t dashes = FindText("--", open + 4); dashes != None; dashes = FindText("--", dashes + 1)) {
      if (StartsWith(dashes, "-->") || StartsWith(dashes, "--!>")) {
        const size_t body = open + 4;
        bool mend = false;
        for (size_t at = body; at < dashes && !mend; ++at) mend = text_[at] == '-' && (at + 1 == dashes || text_[at + 1] == '-');
        if (mend) {
          Break(open, "a comment holds \"--\"", "puts a space after each such \"-\"", InnermostEntry());
          MendCommentBody(body, dashes);
        }
        if (StartsWith(dashes, "--!>")) {
          Break(dashes, "a comment ends in \"--!>\"", "writes \"-->\"", InnermostEntry());
          Remove(dashes + 2, dashes + 3);
          return dashes + 4;
        }
        return dashes + 3;
      }
    }
    Fail(open, "a comment is never closed");
    return text_.size();
  }

  size_t OnCharacterData(size_t open) {
    if (!markupSeen_) OnFirstMarkup(open, false);
    const size_t close = FindText("]]>", open + 9);
    if (close == None) {
      Fail(open, "a CDATA section is never closed");
      return text_.size();
    }
    if (stack_.empty()) StrayText(open, close + 3);
    return close + 3;
  }

  size_t OnInstruction(size_t open) {
    const size_t close = FindText("?>", open + 2);
    if (close == None) {
      Fail(open, "a <? instruction is never closed");
      return text_.size();
    }
    size_t nameEnd = open + 2;
    while (nameEnd < close && IsNameUnit(text_[nameEnd])) ++nameEnd;
    const bool declaration = IsName(text_.substr(open + 2, nameEnd - open - 2), "xml");
    if (!declaration) {
      if (!markupSeen_) OnFirstMarkup(open, false);
      return close + 2;
    }
    if (!markupSeen_) {
      OnFirstMarkup(open, true);
      const size_t lineEnd = LineEnd(close + 2);
      declarationEnd_ = BlankBetween(close + 2, lineEnd) && lineEnd < text_.size()
                            ? std::min(text_.size(), Find('\n', lineEnd) + 1)
                            : close + 2;
      if (!leading_.empty()) Insert(declarationEnd_, leading_);
    } else if (declarationEnd_ == None && rootState_ == RootState::None) {
      Fail(open, "the XML declaration does not stand at the start of the list");
    } else {
      Break(open, "a second XML declaration stands here", "takes it out", InnermostEntry());
      RemoveWithLine(open, close + 2);
    }
    return close + 2;
  }

  // The end of a tag: its '>' outside quoted values, or None where a '<' (in a value or not) or
  // the list's end comes first.
  size_t TagEnd(size_t from) const {
    for (size_t at = from; at < text_.size(); ++at) {
      const Unit unit = text_[at];
      if (unit == '>') return at + 1;
      if (unit == '<') return None;
      if (unit == '"' || unit == '\'') {
        const size_t quote = Find(static_cast<char>(unit), at + 1);
        if (quote == text_.size() || Find('<', at + 1) < quote) return None;
        at = quote;
      }
    }
    return None;
  }

  View<Unit> NameAt(size_t at) const {
    size_t end = at;
    while (end < text_.size() && IsNameUnit(text_[end])) ++end;
    return text_.substr(at, end - at);
  }

  static std::string Tag(std::string_view prefix, const std::string& name) { return "<" + std::string(prefix) + name + ">"; }

  size_t OnOpeningTag(size_t open) {
    if (plain_ && stack_.size() == 1) {
      if (const size_t end = LikeLastPlainEntry(open); end != None) return end;
    }
    const View<Unit> name = NameAt(open + 1);
    const size_t end = TagEnd(open + 1 + name.size());
    if (end == None) {
      Fail(open, "the tag " + Tag("", Shown(name)) + " is not finished");
      return text_.size();
    }
    const bool empty = text_[end - 2] == '/';
    const Kind kind = KindOf(name);
    if (stack_.empty()) {
      if (!OpenRootFor(kind, name, open, end)) return end;
      if (stopped_) return end;
    } else if (kind == Kind::Root) {
      CloseLeftOpen(1, open, "before the second <SimBase.Document>");
      Break(open, "a second <SimBase.Document> opens inside the first", "takes it out, so that its entries join the first", -1);
      RemoveWithLine(open, end);
      ++generation_;
      return end;
    } else if (kind == Kind::Entry) {
      for (size_t at = stack_.size(); at-- > 1;) {
        if (stack_[at].kind == Kind::Entry) {
          CloseLeftOpen(at, open, "before the next entry");
          break;
        }
      }
    }
    if (plain_ && kind == Kind::Entry && !empty && stack_.size() == 1) {
      if (const size_t whole = PlainEntry(open, name, end); whole != None) return whole;
    }
    int entry = -1;
    if (kind == Kind::Entry) {
      entry = static_cast<int>(EntryCount());
      entries_.emplace_back();
    }
    if (!empty) stack_.push_back({kind, open, end, name, entry, ++ids_, false});
    return end;
  }

  // Nearly every entry of a list is plain: its children are elements of a few levels, each tag
  // a bare name (<Name>, </Name>), each closing the element last opened. Such an entry, whose
  // opening tag stands in [open, from), is read here in one pass, with none of the bookkeeping
  // of the reading of any markup, to the same entries as that reading: the end of its closing
  // tag; or None, having changed nothing, where anything else stands in it (attributes,
  // comments, a closing tag of another element, a second entry or root), and the entry is read
  // as any markup is.
  size_t PlainEntry(size_t open, View<Unit> entryName, size_t from) {
    constexpr int Deepest = 8;
    struct Child {
      View<Unit> name;
      Kind kind;
      size_t content;
      size_t tag;  // in tags
    } children[Deepest];
    int depth = 0;
    RawEntry<Unit> raw;
    std::vector<PlainTag>& tags = plainTags_[1];
    tags.assign(1, {open, from - open, true, Kind::Other, 0});
    for (size_t at = from;;) {
      const size_t tag = Find('<', at);
      if (text_.size() - tag < 3) return None;
      if (text_[tag + 1] != '/') {
        if (!IsNameStart(text_[tag + 1])) return None;
        const View<Unit> name = NameAt(tag + 1);
        at = tag + 1 + name.size();
        if (at == text_.size() || text_[at] != '>') return None;
        const Kind kind = KindOf(name);
        if (depth == Deepest || kind == Kind::Entry || kind == Kind::Root) return None;
        children[depth++] = {name, kind, ++at, tags.size()};
        tags.push_back({tag, at - tag, true, Kind::Other, 0});
        continue;
      }
      // A closing tag can only be that of the element last opened: its name is compared as it
      // stands, and must end there.
      const View<Unit> expected = depth == 0 ? entryName : children[depth - 1].name;
      at = tag + 2 + expected.size();
      if (at >= text_.size() || text_[at] != '>' || !SameName(text_.substr(tag + 2, expected.size()), expected)) return None;
      ++at;
      if (depth == 0) {
        tags.push_back({tag, at - tag, false, Kind::Entry, 0});
        return Plain(raw, tags, at);
      }
      const Child& child = children[--depth];
      tags.push_back({tag, at - tag, false, child.kind, child.tag});
      Named(raw, child.kind, Trimmed(text_.substr(child.content, tag - child.content)));
    }
  }

  // A tag of the last plain entry: where it stands, its units from '<' to '>', whether it opens
  // an element, and for a closing tag what it closes (Entry for the entry's own) and that
  // element's opening tag.
  struct PlainTag {
    size_t at;
    size_t size;
    bool opens;
    Kind closes;
    size_t opening;
  };
  // The last plain entry's tags, its opening tag first, and those of the one being read.
  std::vector<PlainTag> plainTags_[2];

  // The entry, once read, is the list's next, and its tags the last plain entry's. Where the
  // module's marker stands in it, the installer's place is taken as a reading of its markup
  // would take it: nothing that the place keeps changes within a plain entry.
  size_t Plain(const RawEntry<Unit>& raw, const std::vector<PlainTag>& tags, size_t end) {
    if (!placePassed_ && MarkerBefore(end)) TakePlace(moduleAt_);
    if (KeepsNextEntry()) {
      entries_.push_back(raw);
    } else {
      ++entriesFrom_;
    }
    ids_ += std::count_if(tags.begin(), tags.end(), [](const PlainTag& tag) { return tag.opens; });
    if (&tags != &plainTags_[0]) std::swap(plainTags_[0], plainTags_[1]);
    return end;
  }

  // The first <Name> and the first <Path> of an entry are its own.
  static void Named(RawEntry<Unit>& raw, Kind kind, View<Unit> text) {
    if (kind == Kind::Name && !raw.named) {
      raw.name = text;
      raw.named = true;
    } else if (kind == Kind::Path && !raw.pathed) {
      raw.path = text;
      raw.pathed = true;
    }
  }

  // Most entries have the very tags, unit for unit, of the entry before them, which a plain
  // reading of them would find as it found those: each tag is then compared as a whole, from
  // the entry's opening tag at open on.
  size_t LikeLastPlainEntry(size_t open) {
    std::vector<PlainTag>& tags = plainTags_[0];
    constexpr size_t Most = 32;
    // Where each '<' stands from open on, and once its tag is compared, where the tag ends. No
    // tag holds a '<' but its first, so that the next '<' after a tag's is the next tag's.
    size_t places[Most];
    if (tags.empty() || tags.size() > Most ||
        FindAllInText(text_.data() + open, text_.size() - open, static_cast<Unit>('<'), places, tags.size()) < tags.size()) {
      return None;
    }
    const bool named = KeepsNextEntry();
    RawEntry<Unit> raw;
    for (size_t index = 0; index < tags.size(); ++index) {
      PlainTag& tag = tags[index];
      const size_t found = open + places[index];
      if (text_.size() - found < tag.size || !SameUnits(text_.data() + found, text_.data() + tag.at, tag.size)) {
        return None;
      }
      // The same units stand here: the tag is compared next time with these, which are nearer.
      tag.at = found;
      places[index] = found + tag.size;
      if (named && (tag.closes == Kind::Name || tag.closes == Kind::Path)) {
        Named(raw, tag.closes, Trimmed(text_.substr(places[tag.opening], found - places[tag.opening])));
      }
    }
    return Plain(raw, tags, places[tags.size() - 1]);
  }

  // An element that stands where no root is open: the root's opening tag itself, or what a
  // mend puts into a root. False where the tag was the root's own and nothing is left to do.
  bool OpenRootFor(Kind kind, View<Unit> name, size_t open, size_t end) {
    const bool belongs = kind != Kind::Other;
    if (rootState_ == RootState::None) {
      if (kind == Kind::Root) {
        rootState_ = RootState::Open;
        stack_.push_back({kind, open, end, name, -1, ++ids_, false});
        return false;
      }
      if (!belongs) {
        Fail(open, "the list starts with " + Tag("", Shown(name)) + ", not <SimBase.Document>");
        return true;
      }
      rootBreak_ = breaks.size();
      Break(open, "the list has no <SimBase.Document> opening tag, so its entries stand outside one",
            "puts that tag after the declaration", kind == Kind::Entry ? static_cast<int>(EntryCount()) : -1);
      InsertRootOpening();
    } else {
      if (!belongs) {
        Fail(open, Tag("", Shown(name)) + " stands after the list's </SimBase.Document>");
        return true;
      }
      RemoveWithLine(rootClose_.first, rootClose_.second);
      if (kind == Kind::Root) {
        Break(open, "a second document starts here", "takes out its <SimBase.Document> tags, so that its entries join the first",
              -1);
        RemoveWithLine(open, end);
        ++generation_;
        rootState_ = RootState::Open;
        stack_.push_back({kind, open, end, name, -1, ++ids_, false});
        return false;
      }
      rootBreak_ = breaks.size();
      Break(open, "an entry stands after the list's </SimBase.Document>", "moves </SimBase.Document> after the entries",
            kind == Kind::Entry ? static_cast<int>(EntryCount()) : -1);
      rootMoved_ = true;
    }
    rootState_ = RootState::Open;
    stack_.push_back({Kind::Root, open, open, {}, -1, ++ids_, true});
    return true;
  }

  size_t OnClosingTag(size_t open) {
    const View<Unit> name = NameAt(open + 2);
    const size_t end = TagEnd(open + 2 + name.size());
    if (end == None) {
      Fail(open, "the tag " + Tag("/", Shown(name)) + " is not finished");
      return text_.size();
    }
    // Of a closing tag's kinds only the root's counts: any other closes what has its name.
    const Kind kind = IsName(name, "simbase.document") ? Kind::Root : Kind::Other;
    if (text_[open + 1] == '\\') {
      Break(open, "a closing tag is written " + Tag("\\", Shown(name)), "writes " + Tag("/", Shown(name)), InnermostEntry());
      InsertAscii(open + 1, "/");
      Remove(open + 1, open + 2);
    }
    if (kind == Kind::Root && !placePassed_) TakePlace(open);
    size_t match = stack_.size();
    while (match-- > 0 && !(kind == Kind::Root ? stack_[match].kind == Kind::Root : SameName(stack_[match].name, name))) {
    }
    if (match < stack_.size()) {
      if (stack_.size() > match + 1) {
        CloseLeftOpen(match + 1, open, kind == Kind::Root ? "before </SimBase.Document>" : "before " + Tag("/", Shown(name)));
      }
      Closed(open, end);
    } else if (kind == Kind::Root && stack_.empty() && rootState_ == RootState::None) {
      rootBreak_ = breaks.size();
      Break(open, "the list has no <SimBase.Document> opening tag before its </SimBase.Document>",
            "puts that tag after the declaration", -1);
      InsertRootOpening();
      rootState_ = RootState::Closed;
      rootClose_ = {open, end};
    } else if (kind == Kind::Root && stack_.empty()) {
      Break(open, "a second </SimBase.Document> stands here", "takes it out", -1);
      RemoveWithLine(open, end);
    } else {
      Fail(open, Tag("/", Shown(name)) + " closes no element that is open");
    }
    return end;
  }

  // The element on top of the stack ends with the tag at [open, end), or with a mend's closing
  // tag at open.
  void Closed(size_t open, size_t end) {
    const Element element = stack_.back();
    stack_.pop_back();
    const View<Unit> text = Trimmed(text_.substr(element.tagEnd, open - element.tagEnd));
    const int entry = InnermostEntry();
    if (entry >= 0) Named(entries_[entry - entriesFrom_], element.kind, text);
    if (element.kind == Kind::Header && stack_.size() == 1) {
      const Header header{element.name, text, element.tagStart, end, Find('<', element.tagEnd) == open};
      if (generation_ == 0) {
        headers_.push_back(header);
      } else {
        MergeHeader(header);
      }
    }
    if (element.kind == Kind::Root) {
      rootState_ = RootState::Closed;
      rootClose_ = {open, end};
    }
  }

  // The elements from the stack's place down on are left open where the tag at showing stands
  // (or the list ends): an entry is closed on a line of its own before that tag's line, any
  // other element at the end of its own line, so that no line end enters a path.
  void CloseLeftOpen(size_t down, size_t showing, const std::string& where) {
    while (stack_.size() > down) {
      const Element& element = stack_.back();
      const std::string name = Shown(element.name);
      const Units<Unit> closing = Widened<Unit>("</") + Units<Unit>(element.name) + Widened<Unit>(">");
      size_t at;
      if (element.kind == Kind::Entry) {
        Break(element.tagStart, "the entry opened here is never closed", "puts </Launch.Addon> " + where, element.entry,
              element.id);
        if (showing == text_.size()) {
          InsertAtEnd(Indent(element.tagStart) + closing);
          at = showing;
        } else {
          const size_t lineStart = LineStart(showing);
          at = lineStart > element.tagEnd && BlankBetween(lineStart, showing) ? lineStart : showing;
          Insert(at, at == lineStart ? Indent(element.tagStart) + closing + lineEnd_ : closing);
        }
      } else {
        Break(element.tagStart, Tag("", name) + " is opened here and never closed", "puts " + Tag("/", name) + " at the end of its line",
              InnermostEntry(), element.id);
        at = std::min(LineEnd(element.tagEnd - 1), showing);
        Insert(at, closing);
      }
      Closed(at, at);
    }
  }

  void OnEnd() {
    if (!markupSeen_ && !BlankBetween(start_, text_.size())) StrayText(start_, text_.size());
    if (rootState_ == RootState::None) {
      rootBreak_ = breaks.size();
      Break(text_.size(), "the list holds no <SimBase.Document>", "writes an empty one", -1);
      InsertRootOpening();
      InsertAtEnd(Widened<Unit>("</SimBase.Document>"));
      return;
    }
    if (stack_.empty()) return;
    for (size_t at = stack_.size(); at-- > 1;) {
      if (stack_[at].kind != Kind::Entry) {
        Fail(stack_[at].tagStart, Tag("", Shown(stack_[at].name)) + " is cut off by the end of the list");
        return;
      }
    }
    CloseLeftOpen(1, text_.size(), "at the end of the list");
    if (!rootMoved_) {
      closingBreak_ = breaks.size();
      Break(text_.size(), "the list has no closing </SimBase.Document> tag", "puts it at the end", -1);
    }
    InsertAtEnd(Widened<Unit>("</SimBase.Document>"));
  }

  // A second document's header element goes where the first has the same one, with the same
  // text; any other stays. Taken out after every other edit at its place, as though made once
  // the whole list is read.
  void MergeHeader(const Header& header) {
    if (!header.simple) return;
    const auto first = std::find_if(headers_.begin(), headers_.end(),
                                    [&](const Header& other) { return SameName(other.name, header.name); });
    if (first != headers_.end() && first->simple && SameName(first->text, header.text)) {
      RemoveWithLine(header.start, header.end, true);
    }
  }

 public:
  // The breaks that touch the module's entry, once the whole list is read: an element left
  // open before the installer's place holds, to a reader that takes the list as it stands,
  // everything after it.
  void FindTouching() {
    for (size_t at = 0; at < breaks.size(); ++at) {
      if (breaks[at].element && (!placePassed_ || breaks[at].at < placeAt_)) touching.push_back(at);
    }
    if (rootBreak_ != None && (!placePassed_ || !placeRootOpened_)) touching.push_back(rootBreak_);
    if (!placePassed_ && closingBreak_ != None) touching.push_back(closingBreak_);
  }

 private:
  enum class RootState { None, Open, Closed };

  View<Unit> text_;
  size_t start_;
  size_t from_;
  bool plain_;
  Synced synced_;
  const ListPassed* passed_;
  size_t nextPassed_ = 2 * PassedBehind;
  const Units<Unit> rootName_ = Widened<Unit>("SimBase.Document");
  CleanPlace lastClean_{None, 0, false, false};
  int cleansToKeep_ = 0;
  Charset charset_ = Charset::Ascii;
  Units<Unit> lineEnd_;
  // The first place where the module's marker stands, where it is known to be before
  // markerSought_: the marker is looked for a piece at a time, as the reading reaches it.
  size_t moduleAt_ = None;
  size_t markerSought_;
  bool allEntries_;
  bool stopsAtBreak_ = false;
  // The entries from entriesFrom_ on, and those before it that breaks name.
  std::deque<RawEntry<Unit>> entries_;
  size_t entriesFrom_ = 0;
  std::map<size_t, RawEntry<Unit>> named_;
  size_t breaksNamed_ = 0;  // breaks whose entries are in named_ or entries_
  std::vector<Element> stack_;
  std::vector<Edit<Unit>> edits_;
  std::vector<Header> headers_;
  Units<Unit> leading_;
  RootState rootState_ = RootState::None;
  std::pair<size_t, size_t> rootClose_{None, None};
  size_t declarationEnd_ = None;
  size_t rootBreak_ = None;
  size_t closingBreak_ = None;
  int generation_ = 0;
  size_t ids_ = 0;
  bool markupSeen_ = false;
  bool rootMoved_ = false;
  bool placePassed_ = false;
  bool placeRootOpened_ = false;
  size_t placeAt_ = None;
};

// Whether the mended list, read again, has no break and the same entries, with the same <Name>
// and <Path> text, in order. It is read again only where it differs from the list and as far as
// its reading differs from the list's: from the last clean place of the list's reading before an
// edit, until its reading stands at a clean place of the list's, the same units after it, with
// the same state. In between, the two readings meet the same units from the same state, and so
// read them alike: no break there (each break of the list's reading comes with an edit in the
// units it reads before its next clean place), and the same entries.
// Each stretch is read from a piece of the mended list, twice as long each time that its reading
// comes to the piece's end first: a reading that stands at a clean place found the markup after
// it in the piece, and read nothing after that markup but searches that end alike wherever the
// piece ends; a break, or the end, is taken as found only in the rest of the list whole.
// The list's reading keeps no entries but those that breaks name: its entries of each stretch
// are read again, from the same clean place to the same end, which reads them alike.
template <class Unit>
bool MendHolds(const Reader<Unit>& reader, View<Unit> text, const std::vector<Edit<Unit>>& edits, size_t start,
               std::string_view firstLine) {
  const std::vector<CleanPlace>& cleans = reader.cleans;
  size_t edit = 0;
  size_t synced = None;  // where the last stretch's reading stopped, in the list
  while (edit < edits.size()) {
    const size_t editAt = edits[edit].at;
    // The last clean place at or before the edit, from where the last stretch stopped on.
    auto clean = std::upper_bound(cleans.begin(), cleans.end(), editAt,
                                  [](size_t at, const CleanPlace& place) { return at < place.at; });
    const bool fromClean = clean != cleans.begin() && (--clean, synced == None || clean->at >= synced);
    const size_t entries = fromClean ? clean->entries : 0;
    for (size_t count = 64 * 1024;; count *= 2) {
      MendedUnits<Unit> mended(text, edits, fromClean ? clean->at : 0);
      Units<Unit> piece;
      std::vector<CopiedRun> runs;
      mended.Take(piece, count, &runs);
      const bool whole = !mended.Take(piece, 1, &runs);
      Reader<Unit> check(View<Unit>(piece), fromClean ? 0 : start, firstLine, reader.plain(), true, [&](const Reader<Unit>& reading, size_t at) {
        // The list's place that the mended list's at copies, where it copies one.
        auto run = std::upper_bound(runs.begin(), runs.end(), at,
                                    [](size_t place, const CopiedRun& copied) { return place < copied.mended; });
        if (run == runs.begin() || at - (--run)->mended > run->length) return false;
        const size_t origin = run->origin + (at - run->mended);
        if (origin <= editAt) return false;
        const auto place = std::lower_bound(cleans.begin(), cleans.end(), origin,
                                            [](const CleanPlace& other, size_t at) { return other.at < at; });
        const CleanPlace now{origin, entries + reading.EntryCount(), reading.rootMoved(), reading.rootInserted()};
        if (place == cleans.end() || place->at != origin || !place->SameState(now)) return false;
        synced = origin;
        return true;
      });
      check.StopAtFirstBreak();
      if (fromClean) check.Resume(0, *clean);
      check.Read();
      if (!check.synced && !whole) continue;
      if (!check.breaks.empty()) return false;
      // The list's own reading of the same stretch, read again from the same place to where the
      // check stopped, or to the end: its entries are not kept, but read alike again.
      Reader<Unit> again(text, start, firstLine, reader.plain(), true,
                         [&](const Reader<Unit>&, size_t at) { return check.synced && at == synced; });
      if (fromClean) again.Resume(clean->at, *clean);
      again.Read();
      if (check.Entries() != again.Entries()) return false;
      if (!check.synced) return true;
      break;
    }
    while (edit < edits.size() && edits[edit].at < synced) ++edit;
  }
  return true;
}

// What a reading is asked for: every entry's names (allEntries), plain entries read in one pass
// (plain), and whom to tell how far it has read (passed, where it is told).
struct Reading {
  bool allEntries;
  bool plain;
  const ListPassed* passed;
  bool places;  // each break's line and column, and whether the module's entry would stand in it
};

// The reading of the list's units, whose edits' units are written as the list's bytes: the
// units of each form are stored as the list stores them.
template <class Unit>
ListStructure Structure(View<Unit> text, size_t start, std::string_view firstLine, const Reading& asked) {
  Reader<Unit> reader(text, start, firstLine, asked.plain, asked.allEntries, nullptr, asked.passed);
  if (!asked.places) reader.SeekNoMarker();
  reader.Read();
  reader.FindTouching();
  std::vector<PendingBreak>& breaks = reader.breaks;
  ListStructure structure;
  if (!breaks.empty() && !reader.stopped_) {
    const std::vector<Edit<Unit>>& edits = reader.SortedEdits();
    if (!reader.displaced && MendHolds(reader, text, edits, start, firstLine)) {
      for (const Edit<Unit>& edit : edits) {
        const std::string_view insert(reinterpret_cast<const char*>(edit.insert.data()), edit.insert.size() * sizeof(Unit));
        structure.edits.push_back({edit.at * sizeof(Unit), edit.remove * sizeof(Unit), std::string(insert)});
      }
    } else {
      for (PendingBreak& found : breaks) found.mend.clear();
    }
  }
  if (asked.allEntries) {
    for (const RawEntry<Unit>& entry : reader.Entries()) structure.entries.push_back(reader.Names(entry));
  }
  std::vector<size_t> order(breaks.size());
  for (size_t at = 0; at < order.size(); ++at) order[at] = at;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return breaks[a].at < breaks[b].at; });
  uint64_t line = 1;
  size_t counted = 0;
  size_t lineStart = start;
  for (const size_t index : order) {
    const PendingBreak& found = breaks[index];
    const size_t at = asked.places ? std::min(found.at, text.size()) : counted;
    size_t lineFeeds = 0;
    // A piece at a time, so that what is counted can be let go of as the count goes.
    for (size_t piece = counted; piece < at;) {
      const size_t end = std::min(at, piece + Reader<Unit>::PassedBehind);
      lineFeeds += CountInText(text.data() + piece, end - piece, static_cast<Unit>('\n'));
      if (asked.passed) (*asked.passed)(piece * sizeof(Unit));
      piece = end;
    }
    if (lineFeeds) {
      line += lineFeeds;
      lineStart = text.substr(0, at).rfind(static_cast<Unit>('\n')) + 1;
    }
    counted = at;
    ListBreak shown{0, 0, found.what, found.mend, found.entry >= 0, {}, false};
    if (asked.places) {
      shown.line = line;
      shown.column = at - lineStart + 1;
      shown.touchesModule = std::find(reader.touching.begin(), reader.touching.end(), index) != reader.touching.end();
    }
    if (shown.inEntry) shown.entry = reader.Names(reader.EntryAt(found.entry));
    structure.breaks.push_back(std::move(shown));
  }
  return structure;
}

}  // namespace

bool ListStructure::Mendable() const {
  return std::all_of(breaks.begin(), breaks.end(), [](const ListBreak& found) { return !found.mend.empty(); });
}

namespace {

ListStructure ReadStructureOnly(std::string_view bytes, Reading asked) {
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  const bool big = bytes.substr(0, 2) == "\xFE\xFF";
  if (!little && !big) {
    const size_t start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    const std::string_view firstLine = bytes.substr(0, bytes.find('\n'));
    return Structure<char>(bytes, start, firstLine, asked);
  }
  // The units where they stand, in either byte order; an odd last byte is no unit and stays.
  const bool turned = big == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  const auto read = [&](const char* units) {
    const size_t count = bytes.size() / 2;
    return turned ? Structure(View<TurnedUnit>(reinterpret_cast<const TurnedUnit*>(units), count), 1, {}, asked)
                  : Structure(View<char16_t>(reinterpret_cast<const char16_t*>(units), count), 1, {}, asked);
  };
  if (reinterpret_cast<uintptr_t>(bytes.data()) % alignof(char16_t) == 0) return read(bytes.data());
  // Bytes at an odd address (neither a mapping's nor a string's own) are read from a copy.
  std::u16string aligned(bytes.size() / 2, u'\0');
  std::memcpy(aligned.data(), bytes.data(), 2 * aligned.size());
  return read(reinterpret_cast<const char*>(aligned.data()));
}

}  // namespace

ListStructure ReadListStructure(std::string_view bytes, bool allEntries, bool mended, const ListPassed& passed,
                                bool plain) {
  ListStructure structure = ReadStructureOnly(bytes, {allEntries, plain, passed ? &passed : nullptr, true});
  if (mended && !structure.edits.empty()) {
    WriteMendedList(ReadFrom(bytes), structure.edits, [&](std::string_view piece) { structure.mended += piece; });
  }
  return structure;
}

ListStructure ReadListMends(std::string_view bytes, const ListPassed& passed) {
  return ReadStructureOnly(bytes, {false, true, passed ? &passed : nullptr, false});
}

ListRead ReadFrom(std::string_view bytes) {
  return [bytes, at = size_t{0}](char* into, size_t size) mutable {
    const size_t count = std::min(size, bytes.size() - at);
    std::memcpy(into, bytes.data() + at, count);
    at += count;
    return count;
  };
}

void WriteMendedList(const ListRead& read, const std::vector<ListEdit>& edits,
                     const std::function<void(std::string_view piece)>& write) {
  constexpr size_t Piece = 64 * 1024;
  // The list's bytes from cursor on, as far as they are read: block[used, held).
  std::vector<char> block(Piece);
  size_t used = 0;
  size_t held = 0;
  uint64_t cursor = 0;
  bool ended = false;
  // The bytes from cursor on stand in block, a whole piece of them where the list has as many.
  const auto hold = [&] {
    if (held - used == Piece || ended) return;
    std::memmove(block.data(), block.data() + used, held - used);
    held -= used;
    used = 0;
    while (held < Piece && !ended) {
      const size_t count = read(block.data() + held, Piece - held);
      ended = count == 0;
      held += count;
    }
  };
  // The mended bytes that wait to make up a piece: an edit's, and the list's own around it.
  std::string pieces;
  const auto gather = [&](std::string_view bytes) {
    pieces += bytes;
    size_t at = 0;
    for (; pieces.size() - at >= Piece; at += Piece) write(std::string_view(pieces).substr(at, Piece));
    pieces.erase(0, at);
  };
  for (size_t edit = 0;;) {
    hold();
    const uint64_t next = edit < edits.size() ? std::max<uint64_t>(edits[edit].at, cursor) : UINT64_MAX;
    const auto own = static_cast<size_t>(std::min<uint64_t>(held - used, next - cursor));
    if (own > 0) {
      // A whole piece of the list's own is written as it was read; else it goes up to the end of a
      // piece, so that a run of the list's own after it is written as it stands.
      const size_t count = std::min(own, Piece - pieces.size());
      const std::string_view bytes(block.data() + used, count);
      if (pieces.empty() && count == Piece) {
        write(bytes);
      } else {
        gather(bytes);
      }
      used += count;
      cursor += count;
      continue;
    }
    if (edit == edits.size()) break;
    // The edit at cursor (or where the list ended short of it): its bytes in, its removal passed.
    gather(edits[edit].insert);
    for (uint64_t removed = edits[edit++].remove; removed > 0;) {
      hold();
      if (held == used) break;
      const auto count = static_cast<size_t>(std::min<uint64_t>(removed, held - used));
      used += count;
      cursor += count;
      removed -= count;
    }
  }
  if (!pieces.empty()) write(pieces);
}

std::string BreakLine(const std::string& list, const ListBreak& found) {
  std::string line = list + ", line " + std::to_string(found.line) + ", column " + std::to_string(found.column) + ": " + found.what;
  if (found.inEntry) {
    const ListEntryNames& entry = found.entry;
    if (!entry.name.empty()) {
      line += ", in the entry \"" + entry.name + "\"" + (entry.path.empty() ? "" : " (" + entry.path + ")");
    } else {
      line += entry.path.empty() ? ", in an entry with no name or path" : ", in the entry of " + entry.path;
    }
  }
  line += found.mend.empty() ? ". No sure mend: /REPAIR changes nothing." : ". /REPAIR " + found.mend + ".";
  if (found.touchesModule) line += TouchesModuleText;
  return line;
}
