// The POSIX stand-in for the lock between runs: a lock file per name, held with flock. A
// second open of the file conflicts even within one process, so a test can hold the lock
// against the run it drives.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "Exceptions.h"
#include "RunLock.h"
#include "RunLockStandIn.h"
#include "Unicode.h"

namespace {

std::chrono::milliseconds longestWait{0};
std::string lockFolder = "/tmp";

std::string LockFile(const std::u16string& name) {
  std::string file = Utf16ToUtf8(name);
  for (char& c : file) {
    if (c == '\\' || c == '/') c = '-';
  }
  return lockFolder + "/" + file + ".lock";
}

}  // namespace

void RunLockStandIn::SetLongestWait(std::chrono::milliseconds wait) { longestWait = wait; }

void RunLockStandIn::SetFolder(const std::string& folder) { lockFolder = folder; }

RunLock::RunLock(const std::u16string& name, std::chrono::milliseconds wait) {
  const int fd = ::open(LockFile(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    error_ = ErrorAccessDenied;
    return;
  }
  handle_ = fd;
  if (longestWait.count() > 0 && wait > longestWait) wait = longestWait;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error_ = ErrorAccessDenied;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  held_ = true;
}

// Closing the file lets go of the lock.
RunLock::~RunLock() {
  if (handle_ != None) ::close(static_cast<int>(handle_));
}
