// The POSIX stand-in of the lock between runs: its file is in the temporary folder, and goes
// with the holder that lets go of it, while the lock still keeps a second holder out when the
// first lets go under a waiter that has the old file open already.

#include "RunLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "RunLockStandIn.h"
#include "TestFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char16_t Name[] = u"Local\\VellacordeFSX.AddonList";

// How many of this process's descriptors have the file open.
int OpenedBy(const fs::path& file) {
  int count = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    if (fs::read_symlink(entry.path(), ignored) == file) ++count;
  }
  return count;
}

class RunLockTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir) callersTmpdir_ = tmpdir;
    setenv("TMPDIR", folder_.Path().c_str(), 1);
  }
  void TearDown() override {
    if (callersTmpdir_) {
      setenv("TMPDIR", callersTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  TestFolder folder_;
  const fs::path file_ = folder_.Path() / "Local-VellacordeFSX.AddonList.lock";
  std::optional<std::string> callersTmpdir_;
};

TEST_F(RunLockTest, KeepsItsFileInTheTemporaryFolderOnlyWhileHeld) {
  {
    const RunLock lock(Name, 0ms);
    ASSERT_TRUE(lock.Held());
    EXPECT_TRUE(fs::exists(file_));
  }
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

TEST_F(RunLockTest, KeepsOthersOutWhenItsHolderLetsGoUnderAWaiter) {
  auto first = std::make_unique<RunLock>(Name, 0ms);
  ASSERT_TRUE(first->Held());
  std::promise<bool> secondHeld;
  std::promise<void> secondMayGo;
  std::thread second([&] {
    const RunLock lock(Name, 30s);
    secondHeld.set_value(lock.Held());
    secondMayGo.get_future().wait();
  });
  // The waiter has the first holder's file open when the first lets go, and removes it.
  while (OpenedBy(file_) < 2) std::this_thread::sleep_for(1ms);
  first.reset();
  EXPECT_TRUE(secondHeld.get_future().get());
  EXPECT_FALSE(RunLock(Name, 0ms).Held());
  secondMayGo.set_value();
  second.join();
  EXPECT_TRUE(fs::is_empty(folder_.Path()));
}

}  // namespace
