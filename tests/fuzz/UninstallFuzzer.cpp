// Whatever an add-on list holds, the removal of the module's entries must take only them, leave
// no line that names the module or refuse the list, and undo the installer exactly; the move of
// the entries to the installed module must leave one entry that names it and change nothing else
// (UninstallProperties.h says what is checked).
//
// The first byte of an input is not part of the list: its low three bits choose the simulator
// folder of the install, as for the rewrite's fuzzer, whose seeds this one starts from.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "UninstallProperties.h"

namespace {

// Plain ASCII; what XML reserves; a path separator of the other kind; empty (the relative path).
const std::u16string Folders[] = {u"C:\\FSX\\", u"D:\\Sim & <Co>\\", u"E:/Games/FSX/", u""};
constexpr size_t FolderCount = sizeof(Folders) / sizeof(Folders[0]);

[[noreturn]] void Broken(const std::string& promise) {
  std::fprintf(stderr, "broken: %s\n", promise.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string list(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::u16string& folder = Folders[(data[0] & 7) % FolderCount];
  const Uninstalled uninstalled = Uninstall(list);
  const std::string removal = BrokenRemovalPromise(list, uninstalled);
  if (!removal.empty()) Broken(removal);
  const std::string roundTrip = BrokenRoundTrip(list, folder);
  if (!roundTrip.empty()) Broken(roundTrip);
  const std::string move = BrokenMovePromise(list, uninstalled, folder);
  if (!move.empty()) Broken(move);
  return 0;
}
