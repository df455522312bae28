#include "MappedFile.h"

void MappedFile::LetGo(size_t count) {
  if (count > size_) count = size_;
  const size_t end = count - count % PageSize();
  // A reading that went back (a second pass over the list) has taken its pages in again.
  const size_t from = end < letGo_ ? 0 : letGo_;
  if (end > from) Release(from, end);
  letGo_ = end;
}
