#include "RegisterModule.h"

#include "CopyAddonList.h"
#include "Exceptions.h"
#include "FindSimulatorFolder.h"
#include "SwapAddonList.h"
#include "TextFile.h"

namespace {

// What the simulator itself writes for a user who has no add-on yet, up to its closing tag.
constexpr std::string_view NewAddonList =
    "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
    "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
    "  <Descr>Launch</Descr>\r\n"
    "  <Filename>dll.xml</Filename>\r\n"
    "  <Disabled>False</Disabled>\r\n"
    "  <Launch.ManualLoad>False</Launch.ManualLoad>\r\n"
    "</SimBase.Document>\r\n";

AddonListOutcome Copy(TextReader& input, TemporaryFile& temporary, std::u16string_view simulatorFolder) {
  TextWriter output(temporary.file(), input.Encoding());
  const AddonListOutcome outcome = CopyAddonList(input, output, simulatorFolder);
  output.Flush();
  return outcome;
}

}  // namespace

void RegisterModule() {
  const std::u16string simulatorFolder = FindSimulatorFolder();
  const AddonListPaths paths = FormAddonListPaths();
  // The simulator makes this folder when it first starts; one made here would not be its own.
  if (!ListFolderExists(paths)) {
    throw Exception("Cannot find the folder " + Shown(paths.folder) +
                    ". Start Flight Simulator X once, then run this program again");
  }
  SwapAddonList(paths, nullptr, [&](File* list, TemporaryFile& temporary) {
    AddonListOutcome outcome = AddonListOutcome::Blank;
    if (list) {
      TextReader input(*list);
      outcome = Copy(input, temporary, simulatorFolder);
    }
    if (outcome == AddonListOutcome::NoClosingMarker) {
      // Copied unchanged, the list would look registered and the module would never load.
      throw Exception("Cannot register the module: " + Shown(paths.list) + " has no closing </SimBase.Document> tag");
    }
    if (outcome == AddonListOutcome::Blank) {
      temporary.Recreate();
      if (!temporary.file().IsOpen()) {
        throw EInOutError(temporary.file().OpenError(), "Cannot open " + Shown(temporary.path()));
      }
      TextReader input(NewAddonList);
      Copy(input, temporary, simulatorFolder);
    }
  });
}
