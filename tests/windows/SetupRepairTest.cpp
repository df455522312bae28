// The setup's promise that exit 0 means the simulator will load the module: it installs only into
// a folder that holds the simulator, and leaves the user's list with an entry that points at the
// module it installed, or stops before copying anything when the list cannot be put right.

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "SetupFixture.h"
#include "Utf16Bytes.h"

namespace {

const std::string Descr = "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n  <Descr>Launch</Descr>\r\n";
const std::string Tail = "</SimBase.Document>\r\n";
// Another add-on, whose name holds a character outside ASCII, in Windows-1252 as written.
const std::string Other = "  <Launch.Addon>\r\n    <Name>\xC9quipe</Name>\r\n    <Path>C:\\Add-ons\\e.dll</Path>\r\n"
                          "  </Launch.Addon>\r\n";
// Where an earlier install was, before the simulator was moved.
const std::string Earlier = "D:\\Old FSX\\Modules\\Vellacorde.dll";

std::string Entry(const std::string& path, bool disabled) {
  return "  <Launch.Addon>\r\n    <Name>Vellacorde</Name>\r\n    <Disabled>" + std::string(disabled ? "True" : "False") +
         "</Disabled>\r\n    <ManualLoad>False</ManualLoad>\r\n    <Path>" + path + "</Path>\r\n  </Launch.Addon>\r\n";
}

enum class Form { Windows1252, Utf16LittleEndian, Utf16BigEndian };

// The list in its form, from text in Windows-1252 whose only byte outside ASCII is also Latin-1's.
std::string InForm(const std::string& text, Form form) {
  if (form == Form::Windows1252) return "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n" + text;
  std::u16string units = u"\xFEFF<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n";
  for (const char c : text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
  return Utf16(units, form == Form::Utf16LittleEndian);
}

struct MoveCase {
  const char* name;
  Form form;
  bool disabled;
};

void PrintTo(const MoveCase& row, std::ostream* out) { *out << row.name; }

class SetupRepairTest : public SetupTest {
 protected:
  std::wstring listCheck() const {
    return L"The add-on list of this account cannot be made to point at the module (UninstallVellacordeFSX.exe "
           L"/REPOINT:CHECK ended with exit code 1): Cannot move the module's entries in " +
           list() + L": line 4 names the module outside an entry of its own. Nothing was installed.";
  }
  // A setup that stops before it copies anything: the simulator's folder and the list as they
  // were, the reason in the log.
  void ExpectStopsWith(const std::wstring& commandLine, const std::wstring& message) {
    const Snapshot before = Everything();
    EXPECT_EQ(Process(commandLine).ExitCode(), Failed);
    EXPECT_EQ(Changes(before, Everything()), "");
    EXPECT_TRUE(Logged(message));
    EXPECT_FALSE(Logged(L"The setup is done."));
  }
  void ExpectDone() {
    EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
    EXPECT_TRUE(Logged(L"UninstallVellacordeFSX.exe ended with exit code 0"));
    EXPECT_TRUE(Logged(L"The setup is done."));
  }
};

class SetupMovesTheEntryTest : public SetupRepairTest, public testing::WithParamInterface<MoveCase> {};

// The entry of an install in another folder: one entry, at the installed module, every other byte
// as it was, its Disabled value included.
TEST_P(SetupMovesTheEntryTest, PointsItAtTheInstalledModule) {
  const MoveCase& row = GetParam();
  const std::string list = InForm(Descr + Other + Entry(Earlier, row.disabled) + Tail, row.form);
  ASSERT_TRUE(WriteBytes(this->list(), list));
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(this->list()), InForm(Descr + Other + Entry(modulePath(), row.disabled) + Tail, row.form));
  EXPECT_TRUE(Logged(L"Running UninstallVellacordeFSX.exe /S /REPOINT"));
  ExpectDone();
}

INSTANTIATE_TEST_SUITE_P(Forms, SetupMovesTheEntryTest,
                         testing::Values(MoveCase{"Windows1252", Form::Windows1252, false},
                                         MoveCase{"Windows1252Disabled", Form::Windows1252, true},
                                         MoveCase{"Utf16LittleEndian", Form::Utf16LittleEndian, false},
                                         MoveCase{"Utf16BigEndianDisabled", Form::Utf16BigEndian, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// An earlier install's module still in its folder is another file, though of the same name.
TEST_F(SetupRepairTest, MovesTheEntryOfAnEarlierModuleThatIsStillThere) {
  const std::wstring earlier = root_ + L"\\Old FSX\\Modules";
  CreateDirectoryW((root_ + L"\\Old FSX").c_str(), nullptr);
  CreateDirectoryW(earlier.c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(earlier + L"\\Vellacorde.dll", *ReadBytes(SetupFolder() + L"\\Vellacorde.dll")));
  ASSERT_TRUE(WriteBytes(list(), InForm(Descr + Entry(Narrow(earlier) + "\\Vellacorde.dll", true) + Other + Tail, Form::Windows1252)));
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
  EXPECT_EQ(ReadBytes(list()), InForm(Descr + Entry(modulePath(), true) + Other + Tail, Form::Windows1252));
  ExpectDone();
}

// An entry that names the installed module already, however its path is written, is kept as it is:
// Disabled, in another case, with a doubled backslash, through the folders' 8.3 short names (the
// module is found by its file name, which the finder reads whole).
TEST_F(SetupRepairTest, KeepsAnEntryThatPointsAtTheInstalledModule) {
  std::string upper = modulePath();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  wchar_t shortName[MAX_PATH] = L"";
  GetShortPathNameW(simulator_.c_str(), shortName, MAX_PATH);
  ASSERT_NE(std::wstring(shortName), simulator_) << "no short name to try";
  const std::string shapes[] = {Entry(modulePath(), true), Entry(upper, false),
                                Entry(Narrow(simulator_) + "\\\\Modules\\\\Vellacorde.dll", false),
                                Entry(Narrow(shortName) + "\\Modules\\Vellacorde.dll", false)};
  for (const std::string& entry : shapes) {
    SCOPED_TRACE(entry);
    const std::string list = InForm(Descr + Other + entry + Tail, Form::Windows1252);
    ASSERT_TRUE(WriteBytes(this->list(), list));
    DeleteFileW(LogPath().c_str());
    EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
    EXPECT_EQ(ReadBytes(this->list()), list);
    ExpectDone();
  }
}

// Only a comment names the module: no move can make it an entry, and the installer would take it
// for one. Nothing is copied, silent or not.
TEST_F(SetupRepairTest, StopsBeforeCopyingWhenOnlyACommentNamesTheModule) {
  ASSERT_TRUE(WriteBytes(list(), InForm(Descr + "  <!-- Vellacorde.dll, once in D:\\Old FSX -->\r\n" + Other + Tail,
                                        Form::Utf16LittleEndian)));
  ExpectStopsWith(SilentSetup(), listCheck());

  const Snapshot before = Everything();
  Process setup(Setup());
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  EXPECT_EQ(TextOf(box), listCheck());
  Press(box, IDOK);
  EXPECT_EQ(setup.ExitCode(), Failed);
  EXPECT_EQ(Changes(before, Everything()), "");
}

// SetupPath names a folder that the simulator's uninstall left behind, or never made.
TEST_F(SetupRepairTest, StopsBeforeCopyingWithoutTheSimulatorsFolder) {
  const std::wstring gone = root_ + L"\\nofsx";
  ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(gone + L"\\")));
  ExpectStopsWith(SilentSetup(), L"The folder " + gone + L", which the registry names as Flight Simulator X's (SetupPath in " +
                                     SimulatorKeyText + L"), does not exist. Nothing was installed.");
  EXPECT_FALSE(Exists(gone));
}

TEST_F(SetupRepairTest, StopsBeforeCopyingWithoutTheSimulator) {
  ASSERT_TRUE(DeleteFileW((simulator_ + L"\\fsx.exe").c_str()));
  ExpectStopsWith(SilentSetup(), L"The folder " + simulator_ + L", which the registry names as Flight Simulator X's (SetupPath in " +
                                     SimulatorKeyText + L"), holds no fsx.exe: the simulator is not there. Nothing was installed.");
}

// NSIS's own switch for the install folder: the module goes where the simulator loads it, and the
// log says that the folder given was not used.
TEST_F(SetupRepairTest, SaysThatTheFolderGivenWithDIsNotUsed) {
  const std::wstring elsewhere = root_ + L"\\Elsewhere";
  EXPECT_EQ(Process(SilentSetup() + L" /D=" + elsewhere).ExitCode(), Done);
  EXPECT_TRUE(Logged(L"The add-on's folder is always " + addOnFolder() + L", where only administrators can change it: "
                     L"the folder given with /D=, " + elsewhere + L", was not used."));
  EXPECT_FALSE(Exists(elsewhere));
  EXPECT_EQ(ReadBytes(list()), Installed(OtherAddonList, modulePath()));
  ExpectDone();
}

}  // namespace
