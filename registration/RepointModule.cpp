#include "RepointModule.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Exceptions.h"
#include "FindSimulatorFolder.h"
#include "MoveModuleEntries.h"
#include "RepairAddonList.h"
#include "SwapAddonList.h"
#include "TextFile.h"

namespace {

constexpr char16_t ModuleInFolder[] = u"Modules\\Vellacorde.dll";

std::string Failure(const AddonListPaths& paths) { return "Cannot move the module's entries in " + Shown(paths.list); }

// The module's entries of the list, which must name it nowhere else.
ModuleEntries FindEntries(File& list, const AddonListPaths& paths) {
  TextReader input(list);
  ModuleEntries found = FindModuleEntries(input);
  if (found.strayLine) {
    throw Exception(Failure(paths) + ": line " + std::to_string(found.strayLine) +
                    " names the module outside an entry of its own");
  }
  return found;
}

// The errors of an open that say no file stands under the path: not there, or its folder, drive
// or share is not, or the name cannot be one.
bool NamesNoFile(uint32_t error) {
  constexpr uint32_t None[] = {ErrorFileNotFound, ErrorPathNotFound, 15, 21, 53, 67, 123, 161};
  return std::find(std::begin(None), std::end(None), error) != std::end(None);
}

bool IsRelative(const Path& path) {
  const bool drive = path.size() >= 2 && path[1] == u':';
  return !drive && !path.empty() && path[0] != u'\\' && path[0] != u'/';
}

// The path as Windows compares names: a to z taken as upper case, slashes as backslashes, a run
// of them as one (but for the two that start a network path).
Path Comparable(const Path& path) {
  Path form;
  for (size_t at = 0; at < path.size(); ++at) {
    char16_t c = path[at] == u'/' ? u'\\' : path[at];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c == u'\\' && at > 1 && !form.empty() && form.back() == u'\\') continue;
    form += c;
  }
  return form;
}

// Whether entries' paths name the installed module: the same name, as Windows compares names, or
// the same file under another name (a short 8.3 name, a link, a path through another share).
class ModuleLook {
 public:
  // Raises EInOutError when the module cannot be opened: entries made to point at a module that
  // is not there would never load it.
  ModuleLook(const std::u16string& simulatorFolder, const AddonListPaths& paths)
      : folder_(simulatorFolder), module_(simulatorFolder + ModuleInFolder), paths_(paths) {
    Open(module_);
  }

  bool PointsAtTheModule(const Path& named) {
    const Path path = IsRelative(named) ? folder_ + named : named;
    if (Comparable(path) == Comparable(module_)) return true;
    File file = File::OpenForReading(path);
    if (!file.IsOpen()) {
      if (NamesNoFile(file.OpenError())) return false;
      throw EInOutError(file.OpenError(), Failure(paths_) + ": cannot open " + Shown(path) + ", which an entry names");
    }
    return Same(file.Identity(), ModuleIdentity(), path);
  }

 private:
  File Open(const Path& module) const {
    File file = File::OpenForReading(module);
    if (!file.IsOpen()) throw EInOutError(file.OpenError(), Failure(paths_) + ": cannot open " + Shown(module));
    return file;
  }

  // Looked at only where an entry names a file that is there.
  FileIdentity ModuleIdentity() {
    if (!moduleIdentity_) moduleIdentity_ = Open(module_).Identity();
    return *moduleIdentity_;
  }

  bool Same(const FileIdentity& file, const FileIdentity& module, const Path& path) const {
    if (file.kind != FileIdentity::Kind::Present || module.kind != FileIdentity::Kind::Present) {
      throw Exception(Failure(paths_) + ": cannot tell whether " + Shown(path) + " is " + Shown(module_));
    }
    return file.volume == module.volume && file.index == module.index;
  }

  const std::u16string folder_;
  const Path module_;
  const AddonListPaths& paths_;
  std::optional<FileIdentity> moduleIdentity_;
};

}  // namespace

void RepointModule() {
  const std::u16string simulatorFolder = FindSimulatorFolder();
  const AddonListPaths paths = FormAddonListPaths();
  // A relative path would name the module in whatever folder the simulator is in, and no file
  // could be compared with it.
  if (simulatorFolder.empty()) {
    throw Exception(Failure(paths) + ": the registry holds no folder for Flight Simulator X (SetupPath)");
  }
  ModuleLook look(simulatorFolder, paths);
  const Exception none(Failure(paths) + ": it holds no entry of the module. Run InstallVellacordeFSX.exe first");
  if (!ListFolderExists(paths)) throw none;
  ModuleEntries found;
  SwapAddonList(
      paths,
      [&](File* list) {
        if (!list) throw none;
        found = FindEntries(*list, paths);
        if (found.entries.empty()) throw none;
        list->Rewind();
        TextReader input(*list);
        const std::vector<std::u16string> named = EntryPaths(input, found.entries);
        if (std::all_of(named.begin(), named.end(), [&](const Path& path) { return look.PointsAtTheModule(path); })) {
          return false;
        }
        list->Rewind();
        if (const std::optional<std::string> broken = BreakInEntries(*list, paths, found.entries)) {
          throw Exception(Failure(paths) + ", as an entry of the module is not whole: " + *broken);
        }
        return true;
      },
      [&](File* list, TemporaryFile& temporary) {
        TextReader input(*list);
        TextWriter output(temporary.file(), input.Encoding());
        CopyWithEntriesMoved(input, output, found.entries, simulatorFolder);
        output.Flush();
      });
}

void CheckRepointModule() {
  const AddonListPaths paths = FormAddonListPaths();
  if (!ListFolderExists(paths)) return;
  // Within the turns of the programs' runs, so that it reads no list that one of them is
  // replacing; it never writes.
  SwapAddonList(
      paths,
      [&](File* list) {
        if (list) FindEntries(*list, paths);
        return false;
      },
      nullptr);
}
