/*
 * Checks the conversions between UTF-16 and bytes, which treat bad input in two ways. The UTF-8
 * pair and Decode always give a result, with U+FFFD for what is malformed, while EncodeExactly
 * gives no value at all if the charset cannot hold the text.
 */
#include "Unicode.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(Unicode, RoundTripsThroughUtf8) {
  const std::u16string text = u"C:\\Users\\J\u00F6rg\\\u65E5\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(text), "C:\\Users\\J\xC3\xB6rg\\\xE6\x97\xA5\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

// An unpaired surrogate becomes one U+FFFD, but malformed UTF-8 gives one for each byte here: ED
// A0 80, a surrogate written as UTF-8, becomes three. The literals are split before b because a
// hex escape would take it as another digit.
TEST(Unicode, ReplacesWhatIsNotWellFormed) {
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF" "b\xED\xA0\x80"), u"a\xFFFD\xFFFD" u"b\xFFFD\xFFFD\xFFFD");
}

// The rows stand on both sides of 0x10000, where pairs begin. For 0x1F600 the remainder is 0xF600:
// its upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00. The leading a shows
// that text already there is kept.
TEST(Unicode, AppendsACodePointAsOneUnitOrASurrogatePair) {
  const std::pair<char32_t, std::u16string> rows[] = {
      {U'S', u"S"}, {0xFFFD, u"\xFFFD"}, {0x10000, u"\xD800\xDC00"}, {0x1F600, u"\xD83D\xDE00"}, {0x10FFFF, u"\xDBFF\xDFFF"}};
  for (const auto& [codePoint, units] : rows) {
    std::u16string out = u"a";
    AppendUtf16(out, codePoint);
    EXPECT_EQ(out, u"a" + units) << static_cast<unsigned>(codePoint);
  }
}

// In bytes, nullopt means that the text must be refused, not written with a substitute.
struct EncodeCase {
  const char* name;
  std::u16string text;
  Charset charset;
  std::optional<std::string> bytes;
};

void PrintTo(const EncodeCase& row, std::ostream* out) { *out << row.name; }

class EncodeExactlyTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeExactlyTest, WritesOnlyWhatTheCharsetHolds) {
  EXPECT_EQ(EncodeExactly(GetParam().text, GetParam().charset), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, EncodeExactlyTest,
    testing::Values(EncodeCase{"AsciiFolder", u"C:\\FSX\\", Charset::Ascii, "C:\\FSX\\"},
                    EncodeCase{"AccentInAscii", u"\u00E9", Charset::Ascii, std::nullopt},
                    EncodeCase{"Latin1", u"\u00E9\u00FF", Charset::Latin1, "\xE9\xFF"},
                    EncodeCase{"EuroInLatin1", u"\u20AC", Charset::Latin1, std::nullopt},
                    EncodeCase{"Windows1252", u"\u20AC\u0178\u00E9", Charset::Windows1252, "\x80\x9F\xE9"},
                    EncodeCase{"C1ControlInWindows1252", u"\u0081", Charset::Windows1252, std::nullopt},
                    EncodeCase{"CjkInWindows1252", u"\u65E5", Charset::Windows1252, std::nullopt},
                    EncodeCase{"CjkInUtf8", u"\u65E5", Charset::Utf8, "\xE6\x97\xA5"},
                    EncodeCase{"UnpairedSurrogateInUtf8", u"\xDC00", Charset::Utf8, std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct DecodeCase {
  const char* name;
  std::string bytes;
  Charset charset;
  std::u16string text;
};

void PrintTo(const DecodeCase& row, std::ostream* out) { *out << row.name; }

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReadsWhatTheCharsetWrites) { EXPECT_EQ(Decode(GetParam().bytes, GetParam().charset), GetParam().text); }

// Decoding is looser than encoding. Byte 81 reads as U+0081, which EncodeExactly refuses to write
// in Windows-1252, and Ascii accepts high bytes: 80 becomes the euro sign there but U+0080 in
// Latin1. The lone C3 that ends the UTF-8 row is a cut-off character and gives one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Charsets, DecodeTest,
    testing::Values(DecodeCase{"Windows1252", "\x80\x9F\xE9", Charset::Windows1252, u"\u20AC\u0178\u00E9"},
                    DecodeCase{"UndefinedInWindows1252", "\x81", Charset::Windows1252, u"\u0081"},
                    // Nothing declared: an ANSI file, as Windows reads it.
                    DecodeCase{"UndeclaredAsAnsi", "C:\\Jeux\xE9\x80", Charset::Ascii, u"C:\\Jeux\u00E9\u20AC"},
                    DecodeCase{"Latin1", "\x80\xE9", Charset::Latin1, u"\u0080\u00E9"},
                    DecodeCase{"Utf8", "\xE6\x97\xA5\xC3", Charset::Utf8, u"\u65E5\xFFFD"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
