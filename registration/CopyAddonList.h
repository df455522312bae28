#pragma once
// Copies the simulator's add-on list line by line and adds the module's launch entry in front
// of the closing document tag, unless a line naming the module comes first.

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
