// The other accounts' scan, which the uninstall's part with administrator rights runs from the
// add-on's folder under Program Files, once the module is gone. It writes what it finds beside
// itself, in OtherAccounts.txt, where only administrators write, for the uninstall to log and
// show: two lines a profile, in UTF-16, without a byte order mark, each ending in CR LF:
//   N, P or L (the account lists the module; its profile was passed over; not looked at), a
//   space and the box's line;
//   the log's line.
// Nothing on its command line is taken. Exit code 0 when the file was written, 1 when not.

#include <windows.h>

#include "Environment.h"
#include "Exceptions.h"
#include "Files.h"
#include "ScanOtherAccounts.h"

namespace {

void AddLine(std::u16string& text, const std::u16string& line) { text += line + u"\r\n"; }

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    std::u16string text;
    for (const ProfileFinding& finding : ScanOtherAccounts()) {
      constexpr char16_t Kinds[] = u"NPL";
      AddLine(text, std::u16string{Kinds[finding.kind], u' '} + finding.boxLine);
      AddLine(text, finding.logLine);
    }
    File out = File::CreateForWriting(ProgramFolder() + u"\\OtherAccounts.txt");
    if (!out.IsOpen()) return 1;
    out.Write(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
    out.Close();
    return 0;
  } catch (const Exception&) {
    return 1;
  }
}
