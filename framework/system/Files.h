#pragma once
// The file operations of the registration run: a few whole operations rather than a wrapper
// per system call. Files_win32.cpp implements them over Win32's wide-character calls,
// Files_posix.cpp stands in for them in the native tests; the build links one of the two.

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileIdentity.h"

// Paths are UTF-16, as Windows keeps them, so that any profile folder can be named.
using Path = std::u16string;

// One open file. It owns its handle and closes it when it goes, on every path.
class File {
 public:
  // Opens an existing file for reading. Others may go on reading it, but not write, delete or
  // rename it; the open fails when another program already holds it open for writing.
  static File OpenForReading(const Path& path);
  // Creates the file, or empties an existing one, for writing, with the same sharing.
  static File CreateForWriting(const Path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return handle_ != InvalidHandle; }
  // The system's error number of a failed open; 0 when the open succeeded.
  uint32_t OpenError() const { return openError_; }

  // For the platform's file: a file that opened, or the error number of one that did not.
  static File Adopt(intptr_t handle) { return File(handle, 0); }
  static File Failed(uint32_t error) { return File(InvalidHandle, error); }

  // The operations below raise EInOutError with the system's error number.
  // Read returns 0 at the end of the file.
  size_t Read(char* buffer, size_t size);
  // Reads on from the start of the file again.
  void Rewind();
  void Write(const char* data, size_t size);
  // Asks the system to put what it holds of the file on the disk.
  void FlushToDisk();
  void Close();
  // What the file is now; Failed when the system cannot say.
  FileIdentity Identity() const;

 private:
  // A mapping of the file reads through its handle, which stays this file's own.
  friend class MappedFile;
  // INVALID_HANDLE_VALUE on Windows and -1 as a file descriptor: the same value.
  static constexpr intptr_t InvalidHandle = -1;
  File(intptr_t handle, uint32_t openError) : handle_(handle), openError_(openError) {}

  intptr_t handle_;
  uint32_t openError_;
};

// Each returns the system's error number, 0 on success.

// Puts from in to's place in one step: at no instant is to missing, and the change is on the
// disk when this returns.
uint32_t ReplaceFileAtomically(const Path& from, const Path& to);
uint32_t RemoveFile(const Path& path);

// What stands under path now: Missing when there is nothing, Failed when the look fails. The
// look reads, sharing reads and writes but not a delete: a program in the middle of replacing
// the file makes it fail, and so does one that holds the file open without sharing reads.
FileIdentity IdentityOf(const Path& path);

// Whether a folder stands under path; false where nothing does, or a file. Raises EInOutError
// with the system's error number when the look fails otherwise: the folder may be there.
bool FolderExists(const Path& path);
bool IsReadOnly(const Path& path);
