#include "SwapAddonList.h"

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "Environment.h"
#include "Exceptions.h"
#include "RunLock.h"
#include "Unicode.h"

namespace {

// The installer and the uninstaller alike: two runs at once would share the temporary file.
constexpr char16_t LockName[] = u"Local\\VellacordeFSX.AddonList";
// Far longer than any run of ours takes, even on a list of many megabytes.
constexpr std::chrono::seconds LockWait{30};
// Runs started over because another program changed the list, the first one included.
constexpr int Runs = 3;

// A virus scanner, an indexer or another program's write may hold a file for a moment.
constexpr int Tries = 6;
constexpr std::chrono::milliseconds Pause{100};

File OpenList(const Path& list) {
  File file = File::OpenForReading(list);
  for (int attempt = 1; attempt < Tries && file.OpenError() == ErrorSharingViolation; ++attempt) {
    std::this_thread::sleep_for(Pause);
    file = File::OpenForReading(list);
  }
  return file;
}

// Tries the replace again while something holds either file for a moment, asking still()
// before every attempt whether it is still wanted. Returns the system's error number, 0 once
// replaced, or nothing when it was no longer wanted.
template <class StillWanted>
std::optional<uint32_t> ReplaceRetrying(const Path& from, const Path& to, StillWanted still) {
  for (int attempt = 1;; ++attempt) {
    if (!still()) return std::nullopt;
    const uint32_t error = ReplaceFileAtomically(from, to);
    if ((error != ErrorSharingViolation && error != ErrorAccessDenied) || attempt == Tries) return error;
    std::this_thread::sleep_for(Pause);
  }
}

// The backup goes through a file of its own, on the disk before it is renamed into place: the
// backup is always a complete list, this one or the one before, and an error keeps the one
// before. The copy is made from the open list, as it was read.
std::string BackupFailure(const AddonListPaths& paths) {
  return "Cannot back up " + Shown(paths.list) + " to " + Shown(paths.backup);
}

void CopyForBackup(File& list, TemporaryFile& copy, const AddonListPaths& paths) {
  if (!copy.file().IsOpen()) throw EInOutError(copy.file().OpenError(), BackupFailure(paths));
  try {
    list.Rewind();
    std::vector<char> buffer(64 * 1024);
    while (const size_t count = list.Read(buffer.data(), buffer.size())) copy.file().Write(buffer.data(), count);
  } catch (const EInOutError& error) {
    throw EInOutError(error.ErrorCode(), BackupFailure(paths));
  }
}

void KeepAsBackup(TemporaryFile& copy, const AddonListPaths& paths) {
  try {
    copy.file().FlushToDisk();
    copy.file().Close();
  } catch (const EInOutError& error) {
    throw EInOutError(error.ErrorCode(), BackupFailure(paths));
  }
  if (const uint32_t error = *ReplaceRetrying(copy.path(), paths.backup, [] { return true; })) {
    throw EInOutError(error, BackupFailure(paths));
  }
  copy.Keep();
}

// One run from the open of the list; false when another program changed the list meanwhile,
// with the new list thrown away.
bool SwapOnce(const AddonListPaths& paths, const ListChangeNeeded& needed, const ListWriter& write) {
  File list = OpenList(paths.list);
  const bool listExists = list.IsOpen();
  if (!listExists && list.OpenError() != ErrorFileNotFound) {
    throw EInOutError(list.OpenError(), "Cannot open " + Shown(paths.list));
  }
  // Taken from the open file: while it is open, no other program can write, rename or delete it.
  const FileIdentity read = listExists ? list.Identity() : FileIdentity::Missing();
  File* const input = listExists ? &list : nullptr;
  if (needed) {
    if (!needed(input)) return true;
    if (input) input->Rewind();
  }
  TemporaryFile temporary(paths.temporary);
  if (!temporary.file().IsOpen()) {
    throw EInOutError(temporary.file().OpenError(), "Cannot open " + Shown(paths.temporary));
  }
  write(input, temporary);
  std::optional<TemporaryFile> backup;
  if (listExists) {
    // Windows refuses to replace a read-only file; Wine running as root does not, so the
    // attribute is looked at here, and the refusal reads the same everywhere.
    if (IsReadOnly(paths.list)) throw EInOutError(ErrorAccessDenied, "Cannot replace " + Shown(paths.list));
    backup.emplace(paths.backupTemporary);
    CopyForBackup(list, *backup, paths);
    // Let go as soon as both copies are made: a program that was waiting for our sharing mode
    // to write the list gets its turn while the flushes run, where the look before the
    // replace sees its change, rather than in the instant between that look and the replace.
    list.Close();
    // Whenever the list is the new one, the backup is the complete old one.
    KeepAsBackup(*backup, paths);
  }
  // The rename below is on the disk before the data would be, were they not flushed first:
  // a power cut could then leave a list of the new name and no content.
  temporary.file().FlushToDisk();
  temporary.file().Close();

  // At every instant, power cuts included, the list is either the complete old one or the
  // complete new one: the new one is on the disk before the replace, which writes through.
  // Another program's change to the list is looked for before every attempt, since one that
  // holds the list open to write it is just what makes an attempt fail, and a program in the
  // middle of its own replace makes the look fail. A change that is begun and finished between
  // the last look and the replace is still lost: the looks narrow the time in which that can
  // happen from the whole run to that instant, and no more.
  const std::optional<uint32_t> error =
      ReplaceRetrying(temporary.path(), paths.list, [&] { return Unchanged(read, IdentityOf(paths.list)); });
  if (!error) return false;
  if (*error) throw EInOutError(*error, "Cannot replace " + Shown(paths.list));
  temporary.Keep();
  return true;
}

}  // namespace

AddonListPaths FormAddonListPaths() {
  const std::u16string appData = EnvironmentVariable(u"APPDATA");
  // Without it the paths would start at the root of the current drive.
  if (appData.empty()) throw Exception("The APPDATA environment variable is not set");
  const Path folder = appData + u"\\Microsoft\\FSX";
  return {folder, folder + u"\\DLL.XML", folder + u"\\DLL.$$$", folder + u"\\DLL.sav", folder + u"\\DLL.sav.$$$"};
}

std::string Shown(const Path& path) { return Utf16ToUtf8(path); }

bool ListFolderExists(const AddonListPaths& paths) {
  try {
    return FolderExists(paths.folder);
  } catch (const EInOutError& error) {
    throw EInOutError(error.ErrorCode(), "Cannot open " + Shown(paths.folder));
  }
}

void SwapAddonList(const AddonListPaths& paths, const ListChangeNeeded& needed, const ListWriter& write) {
  // Held until the run returns or raises, so that no error box waits with it.
  const RunLock lock(LockName, LockWait);
  if (!lock.Held()) {
    if (lock.Error()) throw EInOutError(lock.Error(), "Cannot change " + Shown(paths.list));
    throw Exception("Cannot change " + Shown(paths.list) +
                    ": another run of the installer or the uninstaller has not finished");
  }
  for (int run = 0; run < Runs; ++run) {
    if (SwapOnce(paths, needed, write)) return;
  }
  throw Exception("Cannot change " + Shown(paths.list) + ": another program keeps changing it");
}
