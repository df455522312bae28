#pragma once
// The searches of the text for the units that the line rules look for: LF, a line feed without
// its CR, the '.' of a marker and the '!' that opens a comment; the count of the line feeds in a
// run of lines; and the turn of UTF-16 units stored in the other byte order. The C runtime's own
// searches cannot be relied on for speed: Wine's memchr, for one, is a plain loop, several times
// slower than a copy of the same bytes. So the program has its own, in SSE2 where the processor
// has it, chosen once, and a word or a unit at a time elsewhere (SSE2 is missing on some
// processors that older supported Windows versions run on).

#include <cstddef>

// Each returns the place of the first match in [data, data + size), or size when there is none.
struct TextSearches {
  const char* name;
  size_t (*findByte)(const char* data, size_t size, char byte);
  size_t (*findUnit)(const char16_t* data, size_t size, char16_t unit);
  // The places of the first count matches, in order, into places; returns how many there are,
  // fewer than count where the text ends first. One pass for the tags of an entry, rather than a
  // search, and its call, for each.
  size_t (*findBytes)(const char* data, size_t size, char byte, size_t* places, size_t count);
  size_t (*findUnits)(const char16_t* data, size_t size, char16_t unit, size_t* places, size_t count);
  // The first byte or unit, from the second place on, that follows letter (an upper-case ASCII
  // letter) in either case.
  size_t (*findByteAfterLetter)(const char* data, size_t size, char letter, char byte);
  size_t (*findUnitAfterLetter)(const char16_t* data, size_t size, char letter, char16_t unit);
  // The same, or the first byte or unit, from the second place on, that is other, whichever
  // comes first: two searches in one pass.
  size_t (*findByteAfterLetterOr)(const char* data, size_t size, char letter, char byte, char other);
  size_t (*findUnitAfterLetterOr)(const char16_t* data, size_t size, char letter, char16_t unit, char16_t other);
  // The first LF that lacks a CR right before it; an LF at the very start lacks one.
  size_t (*findBareLineFeed)(const char* data, size_t size);
  size_t (*findBareUnitLineFeed)(const char16_t* data, size_t size);
  // How many places of [data, data + size) hold byte or unit.
  size_t (*countByte)(const char* data, size_t size, char byte);
  size_t (*countUnit)(const char16_t* data, size_t size, char16_t unit);
  // Copies count UTF-16 units, as bytes, from from to to, the two bytes of each swapped; to may
  // be from.
  void (*turnUnits)(const char* from, char* to, size_t count);
};

// The searches that need nothing of the processor.
extern const TextSearches PortableSearches;
// The SSE2 searches where the program is built for an x86 processor and this one has SSE2,
// else nullptr.
const TextSearches* Sse2Searches();
// The faster of the two, chosen as the program starts.
const TextSearches& Searches();

inline size_t FindInText(const char* data, size_t size, char byte) { return Searches().findByte(data, size, byte); }
inline size_t FindInText(const char16_t* data, size_t size, char16_t unit) {
  return Searches().findUnit(data, size, unit);
}
inline size_t FindAllInText(const char* data, size_t size, char byte, size_t* places, size_t count) {
  return Searches().findBytes(data, size, byte, places, count);
}
inline size_t FindAllInText(const char16_t* data, size_t size, char16_t unit, size_t* places, size_t count) {
  return Searches().findUnits(data, size, unit, places, count);
}
inline size_t FindAfterLetter(const char* data, size_t size, char letter, char byte) {
  return Searches().findByteAfterLetter(data, size, letter, byte);
}
inline size_t FindAfterLetter(const char16_t* data, size_t size, char letter, char16_t unit) {
  return Searches().findUnitAfterLetter(data, size, letter, unit);
}
inline size_t FindAfterLetterOr(const char* data, size_t size, char letter, char byte, char other) {
  return Searches().findByteAfterLetterOr(data, size, letter, byte, other);
}
inline size_t FindAfterLetterOr(const char16_t* data, size_t size, char letter, char16_t unit, char16_t other) {
  return Searches().findUnitAfterLetterOr(data, size, letter, unit, other);
}
inline size_t FindBareLineFeed(const char* data, size_t size) { return Searches().findBareLineFeed(data, size); }
inline size_t FindBareLineFeed(const char16_t* data, size_t size) { return Searches().findBareUnitLineFeed(data, size); }
inline size_t CountInText(const char* data, size_t size, char byte) { return Searches().countByte(data, size, byte); }
inline size_t CountInText(const char16_t* data, size_t size, char16_t unit) {
  return Searches().countUnit(data, size, unit);
}
inline void TurnUnits(const char* from, char* to, size_t count) { Searches().turnUnits(from, to, count); }
