// The file operations over Win32's wide-character calls.

#include <windows.h>

#include "Exceptions.h"
#include "Files.h"
#include "LongPath.h"
#include "WideText.h"

namespace {

// The calls here that take a path get it through this, so a new one should do the same to treat
// long paths alike.
Path SystemPath(const Path& path) { return LongPathForm(path); }

HANDLE Handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

File Open(const Path& path, DWORD access, DWORD disposition) {
  // Others may read the file meanwhile, but not write, delete or rename it.
  const HANDLE handle = CreateFileW(WideChars(SystemPath(path)), access, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File::Failed(GetLastError());
  return File::Adopt(reinterpret_cast<intptr_t>(handle));
}

// The call in the argument has finished when this runs, but its temporary strings are still alive,
// so their release cannot disturb the error read here.
uint32_t Outcome(BOOL succeeded) { return succeeded ? 0 : GetLastError(); }

DWORD Attributes(const Path& path) { return GetFileAttributesW(WideChars(SystemPath(path))); }

}  // namespace

File File::OpenForReading(const Path& path) { return Open(path, GENERIC_READ, OPEN_EXISTING); }

File File::CreateForWriting(const Path& path) { return Open(path, GENERIC_WRITE, CREATE_ALWAYS); }

File::File(File&& other) noexcept : handle_(other.handle_), openError_(other.openError_) {
  // Leaves the other file not open, so that the handle has one owner and is closed once.
  other.handle_ = InvalidHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Closes the file held so far, whose handle would otherwise be lost; a failure of that close
    // is not reported.
    if (IsOpen()) CloseHandle(Handle(handle_));
    handle_ = other.handle_;
    openError_ = other.openError_;
    other.handle_ = InvalidHandle;
  }
  return *this;
}

File::~File() {
  if (IsOpen()) CloseHandle(Handle(handle_));
}

size_t File::Read(char* buffer, size_t size) {
  DWORD count = 0;
  if (!ReadFile(Handle(handle_), buffer, static_cast<DWORD>(size), &count, nullptr)) throw EInOutError(GetLastError());
  // A read at the end of the file succeeds with a count of 0, which is how the caller learns of
  // the end.
  return count;
}

void File::Rewind() {
  if (!SetFilePointerEx(Handle(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) throw EInOutError(GetLastError());
}

void File::Write(const char* data, size_t size) {
  while (size > 0) {
    DWORD count = 0;
    if (!WriteFile(Handle(handle_), data, static_cast<DWORD>(size), &count, nullptr)) throw EInOutError(GetLastError());
    // Goes on with what WriteFile has not taken yet; a size of 0 makes no call at all.
    data += count;
    size -= count;
  }
}

void File::FlushToDisk() {
  if (!FlushFileBuffers(Handle(handle_))) throw EInOutError(GetLastError());
}

FileIdentity File::Identity() const {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(Handle(handle_), &information)) return {};
  // Windows gives these values as two 32-bit halves: high 1 and low 2 make 4294967298. The cast
  // comes before the shift because shifting a 32-bit value by 32 is undefined.
  auto wide = [](DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; };
  return {FileIdentity::Kind::Present, information.dwVolumeSerialNumber,
          wide(information.nFileIndexHigh, information.nFileIndexLow),
          wide(information.nFileSizeHigh, information.nFileSizeLow),
          wide(information.ftLastWriteTime.dwHighDateTime, information.ftLastWriteTime.dwLowDateTime)};
}

void File::Close() {
  const HANDLE handle = Handle(handle_);
  // Cleared before the close, so that when the throw below unwinds, the destructor does not close
  // the handle a second time.
  handle_ = InvalidHandle;
  if (!CloseHandle(handle)) throw EInOutError(GetLastError());
}

uint32_t ReplaceFileAtomically(const Path& from, const Path& to) {
  // Without the first flag the move fails where to exists; the second holds the return back until
  // the move is on the disk. Copying is not allowed for, so a move to another volume fails instead
  // of becoming a copy that could be seen half done.
  return Outcome(MoveFileExW(WideChars(SystemPath(from)), WideChars(SystemPath(to)),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
}

FileIdentity IdentityOf(const Path& path) {
  // Read access that shares reads and writes but not a delete: a program in the middle of
  // replacing the list holds it open for the delete, which makes this look fail, and so count
  // as a change, rather than see the old file that is about to go.
  const HANDLE handle = CreateFileW(WideChars(SystemPath(path)), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing folder on the way is ERROR_PATH_NOT_FOUND and so counts as Failed, not Missing.
  if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND ? FileIdentity::Missing() : FileIdentity{};
  // The temporary File owns the handle and closes it once Identity has answered, also when that
  // answer is Failed.
  return File::Adopt(reinterpret_cast<intptr_t>(handle)).Identity();
}

uint32_t RemoveFile(const Path& path) { return Outcome(DeleteFileW(WideChars(SystemPath(path)))); }

bool FolderExists(const Path& path) {
  const DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, so without this test a failed look would pass for a
  // folder.
  if (attributes != INVALID_FILE_ATTRIBUTES) return attributes & FILE_ATTRIBUTE_DIRECTORY;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  throw EInOutError(error);
}

bool IsReadOnly(const Path& path) {
  const DWORD attributes = Attributes(path);
  // The first test keeps a failed look, with all its bits set, from reading as read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}
