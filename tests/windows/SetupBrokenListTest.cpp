// The setup on an add-on list that another program broke: it reads the list's structure before
// it copies anything, as the user; asks before it mends another add-on's part of it, or mends it
// unasked with its own /REPAIR; never goes on where the module's entry would stand in a break;
// and, silent, stops or goes on with every break in its log.

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SetupFixture.h"

namespace {

const std::string Head = "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
                         "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n  <Descr>Launch</Descr>\r\n";
const std::string Tail = "</SimBase.Document>\r\n";

// Another add-on's entry whose closing tag is written with a backslash: the module's entry
// would not stand in it, and /REPAIR writes </Path>.
std::string BackslashEntry(int number, bool mended) {
  const std::string n = std::to_string(number);
  return "  <Launch.Addon>\r\n    <Name>Tower " + n + "</Name>\r\n    <Path>C:\\Tower\\" + n + ".dll" +
         (mended ? "</Path>" : "<\\Path>") + "\r\n  </Launch.Addon>\r\n";
}

// An entry left open before the closing tag, where the installer would write the module's entry.
std::string OpenEntry(bool mended) {
  return "  <Launch.Addon>\r\n    <Name>Radar</Name>\r\n    <Path>C:\\Radar\\radar.dll</Path>\r\n" +
         std::string(mended ? "  </Launch.Addon>\r\n" : "");
}

std::string Aside(bool mended) { return Head + BackslashEntry(1, mended) + Tail; }

// Many breaks, far more than one line of NSIS holds: the module's entry would stand in the last.
std::string InTheWay(bool mended) {
  std::string list = Head;
  for (int number = 1; number <= 30; ++number) list += BackslashEntry(number, mended);
  return list + OpenEntry(mended) + Tail;
}

// No sure mend: a </Name> that closes nothing.
const std::string NoSureMend = Head + "  <Launch.Addon>\r\n    <Path>C:\\A\\a.dll</Name>\r\n  </Launch.Addon>\r\n" + Tail;

class SetupBrokenListTest : public SetupTest {
 protected:
  std::wstring repairBackup(const wchar_t* name = L"DLL.broken.sav") const {
    return appData_ + L"\\Microsoft\\FSX\\" + name;
  }

  // The lines that UninstallVellacordeFSX.exe /S /REPAIR:CHECK writes for the list now, which
  // the setup is to pass on whole.
  std::vector<std::wstring> BreakLines() const {
    const std::wstring out = root_ + L"\\check.txt";
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE file = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = file;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + SetupFolder() + L"\\release\\UninstallVellacordeFSX.exe\" /S /REPAIR:CHECK";
    const BOOL started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(file);
    std::vector<std::wstring> lines;
    if (!started) {
      ADD_FAILURE() << "cannot run the check, error " << GetLastError();
      return lines;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    const std::string bytes = ReadBytes(out).value_or("");
    DeleteFileW(out.c_str());
    const std::wstring all(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    for (size_t start = 0, end; (end = all.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
      lines.push_back(all.substr(start, end - start));
    }
    return lines;
  }

  // The first break, and how many more the log names, as the box and a stop give them.
  static std::wstring FirstAndMore(const std::vector<std::wstring>& lines) {
    std::wstring more;
    if (lines.size() == 2) more = L" One more break is named in the setup's log, " + LogPath() + L".";
    if (lines.size() > 2) more = L" " + std::to_wstring(lines.size() - 1) + L" more breaks are named in the setup's log, " + LogPath() + L".";
    return lines.at(0) + more;
  }

  void ExpectEveryLineLogged(const std::vector<std::wstring>& lines) {
    for (const std::wstring& line : lines) EXPECT_TRUE(Logged(line));
  }

  void ExpectInstalledInto(const std::string& list) {
    EXPECT_EQ(ReadBytes(this->list()), Installed(list, modulePath()));
    EXPECT_EQ(ReadBytes(module()), ReadBytes(SetupFolder() + L"\\Vellacorde.dll"));
    EXPECT_TRUE(Logged(L"The setup is done."));
  }

  void ExpectMendedAndInstalled(const std::string& broken, const std::string& mended,
                                const wchar_t* backupName = L"DLL.broken.sav") {
    ExpectInstalledInto(mended);
    EXPECT_EQ(ReadBytes(repairBackup(backupName)), broken);
    EXPECT_TRUE(Logged(L"Running UninstallVellacordeFSX.exe /S /REPAIR"));
    EXPECT_TRUE(Logged(L"The add-on list of this account is mended: every add-on's entry is kept, and the list as it "
                       L"was is kept as " + repairBackup(backupName) + L"."));
  }
};

// Silent, the list of another add-on is never changed unasked: a break that the module's entry
// would stand in stops the setup, with /REPAIR named; a break elsewhere is logged, and left.
TEST_F(SetupBrokenListTest, SilentStopsWhereTheModulesEntryWouldStandInABreak) {
  ASSERT_TRUE(WriteBytes(list(), InTheWay(false)));
  const std::vector<std::wstring> lines = BreakLines();
  ASSERT_EQ(lines.size(), 31u);
  const Snapshot before = Everything();
  EXPECT_EQ(Process(SilentSetup()).ExitCode(), Failed);
  EXPECT_EQ(Changes(before, Everything()), "");
  ExpectEveryLineLogged(lines);
  EXPECT_TRUE(Logged(L"The add-on list of this account is broken, as another program left it, where Vellacorde's entry "
                     L"would go: " + FirstAndMore(lines) +
                     L" Run the setup again with /REPAIR on its command line to mend it: every add-on's entry is kept, "
                     L"and the list as it is now is kept as DLL.broken.sav, beside it. Nothing was installed."));
  EXPECT_FALSE(Logged(L"The setup is done."));
}

TEST_F(SetupBrokenListTest, SilentGoesOnWithoutTheMendWhereTheModulesEntryStandsClear) {
  const std::wstring goesOn = L"The setup goes on and leaves the list as it is: Vellacorde's entry does not stand in these breaks";
  const struct {
    std::string list;
    std::wstring logged;
  } rows[] = {{Aside(false), goesOn + L", and a silent setup changes another add-on's part of the list only "
                                                       L"with /REPAIR on its command line."},
              {NoSureMend, goesOn + L", which have no sure mend."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.logged));
    ASSERT_TRUE(WriteBytes(list(), row.list));
    DeleteFileW(LogPath().c_str());
    const std::vector<std::wstring> lines = BreakLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Process(SilentSetup()).ExitCode(), Done);
    ExpectInstalledInto(row.list);
    EXPECT_FALSE(Exists(repairBackup()));
    ExpectEveryLineLogged(lines);
    EXPECT_TRUE(Logged(row.logged));
  }
}

// The setup's own /REPAIR mends without asking, silent or not, and keeps the list as it was
// under a name that no earlier mend's backup loses.
TEST_F(SetupBrokenListTest, RepairSwitchMendsWithoutAsking) {
  ASSERT_TRUE(WriteBytes(list(), InTheWay(false)));
  EXPECT_EQ(Process(Setup() + L" /REPAIR /S").ExitCode(), Done);
  ExpectMendedAndInstalled(InTheWay(false), InTheWay(true));

  DeleteFileW(LogPath().c_str());
  ASSERT_TRUE(WriteBytes(list(), Aside(false)));
  Process setup(Setup() + L" /repair");
  EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  EXPECT_EQ(setup.ExitCode(), Done);
  ExpectMendedAndInstalled(Aside(false), Aside(true), L"DLL.broken.2.sav");
  EXPECT_EQ(ReadBytes(repairBackup()), InTheWay(false));
}

// A mend that fails leaves nothing installed and the list as it was.
TEST_F(SetupBrokenListTest, RepairSwitchStopsWhereThereIsNoSureMend) {
  ASSERT_TRUE(WriteBytes(list(), NoSureMend));
  const std::vector<std::wstring> lines = BreakLines();
  ASSERT_EQ(lines.size(), 1u);
  const Snapshot before = Everything();
  EXPECT_EQ(Process(SilentSetup() + L" /REPAIR").ExitCode(), Failed);
  EXPECT_EQ(Changes(before, Everything()), "");
  EXPECT_TRUE(Logged(L"The add-on list of this account was not mended, and is as it was (UninstallVellacordeFSX.exe "
                     L"/REPAIR ended with exit code 2): " + lines[0] + L" Nothing was installed."));
}

enum class Shape { Aside, InTheWay, NoSureMend };

struct AnswerCase {
  const char* name;
  Shape shape;
  int button;
  DWORD exitCode;
};

void PrintTo(const AnswerCase& row, std::ostream* out) { *out << row.name; }

class SetupBrokenListAnswerTest : public SetupBrokenListTest, public testing::WithParamInterface<AnswerCase> {};

// The box names the first break and how many more there are, says what a mend keeps, and offers
// No only where the module's entry can go in without the mend.
TEST_P(SetupBrokenListAnswerTest, DoesWhatTheBoxIsAnswered) {
  const AnswerCase& row = GetParam();
  const std::string broken = row.shape == Shape::InTheWay ? InTheWay(false) : row.shape == Shape::Aside ? Aside(false) : NoSureMend;
  const std::string mended = row.shape == Shape::InTheWay ? InTheWay(true) : Aside(true);
  ASSERT_TRUE(WriteBytes(list(), broken));
  const std::vector<std::wstring> lines = BreakLines();
  const Snapshot before = Everything();
  Process setup(Setup());
  const HWND box = WaitForMessageBox(SetupCaption);
  ASSERT_TRUE(box);
  const std::wstring broke = L"The add-on list of this account is broken, as another program left it";
  const std::wstring keeps = L"\r\n\r\nThe setup can mend it, keeping every add-on's entry, and keep the list as it is "
                             L"now as DLL.broken.sav, beside it.";
  const std::wstring stop = L"Cancel stops, and nothing is installed.";
  if (row.shape == Shape::InTheWay) {
    EXPECT_EQ(TextOf(box), broke + L": " + FirstAndMore(lines) + keeps +
                               L" Vellacorde's entry cannot be added to the list as it is.\r\n\r\nOK mends it and goes on; " + stop);
  } else if (row.shape == Shape::Aside) {
    EXPECT_EQ(TextOf(box), broke + L": " + FirstAndMore(lines) + keeps +
                               L" Mend it?\r\n\r\nYes mends it and goes on; No goes on and leaves the list as it is; " + stop);
  } else {
    EXPECT_EQ(TextOf(box), broke + L", and the setup cannot mend it surely: " + FirstAndMore(lines) +
                               L"\r\n\r\nVellacorde's entry can be added all the same. OK goes on and leaves the list as it "
                               L"is; " + stop);
  }
  // No is offered only where the list can stay as it is and the module's entry go in.
  EXPECT_EQ(GetDlgItem(box, IDNO) != nullptr, row.shape == Shape::Aside);
  Press(box, row.button);
  if (row.exitCode == Done) {
    EXPECT_TRUE(PressWhenLabelled(SetupCaption, L"&Close"));
  }
  EXPECT_EQ(setup.ExitCode(), row.exitCode);
  ExpectEveryLineLogged(lines);
  if (row.exitCode == Cancelled) {
    EXPECT_EQ(Changes(before, Everything()), "");
    EXPECT_TRUE(Logged(L"Cancelled. Nothing was installed. Exit code 1."));
  } else if (row.button == IDNO || row.shape == Shape::NoSureMend) {
    ExpectInstalledInto(broken);
    EXPECT_FALSE(Exists(repairBackup()));
    EXPECT_TRUE(Logged(row.button == IDNO ? L"No: the setup goes on and leaves the list as it is."
                                          : L"OK: the setup goes on and leaves the list as it is."));
  } else {
    ExpectMendedAndInstalled(broken, mended);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, SetupBrokenListAnswerTest,
                         testing::Values(AnswerCase{"Yes", Shape::Aside, IDYES, Done},
                                         AnswerCase{"No", Shape::Aside, IDNO, Done},
                                         AnswerCase{"Cancel", Shape::Aside, IDCANCEL, Cancelled},
                                         AnswerCase{"InTheWayOk", Shape::InTheWay, IDOK, Done},
                                         AnswerCase{"InTheWayCancel", Shape::InTheWay, IDCANCEL, Cancelled},
                                         AnswerCase{"NoSureMendOk", Shape::NoSureMend, IDOK, Done},
                                         AnswerCase{"NoSureMendCancel", Shape::NoSureMend, IDCANCEL, Cancelled}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
