#pragma once
// The other accounts' scan of the uninstall: it names each local account whose add-on list still
// names the module, since the simulator there keeps an entry whose module is gone. It runs with
// administrator rights over folders whose owners control them, so it writes nothing there and
// reads by handles (ForeignFile.h): a profile reached through a junction or a link is passed
// over, a list that does not open within a few seconds or is too large is not looked at, and each
// is named as such. Only <profile>\AppData\Roaming\Microsoft\FSX\DLL.XML is read: an account
// whose AppData is redirected elsewhere is not seen.
//
// "Names the module" is a search for "Vellacorde.dll", in any ASCII case, in the list's bytes, or
// in its UTF-16 after a byte order mark: it is only a hint to another user, who runs
// UninstallVellacordeFSX.exe for themselves (and is told exactly what it finds), so the search
// does not parse the list, and counts a comment that names the module too.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ProfileFinding {
  enum Kind { ListsTheModule, PassedOver, NotLookedAt } kind;
  std::u16string boxLine;  // the account and its folder, or the folder, with the reason
  std::u16string logLine;  // a sentence of its own
};

struct ScanLimits {
  uint64_t largestList;  // bytes; a larger list is not looked at
  unsigned waitSeconds;  // for each profile's list to open and be read
};
constexpr ScanLimits ScanDefaults{uint64_t{64} << 20, 5};

bool NamesTheModule(std::string_view list);

// The profiles of Windows' list of profiles (64-bit view), in its order; those that it keeps as
// .bak (profiles it could not load) are left out, as are profiles without a list.
std::vector<ProfileFinding> ScanOtherAccounts(const ScanLimits& limits = ScanDefaults);
