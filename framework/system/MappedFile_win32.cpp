// The mapping of a file over Win32's file mappings.

#include <windows.h>

#include "Exceptions.h"
#include "MappedFile.h"

namespace {

// A mapping's handle is needed only until its view is made: the view keeps the mapping itself.
struct MappingHandle {
  HANDLE handle;
  ~MappingHandle() {
    if (handle) CloseHandle(handle);
  }
};

}  // namespace

MappedFile::MappedFile(const File& file) {
  const HANDLE handle = reinterpret_cast<HANDLE>(file.handle_);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) throw EInOutError(GetLastError());
  if (size.QuadPart == 0) return;
  // A 32-bit process cannot hold a view of a file of 4 GB or more.
  const uint64_t bytes = static_cast<uint64_t>(size.QuadPart);
  if (bytes != static_cast<size_t>(bytes)) throw EInOutError(ErrorNotEnoughMemory);
  const MappingHandle mapping{CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
  if (!mapping.handle) throw EInOutError(GetLastError());
  const void* const view = MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, static_cast<size_t>(bytes));
  if (!view) throw EInOutError(GetLastError());
  data_ = static_cast<const char*>(view);
  size_ = static_cast<size_t>(bytes);
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

void MappedFile::Release(size_t from, size_t to) {
  // Of pages that are not locked, VirtualUnlock takes them out of the working set, and then
  // reports them as not locked: that failure is the outcome asked for.
  VirtualUnlock(const_cast<char*>(data_) + from, to - from);
}

size_t MappedFile::PageSize() {
  SYSTEM_INFO information{};
  GetSystemInfo(&information);
  return information.dwPageSize;
}
