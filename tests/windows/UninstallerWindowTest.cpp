// The uninstaller end to end, in a real window, on the lists that a user and the installer leave.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "AddonLists.h"
#include "ProgramWindows.h"
#include "WindowsTestFiles.h"

namespace {

constexpr wchar_t Title[] = L"Uninstallvellacordefsx";

// As a user's list may be: LF line ends, which any rewrite would turn into CR LF.
const std::string UserList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\n"
    "  <Descr>Launch</Descr>\n"
    "  <Launch.Addon>\n"
    "    <Name>Other add-on</Name>\n"
    "    <Path>C:\\Other\\Other.dll</Path>\n"
    "  </Launch.Addon>\n"
    "</SimBase.Document>\n";

// The tests look for these bytes exactly and also write them into lists of their own, so a changed
// space or line end in the entry shows up as a failure.
const std::string Installed = InstalledEntry();

class UninstallerWindowTest : public ProgramWindowTest {
 protected:
  // Each call is a new run of the uninstaller on the same appData_, so a test must have its list
  // in place before calling this.
  ProgramRun Uninstall() { return ProgramRun(ProgramPath(UNINSTALLER_RELATIVE_PATH), appData_, SW_SHOWNORMAL); }

  // Waits for the error box, checks it and the form it leaves open, and closes that form.
  void ExpectErrorShown(ProgramRun& run, const std::wstring& text) {
    // The box has to be answered first: the form is looked for only once the box is gone, and the
    // run cannot end while the form is open.
    const ErrorBox box = AnswerErrorBox(run);
    EXPECT_EQ(box.caption, Title);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.owner, box.applicationWindow);
    const HWND form = ExpectFormLeftOpen(run, false);
    // Posted, not sent, so the test does not wait on the other process's window procedure. Closing
    // the form by hand must still give exit code 1.
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(run.WaitForExit(), 1u);
  }
};

TEST_F(UninstallerWindowTest, UndoesTheInstallAndKeepsTheListAsItWasAsTheBackup) {
  ASSERT_TRUE(WriteBytes(ListPath(), UserList));
  EXPECT_EQ(ProgramRun(ProgramPath(INSTALLER_RELATIVE_PATH), appData_, SW_SHOWNORMAL).WaitForExit(), 0u);
  const std::string installed = ReadBytes(ListPath()).value_or("");
  // The expected list is what the installer left, less the entry, and not UserList: whatever else
  // the installer changed is to stay.
  std::string expected = installed;
  const size_t entry = expected.find(Installed);
  // Stops the test here, since erase at npos would throw. A list that could not be read arrives as
  // an empty string and ends here too.
  ASSERT_NE(entry, std::string::npos) << installed;
  expected.erase(entry, Installed.size());

  EXPECT_EQ(Uninstall().WaitForExit(), 0u);
  EXPECT_EQ(ReadBytes(ListPath()), expected);
  EXPECT_EQ(ReadBytes(BackupPath()), installed);
  EXPECT_FALSE(Exists(FsxFolder() + L"\\DLL.$$$"));
}

struct NothingCase {
  const char* name;
  // With nullopt no list is written.
  std::optional<std::string> list;
  bool folder;
};

void PrintTo(const NothingCase& c, std::ostream* out) { *out << c.name; }

class NothingToUndo : public UninstallerWindowTest, public testing::WithParamInterface<NothingCase> {};

TEST_P(NothingToUndo, EndsWithExitCodeZeroAndTouchesNoFile) {
  if (!GetParam().folder) RemoveTree(FsxFolder());
  if (GetParam().list) {
    ASSERT_TRUE(WriteBytes(ListPath(), *GetParam().list));
  }
  // Taken over the whole of appData_, so a new backup or temporary file fails the test as a
  // changed list does.
  const Snapshot before = Taken(appData_);
  EXPECT_EQ(Uninstall().WaitForExit(), 0u);
  EXPECT_EQ(Taken(appData_), before);
}

INSTANTIATE_TEST_SUITE_P(Uninstaller, NothingToUndo,
                         testing::Values(NothingCase{"NoEntry", UserList, true}, NothingCase{"NoList", std::nullopt, true},
                                         NothingCase{"NoFolder", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UninstallerWindowTest, RefusesALineNamingTheModuleOutsideAnEntryOfItsOwn) {
  const std::string list = "<SimBase.Document>\r\n  <Descr>Launch</Descr>\r\n"
                           "  <!-- <Launch.Addon><Path>Modules\\Vellacorde.dll</Path></Launch.Addon> -->\r\n" +
                           Installed + "</SimBase.Document>\r\n";
  ASSERT_TRUE(WriteBytes(ListPath(), list));
  const Snapshot before = Taken(appData_);
  ProgramRun run = Uninstall();
  ExpectErrorShown(run, L"Cannot remove the module from " + ListPath() + L": line 3 names it outside an entry of its own.");
  EXPECT_EQ(Taken(appData_), before);
}

TEST_F(UninstallerWindowTest, RefusesAReadOnlyList) {
  const std::string list = "<SimBase.Document>\r\n" + Installed + "</SimBase.Document>\r\n";
  ASSERT_TRUE(WriteBytes(ListPath(), list));
  // Set only after the list is written, as a read-only file cannot be opened for writing.
  SetFileAttributesW(ListPath().c_str(), FILE_ATTRIBUTE_READONLY);
  ProgramRun run = Uninstall();
  ExpectErrorShown(run, L"Cannot replace " + ListPath() + L": File access denied.");
  EXPECT_EQ(ReadBytes(ListPath()), list);
  EXPECT_FALSE(Exists(FsxFolder() + L"\\DLL.$$$"));
}

}  // namespace
