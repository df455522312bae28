#pragma once
// A fixture for the native tests of a whole run: APPDATA points at a folder of the test's own,
// which holds an empty Microsoft\FSX, and is removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

class AddonListFolder : public testing::Test {
 protected:
  void SetUp() override {
    appData_ = std::filesystem::temp_directory_path() /
               (std::string(testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-" +
                std::to_string(getpid()) + "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(appData_);
    std::filesystem::create_directories(folder());
    setenv("APPDATA", appData_.c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::permissions(list(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored_);
    std::filesystem::remove_all(appData_);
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
  // The path of a file of the list's folder as the program names it in a message.
  std::string Shown(const std::filesystem::path& path) const {
    return appData_.string() + "\\Microsoft\\FSX\\" + path.filename().string();
  }

  std::filesystem::path appData_;
  std::error_code ignored_;
};
