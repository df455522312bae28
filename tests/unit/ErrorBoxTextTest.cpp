/*
 * Checks when ErrorBoxText puts a full stop behind a message: the last character decides, and one
 * that sorts after '.' gets it. An empty message stays empty. Each row pairs a message with the
 * text to be shown, and one parameterised test compares them.
 */
#include "ErrorBoxText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FullStopCase {
  const char* name;
  const char* message;
  const char* shown;
};

void PrintTo(const FullStopCase& row, std::ostream* out) { *out << row.name; }

// Adds nothing of its own; it gives the rows a suite to be instantiated in.
class ErrorBoxTextTest : public testing::TestWithParam<FullStopCase> {};

TEST_P(ErrorBoxTextTest, AppendsAFullStopOnlyAfterACharacterSortingAfterIt) {
  EXPECT_EQ(ErrorBoxText(GetParam().message), GetParam().shown);
}

// The quote is 27 hex and the full stop 2E, so a message ending in a quoted name stays as it is,
// while digits and letters sort higher and gain the stop. A full stop doesn't sort after itself,
// so it is not doubled.
INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorBoxTextTest,
    testing::Values(FullStopCase{"AfterALetter", "Cannot replace C:\\DLL.XML: File access denied",
                                 "Cannot replace C:\\DLL.XML: File access denied."},
                    FullStopCase{"AfterAQuote", "Invalid data type for 'SetupPath'", "Invalid data type for 'SetupPath'"},
                    FullStopCase{"Empty", "", ""},
                    FullStopCase{"AfterAFullStop", "Ends in a full stop.", "Ends in a full stop."},
                    FullStopCase{"AfterAHyphen", "Ends in a hyphen-", "Ends in a hyphen-"},  // '-' sorts just before '.'
                    FullStopCase{"AfterASlash", "I/O error 112/", "I/O error 112/."},       // '/' just after it
                    FullStopCase{"AfterADigit", "I/O error 112", "I/O error 112."},
                    // A byte of a multi-byte character compares as unsigned, above every ASCII one.
                    FullStopCase{"AfterAMultiByteCharacter", "J\xC3\xB6rg", "J\xC3\xB6rg."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
