/*
 * Checks which account OtherAccountThatCanChange names for a folder, given its owner, its access
 * entries and the role it plays. The rows build a FolderSecurity by hand, so no real folder or
 * permission is touched. The table's test passes each one with Me as the process's own account and
 * compares the SID and the wording of the right that was found. The role decides which rights
 * count: some matter in a folder that is written in, but not in one that is merely passed on the
 * way. The last test keeps the folder and changes the account.
 */
#include "FolderRights.h"

#include <gtest/gtest.h>

#include <string>

#include "Unicode.h"

namespace {

// Nothing in this SID makes it trusted: it passes only because the table's test hands it over as
// the process's own account.
constexpr char16_t Me[] = u"S-1-5-21-0-0-0-1000";
constexpr char16_t OtherUser[] = u"S-1-5-21-7-7-7-1001";
// System, Administrators and TrustedInstaller may own a folder or hold rights to change it without
// being named. Users, AuthenticatedUsers and Everyone are named once an entry gives them a right
// that counts for the role.
constexpr char16_t System[] = u"S-1-5-18";
constexpr char16_t Administrators[] = u"S-1-5-32-544";
constexpr char16_t Users[] = u"S-1-5-32-545";
constexpr char16_t AuthenticatedUsers[] = u"S-1-5-11";
constexpr char16_t Everyone[] = u"S-1-1-0";
constexpr char16_t CreatorOwner[] = u"S-1-3-0";
// Stands for whoever owns the folder, so an entry for it adds no other account when the owner is
// trusted.
constexpr char16_t OwnerRights[] = u"S-1-3-4";
constexpr char16_t TrustedInstaller[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Entry flags: inherited by folders and files, inherit-only, inherited from the parent.
constexpr uint8_t OICI = 0x03;
// The bit 0x08 on top of 0x03 makes the entry a model for what is created below. It grants nothing
// on the folder that carries it, whatever its mask.
constexpr uint8_t OICIIO = 0x0B;
// The bit 0x10 only records where the entry came from. Unlike one with 0x0B, it applies to the
// folder itself and has to be judged.
constexpr uint8_t OICIID = 0x13;
// Masks as Windows' own folders carry them.
constexpr uint32_t FullControl = 0x001F01FF;
// Full control less 0x000C0040, so without changing permissions, taking ownership or deleting
// children. It keeps the delete right 0x00010000, which is why a holder is reported as able to
// delete or rename the folder.
constexpr uint32_t Modify = 0x001301BF;
constexpr uint32_t ReadAndExecute = 0x001200A9;
constexpr uint32_t CreateFolders = 0x00000004;  // and nothing else
// Generic rights are bits of their own, outside the specific masks above. A check for the specific
// bits alone would miss them, so they have rows of their own.
constexpr uint32_t GenericAll = 0x10000000;
constexpr uint32_t GenericWrite = 0x40000000;
// Generic read, write and execute are 0x80000000, 0x40000000 and 0x20000000, and delete is
// 0x00010000.
constexpr uint32_t GenericReadWriteExecuteDelete = 0xE0010000;

AccessEntry Allow(const char16_t* sid, uint32_t mask, uint8_t flags = 0) { return {AccessEntry::Allows, flags, mask, sid}; }
AccessEntry Deny(const char16_t* sid, uint32_t mask) { return {AccessEntry::Denies, 0, mask, sid}; }

// What Wine makes of a folder without a descriptor of its own: the owner, full control for it
// and SYSTEM, and Everyone from the Unix mode's other bits (read and execute, or, with o+w,
// also writing and deletion).
FolderSecurity WineFolder(uint32_t everyone) {
  // The false says that the folder does have a permission list. With true, as in the row
  // no_permissions_at_all, there is none and Everyone has full control, which is not the same as a
  // list without entries.
  return {Me, false, {Allow(System, FullControl, OICI), Allow(Me, FullControl, OICI), Allow(Everyone, everyone, OICI)}};
}

// Program Files as Windows sets it: only administrators, SYSTEM and TrustedInstaller change it.
const FolderSecurity ProgramFiles{TrustedInstaller,
                                  false,
                                  {Allow(TrustedInstaller, FullControl), Allow(TrustedInstaller, GenericAll, OICIIO),
                                   Allow(System, Modify), Allow(System, GenericAll, OICIIO),
                                   Allow(Administrators, Modify), Allow(Administrators, GenericAll, OICIIO),
                                   Allow(Users, ReadAndExecute), Allow(CreatorOwner, GenericAll, OICIIO)}};

// A drive's root as Windows sets it: signed-in users create folders there, and modify what
// they create (through entries that do not apply to the root itself).
const FolderSecurity DriveRoot{System,
                               false,
                               {Allow(Administrators, FullControl, OICI), Allow(System, FullControl, OICI),
                                Allow(Users, ReadAndExecute, OICI), Allow(AuthenticatedUsers, CreateFolders),
                                Allow(AuthenticatedUsers, GenericReadWriteExecuteDelete, OICIIO)}};

// A simulator's folder made in that root: it inherits "Authenticated Users: Modify".
const FolderSecurity FolderInDriveRoot{Administrators,
                                       false,
                                       {Allow(Administrators, FullControl, OICIID), Allow(System, FullControl, OICIID),
                                        Allow(Users, ReadAndExecute, OICIID),
                                        Allow(AuthenticatedUsers, Modify, OICIID)}};

// One folder judged in one role. DriveRoot is in two rows because the role changes the answer:
// nobody on the way, AuthenticatedUsers when it is written in.
struct RightsCase {
  const char* name;
  FolderSecurity security;
  FolderRole role;
  const char16_t* who;  // nullptr: no other account can change it
  // The right in words, compared in full; not looked at when who is nullptr.
  const char16_t* how;
};

void PrintTo(const RightsCase& row, std::ostream* out) { *out << row.name; }

class FolderRightsTest : public testing::TestWithParam<RightsCase> {};

TEST_P(FolderRightsTest, NamesTheFirstOtherAccountThatCanChangeTheFolder) {
  const RightsCase& row = GetParam();
  const std::optional<OtherAccount> other = OtherAccountThatCanChange(row.security, row.role, Me);
  if (row.who == nullptr) {
    // The text after << is evaluated only when the check fails, so an empty result is not
    // dereferenced here.
    EXPECT_FALSE(other) << Utf16ToUtf8(other->sid) << " " << Utf16ToUtf8(other->how);
    // Without this return the null who and how would reach the conversions below.
    return;
  }
  // Ends the test on an empty result, which the next lines would dereference.
  ASSERT_TRUE(other);
  EXPECT_EQ(Utf16ToUtf8(other->sid), Utf16ToUtf8(row.who));
  EXPECT_EQ(Utf16ToUtf8(other->how), Utf16ToUtf8(row.how));
}

constexpr auto WrittenIn = FolderRole::WrittenIn;
// On the way, creating files or folders and changing attributes do not count. Deleting, renaming,
// generic writing and changing permissions or ownership do, since they let the folder or the next
// one be replaced.
constexpr auto OnTheWay = FolderRole::OnTheWay;

// One right is reported even where the mask holds several: 0x001301FF allows writing as well as
// deletion, and deletion is named. The owner is judged before the entries, so OtherUser is named
// although Everyone has full control. A denial does not cancel a later grant, an empty SID counts
// as another account, and an entry that is neither an allowance nor a denial is passed over.
INSTANTIATE_TEST_SUITE_P(
    Rights, FolderRightsTest,
    testing::Values(
        RightsCase{"wine_default_written_in", WineFolder(ReadAndExecute), WrittenIn, nullptr, nullptr},
        RightsCase{"wine_default_on_the_way", WineFolder(ReadAndExecute), OnTheWay, nullptr, nullptr},
        RightsCase{"wine_world_writable", WineFolder(0x001301FF), OnTheWay, Everyone, u"can delete or rename it"},
        RightsCase{"program_files", ProgramFiles, WrittenIn, nullptr, nullptr},
        RightsCase{"drive_root_on_the_way", DriveRoot, OnTheWay, nullptr, nullptr},
        RightsCase{"drive_root_written_in", DriveRoot, WrittenIn, AuthenticatedUsers, u"can create folders in it"},
        RightsCase{"folder_in_drive_root", FolderInDriveRoot, OnTheWay, AuthenticatedUsers,
                   u"can delete or rename it"},
        RightsCase{"owned_by_another_user", {OtherUser, false, {Allow(System, FullControl)}}, OnTheWay, OtherUser,
                   u"owns it, and so can change its permissions"},
        RightsCase{"owned_by_another_before_its_entries",
                   {OtherUser, false, {Allow(Everyone, FullControl)}}, OnTheWay, OtherUser,
                   u"owns it, and so can change its permissions"},
        RightsCase{"no_permissions_at_all", {System, true, {}}, OnTheWay, Everyone,
                   u"has full control of it: it has no permissions set"},
        RightsCase{"a_denial_first_is_not_credited",
                   {System, false, {Deny(Users, FullControl), Allow(Users, Modify)}}, OnTheWay, Users,
                   u"can delete or rename it"},
        RightsCase{"inherit_only_entries_do_not_apply",
                   {System, false, {Allow(Users, GenericAll, OICIIO), Allow(Users, FullControl, OICIIO)}}, WrittenIn,
                   nullptr, nullptr},
        RightsCase{"generic_all", {System, false, {Allow(Users, GenericAll)}}, OnTheWay, Users,
                   u"has full control of it"},
        RightsCase{"generic_write", {System, false, {Allow(Users, GenericWrite)}}, OnTheWay, Users,
                   u"can write in it"},
        RightsCase{"permissions", {System, false, {Allow(Users, 0x00040000)}}, OnTheWay, Users,
                   u"can change its permissions"},
        RightsCase{"ownership", {System, false, {Allow(Users, 0x00080000)}}, OnTheWay, Users,
                   u"can take its ownership"},
        RightsCase{"create_files_written_in", {System, false, {Allow(Users, 0x2)}}, WrittenIn, Users,
                   u"can create files in it"},
        RightsCase{"create_files_on_the_way", {System, false, {Allow(Users, 0x2 | 0x4)}}, OnTheWay, nullptr,
                   nullptr},
        RightsCase{"delete_child_written_in", {System, false, {Allow(Users, 0x40)}}, WrittenIn, Users,
                   u"can delete or rename what it holds"},
        RightsCase{"delete_child_on_the_way", {System, false, {Allow(Users, 0x40)}}, OnTheWay, Users,
                   u"can rename what it holds, the next folder on the way among them, and put another in its place"},
        RightsCase{"attributes_written_in", {System, false, {Allow(Users, 0x100)}}, WrittenIn, Users,
                   u"can change its attributes"},
        RightsCase{"attributes_on_the_way", {System, false, {Allow(Users, 0x100)}}, OnTheWay, nullptr, nullptr},
        RightsCase{"owner_rights_of_a_trusted_owner", {Administrators, false, {Allow(OwnerRights, FullControl)}},
                   WrittenIn, nullptr, nullptr},
        RightsCase{"an_entry_whose_account_is_unknown",
                   {System, false, {{AccessEntry::Allows, 0, 0x00010000, u""}}}, OnTheWay, u"",
                   u"can delete or rename it"},
        RightsCase{"an_entry_of_another_kind", {System, false, {{AccessEntry::Other, 0, FullControl, Users}}},
                   WrittenIn, nullptr, nullptr}),
    [](const testing::TestParamInfo<RightsCase>& info) { return std::string(info.param.name); });

// The account the process runs as is trusted; the same entry for another is not.
TEST(FolderRightsAccountTest, TrustsOnlyTheProcessesOwnAccount) {
  const FolderSecurity security{Me, false, {Allow(Me, FullControl)}};
  EXPECT_FALSE(OtherAccountThatCanChange(security, FolderRole::WrittenIn, Me));
  // Only the third argument differs from the call above. Me, as owner and in the entry, is now the
  // other account, so trust follows that argument and not the folder.
  const std::optional<OtherAccount> other = OtherAccountThatCanChange(security, FolderRole::WrittenIn, OtherUser);
  ASSERT_TRUE(other);
  EXPECT_EQ(Utf16ToUtf8(other->sid), Utf16ToUtf8(Me));
  // Nor does an account that cannot be named pass for it.
  EXPECT_TRUE(OtherAccountThatCanChange({u"", false, {}}, FolderRole::WrittenIn, u""));
}

}  // namespace
