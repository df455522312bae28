#pragma once
// Add-on lists of a chosen size for the benchmarks, made in a temporary folder that goes away
// with its owner, so that a run leaves no hundreds of megabytes behind.

#include <cstddef>
#include <string>

#include "Files.h"
#include "TextFile.h"

class TemporaryFolder {
 public:
  TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  Path Child(const std::string& name) const;

 private:
  std::string folder_;
};

// A list as the simulator and the add-ons that share it leave it: a declaration, the document
// tag, Launch.Addon entries of other modules, and the closing tag on a line of its own, about
// size bytes in all, in 8-bit text or in UTF-16 LE. The module is not named in it, so a rewrite
// looks at every line for both markers and adds its entry at the end: the slowest path, and
// the one of a first run. With module, the installer's entry for the module stands before the
// closing tag, for the uninstaller to remove. Written through a small buffer, so that making
// the list costs no memory of its size.
void WriteSampleList(const Path& path, size_t size, TextEncoding encoding = TextEncoding::Bytes, bool module = false);

// The size the list at path has on the disk.
size_t FileSize(const Path& path);
