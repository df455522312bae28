// The POSIX stand-in for the file operations, for the native tests. Backslashes in paths
// become slashes, and errno becomes the Windows error number, so that messages read the same.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Exceptions.h"
#include "FileOperationHook.h"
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

// Reads errno, so it must run straight after the call that failed, before another call can change
// it.
uint32_t LastError() { return WindowsError(errno); }

FileOperationHook hook = nullptr;

File Open(const Path& path, int flags) {
  // Asked before the open, so that an injected failure of CreateForWriting neither creates the
  // file nor empties an existing one.
  if (const uint32_t error = InjectedError(FileOperation::Open, -1, &path)) return File::Failed(error);
  const int fd = ::open(NativePath(path).c_str(), flags | O_CLOEXEC, 0666);
  return fd >= 0 ? File::Adopt(fd) : File::Failed(LastError());
}

// The system calls behind Read and Write, retried when a signal interrupts them.
ssize_t ReadSome(int fd, char* buffer, size_t size) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    // Only a signal starts the read again. A count of 0, the end of the file, and a count short of
    // size both go back to the caller as they are.
    if (count >= 0 || errno != EINTR) return count;
  }
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    // One write may take fewer bytes than it was given: if 4 of 10 go out, the next round starts
    // at the fifth with 6 left. Stopping after one call could cut the file short without an error.
    data += count;
    size -= static_cast<size_t>(count);
  }
  return true;
}

FileIdentity IdentityFrom(const struct stat& information) {
  // Seconds and nanoseconds in one number, so that two writes within the same second can still
  // differ: 2 s and 5 ns give 2000000005.
  const uint64_t lastWrite = static_cast<uint64_t>(information.st_mtim.tv_sec) * 1000000000u +
                             static_cast<uint64_t>(information.st_mtim.tv_nsec);
  return {FileIdentity::Kind::Present, static_cast<uint64_t>(information.st_dev),
          static_cast<uint64_t>(information.st_ino), static_cast<uint64_t>(information.st_size), lastWrite};
}

}  // namespace

void SetFileOperationHook(FileOperationHook newHook) { hook = newHook; }

// Several errno values share one Windows number, so the caller cannot tell them apart afterwards.
// FolderExists builds on this: the two not-found numbers mean that no folder is there, while any
// other makes it raise.
uint32_t WindowsError(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return ErrorFileNotFound;
    case ENOMEM: return ErrorNotEnoughMemory;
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

// Every operation asks here first, so that the native tests can see each one and fail any.
uint32_t InjectedError(FileOperation operation, int descriptor, const Path* path, const Path* to) {
  // The call holds the caller's own path pointers, so a hook that wants a path later has to copy
  // it before it returns.
  return hook ? hook(FileOperationCall{operation, descriptor, path, to}) : 0;
}

File File::OpenForReading(const Path& path) { return Open(path, O_RDONLY); }

File File::CreateForWriting(const Path& path) { return Open(path, O_WRONLY | O_CREAT | O_TRUNC); }

File::File(File&& other) noexcept : handle_(other.handle_), openError_(other.openError_) {
  // The file moved from now counts as not open, so its destructor does not close a descriptor that
  // belongs to the new owner.
  other.handle_ = InvalidHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its descriptor is overwritten, which would otherwise
    // leak. The test above keeps a self-assignment from closing the very descriptor it is to keep.
    if (IsOpen()) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    openError_ = other.openError_;
    other.handle_ = InvalidHandle;
  }
  return *this;
}

File::~File() {
  // A destructor cannot report a failed close; a caller that must know calls Close first, after
  // which there is nothing left to do here.
  if (IsOpen()) ::close(static_cast<int>(handle_));
}

size_t File::Read(char* buffer, size_t size) {
  const int fd = static_cast<int>(handle_);
  if (const uint32_t error = InjectedError(FileOperation::Read, fd)) throw EInOutError(error);
  const ssize_t count = ReadSome(fd, buffer, size);
  if (count < 0) throw EInOutError(LastError());
  return static_cast<size_t>(count);
}

void File::Rewind() {
  // lseek returns the new offset, so 0 is the success and anything else a failure. The hook is not
  // asked about this step.
  if (::lseek(static_cast<int>(handle_), 0, SEEK_SET) != 0) throw EInOutError(LastError());
}

void File::Write(const char* data, size_t size) {
  const int fd = static_cast<int>(handle_);
  if (const uint32_t error = InjectedError(FileOperation::Write, fd)) throw EInOutError(error);
  // A failure can come after some of the bytes were written, so the file may then hold a part of
  // data.
  if (!WriteAll(fd, data, size)) throw EInOutError(LastError());
}

void File::FlushToDisk() {
  const int fd = static_cast<int>(handle_);
  if (const uint32_t error = InjectedError(FileOperation::Flush, fd)) throw EInOutError(error);
  if (::fsync(fd) != 0) throw EInOutError(LastError());
}

FileIdentity File::Identity() const {
  struct stat information {};
  // An injected failure and a real one give the same empty identity, whose kind is Failed and
  // which Unchanged never matches.
  if (InjectedError(FileOperation::Identity, static_cast<int>(handle_)) ||
      ::fstat(static_cast<int>(handle_), &information) != 0) {
    return {};
  }
  return IdentityFrom(information);
}

void File::Close() {
  const int fd = static_cast<int>(handle_);
  // Forgotten before anything can throw, so that the destructor does not close the same number
  // again, which by then may belong to another file.
  handle_ = InvalidHandle;
  // Like CloseHandle, a close that fails still lets the handle go.
  const uint32_t injected = InjectedError(FileOperation::Close, fd);
  // The descriptor is closed even when the hook fails the operation, so that an injected failure
  // leaks nothing; its number is the one raised if both fail.
  const uint32_t error = ::close(fd) != 0 ? LastError() : 0;
  if (injected || error) throw EInOutError(injected ? injected : error);
}

uint32_t ReplaceFileAtomically(const Path& from, const Path& to) {
  if (const uint32_t error = InjectedError(FileOperation::Replace, -1, &from, &to)) return error;
  const std::string target = NativePath(to);
  if (std::rename(NativePath(from).c_str(), target.c_str()) != 0) return LastError();
  // The rename is on the disk once its folder is; the list is already replaced, so this is
  // as far as the stand-in goes, and its outcome does not undo the replace.
  const size_t slash = target.rfind('/');
  // The folder that holds the target: a for a/b, the root for /b, and the current folder for a
  // bare b.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return 0;
}

FileIdentity IdentityOf(const Path& path) {
  if (InjectedError(FileOperation::Identity, -1, &path)) return {};
  struct stat information {};
  // Only ENOENT counts as missing. Any other error, such as a folder that may not be searched,
  // gives Failed, so that a file that may still be there is not taken for gone.
  if (::stat(NativePath(path).c_str(), &information) != 0) return errno == ENOENT ? FileIdentity::Missing() : FileIdentity{};
  return IdentityFrom(information);
}

uint32_t RemoveFile(const Path& path) {
  if (const uint32_t error = InjectedError(FileOperation::Remove, -1, &path)) return error;
  return ::unlink(NativePath(path).c_str()) == 0 ? 0 : LastError();
}

bool FolderExists(const Path& path) {
  if (const uint32_t error = InjectedError(FileOperation::Attributes, -1, &path)) throw EInOutError(error);
  struct stat info {};
  if (::stat(NativePath(path).c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const uint32_t error = LastError();
  // Since WindowsError maps ENOTDIR and ENAMETOOLONG to ErrorPathNotFound, a file in the middle of
  // the path or a name that is too long also answers false.
  if (error == ErrorFileNotFound || error == ErrorPathNotFound) return false;
  throw EInOutError(error);
}

// The owner's write permission stands for the read-only attribute. A failed look answers
// false, as GetFileAttributesW's INVALID_FILE_ATTRIBUTES does.
bool IsReadOnly(const Path& path) {
  if (InjectedError(FileOperation::Attributes, -1, &path)) return false;
  struct stat info {};
  // The permission bit itself is tested, not whether this process could write, so the answer is
  // the same for a root user, whom the bit does not stop.
  return ::stat(NativePath(path).c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}
