// The installer program end to end, in a real window: started as a user starts it, with its own
// APPDATA and a chosen show command, and watched from outside through its windows.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "AddonLists.h"
#include "ProgramWindows.h"
#include "WindowsTestFiles.h"

namespace {

constexpr wchar_t Title[] = L"Installvellacordefsx";

// A number where the folder should be: the error every error run shows.
const std::string DwordOne("\1\0\0\0", 4);

std::wstring InstallerPath() { return ProgramPath(INSTALLER_RELATIVE_PATH); }

const std::string SampleList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Launch.Addon>\r\n"
    "    <Name>Other add-on</Name>\r\n"
    "    <Path>C:\\Other\\Other.dll</Path>\r\n"
    "  </Launch.Addon>\r\n"
    "</SimBase.Document>\r\n";

class InstallerWindowTest : public ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    ASSERT_TRUE(WriteBytes(ListPath(), SampleList));
  }

  ProgramRun Start(WORD showCommand, const std::wstring& program = InstallerPath()) {
    return ProgramRun(program, appData_, showCommand);
  }

  void ExpectRegistered(const std::string& path) {
    const std::optional<std::string> list = ReadBytes(ListPath());
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("    <Path>" + path + "</Path>\r\n"), std::string::npos) << *list;
    EXPECT_NE(list->find("<Name>Other add-on</Name>"), std::string::npos) << *list;
    EXPECT_EQ(ReadBytes(BackupPath()), SampleList);
  }

  // An error run, whose form is left open with its client area scaled for a "0" of zeroHeight
  // pixels; the size it expected.
  SIZE ExpectTheFormScaledFor(int zeroHeight) {
    const SIZE scaled{(FormClientWidth * zeroHeight + 6) / 13, (FormClientHeight * zeroHeight + 6) / 13};
    EXPECT_TRUE(SetSetupPath(REG_DWORD, DwordOne));
    ProgramRun installer = Start(SW_SHOWNORMAL);
    AnswerErrorBox(installer);
    const HWND form = ExpectFormLeftOpen(installer, false, scaled);
    PostMessageW(form, WM_CLOSE, 0, 0);
    EXPECT_EQ(installer.WaitForExit(), 1u);
    return scaled;
  }

  void ExpectListUntouched() {
    EXPECT_EQ(ReadBytes(ListPath()), SampleList);
    EXPECT_EQ(ReadBytes(BackupPath()), std::nullopt);
  }
};

struct ProgramCase {
  const char* name;
  const wchar_t* relativePath;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

// Both programs carry the same resources; each name holds "install".
class ProgramResources : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramResources, AreTheFormTheIconAndAManifestThatAsksOnlyForAsInvoker) {
  const HMODULE program = LoadLibraryExW(ProgramPath(GetParam().relativePath).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(program);
  const auto resource = [&](const wchar_t* type, const wchar_t* name) -> std::string {
    const HRSRC found = FindResourceW(program, name, type);
    if (!found) return {};
    return std::string(static_cast<const char*>(LockResource(LoadResource(program, found))), SizeofResource(program, found));
  };
  const std::string manifest = resource(RT_MANIFEST, MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << manifest;
  for (const char* changesBehaviour : {"dpiAware", "dpiAwareness", "Common-Controls", "dependency"}) {
    EXPECT_EQ(manifest.find(changesBehaviour), std::string::npos) << changesBehaviour;
  }
  EXPECT_EQ(resource(RT_VERSION, MAKEINTRESOURCEW(1)), "");
  EXPECT_NE(resource(RT_RCDATA, L"TFORM1").find("object Form1: TForm1"), std::string::npos);

  // The icon group: one image, 32 x 32 at 32 bits per pixel.
  const std::string group = resource(RT_GROUP_ICON, L"MAINICON");
  ASSERT_EQ(group.size(), 6u + 14u);
  EXPECT_EQ(group[4], 1);
  EXPECT_EQ(static_cast<unsigned char>(group[6]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[7]), 32);
  EXPECT_EQ(static_cast<unsigned char>(group[12]), 32);
  FreeLibrary(program);
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ProgramResources,
                         testing::Values(ProgramCase{"Installer", INSTALLER_RELATIVE_PATH},
                                         ProgramCase{"Uninstaller", UNINSTALLER_RELATIVE_PATH}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShowCase {
  const char* name;
  WORD showCommand;
};

void PrintTo(const ShowCase& row, std::ostream* out) { *out << row.name; }

class NormalRunTest : public InstallerWindowTest, public testing::WithParamInterface<ShowCase> {};

TEST_P(NormalRunTest, RegistersTheModuleAndEndsWithoutAWindowLeft) {
  ProgramRun installer = Start(GetParam().showCommand);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("C:\\FSX\\Modules\\Vellacorde.dll");
}

INSTANTIATE_TEST_SUITE_P(ShowCommands, NormalRunTest,
                         testing::Values(ShowCase{"Normal", SW_SHOWNORMAL}, ShowCase{"Maximised", SW_SHOWMAXIMIZED}),
                         [](const auto& info) { return std::string(info.param.name); });

class LargeListRunTest : public InstallerWindowTest, public testing::WithParamInterface<ListFormCase> {};

// Lists larger than the program's buffers, through the real files of the shipped program.
TEST_P(LargeListRunTest, RegistersTheModuleAndKeepsEveryLine) {
  const ListFixture fixture = LargeListOfAddons(2500, GetParam().form, GetParam().lineEnd);
  ASSERT_TRUE(WriteBytes(ListPath(), ListFile(fixture)));
  ProgramRun installer = Start(SW_SHOWNORMAL);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  EXPECT_EQ(Difference(ReadBytes(ListPath()), RegisteredListFile(fixture, "C:\\FSX\\")), "");
  EXPECT_EQ(Difference(ReadBytes(BackupPath()), ListFile(fixture)), "");
}

INSTANTIATE_TEST_SUITE_P(ListForms, LargeListRunTest, testing::ValuesIn(ListForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the simulator's folder the entry names the module relative to it, and the run ends as
// a normal one does.
struct QuietCase {
  const char* name;
  std::optional<DWORD> key;  // nothing: no key; REG_NONE: the key without the value
};

void PrintTo(const QuietCase& row, std::ostream* out) { *out << row.name; }

class QuietRunTest : public InstallerWindowTest, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietRunTest, RegistersTheRelativePathAndEndsWithoutAMessage) {
  ASSERT_TRUE(SetSetupPath(GetParam().key, ""));
  ProgramRun installer = Start(SW_SHOWNORMAL);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("Modules\\Vellacorde.dll");
}

INSTANTIATE_TEST_SUITE_P(Registry, QuietRunTest,
                         testing::Values(QuietCase{"MissingKey", std::nullopt}, QuietCase{"MissingValue", REG_NONE}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  const char* name;
  enum { DwordValue, ReadOnlyList } cause;
  WORD showCommand;
  const wchar_t* programName;  // a copy of the installer under this name; nullptr: the installer
  const wchar_t* caption;
};

void PrintTo(const ErrorCase& row, std::ostream* out) { *out << row.name; }

class ErrorRunTest : public InstallerWindowTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorRunTest, ShowsTheErrorUnderTheTaskbarButtonAndLeavesTheFormOpen) {
  const ErrorCase& error = GetParam();
  std::wstring program = InstallerPath();
  if (error.programName) {
    program = appData_ + L"\\" + error.programName;
    ASSERT_TRUE(CopyFileW(InstallerPath().c_str(), program.c_str(), FALSE));
  }
  std::wstring expectedText = L"Invalid data type for 'SetupPath'";
  if (error.cause == ErrorCase::DwordValue) {
    ASSERT_TRUE(SetSetupPath(REG_DWORD, DwordOne));
  }
  if (error.cause == ErrorCase::ReadOnlyList) {
    SetFileAttributesW(ListPath().c_str(), FILE_ATTRIBUTE_READONLY);
    expectedText = L"Cannot replace " + ListPath() + L": File access denied.";
  }

  ProgramRun installer = Start(error.showCommand, program);
  const ErrorBox box = AnswerErrorBox(installer);
  EXPECT_EQ(box.caption, error.caption);
  EXPECT_EQ(box.text, expectedText);
  // Only the taskbar button is on the screen yet, and the box belongs to it.
  ASSERT_TRUE(box.applicationWindow);
  EXPECT_EQ(box.owner, box.applicationWindow);
  EXPECT_FALSE(box.applicationWindowEnabled);
  EXPECT_EQ(box.visibleWindows, (std::vector<HWND>{box.box, box.applicationWindow}));
  EXPECT_EQ(WindowText(box.applicationWindow), error.caption);

  const HWND form = ExpectFormLeftOpen(installer, error.showCommand == SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsWindowEnabled(box.applicationWindow));
  EXPECT_EQ(ReadBytes(ListPath()), SampleList);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.WaitForExit(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ErrorRunTest,
    testing::Values(ErrorCase{"DwordValue", ErrorCase::DwordValue, SW_SHOWNORMAL, nullptr, Title},
                    ErrorCase{"ReadOnlyList", ErrorCase::ReadOnlyList, SW_SHOWNORMAL, nullptr, Title},
                    ErrorCase{"Maximised", ErrorCase::DwordValue, SW_SHOWMAXIMIZED, nullptr, Title},
                    // The title: cut at the first full stop, lower case after the first character.
                    ErrorCase{"TitleOfAnotherName", ErrorCase::DwordValue, SW_SHOWNORMAL, L"VELLACORDE.Setup.exe",
                              L"Vellacorde"}),
    [](const auto& info) { return std::string(info.param.name); });

// Another program holds the list open without letting it be deleted, for longer than the
// replace is retried: the list can be read and backed up, but not replaced.
TEST_F(InstallerWindowTest, ReportsAReplaceThatStaysRefusedAndLeavesTheListAsItWas) {
  const UniqueHandle held(
      CreateFileW(ListPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  ProgramRun installer = Start(SW_SHOWNORMAL);
  // The temporary file stands from before the first attempt until after the last one.
  std::optional<Clock::time_point> made;
  std::optional<Clock::time_point> removed;
  const auto deadline = Clock::now() + 30s;
  while (!removed && Clock::now() < deadline && (made || !installer.WindowOfClass(L"#32770", true))) {
    const bool exists = Exists(TemporaryPath());
    if (exists && !made) made = Clock::now();
    if (!exists && made) removed = Clock::now();
    std::this_thread::sleep_for(1ms);
  }
  const ErrorBox box = AnswerErrorBox(installer);
  // Wine refuses with access denied, Windows may say sharing violation: both are retried.
  const std::wstring refused = L"Cannot replace " + ListPath() + L": ";
  EXPECT_TRUE(box.text == refused + L"File access denied." || box.text == refused + L"I/O error 32.")
      << ProgramRun::Narrow(box.text);
  EXPECT_EQ(ReadBytes(ListPath()), SampleList);
  EXPECT_FALSE(Exists(TemporaryPath()));
  // Six attempts, 100 ms apart; a single one takes a few milliseconds.
  ASSERT_TRUE(made && removed) << "the temporary file was not seen to come and go";
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(*removed - *made).count(), 300);

  const HWND form = ExpectFormLeftOpen(installer, false);
  PostMessageW(form, WM_CLOSE, 0, 0);
  EXPECT_EQ(installer.WaitForExit(), 1u);
}

TEST_F(InstallerWindowTest, StartedMinimisedRunsOnlyWhenTheTaskbarButtonIsRestored) {
  ProgramRun installer = Start(SW_SHOWMINNOACTIVE);
  const HWND application = installer.WaitForWindow(L"TApplication");
  ASSERT_TRUE(application);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(application) != FALSE; }));
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(installer.WindowOfClass(L"TForm1", true), nullptr);
  ExpectListUntouched();

  PostMessageW(application, WM_SYSCOMMAND, SC_RESTORE, 0);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectRegistered("C:\\FSX\\Modules\\Vellacorde.dll");
}

TEST_F(InstallerWindowTest, StartedMinimisedAndClosedFromTheTaskbarEndsWithoutARun) {
  ProgramRun installer = Start(SW_SHOWMINNOACTIVE);
  const HWND application = installer.WaitForWindow(L"TApplication");
  ASSERT_TRUE(application);
  EXPECT_TRUE(WaitUntil([&] { return IsIconic(application) != FALSE; }));
  PostMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(installer.WaitForExit(), 0u);
  ExpectListUntouched();
}

// The screen's pixels per inch as Wine keeps them, set for one test and put back after it.
class ScreenPixelsPerInch {
 public:
  explicit ScreenPixelsPerInch(DWORD pixelsPerInch) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                    nullptr);
    DWORD size = sizeof previous_;
    hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&previous_), &size) ==
                ERROR_SUCCESS;
    RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pixelsPerInch), sizeof pixelsPerInch);
  }
  ScreenPixelsPerInch(const ScreenPixelsPerInch&) = delete;
  ScreenPixelsPerInch& operator=(const ScreenPixelsPerInch&) = delete;
  ~ScreenPixelsPerInch() {
    if (hadValue_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }

 private:
  HKEY key_ = nullptr;
  DWORD previous_ = 0;
  bool hadValue_ = false;
};

TEST_F(InstallerWindowTest, GrowsTheFormWithItsFontOnAScreenOf144PixelsPerInch) {
  // Tahoma -11 at 96 pixels per inch becomes -17 (16.5 rounded away from zero) at 144.
  const int zero = DrawnTahoma(-17).zeroHeight;
  ASSERT_GT(zero, 13) << "the font does not grow, so the rule is not exercised";
  const ScreenPixelsPerInch screen(144);
  ExpectTheFormScaledFor(zero);
}

// Run only in a prefix of its own without Tahoma, whose font replacements send "Tahoma" to a
// face whose "0" is shorter (tests/windows/CMakeLists.txt): the form shrinks with its font.
class TahomaReplacedTest : public InstallerWindowTest {
 protected:
  void ExpectTheFormsFont() override {
    font_ = DrawnTahoma(-11);
    ASSERT_NE(font_.face, L"Tahoma") << "this prefix has Tahoma, so its replacement is never used";
    ASSERT_LT(font_.zeroHeight, 13) << "the replacement's \"0\" is not shorter, so the rule is not exercised";
  }

  DrawnFont font_;
};

TEST_F(TahomaReplacedTest, ShrinksTheFormWithItsFontOnAScreenOf96PixelsPerInch) {
  const ScreenPixelsPerInch screen(96);
  const SIZE client = ExpectTheFormScaledFor(font_.zeroHeight);
  std::cout << "font replacement: Tahoma drawn as " << ProgramRun::Narrow(font_.face) << ", its \"0\" "
            << font_.zeroHeight << " pixels high: the form's client area " << client.cx << " x " << client.cy << "\n";
}

}  // namespace
