#pragma once
// A folder of the running test's own in the temporary folder (TMPDIR's, else /tmp), named after
// the test and the process, so that tests run side by side never share one. It is made empty
// when taken and removed whole when its owner goes, whether the test passed or failed. A
// parameterised test's name holds a '/' (BothRuns/SwapStops.WithoutAppData/0): taken as it is,
// each part would be a folder, and removing the last would leave the others.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

class TestFolder {
 public:
  TestFolder() : path_(std::filesystem::temp_directory_path() / Name()) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& Path() const { return path_; }

 private:
  static std::string Name() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "-" + std::to_string(getpid()) + "-" + test->name();
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
  }

  std::filesystem::path path_;
};
