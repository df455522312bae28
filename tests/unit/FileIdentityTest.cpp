// The look that tells whether another program changed the list: each field of an identity, and
// each kind, decides alone, on made-up identities and on real files changed in one field only.

#include "FileIdentity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "Files.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using Kind = FileIdentity::Kind;

TEST(FileIdentity, IsUnchangedOnlyWhenEveryFieldAndTheKindAgree) {
  const FileIdentity read{Kind::Present, 1, 2, 3, 4};
  const struct {
    const char* name;
    FileIdentity before;
    FileIdentity now;
    bool unchanged;
  } rows[] = {
      {"the same file", read, read, true},
      {"another volume", read, {Kind::Present, 9, 2, 3, 4}, false},
      {"another file index", read, {Kind::Present, 1, 9, 3, 4}, false},
      {"another size", read, {Kind::Present, 1, 2, 9, 4}, false},
      {"another last write", read, {Kind::Present, 1, 2, 3, 9}, false},
      {"gone", read, FileIdentity::Missing(), false},
      {"appeared", FileIdentity::Missing(), read, false},
      {"missing both times", FileIdentity::Missing(), FileIdentity::Missing(), true},
      // Only the kind tells these from the same file, or from missing both times.
      {"missing both times, the fields aside", {Kind::Missing, 1, 2, 3, 4}, {Kind::Missing, 9, 9, 9, 9}, true},
      {"the look now failed", read, {Kind::Failed, 1, 2, 3, 4}, false},
      {"the first look failed", {Kind::Failed, 1, 2, 3, 4}, read, false},
      {"both looks failed", {Kind::Failed, 1, 2, 3, 4}, {Kind::Failed, 1, 2, 3, 4}, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Unchanged(row.before, row.now), row.unchanged) << row.name;
  }
}

// What a file operation can change alone: which file stands under the name, its size, its time.
TEST(FileIdentity, TellsARealFileChangedInOneFieldOnly) {
  const TestFolder testFolder;
  const fs::path& folder = testFolder.Path();
  const fs::path list = folder / "DLL.XML";
  const Path path = list.u16string();
  const struct {
    const char* name;
    std::function<void(fs::file_time_type written)> change;
    // Which field the change must have changed, and so all that tells the two looks apart.
    uint64_t FileIdentity::*field;
  } rows[] = {
      {"replaced by another file of the same size and time",
       [&](fs::file_time_type written) {
         std::ofstream(folder / "other", std::ios::binary) << "THE LIST";
         fs::last_write_time(folder / "other", written);
         fs::rename(folder / "other", list);
       },
       &FileIdentity::index},
      {"written longer in place, its time set back",
       [&](fs::file_time_type written) {
         std::ofstream(list, std::ios::binary | std::ios::app) << "!";
         fs::last_write_time(list, written);
       },
       &FileIdentity::size},
      {"its time set forward", [&](fs::file_time_type written) { fs::last_write_time(list, written + std::chrono::seconds(2)); },
       &FileIdentity::lastWrite},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(list, std::ios::binary) << "the list";
    const FileIdentity read = IdentityOf(path);
    ASSERT_EQ(read.kind, Kind::Present);
    EXPECT_TRUE(Unchanged(read, IdentityOf(path)));
    row.change(fs::last_write_time(list));
    const FileIdentity now = IdentityOf(path);
    const std::pair<const char*, uint64_t FileIdentity::*> fields[] = {{"volume", &FileIdentity::volume},
                                                                        {"index", &FileIdentity::index},
                                                                        {"size", &FileIdentity::size},
                                                                        {"last write", &FileIdentity::lastWrite}};
    for (const auto& [name, field] : fields) {
      EXPECT_EQ(now.*field == read.*field, field != row.field) << name;
    }
    EXPECT_FALSE(Unchanged(read, now));
  }
}

}  // namespace
