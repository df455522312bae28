#include "FindSimulatorFolder.h"

#include "Environment.h"
#include "Registry.h"

std::u16string FindSimulatorFolder() {
  // Read access is all it needs: a user who is not elevated is refused anything more on
  // HKEY_LOCAL_MACHINE. The simulator is a 32-bit program, so its key is in the 32-bit view.
  TRegistry registry(KeyRead | KeyWow64View32);
  if (!registry.OpenKey(RootKey::LocalMachine, u"\\SOFTWARE\\Microsoft\\Microsoft Games\\Flight Simulator\\10.0")) {
    return {};
  }
  const RegistryText value = registry.ReadString(u"SetupPath");
  // The simulator would never find a path that still holds a %VARIABLE% reference.
  std::u16string folder = value.expandable ? ExpandEnvironmentText(value.text) : value.text;
  // Without a value the entry's path stays relative rather than pointing at the root of a drive.
  if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
  return folder;
}
