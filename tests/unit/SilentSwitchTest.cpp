#include "SilentSwitch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CommandLineCase {
  const char* name;
  const char16_t* commandLine;
  bool silent;
};

void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }

class SilentSwitchTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(SilentSwitchTest, IsAnArgumentOfItsOwnAfterTheProgramsName) {
  EXPECT_EQ(HasSilentSwitch(GetParam().commandLine), GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SilentSwitchTest,
    testing::Values(CommandLineCase{"NoArgument", u"InstallVellacordeFSX.exe", false},
                    CommandLineCase{"Upper", u"InstallVellacordeFSX.exe /S", true},
                    CommandLineCase{"Lower", u"InstallVellacordeFSX.exe /s", true},
                    CommandLineCase{"QuotedName", u"\"C:\\FSX\\Vellacorde\\InstallVellacordeFSX.exe\" /S", true},
                    // A space or a tab ends the name, as it ends each argument: nothing else does.
                    CommandLineCase{"AfterATabThatEndsTheName", u"Install.exe\t/S", true},
                    CommandLineCase{"AfterATabThatEndsTheQuotedName", u"\"C:\\FSX\\Install.exe\"\t/S", true},
                    CommandLineCase{"AfterATabAndOtherArguments", u"Install.exe x\t/S", true},
                    CommandLineCase{"AfterALineBreak", u"Install.exe x\n/S", false},
                    CommandLineCase{"Quoted", u"Install.exe \"/S\"", true},
                    CommandLineCase{"AtTheEndOfAnUnclosedName", u"\"C:\\a b\\Install.exe /S", false},
                    // NSIS's own /SD and /S=... are other arguments, as is the DOS form -S.
                    CommandLineCase{"Longer", u"Install.exe /SD", false},
                    CommandLineCase{"Dash", u"Install.exe -S", false},
                    CommandLineCase{"InTheQuotedName", u"\"C:\\x /S\\Install.exe\"", false},
                    CommandLineCase{"InsideAQuotedArgument", u"Install.exe \"a /S\"", false},
                    CommandLineCase{"JoinedToTheUnquotedName", u"Install.exe/S", false},
                    CommandLineCase{"Empty", u"", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A program's own switch is split out by the same rules, and only the whole argument counts.
TEST(HasSwitch, IsTheWholeArgumentInAnyCase) {
  EXPECT_TRUE(HasSwitch(u"Uninstall.exe /S /Repoint", u"/REPOINT"));
  EXPECT_TRUE(HasSwitch(u"\"C:\\a b\\Uninstall.exe\" /repoint:check /S", u"/REPOINT:CHECK"));
  EXPECT_FALSE(HasSwitch(u"Uninstall.exe /Repoint:Check", u"/REPOINT"));
  EXPECT_FALSE(HasSwitch(u"Uninstall.exe /Repoint", u"/REPOINT:CHECK"));
  EXPECT_FALSE(HasSwitch(u"\"C:\\x /Repoint\\Uninstall.exe\"", u"/REPOINT"));
  EXPECT_FALSE(HasSilentSwitch(u"Uninstall.exe /Repoint"));
}

// The uninstaller refuses what it does not know, so that no switch is taken for none.
TEST(UnknownArgument, IsTheFirstArgumentThatIsNoKnownSwitch) {
  const auto unknown = [](std::u16string_view commandLine) {
    return UnknownArgument(commandLine, {u"/S", u"/REPAIR:CHECK", u"/REPAIR"});
  };
  EXPECT_EQ(unknown(u"\"C:\\a b\\Uninstall.exe\" /s /Repair"), u"");
  EXPECT_EQ(unknown(u"Uninstall.exe"), u"");
  EXPECT_EQ(unknown(u"Uninstall.exe  \"\"  /S"), u"");
  EXPECT_EQ(unknown(u"Uninstall.exe /S /REPAIR:MEND /REPAIR"), u"/REPAIR:MEND");
  EXPECT_EQ(unknown(u"Uninstall.exe /S -REPAIR"), u"-REPAIR");
  EXPECT_EQ(unknown(u"Uninstall.exe \"C:\\a b\""), u"C:\\a b");
}

}  // namespace
