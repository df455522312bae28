#pragma once
// A fixture for the native tests of a whole run: APPDATA points at a folder of the test's own,
// which holds an empty Microsoft\FSX, and is removed afterwards (TestFolder); the registry
// stand-in is empty.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "RegistryStandIn.h"
#include "TestFolder.h"

class AddonListFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder());
    setenv("APPDATA", appData_.c_str(), 1);
    RegistryStandIn::Clear();
  }
  void TearDown() override {
    std::filesystem::permissions(list(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored_);
  }

  static constexpr std::u16string_view SimulatorKey = u"SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0";
  // The folder the simulator's set-up keeps in the registry view of 32-bit programs.
  static void SetSimulatorFolder(std::u16string_view folder) {
    RegistryStandIn::SetString(RegistryStandIn::View::Wow64View32, SimulatorKey, u"SetupPath", folder);
  }

  std::filesystem::path folder() const { return appData_ / "Microsoft" / "FSX"; }
  std::filesystem::path list() const { return folder() / "DLL.XML"; }
  std::filesystem::path backup() const { return folder() / "DLL.sav"; }
  std::filesystem::path temporary() const { return folder() / "DLL.$$$"; }

  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::optional<std::string> Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  using Snapshot = std::map<std::string, std::pair<std::optional<std::string>, long long>>;

  // Every file and folder under APPDATA with its bytes and its time of last change: a folder's
  // changes when a file in it is made or removed, a temporary one included.
  Snapshot Taken() const {
    Snapshot snapshot;
    for (const std::filesystem::directory_entry& entry : std::filesystem::recursive_directory_iterator(appData_)) {
      snapshot[entry.path().string()] = {entry.is_regular_file() ? Read(entry.path()) : std::nullopt,
                                         entry.last_write_time().time_since_epoch().count()};
    }
    return snapshot;
  }

  // The path of a file of the list's folder as the program names it in a message.
  std::string Shown(const std::filesystem::path& path) const {
    return appData_.string() + "\\Microsoft\\FSX\\" + path.filename().string();
  }

  TestFolder testFolder_;
  const std::filesystem::path appData_ = testFolder_.Path();
  std::error_code ignored_;
};

// For the runs that stop with an error: they must leave the list as it was and no temporary file.
class AddonListFolderStops : public AddonListFolder {
 protected:
  void TearDown() override {
    EXPECT_EQ(Read(list()), listBefore_);
    EXPECT_FALSE(std::filesystem::exists(temporary()));
    AddonListFolder::TearDown();
  }
  void Start(const std::string& list) {
    Write(this->list(), list);
    listBefore_ = list;
  }
  std::optional<std::string> listBefore_;
};
