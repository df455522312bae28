// Realistic add-on lists, rewritten with a folder that holds what XML reserves and accented
// letters, and read back by a real XML parser: a list the simulator can read must stay one it
// can read, with every element and text of it kept and our entry added once; any other list
// must come out as the line rules say, without loss. The uninstaller, on the same lists and on
// what the installer made of them, must clean a list or refuse it, and give back what the
// installer was given.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RewriteProperties.h"
#include "UninstallProperties.h"

namespace {

const std::u16string Folder = u"D:\\Jeux & Cie\\Simulateur \u00E9t\u00E9\\";
const std::string FolderUtf8 = "D:\\Jeux & Cie\\Simulateur \xC3\xA9t\xC3\xA9\\";
const std::string ModulePath = "Modules\\Vellacorde.dll";

struct DocumentFree {
  void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// Nothing when the list is not well-formed XML.
Document Parse(const std::string& list) {
  return Document(xmlReadMemory(list.data(), static_cast<int>(list.size()), "DLL.XML", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string Text(const xmlChar* text) { return text ? reinterpret_cast<const char*>(text) : ""; }

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string ChildText(xmlNode* element, const char* name) {
  for (xmlNode* child = element->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE && Text(child->name) == name) {
      xmlChar* content = xmlNodeGetContent(child);
      const std::string text = Text(content);
      xmlFree(content);
      return text;
    }
  }
  return {};
}

// The document in reading order, one item per element start and end, text, comment and
// processing instruction. The line breaks and indents between elements are not items: the
// rewrite changes line ends and puts text that shared the closing tag's line on lines of its own.
struct Item {
  std::string text;
  xmlNode* addon;  // the Launch.Addon element that this item is part of, if any
  bool operator==(const Item& other) const { return text == other.text; }
};

void PrintTo(const Item& item, std::ostream* out) { *out << item.text; }

void Walk(xmlNode* node, xmlNode* addon, std::vector<Item>& items) {
  for (; node; node = node->next) {
    switch (node->type) {
      case XML_ELEMENT_NODE: {
        xmlNode* inside = addon ? addon : Text(node->name) == "Launch.Addon" ? node : nullptr;
        std::string start = "<" + Text(node->name);
        for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
          xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
          start += " " + Text(attribute->name) + "=" + Text(value);
          xmlFree(value);
        }
        items.push_back({start + ">", inside});
        Walk(node->children, inside, items);
        items.push_back({"</" + Text(node->name) + ">", inside});
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (!Trimmed(Text(node->content)).empty()) items.push_back({"text " + Trimmed(Text(node->content)), addon});
        break;
      case XML_COMMENT_NODE:
        items.push_back({"comment " + Text(node->content), addon});
        break;
      case XML_PI_NODE:
        items.push_back({"pi " + Text(node->name) + " " + Text(node->content), addon});
        break;
      default:
        break;
    }
  }
}

std::vector<Item> Items(xmlDoc* document) {
  std::vector<Item> items;
  Walk(document->children, nullptr, items);
  return items;
}

size_t AddonCount(const std::vector<Item>& items) {
  size_t count = 0;
  for (const Item& item : items) count += item.text == "<Launch.Addon>";
  return count;
}

// The Launch.Addon elements of output whose removal leaves the input's items, in order.
std::vector<xmlNode*> NewAddons(const std::vector<Item>& input, const std::vector<Item>& output) {
  size_t prefix = 0, suffix = 0;
  while (prefix < input.size() && prefix < output.size() && input[prefix] == output[prefix]) ++prefix;
  while (suffix < input.size() && suffix < output.size() &&
         input[input.size() - 1 - suffix] == output[output.size() - 1 - suffix]) {
    ++suffix;
  }
  std::vector<xmlNode*> added;
  for (size_t first = 0; first < output.size(); ++first) {
    if (output[first].text != "<Launch.Addon>") continue;
    size_t end = first;
    while (end < output.size() && output[end].addon == output[first].addon) ++end;
    if (output.size() - (end - first) == input.size() && first <= prefix && output.size() - end <= suffix) {
      added.push_back(output[first].addon);
    }
  }
  return added;
}

enum class Kind {
  // Well-formed: the entry goes before the document's real closing tag, past any closing marker
  // in a comment or CDATA section.
  WellFormed,
  // Not well-formed.
  LineRulesOnly,
};

struct CorpusCase {
  const char* name;
  Kind kind;
  AddonListOutcome outcome;
  // The list's encoding is known and can hold the folder, so the entry's path carries it.
  bool folderWritten;
  bool outputWellFormed;
};

void PrintTo(const CorpusCase& c, std::ostream* out) { *out << c.name; }

std::string ReadList(const std::string& name) {
  std::ifstream file(std::string(CORPUS_DIR "/") + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

const std::string Head =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n";

// The two lists too large to keep in the repo.
std::string GeneratedList(const std::string& name) {
  if (name == "generated: ten thousand entries") {
    std::string list = Head;
    for (int i = 0; i < 10000; ++i) {
      const std::string n = std::to_string(i);
      list += "  <Launch.Addon>\r\n    <Name>Add-on " + n + "</Name>\r\n    <Disabled>False</Disabled>\r\n"
              "    <Path>C:\\Add-ons\\addon" + n + ".dll</Path>\r\n  </Launch.Addon>\r\n";
    }
    return list + "</SimBase.Document>\r\n";
  }
  if (name == "generated: a line longer than 64 KB") {
    std::string description(3 * TextBufferSize / 2, 'd');
    for (size_t i = 0; i < description.size(); i += 80) description[i] = ' ';
    return Head + "  <Launch.Addon><Name>Long</Name><Descr>" + description +
           "</Descr><Path>C:\\Long\\long.dll</Path></Launch.Addon>\r\n</SimBase.Document>\r\n";
  }
  return ReadList(name);
}

class Corpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(Corpus, RewritesAsTheListNeeds) {
  const CorpusCase& c = GetParam();
  const std::string list = GeneratedList(c.name);
  const Rewritten result = Rewrite(list, Folder);
  EXPECT_EQ(BrokenPromise(list, Folder, result), "");
  EXPECT_EQ(result.outcome, c.outcome);

  const Document input = Parse(list);
  const Document output = Parse(result.bytes);
  EXPECT_EQ(output != nullptr, c.outputWellFormed);
  if (c.kind == Kind::LineRulesOnly || !output) return;
  ASSERT_TRUE(input) << "the table says the list is well-formed";

  const std::vector<Item> before = Items(input.get());
  const std::vector<Item> after = Items(output.get());
  if (c.outcome != AddonListOutcome::EntryAdded) {
    EXPECT_EQ(after, before);
    return;
  }
  ASSERT_EQ(AddonCount(after), AddonCount(before) + 1);
  const std::vector<xmlNode*> added = NewAddons(before, after);
  ASSERT_EQ(added.size(), 1u) << "the new entry is not the one difference";
  EXPECT_EQ(ChildText(added[0], "Name"), "Vellacorde");
  EXPECT_EQ(ChildText(added[0], "Disabled"), "False");
  EXPECT_EQ(ChildText(added[0], "ManualLoad"), "False");
  EXPECT_EQ(ChildText(added[0], "Path"), (c.folderWritten ? FolderUtf8 : "") + ModulePath);
}

// The module's Launch.Addon elements: a Path whose file name is the module's, in any case.
std::set<xmlNode*> ModuleEntries(const std::vector<Item>& items) {
  std::set<xmlNode*> entries;
  for (const Item& item : items) {
    if (!item.addon) continue;
    std::string path = Trimmed(ChildText(item.addon, "Path"));
    path = path.substr(path.find_last_of("\\/") + 1);
    for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (path == "VELLACORDE.DLL") entries.insert(item.addon);
  }
  return entries;
}

std::vector<Item> Without(const std::vector<Item>& items, const std::set<xmlNode*>& entries) {
  std::vector<Item> kept;
  for (const Item& item : items) {
    if (!entries.count(item.addon)) kept.push_back(item);
  }
  return kept;
}

// A well-formed list stays so, and loses the module's entries and nothing else.
void ExpectCleaned(const std::string& list, const std::string& cleaned) {
  const Document input = Parse(list);
  if (!input) return;
  const Document output = Parse(cleaned);
  ASSERT_TRUE(output) << "a well-formed list came out broken";
  const std::vector<Item> before = Items(input.get());
  const std::vector<Item> after = Items(output.get());
  EXPECT_EQ(after, Without(before, ModuleEntries(before)));
  EXPECT_TRUE(ModuleEntries(after).empty());
}

// The lists that name the module already: the uninstaller refuses the first and cleans the
// second; it has nothing to do on any other.
const std::string Refused = "comment-naming-the-module.xml";
// Where the uninstaller's /REPOINT moves the module's entries to.
constexpr std::u16string_view MovedFolder = u"D:\\Moved & Co\\";
const std::string Cleaned = "disabled-entry-for-the-module.xml";

TEST_P(Corpus, UninstallsOrRefusesAsTheListNeeds) {
  const CorpusCase& c = GetParam();
  const std::string list = GeneratedList(c.name);
  const Uninstalled result = Uninstall(list);
  EXPECT_EQ(BrokenRemovalPromise(list, result), "");
  EXPECT_EQ(BrokenMovePromise(list, result, MovedFolder), "");
  EXPECT_EQ(result.found.strayLine != 0, c.name == Refused);
  EXPECT_EQ(result.found.entries.size(), c.name == Cleaned ? 1u : 0u);
  if (!result.found.strayLine) ExpectCleaned(list, result.bytes);

  EXPECT_EQ(BrokenRoundTrip(list, Folder), "");
  const Rewritten installed = Rewrite(list, Folder);
  if (installed.outcome != AddonListOutcome::EntryAdded || c.kind == Kind::LineRulesOnly) return;
  const Uninstalled undone = Uninstall(installed.bytes);
  ASSERT_EQ(undone.found.strayLine, 0u);
  ExpectCleaned(installed.bytes, undone.bytes);
  // The installer's entry, in every encoding of the corpus, moved to another folder.
  EXPECT_EQ(BrokenMovePromise(installed.bytes, undone, MovedFolder), "");
  const Document input = Parse(list);
  const Document output = Parse(undone.bytes);
  ASSERT_TRUE(input && output);
  EXPECT_EQ(Items(output.get()), Items(input.get()));
}

using O = AddonListOutcome;
using K = Kind;

// Without a declaration or a byte-order mark the list's encoding is unknown, so the accented
// folder gives way to the relative path.
INSTANTIATE_TEST_SUITE_P(
    AddonLists, Corpus,
    testing::Values(
        CorpusCase{"windows-1252-accented-paths.xml", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"utf-8-with-byte-order-mark.xml", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"utf-8-declared-without-byte-order-mark.xml", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"utf-16-little-endian.xml", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"utf-16-big-endian.xml", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"lf-line-ends.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"crlf-line-ends.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"mixed-line-ends-and-lone-cr.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"whole-list-on-one-line.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"indented-closing-tag.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"comment-naming-the-module.xml", K::WellFormed, O::AlreadyNamed, false, true},
        CorpusCase{"disabled-entry-for-the-module.xml", K::WellFormed, O::AlreadyNamed, false, true},
        CorpusCase{"cdata-section.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"comment-holding-the-closing-tag.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"cdata-holding-the-closing-tag.xml", K::WellFormed, O::EntryAdded, false, true},
        CorpusCase{"generated: ten thousand entries", K::WellFormed, O::EntryAdded, true, true},
        CorpusCase{"generated: a line longer than 64 KB", K::WellFormed, O::EntryAdded, true, true},
        // Mended: the closing tag takes the block's spelling.
        CorpusCase{"lower-case-closing-tag.xml", K::LineRulesOnly, O::EntryAdded, false, true},
        // Mended: the final Ctrl-Z is dropped.
        CorpusCase{"trailing-ctrl-z.xml", K::LineRulesOnly, O::EntryAdded, false, true},
        // Its only closing tag stands in a comment: refused as a list without one.
        CorpusCase{"comment-holding-the-only-closing-tag.xml", K::LineRulesOnly, O::NoClosingMarker, false, false},
        CorpusCase{"empty.xml", K::LineRulesOnly, O::Blank, false, false},
        CorpusCase{"bytes-that-are-not-text.bin", K::LineRulesOnly, O::NoClosingMarker, false, false}),
    [](const auto& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      }
      return name;
    });

}  // namespace
