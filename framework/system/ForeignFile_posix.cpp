// The stand-in of the native tests: a symbolic link stands for a reparse point, a FIFO (whose
// open waits for a writer) for a file held by an oplock.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "ForeignFile.h"
#include "Unicode.h"

namespace {

// Copying is deleted because two owners would close one descriptor twice, the second time perhaps
// after its number has gone to another file. A negative fd, from a failed open, is held but not
// closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// ENOENT keeps the default outcome, Missing with error 0. ENOTDIR counts as a link beside ELOOP,
// since an open with O_DIRECTORY can report a symbolic link that way.
ForeignRead Failed(int error) {
  ForeignRead read;
  if (error == ENOENT) return read;
  read.outcome = error == ELOOP || error == ENOTDIR ? ForeignRead::ThroughALink : ForeignRead::Unreadable;
  read.error = static_cast<uint32_t>(error);
  return read;
}

}  // namespace

ForeignRead ReadUnderFolder(const std::u16string& folder, const std::vector<std::u16string>& parts, uint64_t cap) {
  const std::string path = Utf16ToUtf8(folder);
  // A link above the last part of the folder's own path: the real path ends elsewhere.
  char real[PATH_MAX];
  if (realpath(path.c_str(), real) == nullptr) return Failed(errno);
  // The comparison is of text, so folder must come absolute and normalized: /a/b/ or /a/../b is
  // answered as ThroughALink too.
  if (path != real) return Failed(ELOOP);
  auto at = std::make_unique<Descriptor>(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (at->Get() < 0) return Failed(errno);
  for (size_t part = 0; part < parts.size(); ++part) {
    const bool last = part + 1 == parts.size();
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? 0 : O_DIRECTORY);
    auto next = std::make_unique<Descriptor>(openat(at->Get(), Utf16ToUtf8(parts[part]).c_str(), flags));
    if (next->Get() < 0) return Failed(errno);
    // The parent closes here, after openat has used it to reach its child.
    at = std::move(next);
  }
  struct stat status {};
  if (fstat(at->Get(), &status) != 0) return Failed(errno);
  // With no parts, at is still the folder, and the call ends here as Unreadable with EISDIR.
  if (!S_ISREG(status.st_mode)) return Failed(EISDIR);
  ForeignRead read;
  read.size = static_cast<uint64_t>(status.st_size);
  if (read.size > cap) {
    read.outcome = ForeignRead::TooLarge;
    return read;
  }
  read.bytes.resize(read.size);
  size_t done = 0;
  while (done < read.bytes.size()) {
    const ssize_t got = ::read(at->Get(), &read.bytes[done], read.bytes.size() - done);
    if (got < 0) return Failed(errno);
    // The file has shrunk since fstat: bytes is cut to what arrived, while size keeps the earlier
    // figure.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  read.bytes.resize(done);
  read.outcome = ForeignRead::Read;
  return read;
}

bool RunWithin(std::function<void()> work, unsigned milliseconds) {
  // Caller and worker share it, so whichever finishes last frees it, and a worker that outlasts
  // the wait still has a valid mutex.
  struct Turn {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
  };
  auto turn = std::make_shared<Turn>();
  std::thread([turn, work = std::move(work)] {
    work();
    const std::lock_guard<std::mutex> lock(turn->mutex);
    turn->done = true;
    turn->ended.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(turn->mutex);
  // The predicate covers spurious wake-ups and work that ended before the wait began, whose
  // notification nobody received.
  return turn->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return turn->done; });
}

std::u16string AccountName(const std::u16string& sid) { return sid; }
