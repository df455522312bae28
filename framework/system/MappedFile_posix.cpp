// The POSIX stand-in for the mapping of a file, for the native tests: one more file operation
// that the tests' hook can fail.

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Exceptions.h"
#include "FileOperationHook.h"
#include "MappedFile.h"

MappedFile::MappedFile(const File& file) {
  const int fd = static_cast<int>(file.handle_);
  if (const uint32_t error = InjectedError(FileOperation::Map, fd)) throw EInOutError(error);
  struct stat information {};
  if (::fstat(fd, &information) != 0) throw EInOutError(WindowsError(errno));
  if (information.st_size == 0) return;
  const size_t size = static_cast<size_t>(information.st_size);
  // Shared: a page given back is read again from the file, not from a private copy.
  void* const view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) throw EInOutError(WindowsError(errno));
  data_ = static_cast<const char*>(view);
  size_ = size;
}

MappedFile::~MappedFile() {
  if (data_) ::munmap(const_cast<char*>(data_), size_);
}

void MappedFile::Release(size_t from, size_t to) {
  // Of a shared file mapping, the pages leave the process and stay in the file's cache.
  ::madvise(const_cast<char*>(data_) + from, to - from, MADV_DONTNEED);
}

size_t MappedFile::PageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }
