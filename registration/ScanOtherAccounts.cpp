/*
 * Walks the registry's subkeys of Windows' profile list, turns each into a profile folder and
 * looks there for an add-on list that names the module. ScanOtherAccounts hands the profiles to
 * LookAt one after another, and LookAt reads the list within the limits and gives back one finding
 * or none. NamesTheModule judges the bytes that were read, taking UTF-16 apart from single-byte
 * text before the search. Profiles share no state, so what is found for one does not change
 * another's result.
 */
#include "ScanOtherAccounts.h"

#include <memory>

#include "AsciiCase.h"
#include "ByteSearch.h"
#include "Environment.h"
#include "Exceptions.h"
#include "ForeignFile.h"
#include "Registry.h"
#include "Unicode.h"

namespace {

constexpr char16_t ProfileList[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr char ModuleName[] = "VELLACORDE.DLL";
constexpr size_t ModuleNameLength = sizeof(ModuleName) - 1;

// Only the data is folded to upper case, so ModuleName has to be written in upper case or nothing
// would match. Unit is char for plain bytes and char16_t for UTF-16.
template <class Unit>
bool ContainsModuleName(const Unit* data, size_t size) {
  // Written as a sum because size - ModuleNameLength would wrap round for short data: with 10
  // units, 0 + 14 <= 10 fails at once and nothing is read.
  for (size_t at = 0; at + ModuleNameLength <= size; ++at) {
    size_t matched = 0;
    while (matched < ModuleNameLength && UpperAscii(data[at + matched]) == Unit(ModuleName[matched])) ++matched;
    if (matched == ModuleNameLength) return true;
  }
  return false;
}

std::u16string Number(uint64_t number) { return Utf8ToUtf16(std::to_string(number)); }

bool EndsWithBak(const std::u16string& name) {
  constexpr char16_t Bak[] = u".BAK";
  if (name.size() < 4) return false;
  for (size_t at = 0; at < 4; ++at) {
    if (UpperAscii(name[name.size() - 4 + at]) != Bak[at]) return false;
  }
  return true;
}

// The text in why goes on from the list's path in the log sentence, so it starts with a verb and
// has no full stop; shortly follows the folder in the box line.
ProfileFinding NotLookedAt(const std::u16string& folder, const std::u16string& list, const std::u16string& why,
                           const std::u16string& shortly) {
  return {ProfileFinding::NotLookedAt, folder + u": " + shortly,
          u"Did not look at the profile " + folder + u": its add-on list " + list + u" " + why + u"."};
}

// What the profile's list says, or nothing to say (no list, or one that does not name the module).
std::vector<ProfileFinding> LookAt(const std::u16string& sid, const std::u16string& folder, const ScanLimits& limits) {
  const std::u16string list = folder + u"\\AppData\\Roaming\\Microsoft\\FSX\\DLL.XML";
  // The lambda below shares ownership of this and copies the rest, so a read that outlasts the
  // wait refers to nothing in this frame. After a timeout the result is not looked at, as that
  // read may still be filling it.
  auto read = std::make_shared<ForeignRead>();
  const std::vector<std::u16string> parts{u"AppData", u"Roaming", u"Microsoft", u"FSX", u"DLL.XML"};
  const uint64_t cap = limits.largestList;
  if (!RunWithin([read, folder, parts, cap] { *read = ReadUnderFolder(folder, parts, cap); },
                 limits.waitSeconds * 1000)) {
    const std::u16string seconds = Number(limits.waitSeconds) + (limits.waitSeconds == 1 ? u" second" : u" seconds");
    return {NotLookedAt(folder, list, u"did not open within " + seconds + u": a program may be holding it",
                        u"did not open within " + seconds)};
  }
  switch (read->outcome) {
    case ForeignRead::Missing:
      return {};
    case ForeignRead::ThroughALink:
      return {{ProfileFinding::PassedOver, folder,
               u"Passed over the profile " + folder + u": the way to its add-on list goes through a junction or a "
               u"symbolic link, which the uninstall does not follow."}};
    case ForeignRead::TooLarge:
      return {NotLookedAt(folder, list,
                          u"is " + Number(read->size) + u" bytes, more than the " + Number(cap) +
                              u" that the uninstall looks at",
                          u"too large to look at")};
    case ForeignRead::Unreadable:
      return {NotLookedAt(folder, list, u"cannot be read (system error " + Number(read->error) + u")",
                          u"cannot be read")};
    case ForeignRead::Read:
      break;
  }
  if (!NamesTheModule(read->bytes)) return {};
  const std::u16string account = AccountName(sid);
  return {{ProfileFinding::ListsTheModule, account + u" (" + folder + u")",
           u"The account " + account + u", whose profile is " + folder + u", still lists the module in " + list +
               u": the simulator there keeps an entry whose module is gone. That account takes it out by installing "
               u"the add-on again and uninstalling it as itself."}};
}

}  // namespace

bool NamesTheModule(std::string_view list) {
  const bool little = list.size() >= 2 && list[0] == '\xFF' && list[1] == '\xFE';
  const bool big = list.size() >= 2 && list[0] == '\xFE' && list[1] == '\xFF';
  if (!little && !big) return ContainsModuleName(list.data(), list.size());
  // Leaves out the byte order mark and an odd last byte: 31 bytes give (31 - 2) / 2 = 14 units,
  // just the length of the module's name.
  std::u16string units((list.size() - 2) / 2, u'\0');
  char* into = reinterpret_cast<char*>(&units[0]);
  if (big) {
    TurnUnits(list.data() + 2, into, units.size());
  } else {
    // Little-endian units are already in the order Windows uses, so they are copied as they stand.
    list.substr(2).copy(into, units.size() * 2);
  }
  return ContainsModuleName(units.data(), units.size());
}

std::vector<ProfileFinding> ScanOtherAccounts(const ScanLimits& limits) {
  std::vector<ProfileFinding> findings;
  TRegistry profiles(KeyRead | KeyWow64View64);
  if (!profiles.OpenKey(RootKey::LocalMachine, ProfileList)) return findings;
  for (const std::u16string& sid : profiles.SubkeyNames()) {
    if (EndsWithBak(sid)) continue;
    TRegistry profile(KeyRead | KeyWow64View64);
    if (!profile.OpenKey(RootKey::LocalMachine, std::u16string(ProfileList) + u"\\" + sid)) continue;
    RegistryText path;
    try {
      path = profile.ReadString(u"ProfileImagePath");
    } catch (const ERegistryException&) {
      // Not a profile Windows could load either.
      continue;
    }
    if (path.text.empty()) continue;
    const std::u16string folder = path.expandable ? ExpandEnvironmentText(path.text) : path.text;
    // The wait applies to each profile in turn, so waits add up: three lists that do not open can
    // take 15 seconds with the default of 5.
    for (ProfileFinding& finding : LookAt(sid, folder, limits)) findings.push_back(std::move(finding));
  }
  return findings;
}
