// Peak resident memory of runs on a small and a very large add-on list in one process: the
// runs stream through fixed buffers, so the large one must need no more memory. The run is the
// rewrite of an 8-bit list (rewrite), of a UTF-16 list (rewrite-utf16), the uninstaller's
// first read and copy of an 8-bit list that holds the module's entry (uninstall), or a /REPAIR's
// read of the list's structure and its write of the list (repair; repair-utf16 in UTF-16 LE,
// repair-utf16be in BE), each over a mapping of the list that gives back the pages it has
// passed, as /REPAIR reads; each in a process of its own, as the peak is the process's.
// Prints "<size in bytes> <peak RSS in KB>" per list.
//   memory_bench rewrite|rewrite-utf16|uninstall|repair|repair-utf16|repair-utf16be

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CopyAddonList.h"
#include "ListStructure.h"
#include "MappedFile.h"
#include "RemoveModuleEntries.h"
#include "SampleList.h"

namespace {

long PeakKilobytes() {
  rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

enum class Run { Rewrite, RewriteUtf16, Uninstall, Repair, RepairUtf16, RepairUtf16Be };

void RunOnList(const TemporaryFolder& folder, size_t size, Run run) {
  const Path list = folder.Child("DLL.XML");
  const Path copy = folder.Child("DLL.$$$");
  const TextEncoding encoding = run == Run::RewriteUtf16 || run == Run::RepairUtf16 ? TextEncoding::Utf16LE
                                : run == Run::RepairUtf16Be                          ? TextEncoding::Utf16BE
                                                                                     : TextEncoding::Bytes;
  WriteSampleList(list, size, encoding, run == Run::Uninstall);
  if (run == Run::Repair || run == Run::RepairUtf16 || run == Run::RepairUtf16Be) {
    File inputFile = File::OpenForReading(list);
    File outputFile = File::CreateForWriting(copy);
    // Read as /REPAIR reads it: a mapping for the reading of the structure, and the file itself
    // for the write.
    ListStructure structure;
    {
      MappedFile mapping(inputFile);
      structure = ReadListStructure(mapping.bytes(), false, false, [&](size_t bytes) { mapping.LetGo(bytes); });
    }
    WriteMendedList([&](char* into, size_t size) { return inputFile.Read(into, size); }, structure.edits,
                    [&](std::string_view piece) { outputFile.Write(piece.data(), piece.size()); });
    outputFile.Close();
  } else {
    File inputFile = File::OpenForReading(list);
    File outputFile = File::CreateForWriting(copy);
    TextReader input(inputFile);
    TextWriter output(outputFile, input.Encoding());
    if (run == Run::Uninstall) {
      const ModuleEntries found = FindModuleEntries(input);
      if (found.entries.size() != 1) {
        std::fprintf(stderr, "the uninstaller found %zu entries\n", found.entries.size());
        std::exit(1);
      }
      inputFile.Rewind();
      TextReader again(inputFile);
      CopyWithoutEntries(again, output, found.entries);
    } else {
      CopyAddonList(input, output, u"C:\\FSX\\");
    }
    output.Flush();
    outputFile.Close();
  }
  std::printf("%zu %ld\n", FileSize(list), PeakKilobytes());
  RemoveFile(list);
  RemoveFile(copy);
}

}  // namespace

int main(int argc, char** argv) {
  const char* name = argc == 2 ? argv[1] : "";
  const Run run = std::strcmp(name, "rewrite-utf16") == 0  ? Run::RewriteUtf16
                  : std::strcmp(name, "uninstall") == 0    ? Run::Uninstall
                  : std::strcmp(name, "repair") == 0       ? Run::Repair
                  : std::strcmp(name, "repair-utf16") == 0 ? Run::RepairUtf16
                  : std::strcmp(name, "repair-utf16be") == 0 ? Run::RepairUtf16Be
                                                           : Run::Rewrite;
  if (run == Run::Rewrite && std::strcmp(name, "rewrite") != 0) {
    std::fprintf(stderr, "usage: memory_bench rewrite|rewrite-utf16|uninstall|repair|repair-utf16|repair-utf16be\n");
    return 2;
  }
  const TemporaryFolder folder;
  RunOnList(folder, 1 << 20, run);
  RunOnList(folder, 256 << 20, run);
}
