// Both programs run unattended with /S, as add-on managers and scripted setups run them: watched
// from their start for any window at all, with standard error in a file, in an APPDATA whose
// path the ANSI code page cannot spell. Each case runs first without the switch, as a user
// sees it, for the list and the error box's text that the silent run must give the same.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "AddonLists.h"
#include "ProgramWindows.h"
#include "WindowsTestFiles.h"

namespace {

// Greek and Japanese, which no ANSI code page holds together.
constexpr wchar_t OutsideTheCodePage[] = L"-\u0394\u03AF\u03C3\u03BA\u03BF\u65E5\u672C";

const std::string OtherAddon = ListOfAddons(1);
const std::string WithTheEntry = "<SimBase.Document>\r\n" + InstalledEntry() + "</SimBase.Document>\r\n";
const std::string NamedInAComment = "<SimBase.Document>\r\n"
                                    "  <!-- Modules\\Vellacorde.dll -->\r\n" +
                                    InstalledEntry() + "</SimBase.Document>\r\n";

struct SilentCase {
  const char* name;
  const wchar_t* program;  // relative to the test
  const std::string* list;
  enum { Nothing, ReadOnlyList, DwordValue } cause;
  bool fails;
};

void PrintTo(const SilentCase& row, std::ostream* out) { *out << row.name; }

// Text as the bytes of a UTF-16 LE file.
std::string LittleEndian(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

class SilentRunTest : public ProgramWindowTest, public testing::WithParamInterface<SilentCase> {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    RemoveTree(appData_);
    appData_ += OutsideTheCodePage;
    MakeFsxFolders(appData_);
    standardError_ = TemporaryFolderFor(L"vellacorde-stderr-", GetParam().name) + OutsideTheCodePage + L".txt";
    Prepare();
  }
  void TearDown() override {
    DeleteFileW(standardError_.c_str());
    ProgramWindowTest::TearDown();
  }

  // The list and the registry as the case needs them, before each of its two runs.
  void Prepare() {
    SetFileAttributesW(ListPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteBytes(ListPath(), *GetParam().list));
    DeleteFileW(BackupPath().c_str());
    if (GetParam().cause == SilentCase::ReadOnlyList) SetFileAttributesW(ListPath().c_str(), FILE_ATTRIBUTE_READONLY);
    if (GetParam().cause == SilentCase::DwordValue) {
      ASSERT_TRUE(SetSetupPath(REG_DWORD, std::string("\1\0\0\0", 4)));
    }
  }

  bool failure() const { return GetParam().fails; }

  std::wstring standardError_;
};

TEST_P(SilentRunTest, ShowsNoWindowAndWritesTheBoxsTextToStandardError) {
  const std::wstring program = ProgramPath(GetParam().program);
  std::wstring boxText;
  {
    ProgramRun shown(program, appData_, SW_SHOWNORMAL);
    if (failure()) {
      boxText = AnswerErrorBox(shown).text;
      PostMessageW(ExpectFormLeftOpen(shown, false), WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(shown.WaitForExit(), failure() ? 1u : 0u);
  }
  const std::optional<std::string> listShown = ReadBytes(ListPath());
  const std::optional<std::string> backupShown = ReadBytes(BackupPath());
  Prepare();

  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  const UniqueHandle output(CreateFileW(standardError_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                        CREATE_ALWAYS, 0, nullptr));
  ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
  // Started minimised, which without the switch would wait for the taskbar button.
  ProgramRun silent(program, appData_, SW_SHOWMINNOACTIVE, L"/S", output.get());
  bool windowSeen = true;
  EXPECT_EQ(silent.WatchToExit(windowSeen), failure() ? 1u : 0u);
  EXPECT_FALSE(windowSeen);
  EXPECT_EQ(ReadBytes(standardError_), failure() ? LittleEndian(boxText + L"\r\n") : "");
  EXPECT_EQ(ReadBytes(ListPath()), listShown);
  EXPECT_EQ(ReadBytes(BackupPath()), backupShown);
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, SilentRunTest,
    testing::Values(
        SilentCase{"InstallerRegisters", INSTALLER_RELATIVE_PATH, &OtherAddon, SilentCase::Nothing, false},
        SilentCase{"InstallerReadOnlyList", INSTALLER_RELATIVE_PATH, &OtherAddon, SilentCase::ReadOnlyList, true},
        SilentCase{"InstallerDwordValue", INSTALLER_RELATIVE_PATH, &OtherAddon, SilentCase::DwordValue, true},
        SilentCase{"UninstallerRemoves", UNINSTALLER_RELATIVE_PATH, &WithTheEntry, SilentCase::Nothing, false},
        SilentCase{"UninstallerReadOnlyList", UNINSTALLER_RELATIVE_PATH, &WithTheEntry, SilentCase::ReadOnlyList, true},
        SilentCase{"UninstallerLineOutsideAnEntry", UNINSTALLER_RELATIVE_PATH, &NamedInAComment, SilentCase::Nothing,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
