/*
 * Checks how bytes are cut into lines and lines are written back, first in memory and then through
 * real files. A TextReader takes its encoding from the byte order mark, and the tests then ask for
 * narrow or UTF-16 lines to match until ReadLine returns false. A TextWriter is told its encoding
 * and ends each line with CR LF. A failed open is kept in the File as a code, while a failed read
 * or write throws EInOutError.
 */
#include "TextFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exceptions.h"

namespace {

// Copies each line into a string of its own, because line is only a view that the next ReadLine
// sets anew.
std::vector<std::string> Lines(std::string_view bytes) {
  TextReader reader(bytes);
  std::vector<std::string> lines;
  std::string_view line;
  while (reader.ReadLine(line)) lines.emplace_back(line);
  return lines;
}

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
struct LineCase {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class LineRules : public testing::TestWithParam<LineCase> {};

TEST_P(LineRules, SplitsAsTheListIsRead) { EXPECT_EQ(Lines(GetParam().input), GetParam().lines); }

// Only the one CR right before an LF belongs to the line end: "b\r\r\n" leaves "b\r". Ctrl-Z goes
// only as the very last byte, and only once, so "c\x1A\x1A" leaves "c\x1A"; where nothing else
// follows the last LF, no empty line is added.
INSTANTIATE_TEST_SUITE_P(
    TextReader, LineRules,
    testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"CrLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"LfAlone", "a\nb\n", {"a", "b"}},
        LineCase{"LastLineWithoutEnd", "a\nb", {"a", "b"}},
        LineCase{"EmptyLines", "\n\r\n", {"", ""}},
        LineCase{"LoneCrStaysInLine", "a\rb\r\r\nc\r", {"a\rb\r", "c\r"}},
        LineCase{"FinalCtrlZDropped", "a\r\n\x1A", {"a"}},
        LineCase{"FinalCtrlZAfterText", "a\x1A", {"a"}},
        LineCase{"InnerCtrlZKept", "a\x1A" "b\n\x1A\nc\x1A\x1A", {"a\x1A" "b", "\x1A", "c\x1A"}},
        LineCase{"NulAndHighBytes", std::string("\0\xFF\xE9\n", 4), {std::string("\0\xFF\xE9", 3)}}),
    [](const auto& info) { return info.param.name; });

TEST(TextReader, CarriesLinesLongerThanItsBufferWhole) {
  const std::string longLine(3 * TextBufferSize + 17, 'x');
  const std::string crossing(TextBufferSize - 1, 'y');  // its CR LF straddles the first buffer's end
  EXPECT_EQ(Lines(crossing + "\r\n" + longLine + "\r\nend"), (std::vector<std::string>{crossing, longLine, "end"}));
}

// The mark stays in the first line as U+FEFF. Lengths are given because the literals hold NULs, at
// which a plain string would end.
TEST(TextReader, ReadsUtf16InItsOwnByteOrder) {
  const std::string little("\xFF\xFE" "a\0\r\0\n\0\x1A\0b\0\n\0\x1A\0", 16);
  TextReader le(little);
  EXPECT_EQ(le.Encoding(), TextEncoding::Utf16LE);
  std::u16string_view line;
  ASSERT_TRUE(le.ReadLine(line));
  EXPECT_EQ(line, u"\xFEFF" u"a");
  ASSERT_TRUE(le.ReadLine(line));
  EXPECT_EQ(line, u"\x1A" u"b");
  EXPECT_FALSE(le.ReadLine(line));

  TextReader be(std::string("\xFE\xFF\0a\0\n\x30\x42", 8));
  EXPECT_EQ(be.Encoding(), TextEncoding::Utf16BE);
  ASSERT_TRUE(be.ReadLine(line));
  EXPECT_EQ(line, u"\xFEFF" u"a");
  ASSERT_TRUE(be.ReadLine(line));
  EXPECT_EQ(line, u"\x3042");
  EXPECT_FALSE(be.ReadLine(line));
  EXPECT_TRUE(be.TrailingByte().empty());
}

TEST(TextReader, KeepsTheOddLastByteOfAUtf16File) {
  TextReader reader(std::string("\xFF\xFE" "a\0\x1A\0\x7F", 7));
  std::u16string_view line;
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, std::u16string_view(u"\xFEFF" u"a\x1A"));  // not the last byte, so not dropped
  EXPECT_FALSE(reader.ReadLine(line));
  EXPECT_EQ(reader.TrailingByte(), "\x7F");
}

// A CR already in the line is kept, so "a\r" gains a second one and reads back unchanged. The
// bytes are compared while le and be still live, so they must reach the string without a Flush.
TEST(TextWriter, EndsEveryLineWithCrLfInItsEncoding) {
  std::string bytes, little, big;
  TextWriter(bytes, TextEncoding::Bytes).WriteLine(std::string_view("a\r"));
  TextWriter le(little, TextEncoding::Utf16LE);
  le.WriteLine(std::u16string_view(u"\x3042"));
  TextWriter be(big, TextEncoding::Utf16BE);
  be.WriteLine(std::u16string_view(u"\x3042"));
  EXPECT_EQ(bytes, "a\r\r\n");
  EXPECT_EQ(little, std::string("\x42\x30\r\0\n\0", 6));
  EXPECT_EQ(big, std::string("\x30\x42\0\r\0\n", 6));
}

TEST(TextFile, ReadAndWriteFailuresCarryTheSystemsCode) {
  // Reading a folder is refused; writing to a full device runs out of space.
  File folder = File::OpenForReading(u"/");
  ASSERT_TRUE(folder.IsOpen());
  try {
    // The constructor itself must throw, since it reads the start of the file; no ReadLine is
    // called.
    TextReader reader(folder);
    FAIL() << "no error from reading a folder";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), ErrorAccessDenied);
    EXPECT_STREQ(error.what(), "File access denied");
  }

  File full = File::CreateForWriting(u"/dev/full");
  ASSERT_TRUE(full.IsOpen());
  TextWriter writer(full, TextEncoding::Bytes);
  // This short line only fills the writer's buffer. The error comes at Flush, so a caller that
  // leaves Flush out would not see it here.
  writer.WriteLine(std::string_view("line"));
  try {
    writer.Flush();
    FAIL() << "no error from writing to a full device";
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), ErrorDiskFull);
    EXPECT_STREQ(error.what(), "I/O error 112");
  }
}

TEST(TextFile, OpenReportsTheSystemsCode) {
  File missing = File::OpenForReading(u"/nonexistent-folder\\list.xml");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(missing.OpenError(), ErrorFileNotFound);
}

// Codes without a text of their own fall back to their number, as 32 does. A context given to
// EInOutError goes before the text with a colon between.
TEST(InOutErrorMessage, FollowsTheTable) {
  EXPECT_EQ(InOutErrorMessage(2), "File not found");
  EXPECT_EQ(InOutErrorMessage(3), "Invalid filename");
  EXPECT_EQ(InOutErrorMessage(4), "Too many open files");
  EXPECT_EQ(InOutErrorMessage(5), "File access denied");
  EXPECT_EQ(InOutErrorMessage(32), "I/O error 32");
  EXPECT_STREQ(EInOutError(5, "Cannot open C:\\x").what(), "Cannot open C:\\x: File access denied");
}

}  // namespace
