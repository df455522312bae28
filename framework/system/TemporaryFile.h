#pragma once
// A file written beside its final place and renamed into it. It is removed when it goes,
// unless it was kept, so that a run that fails anywhere, in the copy, the backup or the
// replace, leaves no temporary file behind.

#include "Files.h"

class TemporaryFile {
 public:
  // Creates the file, or empties an existing one; file().IsOpen() tells whether that worked.
  explicit TemporaryFile(Path path);
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  File& file() { return file_; }
  const Path& path() const { return path_; }
  // Empties it again, to start over.
  void Recreate();
  // It now stands under another name: there is nothing left to remove.
  void Keep() { created_ = false; }

 private:
  Path path_;
  File file_;
  bool created_;
};
