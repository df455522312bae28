#pragma once
// What tells one state of a file from another without reading it: which file stands under
// the name (its volume and its index there), how long it is and when it was last written.
// A program that replaces the file changes the first, one that writes into it the others.

#include <cstdint>

struct FileIdentity {
  enum class Kind { Present, Missing, Failed };

  Kind kind = Kind::Failed;
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  // In the system's own units; only ever compared.
  uint64_t lastWrite = 0;

  static FileIdentity Missing() { return {Kind::Missing}; }
};

// Whether nothing can have changed between the two looks. A look that failed tells nothing,
// so it never matches.
inline bool Unchanged(const FileIdentity& before, const FileIdentity& now) {
  if (before.kind == FileIdentity::Kind::Failed || now.kind != before.kind) return false;
  return before.kind == FileIdentity::Kind::Missing ||
         (before.volume == now.volume && before.index == now.index && before.size == now.size &&
          before.lastWrite == now.lastWrite);
}
