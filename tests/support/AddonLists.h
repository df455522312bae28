#pragma once

#include <string>

// An add-on list of count other add-ons' entries, with CR LF line ends and the closing tag.
inline std::string ListOfAddons(int count) {
  std::string list =
      "<?xml version=\"1.0\" encoding=\"Windows-1252\"?>\r\n"
      "<SimBase.Document Type=\"Launch\" version=\"1,0\">\r\n"
      "  <Descr>Launch</Descr>\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    list += "  <Launch.Addon>\r\n    <Name>Add-on " + n + "</Name>\r\n    <Path>C:\\Add-ons\\" + n +
            "\\Addon.dll</Path>\r\n  </Launch.Addon>\r\n";
  }
  return list + "</SimBase.Document>\r\n";
}

// The module's entry as the installer writes it, for the path given.
inline std::string InstalledEntry(const std::string& path = "C:\\FSX\\Modules\\Vellacorde.dll") {
  return "  <Launch.Addon>\r\n"
         "    <Name>Vellacorde</Name>\r\n"
         "    <Disabled>False</Disabled>\r\n"
         "    <ManualLoad>False</ManualLoad>\r\n"
         "    <Path>" + path + "</Path>\r\n"
         "  </Launch.Addon>\r\n";
}
