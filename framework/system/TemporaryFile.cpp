#include "TemporaryFile.h"

#include <utility>

TemporaryFile::TemporaryFile(Path path)
    : path_(std::move(path)), file_(File::CreateForWriting(path_)), created_(file_.IsOpen()) {}

TemporaryFile::~TemporaryFile() {
  // Windows removes no file that is still open, so the handle goes first.
  file_ = File::Failed(0);
  if (created_) RemoveFile(path_);
}

void TemporaryFile::Recreate() {
  file_ = File::Failed(0);
  file_ = File::CreateForWriting(path_);
  created_ = created_ || file_.IsOpen();
}
