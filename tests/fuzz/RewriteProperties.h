#pragma once
// What the add-on list rewrite promises for any list whatever, checked on its output rather
// than against a second copy of the rewrite. The fuzzer and the corpus test share it.
//
// Lists are compared in units: bytes for 8-bit lists, code units for UTF-16 ones. The output,
// with the entry block taken out and a closing line that was split joined back, must be the
// input with CR LF after every line, a final Ctrl-Z dropped and the line of the list's own
// closing tag (the first closing marker that stands neither in a comment, which ends at "-->" or
// "--!>", nor in a CDATA section) reduced to the tag as the block spells it, with the text on
// either side of the marker that holds more than spaces and tabs; the block comes in exactly
// when no line up to and including that one names the module, comments included, and its path carries the folder, escaped, written exactly in the
// encoding the list names for itself (a UTF-16 or UTF-8 byte-order mark, or the first encoding
// of the XML declaration that opens it, up to its "?>"), or the relative path where that names
// none or cannot hold the folder; the outcome says which case it was; and rewriting the output
// changes nothing.

#include <string>
#include <string_view>

#include "CopyAddonList.h"

struct Rewritten {
  AddonListOutcome outcome;
  std::string bytes;
};

// The rewrite of list over the in-memory text files.
Rewritten Rewrite(std::string_view list, std::u16string_view folder);

// The first promise that result, the rewrite of list with folder, breaks; empty when it keeps all.
std::string BrokenPromise(std::string_view list, std::u16string_view folder, const Rewritten& result);

// The encoding the text-file layer reads list in, from its byte-order mark.
TextEncoding EncodingOf(std::string_view list);
// Code units as the bytes of encoding; for Bytes, each unit must be a byte.
std::string EncodeUnits(std::u16string_view units, TextEncoding encoding);
