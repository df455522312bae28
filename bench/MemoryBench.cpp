// Peak resident memory of rewrites of a small and a very large add-on list in one process:
// the rewrite streams through fixed buffers, so the large one must need no more memory.
// Prints "<size in bytes> <peak RSS in KB>" per list.

#include <sys/resource.h>

#include <cstdio>

#include "CopyAddonList.h"
#include "SampleList.h"

namespace {

long PeakKilobytes() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void RewriteList(const TemporaryFolder& folder, size_t size) {
  const Path list = folder.Child("DLL.XML");
  const Path copy = folder.Child("DLL.$$$");
  WriteSampleList(list, size);
  {
    File inputFile = File::OpenForReading(list);
    File outputFile = File::CreateForWriting(copy);
    TextReader input(inputFile);
    TextWriter output(outputFile, input.Encoding());
    CopyAddonList(input, output, u"C:\\FSX\\");
    output.Flush();
    outputFile.Close();
  }
  std::printf("%zu %ld\n", FileSize(list), PeakKilobytes());
  RemoveFile(list);
  RemoveFile(copy);
}

}  // namespace

int main() {
  const TemporaryFolder folder;
  RewriteList(folder, 1 << 20);
  RewriteList(folder, 256 << 20);
}
