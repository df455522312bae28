#include "RepairAddonList.h"

#include <string>
#include <vector>

#include "Exceptions.h"
#include "ListStructure.h"
#include "MappedFile.h"

namespace {

constexpr int Broken = 1;
constexpr int NoSureMend = 2;

// A reading of the mapped list gives back the pages it has passed, so that the memory it needs
// does not grow with the list.
ListPassed LettingGo(MappedFile& mapping) {
  return [&mapping](size_t bytes) { mapping.LetGo(bytes); };
}

ListStructure ReadMapped(const File& list) {
  MappedFile mapping(list);
  return ReadListStructure(mapping.bytes(), false, false, LettingGo(mapping));
}

ListStructure ReadMappedMends(const File& list) {
  MappedFile mapping(list);
  return ReadListMends(mapping.bytes(), LettingGo(mapping));
}

std::string BreakLines(const AddonListPaths& paths, const ListStructure& structure) {
  std::string lines;
  for (const ListBreak& found : structure.breaks) {
    if (!lines.empty()) lines += '\n';
    lines += BreakLine(Shown(paths.list), found);
  }
  return lines;
}

}  // namespace

Path RepairBackup(const AddonListPaths& paths) {
  for (int number = 1;; ++number) {
    const std::string digits = number == 1 ? "" : "." + std::to_string(number);
    const Path backup = paths.folder + u"\\DLL.broken" + Path(digits.begin(), digits.end()) + u".sav";
    const File file = File::OpenForReading(backup);
    if (file.OpenError() == ErrorFileNotFound) return backup;
    if (!file.IsOpen()) throw EInOutError(file.OpenError(), "Cannot repair " + Shown(paths.list) + ": cannot open " + Shown(backup));
  }
}

void CheckAddonList() {
  const AddonListPaths paths = FormAddonListPaths();
  if (!ListFolderExists(paths)) return;
  ListStructure structure;
  // Within the turns of the programs' runs, so that it reads no list that one of them is
  // replacing; it never writes.
  SwapAddonList(
      paths,
      [&](File* list) {
        if (list) structure = ReadMapped(*list);
        return false;
      },
      nullptr);
  if (!structure.Sound()) throw Exception(BreakLines(paths, structure), structure.Mendable() ? Broken : NoSureMend);
}

void RepairAddonList() {
  const AddonListPaths paths = FormAddonListPaths();
  if (!ListFolderExists(paths)) return;
  // The swap reads the backup's name from repair once the list is known to need a mend, so that a
  // list with nothing to mend has nothing else looked at.
  AddonListPaths repair = paths;
  ListStructure structure;
  // Each reading maps the list for itself and unmaps it as it ends, on every path: Windows
  // would refuse the swap's replace of a list that is still mapped.
  SwapAddonList(
      repair,
      [&](File* list) {
        if (!list) return false;
        structure = ReadMappedMends(*list);
        if (!structure.Mendable()) {
          // Read again, for the places that the message gives.
          throw Exception("Cannot repair " + Shown(paths.list) + ", which is left as it is:\n" + BreakLines(paths, ReadMapped(*list)),
                          NoSureMend);
        }
        if (structure.Sound()) return false;
        repair.backup = RepairBackup(paths);
        repair.backupTemporary = repair.backup + u".$$$";
        return true;
      },
      [&](File* list, TemporaryFile& temporary) {
        // The list is still the one needed read: it stays open, shared for reading alone, and is
        // read again from its start.
        WriteMendedList([list](char* into, size_t size) { return list->Read(into, size); }, structure.edits,
                        [&](std::string_view piece) { temporary.file().Write(piece.data(), piece.size()); });
      });
}

std::optional<std::string> BreakInEntries(File& list, const AddonListPaths& paths, const std::vector<LineRange>& entries) {
  const ListStructure structure = ReadMapped(list);
  for (const ListBreak& found : structure.breaks) {
    for (const LineRange& entry : entries) {
      if (found.line >= entry.first && found.line <= entry.last) return BreakLine(Shown(paths.list), found);
    }
  }
  return std::nullopt;
}
