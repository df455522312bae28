#pragma once
// A read-only view of the whole of an open file: a reading of a list of many megabytes goes
// over the system's own cache of the file, in place of a copy of it as large as the list, and
// gives back the pages it has passed. MappedFile_win32.cpp maps it with Win32's file mappings,
// MappedFile_posix.cpp with mmap, for the native tests.
//
// The view owns its mapping and unmaps it when it goes, on every path; the file stays open, and
// usable, with its owner. Windows refuses to replace or delete a file while a view of it is
// mapped: let the view go before the file is replaced.

#include <cstddef>
#include <string_view>

#include "Files.h"

class MappedFile {
 public:
  // Maps the whole of file, open for reading, as it is now. Raises EInOutError with the
  // system's error number. An empty file gives an empty view, with no mapping, since Windows
  // refuses to map one.
  explicit MappedFile(const File& file);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  std::string_view bytes() const { return {data_, size_}; }

  // Takes the pages that lie wholly within the first count bytes out of the process's resident
  // memory: they read the same if read again, from the system's cache or the disk. A hint to
  // the system, which may ignore it. Each call gives back what lies past the last call's count,
  // or, where count is less than that, as a reading that starts over, everything up to count.
  void LetGo(size_t count);

 private:
  // The system's call for the pages from offset from to offset to, both at page boundaries.
  void Release(size_t from, size_t to);
  // The size of the pages the system maps the file in.
  static size_t PageSize();

  const char* data_ = nullptr;
  size_t size_ = 0;
  // Where the pages last given back end.
  size_t letGo_ = 0;
};
