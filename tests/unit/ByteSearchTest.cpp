#include "ByteSearch.h"

#include "TurnedUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Each form by its name in the test's output, found beside the searches' own type.
static void PrintTo(const TextSearches* forms, std::ostream* out) { *out << forms->name; }

namespace {

// Every form of the searches that this processor can run.
std::vector<const TextSearches*> Forms() {
  std::vector<const TextSearches*> forms{&PortableSearches};
  if (const TextSearches* sse2 = Sse2Searches()) forms.push_back(sse2);
  return forms;
}

// A text of exactly size units, alone in its allocation, so that a read past its end is caught
// by the address sanitizer.
template <class Unit>
std::unique_ptr<Unit[]> Text(size_t size, Unit filler) {
  std::unique_ptr<Unit[]> text(new Unit[size]);
  for (size_t i = 0; i < size; ++i) text[i] = filler;
  return text;
}

class SearchForms : public testing::TestWithParam<const TextSearches*> {};

// Sizes across the 16- and 64-byte blocks of the vector forms and their short tails; the
// fillers are bytes next to the ones looked for, and high bytes, which a signed comparison or
// a word search could take for them.
TEST_P(SearchForms, FindTheFirstByteAtEveryPlace) {
  for (const char filler : {'x', '/', '-', '\x0B', '\x8A', '\xAE', '\xFF'}) {
    for (const char byte : {'.', '\n'}) {
      for (size_t size = 0; size <= 140; ++size) {
        const auto text = Text(size, filler);
        ASSERT_EQ(GetParam()->findByte(text.get(), size, byte), size) << "none in " << size;
        for (size_t at = 0; at < size; ++at) {
          text[at] = byte;
          if (at + 3 < size) text[at + 3] = byte;
          ASSERT_EQ(GetParam()->findByte(text.get(), size, byte), at) << "at " << at << " of " << size;
          text[at] = filler;
          if (at + 3 < size) text[at + 3] = filler;
        }
      }
    }
  }
}

TEST_P(SearchForms, FindTheFirstUnitAtEveryPlace) {
  // Units that hold the byte looked for in one half.
  for (const char16_t filler : {u'x', u'\x2E2E', u'\x0A00', u'\xFF2E', u'\xFFFF'}) {
    for (const char16_t unit : {u'.', u'\n'}) {
      for (size_t size = 0; size <= 70; ++size) {
        const auto text = Text(size, filler);
        ASSERT_EQ(GetParam()->findUnit(text.get(), size, unit), size) << "none in " << size;
        for (size_t at = 0; at < size; ++at) {
          text[at] = unit;
          ASSERT_EQ(GetParam()->findUnit(text.get(), size, unit), at) << "at " << at << " of " << size;
          text[at] = filler;
        }
      }
    }
  }
}

// Texts of every length up to a few blocks, mostly of the filler, with the units of the
// alphabet here and there, as a list is mostly text with a line end or a dot now and then.
template <class Unit>
std::vector<std::basic_string<Unit>> RandomTexts(std::basic_string<Unit> alphabet, Unit filler) {
  std::mt19937 random(13);
  std::vector<std::basic_string<Unit>> texts;
  for (int round = 0; round < 20000; ++round) {
    std::basic_string<Unit> text(random() % 100, filler);
    for (Unit& unit : text) {
      if (random() % 4 == 0) unit = alphabet[random() % alphabet.size()];
    }
    texts.push_back(text);
  }
  return texts;
}

// The search, on a copy of text alone in its allocation.
template <class Unit, class Search>
size_t Searched(const std::basic_string<Unit>& text, Search search) {
  const auto exact = Text(text.size(), Unit{});
  std::copy(text.begin(), text.end(), exact.get());
  return search(exact.get(), text.size());
}

template <class Unit>
size_t FirstAfterLetter(const std::basic_string<Unit>& text, Unit letter, Unit unit) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == unit && (text[i - 1] == letter || text[i - 1] == letter + 'a' - 'A')) return i;
  }
  return text.size();
}

// The letter's neighbours, and units that differ from the letter or the dot only in a high
// bit or in the bit that tells case, which a search could fold onto them.
TEST_P(SearchForms, FindTheFirstDotAfterTheLetterInEitherCase) {
  for (const std::string& text : RandomTexts<char>("eE.Ff\xC5\xE5\x8E\x0E", 'x')) {
    ASSERT_EQ(Searched(text, [&](const char* data, size_t size) { return GetParam()->findByteAfterLetter(data, size, 'E', '.'); }),
              FirstAfterLetter(text, 'E', '.'))
        << testing::PrintToString(text);
  }
  for (const std::u16string& text : RandomTexts<char16_t>(u"eE.Ff\x0145\x0165\x2E45\x452E\x002E", u'x')) {
    ASSERT_EQ(Searched(text, [&](const char16_t* data, size_t size) { return GetParam()->findUnitAfterLetter(data, size, 'E', u'.'); }),
              FirstAfterLetter(text, u'E', u'.'));
  }
}

template <class Unit>
size_t FirstAfterLetterOr(const std::basic_string<Unit>& text, Unit letter, Unit unit, Unit other) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == other || (text[i] == unit && (text[i - 1] == letter || text[i - 1] == letter + 'a' - 'A'))) return i;
  }
  return text.size();
}

// Both searches' units side by side, with units that differ from the other one only in a high
// bit or in the bit that tells case; the other one at the very start does not count.
TEST_P(SearchForms, FindTheFirstDotAfterTheLetterOrTheOtherUnit) {
  for (const std::string& text : RandomTexts<char>("eE.!\x01\xA1\xC5\x0E", 'x')) {
    ASSERT_EQ(Searched(text, [&](const char* data, size_t size) { return GetParam()->findByteAfterLetterOr(data, size, 'E', '.', '!'); }),
              FirstAfterLetterOr(text, 'E', '.', '!'))
        << testing::PrintToString(text);
  }
  for (const std::u16string& text : RandomTexts<char16_t>(u"eE.!\x0121\x2100\x0001\x0145", u'x')) {
    ASSERT_EQ(Searched(text, [&](const char16_t* data, size_t size) { return GetParam()->findUnitAfterLetterOr(data, size, 'E', u'.', u'!'); }),
              FirstAfterLetterOr(text, u'E', u'.', u'!'));
  }
}

template <class Unit>
size_t FirstBareLineFeed(const std::basic_string<Unit>& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return i;
  }
  return text.size();
}

TEST_P(SearchForms, FindTheFirstLineFeedWithoutItsCarriageReturn) {
  // Line ends of every kind at every place, CR LF pairs across the blocks' edges among them;
  // in UTF-16, units that hold a CR or an LF in one of their bytes too.
  for (const std::string& text : RandomTexts<char>("\n\r\r\r\n\n", 'a')) {
    ASSERT_EQ(Searched(text, GetParam()->findBareLineFeed), FirstBareLineFeed(text)) << testing::PrintToString(text);
  }
  for (const std::u16string& text : RandomTexts<char16_t>(u"\n\r\r\r\n\n\x0A0D\x0D0A\x0A00\x0D00", u'a')) {
    ASSERT_EQ(Searched(text, GetParam()->findBareUnitLineFeed), FirstBareLineFeed(text));
  }
}

template <class Unit>
std::vector<size_t> Places(const std::basic_string<Unit>& text, Unit unit, size_t count) {
  std::vector<size_t> places;
  for (size_t at = 0; at < text.size() && places.size() < count; ++at) {
    if (text[at] == unit) places.push_back(at);
  }
  return places;
}

// The first few, as an entry's tags are found, and more than a text holds; units that hold the
// one looked for in one half.
TEST_P(SearchForms, FindThePlacesOfTheFirstMatches) {
  for (const size_t count : {1, 3, 40}) {
    for (const std::string& text : RandomTexts<char>("<<\x3D\xBC", 'x')) {
      std::vector<size_t> places(count);
      const size_t found = Searched(text, [&](const char* data, size_t size) {
        return GetParam()->findBytes(data, size, '<', places.data(), count);
      });
      places.resize(found);
      ASSERT_EQ(places, Places(text, '<', count)) << testing::PrintToString(text);
    }
    for (const std::u16string& text : RandomTexts<char16_t>(u"<<\x3C3C\x3C00\x003D", u'x')) {
      std::vector<size_t> places(count);
      const size_t found = Searched(text, [&](const char16_t* data, size_t size) {
        return GetParam()->findUnits(data, size, u'<', places.data(), count);
      });
      places.resize(found);
      ASSERT_EQ(places, Places(text, u'<', count));
    }
  }
}

template <class Unit>
size_t Counted(const std::basic_string<Unit>& text, Unit unit) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), unit));
}

// Short texts of every length, and long ones whose counts pass what one byte of a vector sum
// holds (255 blocks of 16 bytes), all or some of their units the one counted.
TEST_P(SearchForms, CountTheLineFeeds) {
  for (const std::string& text : RandomTexts<char>("\n\n\r\x8A\x0B", 'x')) {
    ASSERT_EQ(Searched(text, [&](const char* data, size_t size) { return GetParam()->countByte(data, size, '\n'); }),
              Counted(text, '\n'))
        << testing::PrintToString(text);
  }
  for (const std::u16string& text : RandomTexts<char16_t>(u"\n\n\x0A0A\x0A00\x000B", u'x')) {
    ASSERT_EQ(Searched(text, [&](const char16_t* data, size_t size) { return GetParam()->countUnit(data, size, u'\n'); }),
              Counted(text, u'\n'));
  }
  for (const size_t size : {4079, 4080, 4081, 4096, 8161, 20011}) {
    for (const size_t every : {1, 3}) {
      std::string bytes(size, 'x');
      std::u16string units(size, u'\x0A0A');
      for (size_t i = 0; i < size; i += every) bytes[i] = '\n', units[i] = u'\n';
      ASSERT_EQ(Searched(bytes, [&](const char* data, size_t n) { return GetParam()->countByte(data, n, '\n'); }),
                Counted(bytes, '\n'))
          << size << " bytes, every " << every;
      ASSERT_EQ(Searched(units, [&](const char16_t* data, size_t n) { return GetParam()->countUnit(data, n, u'\n'); }),
                Counted(units, u'\n'))
          << size << " units, every " << every;
    }
  }
}

// Into a text of its own and in place, at every length across the blocks.
TEST_P(SearchForms, TurnEveryUnit) {
  for (size_t count = 0; count <= 70; ++count) {
    std::string turned;
    const auto from = Text(2 * count, '\0');
    for (size_t i = 0; i < 2 * count; ++i) {
      from[i] = static_cast<char>(i * 37 + 0x80 * (i % 3));
      turned += static_cast<char>((i ^ 1) * 37 + 0x80 * ((i ^ 1) % 3));
    }
    const auto to = Text(2 * count, '\0');
    GetParam()->turnUnits(from.get(), to.get(), count);
    ASSERT_EQ(std::string(to.get(), 2 * count), turned) << count << " units";
    GetParam()->turnUnits(from.get(), from.get(), count);
    ASSERT_EQ(std::string(from.get(), 2 * count), turned) << count << " units in place";
  }
}

// Units stored in the other byte order are found, counted and compared as the same units in the
// machine's order are: their own searches are searches for the turned unit, and the one that
// looks at the unit before a dot looks at its value.
TEST(TurnedUnits, AreSearchedAndComparedAsTheirValues) {
  for (const std::u16string& text : RandomTexts<char16_t>(u"eE.\nFf\x0145\x2E45\x452E\x0A00\x002E", u'x')) {
    const std::basic_string<TurnedUnit> turned(text.begin(), text.end());
    ASSERT_EQ(InMachineOrder(turned), text);
    ASSERT_EQ(Searched(turned, [](const TurnedUnit* data, size_t size) { return FindAfterLetter(data, size, 'E', u'.'); }),
              FirstAfterLetter(text, u'E', u'.'))
        << testing::PrintToString(text);
    ASSERT_EQ(FindInText(turned.data(), turned.size(), u'\n'), std::min(text.find(u'\n'), text.size()));
    ASSERT_EQ(CountInText(turned.data(), turned.size(), u'.'), Counted(text, u'.'));
    size_t places[3] = {};
    size_t expected[3] = {};
    const size_t found = FindAllInText(turned.data(), turned.size(), u'.', places, 3);
    ASSERT_EQ(found, FindAllInText(text.data(), text.size(), u'.', expected, 3));
    ASSERT_TRUE(std::equal(places, places + found, expected));
  }
  // Ordered by value, not by the bytes as they are stored (FF 00 after 00 01).
  const auto turned = [](std::u16string_view units) { return std::basic_string<TurnedUnit>(units.begin(), units.end()); };
  EXPECT_LT(turned(u"a\x00FF"), turned(u"a\x0100"));
  EXPECT_GT(turned(u"\x0100"), turned(u"\x00FF\x00FF"));
}

INSTANTIATE_TEST_SUITE_P(ByteSearch, SearchForms, testing::ValuesIn(Forms()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
