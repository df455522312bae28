// The POSIX stand-in for the lock between runs: a lock file per name in the temporary folder,
// held with flock. A second open of the file conflicts even within one process, so a test can
// hold the lock against the run it drives. Like the named mutex, which goes with its last
// handle, the file goes when its holder lets go: the holder removes it while it still holds it.
// A waiter may by then have opened the removed file and be granted its lock; it checks that the
// name still leads to the file it locked, and otherwise opens the name again.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "Exceptions.h"
#include "RunLock.h"
#include "RunLockStandIn.h"
#include "Unicode.h"

namespace {

std::chrono::milliseconds longestWait{0};
std::string lockFolder;
// The file each held lock's descriptor was opened by, for its removal when it is let go.
std::mutex heldFilesMutex;
std::map<int, std::string> heldFiles;

std::string LockFile(const std::u16string& name) {
  std::string file = Utf16ToUtf8(name);
  for (char& c : file) {
    if (c == '\\' || c == '/') c = '-';
  }
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string folder = !lockFolder.empty() ? lockFolder : tmpdir && *tmpdir ? tmpdir : "/tmp";
  return folder + "/" + file + ".lock";
}

bool StillNamed(int fd, const std::string& file) {
  struct stat held{};
  struct stat named{};
  return ::fstat(fd, &held) == 0 && ::stat(file.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

void RunLockStandIn::SetLongestWait(std::chrono::milliseconds wait) { longestWait = wait; }

void RunLockStandIn::SetFolder(const std::string& folder) { lockFolder = folder; }

RunLock::RunLock(const std::u16string& name, std::chrono::milliseconds wait) {
  const std::string file = LockFile(name);
  if (longestWait.count() > 0 && wait > longestWait) wait = longestWait;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error_ = ErrorAccessDenied;
      return;
    }
    handle_ = fd;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = ErrorAccessDenied;
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (StillNamed(fd, file)) break;
    ::close(fd);
    handle_ = None;
  }
  held_ = true;
  const std::lock_guard<std::mutex> guard(heldFilesMutex);
  heldFiles[static_cast<int>(handle_)] = file;
}

// Closing the file lets go of the lock; its removal comes first, while it is still held.
RunLock::~RunLock() {
  if (handle_ == None) return;
  if (held_) {
    const std::lock_guard<std::mutex> guard(heldFilesMutex);
    const auto held = heldFiles.find(static_cast<int>(handle_));
    ::unlink(held->second.c_str());
    heldFiles.erase(held);
  }
  ::close(static_cast<int>(handle_));
}
