// The uninstaller's /REPAIR:CHECK and /REPAIR, and its refusal of a switch it does not know, as
// a setup runs them: unattended, with standard error in a file, watched for any window; and
// /REPAIR once as a player runs it, for the box. Each case gives the exit code, every line on
// standard error, and the list's bytes afterwards, in each encoding the programs read.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "BrokenLists.h"
#include "ProgramWindows.h"
#include "WindowsTestFiles.h"

namespace {

// An entry left open before the closing tag: the installer's entry would stand in it.
const std::string Broken = "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n  <Launch.Addon>\r\n    <Name>Tower</Name>\r\n"
                           "    <Path>C:\\Tower\\tower.dll</Path>\r\n</SimBase.Document>\r\n";
const std::string Mended = "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n  <Launch.Addon>\r\n    <Name>Tower</Name>\r\n"
                           "    <Path>C:\\Tower\\tower.dll</Path>\r\n  </Launch.Addon>\r\n</SimBase.Document>\r\n";
const std::string NoSureMend = "<SimBase.Document>\r\n<Launch.Addon>\r\n<Path>a.dll</Name>\r\n</Launch.Addon>\r\n</SimBase.Document>\r\n";

struct SwitchCase {
  const char* name;
  const wchar_t* switches;
  const std::string* list;
  DWORD exitCode;
  // Standard error's lines, each a pattern in which %LIST% stands for the list's path.
  std::vector<std::wstring> lines;
  const std::string* after;  // the list afterwards
  bool keepsBroken;          // whether DLL.broken.sav is the list as it was
};

void PrintTo(const SwitchCase& row, std::ostream* out) { *out << row.name; }

const std::wstring BrokenLine =
    L"%LIST%, line 3, column 3: the entry opened here is never closed, in the entry \"Tower\" (C:\\Tower\\tower.dll). "
    L"/REPAIR puts </Launch.Addon> before </SimBase.Document>. Vellacorde's entry would stand in it.";
const std::wstring NoSureMendLine =
    L"%LIST%, line 3, column 12: </Name> closes no element that is open, in an entry with no name or path. No sure mend: "
    L"/REPAIR changes nothing.";

class RepairSwitchTest : public ProgramWindowTest, public testing::WithParamInterface<SwitchCase> {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    standardError_ = TemporaryFolderFor(L"vellacorde-stderr-", GetParam().name) + L".txt";
  }
  void TearDown() override {
    DeleteFileW(standardError_.c_str());
    ProgramWindowTest::TearDown();
  }

  std::wstring Expected(const std::vector<std::wstring>& lines) const {
    std::wstring text;
    for (std::wstring line : lines) {
      const size_t list = line.find(L"%LIST%");
      if (list != std::wstring::npos) line.replace(list, 6, ListPath());
      text += line + L"\r\n";
    }
    return text;
  }

  std::wstring standardError_;
};

TEST_P(RepairSwitchTest, GivesTheExitCodeTheLinesAndTheBytes) {
  const SwitchCase& c = GetParam();
  for (const ShapeEncoding encoding : {ShapeEncoding::Bytes, ShapeEncoding::Utf16LE, ShapeEncoding::Utf16BE}) {
    const ShapeForm form{encoding, false, ShapePlace::Alone};
    const std::string list = encoding == ShapeEncoding::Bytes ? *c.list : Encoded(*c.list, form);
    ASSERT_TRUE(WriteBytes(ListPath(), list));
    DeleteFileW((FsxFolder() + L"\\DLL.broken.sav").c_str());
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const UniqueHandle output(CreateFileW(standardError_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited,
                                          CREATE_ALWAYS, 0, nullptr));
    ASSERT_NE(output.get(), INVALID_HANDLE_VALUE);
    ProgramRun silent(ProgramPath(UNINSTALLER_RELATIVE_PATH), appData_, SW_SHOWNORMAL, std::wstring(L"/S ") + c.switches,
                      output.get());
    bool windowSeen = true;
    EXPECT_EQ(silent.WatchToExit(windowSeen), c.exitCode);
    EXPECT_FALSE(windowSeen);
    const std::wstring expected = Expected(c.lines);
    EXPECT_EQ(ReadBytes(standardError_),
              std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * sizeof(wchar_t)));
    const std::string after = encoding == ShapeEncoding::Bytes ? *c.after : Encoded(*c.after, form);
    EXPECT_EQ(ReadBytes(ListPath()), after);
    EXPECT_EQ(ReadBytes(FsxFolder() + L"\\DLL.broken.sav"), c.keepsBroken ? std::optional<std::string>(list) : std::nullopt);
    EXPECT_FALSE(Exists(BackupPath()));
    EXPECT_FALSE(Exists(TemporaryPath()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Uninstaller, RepairSwitchTest,
    testing::Values(
        SwitchCase{"CheckSound", L"/REPAIR:CHECK", &Mended, 0, {}, &Mended, false},
        SwitchCase{"CheckBroken", L"/Repair:Check", &Broken, 1, {BrokenLine}, &Broken, false},
        SwitchCase{"CheckNoSureMend", L"/REPAIR:CHECK", &NoSureMend, 2, {NoSureMendLine}, &NoSureMend, false},
        SwitchCase{"RepairSound", L"/REPAIR", &Mended, 0, {}, &Mended, false},
        SwitchCase{"RepairBroken", L"/repair", &Broken, 0, {}, &Mended, true},
        SwitchCase{"RepairNoSureMend", L"/REPAIR", &NoSureMend, 2,
                   {L"Cannot repair %LIST%, which is left as it is:", NoSureMendLine}, &NoSureMend, false},
        // An older uninstaller would take this for no switch, and take the module's entry out.
        SwitchCase{"UnknownSwitch", L"/REPAIR:NOW", &Broken, 1,
                   {L"UninstallVellacordeFSX.exe does not know the switch /REPAIR:NOW, and has changed nothing. It knows "
                    L"/S, /REPOINT:CHECK, /REPOINT, /REPAIR:CHECK and /REPAIR."},
                   &Broken, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
