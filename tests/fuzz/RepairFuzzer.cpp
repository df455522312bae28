// Whatever an add-on list holds, a repair either refuses it and writes nothing, or writes a list
// in which the reader finds no break, holding every entry of the input with its <Name> and
// <Path> text, in order; and the reading of plain entries in one pass, and one that keeps no
// record of the entries it passed, read as the reading of any markup does. The entries are found here by a reading of their own, simpler than
// the reader's: an opening <Launch.Addon> outside comments, CDATA, instructions and <! declarations, and the text after each <Name> and
// <Path> up to the next tag or the line's end, in 8-bit lists. The seeds are the rewrite's.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ListStructure.h"

namespace {

[[noreturn]] void Broken(const char* promise) {
  std::fprintf(stderr, "broken: %s\n", promise);
  std::abort();
}

bool At(const std::string& text, size_t at, const char* upper) {
  for (size_t i = 0; upper[i]; ++i) {
    if (at + i >= text.size()) return false;
    char c = text[at + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Whether the tag at at opens the element name (upper case), in any case.
bool Opens(const std::string& text, size_t at, const std::string& name) {
  if (!At(text, at, ("<" + name).c_str())) return false;
  const size_t end = at + 1 + name.size();
  if (end >= text.size()) return false;
  const unsigned char next = static_cast<unsigned char>(text[end]);
  return !(std::isalnum(next) || next == '.' || next == '-' || next == '_' || next == ':' || next >= 0x80);
}

// The text from from to the next tag or the line's end; instructions are passed over, as a
// repair may take a declaration out of it.
std::string TextFrom(const std::string& text, size_t from) {
  std::string found;
  for (;;) {
    const size_t to = text.find_first_of("<\r\n", from);
    found += text.substr(from, to - from);
    if (to == std::string::npos || !At(text, to, "<?")) break;
    const size_t end = text.find("?>", to + 2);
    if (end == std::string::npos) break;
    from = end + 2;
  }
  return Trimmed(found);
}

// "E" for each entry, then "N:" and "P:" with the text of each name and path, in order.
std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    if (At(text, at, "<!--")) {
      at = std::min(text.find("-->", at + 4), text.find("--!>", at + 4));
      if (at == std::string::npos) break;
    } else if (At(text, at, "<![CDATA[")) {
      at = text.find("]]>", at);
      if (at == std::string::npos) break;
    } else if (At(text, at, "<?")) {
      // The '?' of "<?" ends nothing: "<?>" opens an instruction that the next "?>" ends.
      at = text.find("?>", at + 2);
      if (at == std::string::npos) break;
    } else if (At(text, at, "<!")) {
      at = text.find('>', at);
      if (at == std::string::npos) break;
    } else if (Opens(text, at, "LAUNCH.ADDON")) {
      found.push_back("E");
    } else if (Opens(text, at, "NAME") || Opens(text, at, "PATH")) {
      const size_t end = text.find('>', at);
      if (end == std::string::npos) break;
      found.push_back(std::string(1, text[at + 1]) + ":" + TextFrom(text, end + 1));
    }
  }
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  const ListStructure structure = ReadListStructure(list, true);
  if (!(structure == ReadListStructure(list, true, true, nullptr, false))) Broken("plain entries read in one pass read as any markup does");
  // A repair's reading keeps only the entries that its breaks name.
  ListStructure lean = ReadListStructure(list);
  lean.entries = structure.entries;
  if (!(lean == structure)) Broken("a reading that keeps no entries names the same breaks and makes the same mend");
  const ListStructure mends = ReadListMends(list, nullptr);
  if (mends.edits != structure.edits || mends.breaks.size() != structure.breaks.size() || mends.Mendable() != structure.Mendable()) {
    Broken("a repair's reading, without the breaks' places, finds the same breaks and mend");
  }
  if (structure.Sound() || !structure.Mendable()) {
    if (!structure.mended.empty()) Broken("a list that needs no mend, or has none sure, is left as it is");
    return 0;
  }
  const ListStructure again = ReadListStructure(structure.mended);
  if (!again.Sound()) Broken("the mended list has no break");
  const bool utf16 = list.size() >= 2 && (list.compare(0, 2, "\xFF\xFE") == 0 || list.compare(0, 2, "\xFE\xFF") == 0);
  if (!utf16 && Entries(list) != Entries(structure.mended)) Broken("every entry, its name and its path stay, in order");
  return 0;
}
