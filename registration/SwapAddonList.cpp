#include "SwapAddonList.h"

#include <chrono>
#include <thread>

#include "Environment.h"
#include "Exceptions.h"
#include "Unicode.h"

namespace {

// A virus scanner or an indexer may hold the new file open for a moment after it was written.
uint32_t ReplaceRetrying(const Path& from, const Path& to) {
  constexpr int Attempts = 6;
  uint32_t error = 0;
  for (int attempt = 1; attempt <= Attempts; ++attempt) {
    error = ReplaceFileAtomically(from, to);
    if (error != ErrorSharingViolation && error != ErrorAccessDenied) break;
    if (attempt < Attempts) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return error;
}

}  // namespace

AddonListPaths FormAddonListPaths() {
  const std::u16string appData = EnvironmentVariable(u"APPDATA");
  // Without it the paths would start at the root of the current drive.
  if (appData.empty()) throw Exception("The APPDATA environment variable is not set");
  const Path folder = appData + u"\\Microsoft\\FSX";
  return {folder, folder + u"\\DLL.XML", folder + u"\\DLL.$$$", folder + u"\\DLL.sav"};
}

std::string Shown(const Path& path) { return Utf16ToUtf8(path); }

void SwapAddonList(const AddonListPaths& paths, const ListChangeNeeded& needed, const ListWriter& write) {
  File list = File::OpenForReading(paths.list);
  const bool listExists = list.IsOpen();
  if (!listExists && list.OpenError() != ErrorFileNotFound) {
    throw EInOutError(list.OpenError(), "Cannot open " + Shown(paths.list));
  }
  File* const input = listExists ? &list : nullptr;
  if (needed) {
    if (!needed(input)) return;
    if (input) input->Rewind();
  }
  TemporaryFile temporary(paths.temporary);
  if (!temporary.file().IsOpen()) {
    throw EInOutError(temporary.file().OpenError(), "Cannot open " + Shown(paths.temporary));
  }
  write(input, temporary);
  if (listExists) list.Close();
  // The rename below is on the disk before the data would be, were they not flushed first:
  // a power cut could then leave a list of the new name and no content.
  temporary.file().FlushToDisk();
  temporary.file().Close();

  if (listExists) {
    if (const uint32_t error = CopyFileReplacing(paths.list, paths.backup)) {
      throw EInOutError(error, "Cannot back up " + Shown(paths.list) + " to " + Shown(paths.backup));
    }
    // Windows refuses to replace a read-only file; Wine running as root does not, so the
    // attribute is looked at here, and the refusal reads the same everywhere.
    if (IsReadOnly(paths.list)) throw EInOutError(ErrorAccessDenied, "Cannot replace " + Shown(paths.list));
  }
  // At every instant, power cuts included, the list is either the complete old one or the
  // complete new one: the new one is on the disk before the replace, which writes through.
  // The backup is a plain copy: a power cut just after the replace may leave it incomplete,
  // while the list itself is whole.
  if (const uint32_t error = ReplaceRetrying(paths.temporary, paths.list)) {
    throw EInOutError(error, "Cannot replace " + Shown(paths.list));
  }
  temporary.Keep();
}
