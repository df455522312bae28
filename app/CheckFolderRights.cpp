// Run by the setup's part with administrator rights, from the add-on's folder under Program
// Files, before it writes or deletes anything in a folder that it does not own (the simulator's
// Modules): it asks Windows whether an account other than the trusted ones can change that
// folder or any folder from the drive's root down to it (FolderRights.h says who is trusted and
// what counts), since such an account could turn one of them into a junction to files of its
// choosing. It changes nothing.
//
// Its command line is the folder alone, in double quotes, which the setup's elevated part
// chose itself. Exit code 0 when no other account can change them; 1 when one can, when a folder
// on the way is a junction or a link, or when it cannot tell, with a sentence that says which on
// standard error, in UTF-16 LE, ending in CR LF; 2 without a folder.

#include <windows.h>

#include <string>

#include "FolderRights.h"
#include "ForeignFile.h"
#include "Unicode.h"
#include "WideText.h"

namespace {

std::u16string Number(uint32_t number) { return Utf8ToUtf16(std::to_string(number)); }

std::u16string Sentence(const FolderCheck& check) {
  switch (check.outcome) {
    case FolderCheck::OtherCanChange:
      return u"Another account can change " + check.folder + u": " +
             (check.other.sid.empty() ? u"an account that Windows does not name" : AccountName(check.other.sid)) +
             u" " + check.other.how + u".";
    case FolderCheck::ThroughALink:
      return check.folder + u" is a junction or a symbolic link, or ends elsewhere than its name says, and the " +
             u"part with administrator rights follows none.";
    case FolderCheck::Unreadable:
      if (check.error == ERROR_FILE_NOT_FOUND || check.error == ERROR_PATH_NOT_FOUND) {
        return check.folder + u" does not exist.";
      }
      return u"Windows does not say who can change " + check.folder + u" (system error " + Number(check.error) +
             u").";
    case FolderCheck::NoOtherAccount:
      break;
  }
  return {};
}

void WriteLine(const std::u16string& sentence) {
  const HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
  if (!standardError || standardError == INVALID_HANDLE_VALUE) return;
  const std::u16string line = sentence + u"\r\n";
  DWORD written = 0;
  WriteFile(standardError, line.data(), static_cast<DWORD>(line.size() * sizeof(char16_t)), &written, nullptr);
}

// The command line's folder, without its quotes and the blanks around it.
std::u16string FolderOf(const wchar_t* commandLine) {
  std::u16string folder = FromWideChars(commandLine);
  const size_t first = folder.find_first_not_of(u" \t");
  if (first == std::u16string::npos) return {};
  folder = folder.substr(first, folder.find_last_not_of(u" \t") + 1 - first);
  if (folder.size() >= 2 && folder.front() == u'"' && folder.back() == u'"') folder = folder.substr(1, folder.size() - 2);
  return folder;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  const std::u16string folder = FolderOf(commandLine);
  if (folder.empty()) {
    WriteLine(u"CheckFolderRights.exe takes the folder to check, in double quotes.");
    return 2;
  }
  const FolderCheck check = CheckWhoElseCanChange(folder);
  if (check.outcome == FolderCheck::NoOtherAccount) return 0;
  WriteLine(Sentence(check));
  return 1;
}
