// The registration run against Wine's registry and file system, as the program runs it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "ErrorMessage.h"
#include "Exceptions.h"
#include "Files.h"
#include "RegisterModule.h"
#include "Unicode.h"
#include "UnregisterModule.h"
#include "WindowsTestFiles.h"

namespace {

std::wstring Wide(const std::string& utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Narrow(const std::wstring& wide) { return Utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }

std::string Entry(const std::string& path) {
  return "  <Launch.Addon>\r\n    <Name>Vellacorde</Name>\r\n    <Disabled>False</Disabled>\r\n"
         "    <ManualLoad>False</ManualLoad>\r\n    <Path>" + path + "</Path>\r\n  </Launch.Addon>\r\n"
         "</SimBase.Document>\r\n";
}

const std::string Head = "<?xml version=\"1.0\"?>\r\n<SimBase.Document Type=\"Launch\">\r\n";
const std::string OldList = Head + "</SimBase.Document>\r\n";

class Registration : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = TemporaryFolderFor(L"registration-", testing::UnitTest::GetInstance()->current_test_info()->name());
    MakeFsxFolders(appData_);
    SetEnvironmentVariableW(L"APPDATA", appData_.c_str());
    ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX")));
  }
  void TearDown() override { RemoveTree(appData_); }

  std::wstring folder() const { return appData_ + L"\\Microsoft\\FSX"; }
  std::wstring list() const { return folder() + L"\\DLL.XML"; }
  std::wstring backup() const { return folder() + L"\\DLL.sav"; }
  std::wstring temporary() const { return folder() + L"\\DLL.$$$"; }

  static std::string Failure() { return ErrorMessageOf(RegisterModule); }

  std::wstring appData_;
};

struct RegistryCase {
  const char* name;
  std::optional<DWORD> type;  // no key at all when empty
  std::string data;
  std::string path;   // the entry's path, when the run succeeds
  std::string error;  // the message, when it does not
};

void PrintTo(const RegistryCase& row, std::ostream* out) { *out << row.name; }

class RegistryStates : public Registration, public testing::WithParamInterface<RegistryCase> {};

TEST_P(RegistryStates, DecideTheEntrysPath) {
  SetEnvironmentVariableW(L"FSX_TEST_DRIVE", L"E:");
  ASSERT_TRUE(SetSetupPath(GetParam().type, GetParam().data));
  ASSERT_TRUE(WriteBytes(list(), OldList));
  if (GetParam().error.empty()) {
    RegisterModule();
    EXPECT_EQ(ReadBytes(list()), Head + Entry(GetParam().path));
    EXPECT_EQ(ReadBytes(backup()), OldList);
  } else {
    EXPECT_EQ(Failure(), GetParam().error);
    EXPECT_EQ(ReadBytes(list()), OldList);
    EXPECT_FALSE(Exists(backup()));
  }
  EXPECT_FALSE(Exists(temporary()));
}

INSTANTIATE_TEST_SUITE_P(
    Registration, RegistryStates,
    testing::Values(
        RegistryCase{"String", REG_SZ, Utf16Data(L"C:\\FSX"), "C:\\FSX\\Modules\\Vellacorde.dll", ""},
        RegistryCase{"Expandable", REG_EXPAND_SZ, Utf16Data(L"%FSX_TEST_DRIVE%\\FSX\\"), "E:\\FSX\\Modules\\Vellacorde.dll", ""},
        RegistryCase{"Number", REG_DWORD, std::string("\x2A\0\0\0", 4), "", "Invalid data type for 'SetupPath'"},
        RegistryCase{"NoKey", std::nullopt, "", "Modules\\Vellacorde.dll", ""},
        RegistryCase{"NoValue", REG_NONE, "", "Modules\\Vellacorde.dll", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(Registration, ReadsTheViewOf32BitProgramsFromEitherBuild) {
  ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"D:\\Wrong"), KEY_WOW64_64KEY));
  ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\Right"), KEY_WOW64_32KEY));
  ASSERT_TRUE(WriteBytes(list(), OldList));
  RegisterModule();
  ASSERT_TRUE(SetSetupPath(std::nullopt, "", KEY_WOW64_64KEY));
  EXPECT_EQ(ReadBytes(list()), Head + Entry("C:\\Right\\Modules\\Vellacorde.dll"));
}

TEST_F(Registration, SecondRunAddsNothing) {
  ASSERT_TRUE(WriteBytes(list(), "<SimBase.Document>\n</SimBase.Document>\n"));
  RegisterModule();
  const std::optional<std::string> first = ReadBytes(list());
  RegisterModule();
  EXPECT_EQ(ReadBytes(list()), first);
  EXPECT_EQ(ReadBytes(backup()), first);
  EXPECT_EQ(first, "<SimBase.Document>\r\n" + Entry("C:\\FSX\\Modules\\Vellacorde.dll"));
}

TEST_F(Registration, WritesANewListWhereThereIsNone) {
  RegisterModule();
  const std::optional<std::string> list = ReadBytes(this->list());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->rfind("<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n", 0), 0u);
  EXPECT_NE(list->find(Entry("C:\\FSX\\Modules\\Vellacorde.dll")), std::string::npos);
  EXPECT_FALSE(Exists(backup()));
  EXPECT_FALSE(Exists(temporary()));
}

TEST_F(Registration, StopsWithoutTheFolderOrAppData) {
  TearDown();
  EXPECT_EQ(Failure(), "Cannot find the folder " + Narrow(folder()) +
                           ". Start Flight Simulator X once, then run this program again");
  EXPECT_FALSE(Exists(appData_));
  SetEnvironmentVariableW(L"APPDATA", nullptr);
  EXPECT_EQ(Failure(), "The APPDATA environment variable is not set");
}

TEST_F(Registration, ServesProfileFoldersOfAnyNameAndLength) {
  // The long one is made through the \\?\ form, as nothing else can make it, but the program
  // is given it in the plain form a profile folder has.
  const std::wstring plain = appData_;
  for (const std::wstring& appData : {plain + L"\\J\u00F6rg \u65E5\u672C", plain + L"\\" + std::wstring(250, L'x')}) {
    const std::wstring made = L"\\\\?\\" + appData;
    MakeFsxFolders(made);
    SetEnvironmentVariableW(L"APPDATA", appData.c_str());
    const std::wstring fsx = made + L"\\Microsoft\\FSX";
    ASSERT_TRUE(WriteBytes(fsx + L"\\DLL.XML", OldList));
    RegisterModule();
    EXPECT_EQ(ReadBytes(fsx + L"\\DLL.XML"), Head + Entry("C:\\FSX\\Modules\\Vellacorde.dll"));
    EXPECT_EQ(ReadBytes(fsx + L"\\DLL.sav"), OldList);
    EXPECT_FALSE(Exists(fsx + L"\\DLL.$$$"));
    // In the \\?\ form, which alone reaches the long folder's files on Windows.
    RemoveTree(made);
  }
}

TEST_F(Registration, LeavesAReadOnlyListAsItWas) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  SetFileAttributesW(list().c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Failure(), "Cannot replace " + Narrow(list()) + ": File access denied");
  EXPECT_EQ(ReadBytes(list()), OldList);
  EXPECT_FALSE(Exists(temporary()));
  // Refused before the backup is made, the run keeps the backup there was.
  EXPECT_FALSE(Exists(backup()));
}

// Started as a second process by the test below: holds the file open for writing until killed.
int HoldOpenForWriting(const wchar_t* path, const wchar_t* ready) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  SetEvent(OpenEventW(EVENT_MODIFY_STATE, FALSE, ready));
  Sleep(INFINITE);
  return 0;
}

TEST_F(Registration, LeavesAListThatAnotherProgramWritesAlone) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, L"VellacordeHoldOpenReady");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --hold-open \"" + list() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION holder{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &holder));
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);

  EXPECT_EQ(Failure(), "Cannot open " + Narrow(list()) + ": I/O error 32");

  TerminateProcess(holder.hProcess, 0);
  WaitForSingleObject(holder.hProcess, INFINITE);
  CloseHandle(holder.hProcess);
  CloseHandle(holder.hThread);
  CloseHandle(ready);
  EXPECT_EQ(ReadBytes(list()), OldList);
  EXPECT_FALSE(Exists(temporary()));
  EXPECT_FALSE(Exists(backup()));
}

constexpr wchar_t LockName[] = L"Local\\VellacordeFSX.AddonList";

TEST_F(Registration, WaitsForAnotherRunAndRegistersOnWhatItLeft) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  const std::string othersList = Head + "  <Launch.Addon><Path>other.dll</Path></Launch.Addon>\r\n</SimBase.Document>\r\n";
  const HANDLE holding = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A mutex belongs to a thread: the other run's is a thread of its own.
  std::thread otherRun([&] {
    const HANDLE lock = CreateMutexW(nullptr, TRUE, LockName);
    SetEvent(holding);
    Sleep(300);
    WriteBytes(list(), othersList);
    ReleaseMutex(lock);
    CloseHandle(lock);
  });
  WaitForSingleObject(holding, INFINITE);
  RegisterModule();
  otherRun.join();
  CloseHandle(holding);
  EXPECT_EQ(ReadBytes(list()), Head + "  <Launch.Addon><Path>other.dll</Path></Launch.Addon>\r\n" +
                                   Entry("C:\\FSX\\Modules\\Vellacorde.dll"));
  EXPECT_EQ(ReadBytes(backup()), othersList);
}

TEST_F(Registration, TakesOverTheLockOfARunThatEndedWithoutLettingGo) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  HANDLE lock = nullptr;
  std::thread([&] { lock = CreateMutexW(nullptr, TRUE, LockName); }).join();
  RegisterModule();
  EXPECT_EQ(ReadBytes(list()), Head + Entry("C:\\FSX\\Modules\\Vellacorde.dll"));
  CloseHandle(lock);
}

// The time of last write of a file, in FILETIME's units as the identity holds it.
void SetLastWrite(const std::wstring& path, uint64_t lastWrite) {
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const FILETIME time{static_cast<DWORD>(lastWrite), static_cast<DWORD>(lastWrite >> 32)};
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &time));
  CloseHandle(file);
}

TEST_F(Registration, TellsAFileReplacedOrWrittenFromTheOneThatWasRead) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  const FileIdentity read = IdentityOf(Utf8ToUtf16(Narrow(list())));
  ASSERT_EQ(read.kind, FileIdentity::Kind::Present);
  std::printf("file identity under Wine: volume serial %08llx, file index %llu, size %llu, last write %llu\n",
              static_cast<unsigned long long>(read.volume), static_cast<unsigned long long>(read.index),
              static_cast<unsigned long long>(read.size), static_cast<unsigned long long>(read.lastWrite));
  EXPECT_TRUE(Unchanged(read, IdentityOf(Utf8ToUtf16(Narrow(list())))));
  EXPECT_EQ(read.size, OldList.size());

  // Replaced by a file of the same length and time: only the file index tells.
  const std::wstring other = folder() + L"\\other.xml";
  ASSERT_TRUE(WriteBytes(other, std::string(OldList.size(), 'x')));
  SetLastWrite(other, read.lastWrite);
  ASSERT_TRUE(MoveFileExW(other.c_str(), list().c_str(), MOVEFILE_REPLACE_EXISTING));
  const FileIdentity replaced = IdentityOf(Utf8ToUtf16(Narrow(list())));
  EXPECT_EQ(replaced.volume, read.volume);
  EXPECT_EQ(replaced.size, read.size);
  EXPECT_EQ(replaced.lastWrite, read.lastWrite);
  EXPECT_NE(replaced.index, read.index);
  EXPECT_FALSE(Unchanged(read, replaced));

  // Written in place, longer.
  ASSERT_TRUE(WriteBytes(list(), OldList + OldList));
  const FileIdentity written = IdentityOf(Utf8ToUtf16(Narrow(list())));
  EXPECT_EQ(written.index, replaced.index);
  EXPECT_FALSE(Unchanged(replaced, written));

  DeleteFileW(list().c_str());
  EXPECT_EQ(IdentityOf(Utf8ToUtf16(Narrow(list()))).kind, FileIdentity::Kind::Missing);
}

// A program in the middle of a replace holds the list open for its delete, and the list it is
// about to put in place is not there yet: the look fails, which counts as a change. A program
// that only reads the list, sharing reads, is no such change.
TEST_F(Registration, TakesAListHeldForAReplaceAsChanged) {
  ASSERT_TRUE(WriteBytes(list(), OldList));
  const Path path = Utf8ToUtf16(Narrow(list()));
  const FileIdentity read = IdentityOf(path);
  const HANDLE replacing = CreateFileW(list().c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(replacing, INVALID_HANDLE_VALUE);
  EXPECT_EQ(IdentityOf(path).kind, FileIdentity::Kind::Failed);
  CloseHandle(replacing);

  const HANDLE reading = CreateFileW(list().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Unchanged(read, IdentityOf(path)));
  CloseHandle(reading);
}

struct RunCase {
  const char* name;
  void (*run)();
};

void PrintTo(const RunCase& row, std::ostream* out) { *out << row.name; }

class FolderThatCannotBeLookedAt : public testing::TestWithParam<RunCase> {};

// A look at the list's folder that fails in GetFileAttributesW itself, as Wine answers a Unix
// link that leads to itself, and Windows a loop of symbolic links: neither run may take the
// folder for missing, or the uninstaller would end as if all were well with the entry kept.
TEST_P(FolderThatCannotBeLookedAt, StopsWithTheFoldersError) {
  const std::wstring appData = FOLDER_LOOP_APPDATA;
  SetEnvironmentVariableW(L"APPDATA", appData.c_str());
  ASSERT_TRUE(SetSetupPath(REG_SZ, Utf16Data(L"C:\\FSX")));
  const std::wstring folder = appData + L"\\Microsoft\\FSX";
  // Wine lists no such link in its folder: the folder's time of last change shows any file
  // made or removed beside it, and the look shows the link is still there.
  const Snapshot before = Taken(appData);
  ASSERT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(GetLastError(), DWORD{ERROR_CANT_RESOLVE_FILENAME}) << "the build makes the link";
  EXPECT_EQ(ErrorMessageOf(GetParam().run), "Cannot open " + Narrow(folder) + ": I/O error 1921");
  EXPECT_EQ(Taken(appData), before);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES);
}

INSTANTIATE_TEST_SUITE_P(BothRuns, FolderThatCannotBeLookedAt,
                         testing::Values(RunCase{"Register", RegisterModule}, RunCase{"Unregister", UnregisterModule}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--hold-open") {
    return HoldOpenForWriting(Wide(argv[2]).c_str(), L"VellacordeHoldOpenReady");
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
