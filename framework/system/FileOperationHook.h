#pragma once
// For the native tests only: a way to watch each file operation of the POSIX stand-in of
// Files.h and to make any one of them fail, as the Windows call behind it can, so that the
// tests can show that no failure at any point of a run loses the add-on list.

#include <cstdint>

#include "Files.h"

enum class FileOperation { Open, Read, Write, Flush, Close, Identity, Replace, Remove, Attributes, Map };

struct FileOperationCall {
  FileOperation operation;
  // The open file that Read, Write, Flush, Close, Map and an open file's Identity work on; -1
  // for the others.
  int descriptor;
  // The file that the others work on; a replace goes from path to to.
  const Path* path;
  const Path* to;
};

// Called before each operation. 0 lets it run; any other value is the Windows error number
// the operation then fails with, having done nothing; a failed Identity is a look that fails.
using FileOperationHook = uint32_t (*)(const FileOperationCall& call);
// nullptr, the default, lets every operation run.
void SetFileOperationHook(FileOperationHook hook);

// For the POSIX stand-ins of Files.h and MappedFile.h, which share them:
// - asks the hook, where one is set, about the operation about to run, and returns what it
//   returns, 0 where there is none;
uint32_t InjectedError(FileOperation operation, int descriptor, const Path* path = nullptr, const Path* to = nullptr);
// - the Windows error number for an errno, so that messages read the same.
uint32_t WindowsError(int error);
