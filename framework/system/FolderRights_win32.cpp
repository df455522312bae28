#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "FolderRights.h"
#include "OpenItself_win32.h"
#include "WideText.h"

namespace {

// A security identifier in its string form; empty when the system cannot write it.
std::u16string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !ConvertSidToStringSidW(sid, &text)) return {};
  std::u16string result = FromWideChars(text);
  LocalFree(text);
  return result;
}

std::u16string ProcessAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  const Handle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<char> user(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
  return SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

AccessEntry EntryOf(const ACE_HEADER* ace) {
  // The allowing and denying kinds, plain or conditional, keep their mask and SID in one place;
  // an object entry, which files do not use, keeps its SID after optional GUIDs, and is counted
  // as an unknown account's.
  switch (ace->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
      const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
      return {AccessEntry::Allows, ace->AceFlags, allowed->Mask,
              SidText(const_cast<DWORD*>(&allowed->SidStart))};
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
      return {AccessEntry::Allows, ace->AceFlags, reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(ace)->Mask, {}};
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      return {AccessEntry::Denies, ace->AceFlags, reinterpret_cast<const ACCESS_DENIED_ACE*>(ace)->Mask, {}};
    default:
      return {AccessEntry::Other, ace->AceFlags, 0, {}};
  }
}

// The folder's owner and permissions, by its handle; the system's error when it cannot say.
DWORD ReadSecurity(HANDLE folder, FolderSecurity& security) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    const DWORD failed = GetLastError();
    LocalFree(descriptor);
    return failed;
  }
  security.owner = SidText(owner);
  security.everyoneAllowed = !present || dacl == nullptr;
  security.entries.clear();
  for (DWORD at = 0; dacl != nullptr && at < dacl->AceCount; ++at) {
    void* ace = nullptr;
    if (GetAce(dacl, at, &ace)) security.entries.push_back(EntryOf(static_cast<const ACE_HEADER*>(ace)));
  }
  LocalFree(descriptor);
  return ERROR_SUCCESS;
}

// The length of the root of a path in the \\?\ form, its backslash included: \\?\C:\, or
// \\?\UNC\server\share\ (or \\?\Volume{...}\); 0 when it has none.
size_t RootLength(const std::wstring& path) {
  const bool unc = path.rfind(L"\\\\?\\UNC\\", 0) == 0;
  size_t at = unc ? 8 : 4;
  for (int part = unc ? 2 : 1; part > 0; --part) {
    at = path.find(L'\\', at);
    if (at == std::wstring::npos) return 0;
    ++at;
  }
  return at;
}

// The folder as a user writes it, without the \\?\ form.
FolderCheck Checked(FolderCheck::Outcome outcome, const std::wstring& folder, uint32_t error = 0) {
  FolderCheck check;
  check.outcome = outcome;
  if (folder.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    check.folder = u"\\\\" + FromWideChars(folder.c_str() + 8);
  } else {
    check.folder = FromWideChars(folder.c_str() + (folder.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0));
  }
  check.error = error;
  return check;
}

}  // namespace

FolderCheck CheckWhoElseCanChange(const std::u16string& folder) {
  const std::wstring target = ExpectedPath(folder);
  const size_t rootLength = RootLength(target + L"\\");
  if (rootLength == 0) return Checked(FolderCheck::Unreadable, target, ERROR_BAD_PATHNAME);
  const std::u16string account = ProcessAccount();
  std::wstring at = target.substr(0, rootLength);
  size_t from = rootLength;
  std::unique_ptr<Handle> held;
  for (;;) {
    const bool last = from >= target.size();
    // Held, without sharing its deletion, while the next one is opened from it.
    auto next = std::make_unique<Handle>(
        OpenItself(at, READ_CONTROL | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE));
    if (next->Get() == INVALID_HANDLE_VALUE) return Checked(FolderCheck::Unreadable, at, GetLastError());
    if (!IsItself(next->Get(), true, at)) return Checked(FolderCheck::ThroughALink, at);
    FolderSecurity security;
    const DWORD error = ReadSecurity(next->Get(), security);
    if (error != ERROR_SUCCESS) return Checked(FolderCheck::Unreadable, at, error);
    const std::optional<OtherAccount> other =
        OtherAccountThatCanChange(security, last ? FolderRole::WrittenIn : FolderRole::OnTheWay, account);
    if (other) {
      FolderCheck check = Checked(FolderCheck::OtherCanChange, at);
      check.other = *other;
      return check;
    }
    if (last) return {};
    held = std::move(next);
    const size_t end = std::min(target.find(L'\\', from), target.size());
    at = target.substr(0, end);
    from = end + 1;
  }
}
