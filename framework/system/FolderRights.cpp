/*
 * Judges a folder from an owner and permissions that were already read, without a system call of
 * its own. The owner is looked at first, then the case of no permissions at all, then the entries
 * in their order, and the first account found to have a changing right is the answer. The role
 * decides which rights count, through the table that also holds the words for each.
 */
#include "FolderRights.h"

#include <initializer_list>

namespace {

// Windows' values, here so that the rule is the same in the native tests.
constexpr uint8_t InheritOnly = 0x08;
constexpr uint32_t AddFile = 0x0002;
constexpr uint32_t AddSubfolder = 0x0004;
constexpr uint32_t DeleteChild = 0x0040;
constexpr uint32_t WriteAttributes = 0x0100;
constexpr uint32_t Delete = 0x00010000;
constexpr uint32_t WriteDac = 0x00040000;
constexpr uint32_t WriteOwner = 0x00080000;
constexpr uint32_t GenericAll = 0x10000000;
constexpr uint32_t GenericWrite = 0x40000000;

constexpr char16_t Everyone[] = u"S-1-1-0";
// Stands for whoever owns the folder.
constexpr char16_t OwnerRights[] = u"S-1-3-4";

bool Trusted(const std::u16string& sid, const std::u16string& processAccount) {
  for (const char16_t* trusted : {u"S-1-5-18", u"S-1-5-32-544",
                                  u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"}) {
    if (sid == trusted) return true;
  }
  // An empty SID matches nothing, not even an empty processAccount, so an entry whose account
  // could not be told counts as another's.
  return !sid.empty() && sid == processAccount;
}

// Which roles a right counts in.
constexpr unsigned InBoth = 3;
// One bit for each role, so that InBoth, 3, is the two together and a single & picks a row.
constexpr unsigned InWrittenIn = 1;
constexpr unsigned InOnTheWay = 2;

struct Right {
  uint32_t bits;
  unsigned roles;
  const char16_t* how;
};

// The order matters: the first matching row gives the words, so the widest right stands at the
// top. DeleteChild has two rows because what it allows is told differently for each role.
constexpr Right ChangingRights[] = {
    {GenericAll, InBoth, u"has full control of it"},
    {WriteDac, InBoth, u"can change its permissions"},
    {WriteOwner, InBoth, u"can take its ownership"},
    {Delete, InBoth, u"can delete or rename it"},
    {GenericWrite, InBoth, u"can write in it"},
    {AddFile, InWrittenIn, u"can create files in it"},
    {AddSubfolder, InWrittenIn, u"can create folders in it"},
    {DeleteChild, InWrittenIn, u"can delete or rename what it holds"},
    {WriteAttributes, InWrittenIn, u"can change its attributes"},
    {DeleteChild, InOnTheWay,
     u"can rename what it holds, the next folder on the way among them, and put another in its place"},
};

// The first right of mask that lets an account change the folder, in the words that say it.
const char16_t* ChangingRight(uint32_t mask, FolderRole role) {
  const unsigned in = role == FolderRole::WrittenIn ? InWrittenIn : InOnTheWay;
  for (const Right& right : ChangingRights) {
    // One shared bit is enough. A mask of 0x0006 matches AddFile in the folder written in, but
    // nothing on the way to it.
    if ((right.roles & in) != 0 && (mask & right.bits) != 0) return right.how;
  }
  return nullptr;
}

}  // namespace

std::optional<OtherAccount> OtherAccountThatCanChange(const FolderSecurity& security, FolderRole role,
                                                      const std::u16string& processAccount) {
  // This has to come before the entries, since the loop skips OwnerRights on the strength of it.
  if (!Trusted(security.owner, processAccount)) return OtherAccount{security.owner, u"owns it, and so can change its permissions"};
  if (security.everyoneAllowed) return OtherAccount{Everyone, u"has full control of it: it has no permissions set"};
  for (const AccessEntry& entry : security.entries) {
    if (entry.kind != AccessEntry::Allows || (entry.flags & InheritOnly) != 0) continue;
    // The owner's own rights, and the owner is trusted by now.
    if (entry.sid == OwnerRights || Trusted(entry.sid, processAccount)) continue;
    if (const char16_t* how = ChangingRight(entry.mask, role)) return OtherAccount{entry.sid, how};
  }
  return std::nullopt;
}
