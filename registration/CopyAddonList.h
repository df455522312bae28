#pragma once
// Copies the simulator's add-on list line by line and adds the module's launch entry in front
// of the closing document tag, unless a line naming the module comes first. A closing tag in a
// comment or a CDATA section is not the list's: the entry goes before the first one outside
// them, and a list that has none gets no entry. A line that names the module counts wherever
// it names it, a comment included.

#include <string_view>

#include "TextFile.h"

enum class AddonListOutcome {
  EntryAdded,
  AlreadyNamed,
  NoClosingMarker,
  // No closing marker either, and nothing in the list but white space.
  Blank,
};

// The output must be in the input's encoding. simulatorFolder is empty or ends in a backslash.
// Raises EInOutError when a read or a write fails; neither file is closed here.
AddonListOutcome CopyAddonList(TextReader& input, TextWriter& output, std::u16string_view simulatorFolder);
