#include "FindSimulatorFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "Exceptions.h"
#include "RegistryStandIn.h"

namespace {

using RegistryStandIn::View;

constexpr std::u16string_view SimulatorKey = u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";

class FindSimulatorFolderTest : public testing::Test {
 protected:
  // The stand-in refuses write access to HKEY_LOCAL_MACHINE, as Windows does for a user who is
  // not elevated, so every case here also shows that the key is opened for reading only.
  void SetUp() override { RegistryStandIn::Clear(); }
  // Runs after a failed test too, so a key left open on the path that throws is caught as well.
  void TearDown() override { EXPECT_EQ(RegistryStandIn::OpenKeys(), 0) << "the key was left open"; }
};

struct FolderCase {
  const char* name;
  uint32_t type;
  std::u16string value;
  std::u16string folder;
};

// GoogleTest finds this by the argument's type and prints the row's name in place of its raw
// bytes.
void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }

class FolderValues : public FindSimulatorFolderTest, public testing::WithParamInterface<FolderCase> {};

TEST_P(FolderValues, GiveTheFolderEndingInABackslash) {
  // Must be set before the call: %FSX_TEST_DRIVE%\FSX expands to E:\FSX and then gains its
  // backslash. The variable stays set for the rest of the process.
  setenv("FSX_TEST_DRIVE", "E:", 1);
  RegistryStandIn::SetString(View::Wow64View32, SimulatorKey, u"SetupPath", GetParam().value, GetParam().type);
  EXPECT_EQ(FindSimulatorFolder(), GetParam().folder);
}

const std::u16string Long(300, u'x');

// The length 11 keeps what follows the NUL in the literal: 6 characters of C:\FSX, the NUL and 4
// of junk. An empty value stays empty, since a lone backslash would name the root of the current
// drive.
INSTANTIATE_TEST_SUITE_P(
    FindSimulatorFolder, FolderValues,
    testing::Values(FolderCase{"WithoutBackslash", RegistryStandIn::RegSz, u"C:\\FSX", u"C:\\FSX\\"},
                    FolderCase{"WithBackslash", RegistryStandIn::RegSz, u"C:\\FSX\\", u"C:\\FSX\\"},
                    FolderCase{"EndsAtTheFirstNul", RegistryStandIn::RegSz, std::u16string(u"C:\\FSX\0junk", 11), u"C:\\FSX\\"},
                    FolderCase{"LongerThan255", RegistryStandIn::RegSz, Long, Long + u"\\"},
                    FolderCase{"NonAscii", RegistryStandIn::RegSz, u"D:\\\u65E5\u00E9", u"D:\\\u65E5\u00E9\\"},
                    FolderCase{"Expandable", RegistryStandIn::RegExpandSz, u"%FSX_TEST_DRIVE%\\FSX", u"E:\\FSX\\"},
                    FolderCase{"ExpandableUnknownVariable", RegistryStandIn::RegExpandSz, u"%FSX_NO_SUCH%\\FSX",
                               u"%FSX_NO_SUCH%\\FSX\\"},
                    FolderCase{"EmptyValue", RegistryStandIn::RegSz, u"", u""}),
    [](const auto& info) { return info.param.name; });

// Neither a missing key nor a key without SetupPath is an error: both give empty text.
TEST_F(FindSimulatorFolderTest, IsEmptyWithoutKeyOrValue) {
  EXPECT_EQ(FindSimulatorFolder(), u"");
  RegistryStandIn::AddKey(View::Wow64View32, SimulatorKey);
  EXPECT_EQ(FindSimulatorFolder(), u"");
}

TEST_F(FindSimulatorFolderTest, ReadsThe32BitView) {
  // With only the 64-bit view filled the result stays empty, so there is no fallback to that view.
  RegistryStandIn::SetString(View::Native64, SimulatorKey, u"SetupPath", u"C:\\Wrong");
  EXPECT_EQ(FindSimulatorFolder(), u"");
  RegistryStandIn::SetString(View::Wow64View32, SimulatorKey, u"SetupPath", u"C:\\Right");
  EXPECT_EQ(FindSimulatorFolder(), u"C:\\Right\\");
}

TEST_F(FindSimulatorFolderTest, RejectsDataThatIsNotText) {
  // The explicit length 4 is needed because the number's bytes hold NULs, at which a plain literal
  // would end.
  RegistryStandIn::SetValue(View::Wow64View32, SimulatorKey, u"SetupPath", RegistryStandIn::RegDword,
                            std::string("\1\0\0\0", 4));
  try {
    FindSimulatorFolder();
    FAIL() << "a number was taken for a folder";
  } catch (const ERegistryException& error) {
    EXPECT_STREQ(error.what(), "Invalid data type for 'SetupPath'");
  }
  // A value of another type that holds nothing reads as empty text.
  RegistryStandIn::SetValue(View::Wow64View32, SimulatorKey, u"SetupPath", RegistryStandIn::RegBinary, "");
  EXPECT_EQ(FindSimulatorFolder(), u"");
}

}  // namespace
