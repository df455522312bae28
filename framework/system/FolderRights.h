#pragma once
// Whether an account other than the trusted ones can change a folder that a process with
// administrator rights is about to write in, or any folder on the way to it: such an account
// could turn it into a junction to files of its choosing, and no shape of the path tells that
// from a player's own junction. Windows answers from each folder's owner and permissions.
//
// Trusted: SYSTEM, Administrators, TrustedInstaller and the account the process runs as. A
// folder can be changed by an account that owns it (an owner can rewrite the permissions), or
// that an allowing entry, one that applies to the folder itself (not inherit-only), grants
// deletion, the permissions, the ownership, full control or writing; in the folder that is
// written in, also the creation of files or folders, the deletion of what it holds, or its
// attributes; on a folder above it, the deletion of what it holds, which lets the next folder
// be renamed away and another put in its place. Creating folders alone, as a drive's root grants
// every signed-in user, replaces nothing that is there. Denying entries are not credited: an
// allowing one may come first, and the check errs toward stopping. No permissions at all (a NULL
// DACL) let every account in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct AccessEntry {
  enum Kind { Allows, Denies, Other } kind;
  uint8_t flags;  // the entry's own: whether it is inherit-only
  uint32_t mask;
  std::u16string sid;  // in its string form; empty where the entry's kind does not say it plainly
};

struct FolderSecurity {
  std::u16string owner;
  bool everyoneAllowed;  // it has no permissions at all
  std::vector<AccessEntry> entries;
};

// Which folder of the walk: the one to be written in, or one on the way to it.
enum class FolderRole { WrittenIn, OnTheWay };

struct OtherAccount {
  std::u16string sid;
  std::u16string how;  // what it can do, after the account's name: "owns it"
};

// The first account, other than the trusted ones and processAccount, that can change the folder.
std::optional<OtherAccount> OtherAccountThatCanChange(const FolderSecurity& security, FolderRole role,
                                                      const std::u16string& processAccount);

// Windows only: walks from the drive's root down to folder (which must exist) by handles, each
// folder opened as itself, never through a junction or a link, and asks the above of each.
struct FolderCheck {
  enum Outcome {
    NoOtherAccount,
    OtherCanChange,  // other says who, of the folder
    ThroughALink,    // folder is a junction or a link, or ends elsewhere than its name says
    Unreadable,      // error is the system's code, for folder
  } outcome = NoOtherAccount;
  std::u16string folder;
  OtherAccount other;
  uint32_t error = 0;
};
FolderCheck CheckWhoElseCanChange(const std::u16string& folder);
