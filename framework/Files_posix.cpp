// The POSIX stand-in for the file operations, for the native tests. Backslashes in paths
// become slashes, and errno becomes the Windows error number, so that messages read the same.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Exceptions.h"
#include "Files.h"
#include "Unicode.h"

namespace {

std::string NativePath(const Path& path) {
  std::string native = Utf16ToUtf8(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

// Errors without a case of their own, such as EIO or a rename across file systems (EXDEV), come
// out as 1117.
uint32_t WindowsError(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return ErrorFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return ErrorPathNotFound;
    case EMFILE:
    case ENFILE: return ErrorTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ErrorAccessDenied;
    case EBUSY:
    case ETXTBSY: return ErrorSharingViolation;
    case ENOSPC:
    case EDQUOT: return ErrorDiskFull;
    default: return 1117;  // ERROR_IO_DEVICE
  }
}

// To be called straight after the failed call, since a later one may overwrite errno.
uint32_t LastError() { return WindowsError(errno); }

// Does not throw: a failure travels inside the returned File, so callers test IsOpen before using
// it.
File Open(const Path& path, int flags) {
  const int fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC, 0666);
  return fd >= 0 ? File::Adopt(fd) : File::Failed(LastError());
}

}  // namespace

File File::OpenForReading(const Path& path) { return Open(path, O_RDONLY); }

File File::CreateForWriting(const Path& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC); }

File::File(File&& other) noexcept : handle_(other.handle_), openError_(other.openError_) {
  // The source gives up its descriptor, or both destructors would close the same one.
  other.handle_ = InvalidHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    openError_ = other.openError_;
    other.handle_ = InvalidHandle;
  }
  return *this;
}

File::~File() {
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

// May return fewer bytes than asked for; 0 means the end of the file. A read that a signal
// interrupted is started again.
size_t File::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t count = ::read(static_cast<int>(handle_), buffer, size);
    if (count >= 0) return static_cast<size_t>(count);
    if (errno != EINTR) throw EInOutError(LastError());
  }
}

// write may take only part of the data: if 60 of 100 bytes go out, the loop moves data on by 60
// and tries the remaining 40.
void File::Write(const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(static_cast<int>(handle_), data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw EInOutError(LastError());
    data += count;
    size -= static_cast<size_t>(count);
  }
}

void File::FlushToDisk() {
  if (::fsync(static_cast<int>(handle_)) != 0) throw EInOutError(LastError());
}

void File::Close() {
  const int fd = static_cast<int>(handle_);
  // The handle is given up before close is called, so that the destructor does not close the
  // descriptor again when this throws.
  handle_ = InvalidHandle;
  if (::close(fd) != 0) throw EInOutError(LastError());
}

// Returns 0 or a Windows error number, turning the exceptions of Read, Write and Close into their
// codes. A copy that fails midway leaves the target as far as it got.
uint32_t CopyFileReplacing(const Path& from, const Path& to) {
  File source = File::OpenForReading(from);
  if (!source.IsOpen()) return source.OpenError();
  File target = File::CreateForWriting(to);
  if (!target.IsOpen()) return target.OpenError();
  try {
    char buffer[64 * 1024];
    while (const size_t count = source.Read(buffer, sizeof buffer)) target.Write(buffer, count);
    // Closed here and not by the destructor, which would drop an error that close reports.
    target.Close();
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
  return 0;
}

uint32_t ReplaceFileAtomically(const Path& from, const Path& to) {
  const std::string target = NativePath(to);
  // rename swaps the name in one step, so a reader finds either the old file or the new one.
  if (std::rename(NativePath(from).c_str(), target.c_str()) != 0) return LastError();
  // The rename is on the disk once its folder is; the list is already replaced, so this is
  // as far as the stand-in goes, and its outcome does not undo the replace.
  const size_t slash = target.rfind('/');
  // "/a/list.xml" gives "/a", "/list.xml" gives "/", and a bare "list.xml" gives the current
  // folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return 0;
}

uint32_t RemoveFile(const Path& path) { return ::unlink(NativePath(path).c_str()) == 0 ? 0 : LastError(); }

// stat follows symbolic links, so a link to a folder counts as one; a path that cannot be looked
// up counts as no folder.
bool FolderExists(const Path& path) {
  struct stat info {};
  return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The owner's write permission stands for the read-only attribute.
bool IsReadOnly(const Path& path) {
  struct stat info {};
  // A file that is missing or cannot be looked up is reported as not read-only.
  return ::stat(NativePath(path).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}
