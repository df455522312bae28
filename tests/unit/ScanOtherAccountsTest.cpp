#include "ScanOtherAccounts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "RegistryStandIn.h"
#include "TestFolder.h"
#include "Unicode.h"

namespace {

using RegistryStandIn::View;
namespace fs = std::filesystem;

constexpr char16_t ProfileList[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// The module's name stands here in another case and under an absolute path, so a finding shows
// that neither hides the entry.
const std::string Listed = "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n<Launch.Addon><Path>D:\\FSX\\Modules\\"
                           "vellacorde.DLL</Path></Launch.Addon>\r\n</SimBase.Document>\r\n";
const std::string Other = "<?xml version=\"1.0\"?>\r\n<SimBase.Document>\r\n<Launch.Addon><Path>Modules\\Other.dll"
                          "</Path></Launch.Addon>\r\n</SimBase.Document>\r\n";

// Widens each char to two bytes behind a byte order mark, which is right for ASCII text only: "<"
// becomes 3C 00 in little endian and 00 3C in big endian.
std::string Utf16(const std::string& text, bool big) {
  std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) bytes += big ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

enum class Shape {
  List,            // the list holds content
  NoList,          // the profile has no list
  LinkedFolder,    // the profile's folder is a symbolic link to one with a list naming the module
  LinkedAppData,   // a folder on the way is a symbolic link
  LinkedList,      // the list itself is a symbolic link
  Sparse,          // a sparse list over 4 GiB
  DoesNotAnswer,   // a FIFO, whose open waits for a writer
};

struct Case {
  const char* name;
  Shape shape;
  std::string content;
  // Empty where the scan must return no finding for the profile at all.
  std::optional<ProfileFinding::Kind> found;
  // The empty default is found in any line, so a case without a text checks the kind alone.
  const char* told = "";  // a part of the log line
};

// The length 9 in "after a NUL" keeps the two NULs behind the seven characters of the declaration;
// without it the string would end at the first. The sizes and the second in the last two texts
// follow from the limits the test passes to the scan, so they change together.
const Case Cases[] = {
    {"named", Shape::List, Listed, ProfileFinding::ListsTheModule, "still lists the module in"},
    {"after a NUL", Shape::List, std::string("<?xml?>\0\0", 9) + Listed, ProfileFinding::ListsTheModule},
    {"UTF-16 LE", Shape::List, Utf16(Listed, false), ProfileFinding::ListsTheModule},
    {"UTF-16 BE", Shape::List, Utf16(Listed, true), ProfileFinding::ListsTheModule},
    {"a BOM and bytes", Shape::List, "\xFF\xFE" + Listed, std::nullopt},
    {"another add-on", Shape::List, Other, std::nullopt},
    {"no list", Shape::NoList, "", std::nullopt},
    {"linked folder", Shape::LinkedFolder, Listed, ProfileFinding::PassedOver, "junction or a symbolic link"},
    {"linked AppData", Shape::LinkedAppData, Listed, ProfileFinding::PassedOver},
    {"linked list", Shape::LinkedList, Listed, ProfileFinding::PassedOver},
    {"over 4 GiB", Shape::Sparse, "", ProfileFinding::NotLookedAt, "is 4294967397 bytes, more than the 1048576"},
    {"no answer", Shape::DoesNotAnswer, "", ProfileFinding::NotLookedAt, "did not open within 1 second"},
};

class ScanOtherAccountsTest : public testing::Test {
 protected:
  void SetUp() override {
    RegistryStandIn::Clear();
    RegistryStandIn::AddKey(View::Native64, ProfileList);
    RegistryStandIn::AddKey(View::Wow64View32, ProfileList);
  }
  // Runs while folder_ still exists, so the FIFOs can be opened by path. O_NONBLOCK makes an open
  // without a reader fail at once instead of hanging the test.
  void TearDown() override {
    EXPECT_EQ(RegistryStandIn::OpenKeys(), 0) << "a key was left open";
    // Lets the worker that waits on the FIFO go.
    for (const fs::path& fifo : fifos_) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }

  // Adds a profile whose folder is folder, under the key sid.
  void AddProfile(const std::u16string& sid, const fs::path& folder,
                  uint32_t type = RegistryStandIn::RegSz, std::u16string value = u"") {
    // An empty value stands for the folder's own path; a caller that needs an unexpanded variable
    // gives the value itself.
    if (value.empty()) value = Utf8ToUtf16(folder.string());
    RegistryStandIn::SetString(View::Native64, std::u16string(ProfileList) + u"\\" + sid, u"ProfileImagePath", value,
                               type);
  }

  static fs::path MakeProfile(const fs::path& folder, const std::string& content) {
    fs::create_directories(folder / "AppData/Roaming/Microsoft/FSX");
    // The temporary stream closes at the end of this statement, so the content is written before a
    // caller resizes, links to or removes the file.
    std::ofstream(folder / "AppData/Roaming/Microsoft/FSX/DLL.XML", std::ios::binary) << content;
    return folder / "AppData/Roaming/Microsoft/FSX/DLL.XML";
  }

  // Builds the case's folder on disk and returns the path to register. The linked shapes lead to a
  // complete profile in "elsewhere" that names the module, so following a link would show up as
  // ListsTheModule instead of PassedOver.
  fs::path Shaped(const Case& item) {
    const fs::path folder = folder_.Path() / item.name;
    const fs::path elsewhere = folder_.Path() / (std::string(item.name) + " elsewhere");
    switch (item.shape) {
      case Shape::List:
        MakeProfile(folder, item.content);
        break;
      case Shape::NoList:
        fs::create_directories(folder);
        break;
      case Shape::LinkedFolder:
        MakeProfile(elsewhere, item.content);
        fs::create_directory_symlink(elsewhere, folder);
        break;
      case Shape::LinkedAppData:
        MakeProfile(elsewhere, item.content);
        fs::create_directories(folder);
        fs::create_directory_symlink(elsewhere / "AppData", folder / "AppData");
        break;
      case Shape::LinkedList: {
        const fs::path target = MakeProfile(elsewhere, item.content);
        fs::create_directories(folder / "AppData/Roaming/Microsoft/FSX");
        fs::create_symlink(target, folder / "AppData/Roaming/Microsoft/FSX/DLL.XML");
        break;
      }
      case Shape::Sparse:
        // The size is 4294967296 + 101 = 4294967397 bytes; cut to 32 bits it would be 101 and slip
        // under the limit. The list still begins with the module's entry, so reading it anyway
        // would give another kind.
        fs::resize_file(MakeProfile(folder, Listed), (uintmax_t{4} << 30) + 101);
        break;
      case Shape::DoesNotAnswer: {
        const fs::path list = MakeProfile(folder, "");
        // mkfifo fails on a path that exists, so the empty list makes way first.
        fs::remove(list);
        EXPECT_EQ(mkfifo(list.c_str(), 0600), 0);
        fifos_.push_back(list);
        break;
      }
    }
    return folder;
  }

  TestFolder folder_;
  std::vector<fs::path> fifos_;
};

// Each profile is named as it is, or not at all; none stops the scan, and each is found by its
// own folder.
TEST_F(ScanOtherAccountsTest, NamesEachProfileAsItIs) {
  int sid = 1000;
  for (const Case& item : Cases) AddProfile(u"S-1-5-21-" + Utf8ToUtf16(std::to_string(++sid)), Shaped(item));
  // The limits are 1048576 bytes for a list and 1 second for its open.
  const std::vector<ProfileFinding> findings = ScanOtherAccounts({uint64_t{1} << 20, 1});
  for (const Case& item : Cases) {
    const std::u16string folder = Utf8ToUtf16((folder_.Path() / item.name).string());
    const ProfileFinding* found = nullptr;
    for (const ProfileFinding& finding : findings) {
      // The comma or colon ends the folder's name: without it "linked folder" would also match
      // "linked folder elsewhere".
      if (finding.logLine.find(folder + u",") != std::u16string::npos ||
          finding.logLine.find(folder + u":") != std::u16string::npos) {
        found = &finding;
      }
    }
    ASSERT_EQ(found != nullptr, item.found.has_value()) << item.name;
    if (!found) continue;
    EXPECT_EQ(found->kind, *item.found) << item.name;
    EXPECT_NE(found->logLine.find(Utf8ToUtf16(item.told)), std::u16string::npos)
        << item.name << ": " << Utf16ToUtf8(found->logLine);
    EXPECT_NE(found->boxLine.find(folder), std::u16string::npos) << item.name;
  }
}

// A profile Windows keeps as .bak is passed over in silence; a folder written with a variable is
// expanded; and the 32-bit view's profiles are not the machine's.
TEST_F(ScanOtherAccountsTest, ReadsTheMachinesProfilesOnly) {
  MakeProfile(folder_.Path() / "backed up", Listed);
  AddProfile(u"S-1-5-21-2001.bak", folder_.Path() / "backed up");
  MakeProfile(folder_.Path() / "expanded", Listed);
  setenv("VELLACORDE_TEST_PROFILES", folder_.Path().c_str(), 1);
  AddProfile(u"S-1-5-21-2002", {}, RegistryStandIn::RegExpandSz, u"%VELLACORDE_TEST_PROFILES%/expanded");
  MakeProfile(folder_.Path() / "32-bit", Listed);
  // Written directly, because AddProfile only fills the 64-bit view.
  RegistryStandIn::SetString(View::Wow64View32, std::u16string(ProfileList) + u"\\S-1-5-21-2003", u"ProfileImagePath",
                             Utf8ToUtf16((folder_.Path() / "32-bit").string()));
  const std::vector<ProfileFinding> findings = ScanOtherAccounts();
  // All three lists name the module, so a profile read by mistake would raise the count. The
  // assertion also guards the indexing below.
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0].kind, ProfileFinding::ListsTheModule);
  EXPECT_EQ(findings[0].boxLine, u"S-1-5-21-2002 (" + Utf8ToUtf16((folder_.Path() / "expanded").string()) + u")");
}

}  // namespace
