#include "ByteSearch.h"

#include <cstdint>
#include <cstring>

#include "Processor.h"

#if defined(__i386__) || defined(__x86_64__)
#define VELLACORDE_X86 1
#include <emmintrin.h>
#endif

namespace {

// A word of the same byte in every place.
constexpr uintptr_t Repeated(unsigned char byte) { return ~uintptr_t{0} / 0xFF * byte; }

uintptr_t Word(const char* at) {
  uintptr_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Whether some byte of word is zero: the borrow of a subtraction reaches the high bit of a byte
// that was zero, and of no byte when none was.
bool HasZeroByte(uintptr_t word) { return ((word - Repeated(1)) & ~word & Repeated(0x80)) != 0; }

template <class Unit>
size_t FindUnitPortable(const Unit* data, size_t size, Unit unit) {
  size_t i = 0;
  if constexpr (sizeof(Unit) == 1) {
    // A word at a time up to the word that holds the byte.
    const uintptr_t pattern = Repeated(static_cast<unsigned char>(unit));
    while (i + sizeof(uintptr_t) <= size && !HasZeroByte(Word(data + i) ^ pattern)) i += sizeof(uintptr_t);
  }
  for (; i < size; ++i) {
    if (data[i] == unit) return i;
  }
  return size;
}

template <class Unit>
size_t FindUnitsPortable(const Unit* data, size_t size, Unit unit, size_t* places, size_t count) {
  size_t found = 0;
  for (size_t at = FindUnitPortable(data, size, unit); found < count && at < size;
       at += 1 + FindUnitPortable(data + at + 1, size - at - 1, unit)) {
    places[found++] = at;
  }
  return found;
}

// Letters in either case are one apart by the bit 0x20; no other unit sets that bit to make one.
template <class Unit>
bool IsLetter(Unit unit, char upper) {
  return (static_cast<unsigned>(unit) | 0x20) == (static_cast<unsigned>(upper) | 0x20);
}

// The rest of a search after letter, from the place from on, a unit at a time.
template <class Unit>
size_t FindAfterLetterFrom(const Unit* data, size_t size, char letter, Unit unit, size_t from) {
  for (size_t i = from < 1 ? 1 : from; i < size; ++i) {
    if (data[i] == unit && IsLetter(data[i - 1], letter)) return i;
  }
  return size;
}

// The rest of a search after letter or for other, from the place from on, a unit at a time.
template <class Unit>
size_t FindAfterLetterOrFrom(const Unit* data, size_t size, char letter, Unit unit, Unit other, size_t from) {
  for (size_t i = from < 1 ? 1 : from; i < size; ++i) {
    if (data[i] == other || (data[i] == unit && IsLetter(data[i - 1], letter))) return i;
  }
  return size;
}

template <class Unit>
size_t FindAfterLetterPortable(const Unit* data, size_t size, char letter, Unit unit) {
  for (size_t at = size > 0 ? 1 + FindUnitPortable(data + 1, size - 1, unit) : 0; at < size;
       at += 1 + FindUnitPortable(data + at + 1, size - at - 1, unit)) {
    if (IsLetter(data[at - 1], letter)) return at;
  }
  return size;
}

// Other is rare in a list: the word search for it bounds the search after letter.
template <class Unit>
size_t FindAfterLetterOrPortable(const Unit* data, size_t size, char letter, Unit unit, Unit other) {
  const size_t found = size > 0 ? 1 + FindUnitPortable(data + 1, size - 1, other) : 0;
  return FindAfterLetterPortable(data, found, letter, unit);
}

// The rest of a search for a bare LF, from the place from on, a unit at a time.
template <class Unit>
size_t FindBareLineFeedFrom(const Unit* data, size_t size, size_t from) {
  for (size_t i = from; i < size; ++i) {
    if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) return i;
  }
  return size;
}

// Line feeds are some tens of bytes apart in a list: each is found by the word search.
template <class Unit>
size_t FindBareLineFeedPortable(const Unit* data, size_t size) {
  for (size_t lf = FindUnitPortable<Unit>(data, size, '\n'); lf < size;
       lf += 1 + FindUnitPortable<Unit>(data + lf + 1, size - lf - 1, '\n')) {
    if (lf == 0 || data[lf - 1] != '\r') return lf;
  }
  return size;
}

template <class Unit>
size_t CountUnitPortable(const Unit* data, size_t size, Unit unit) {
  size_t count = 0;
  for (size_t i = 0; i < size; ++i) count += data[i] == unit;
  return count;
}

void TurnUnitsPortable(const char* from, char* to, size_t count) {
  for (size_t i = 0; i < 2 * count; i += 2) {
    const char first = from[i];
    to[i] = from[i + 1];
    to[i + 1] = first;
  }
}

}  // namespace

const TextSearches PortableSearches{"Portable",
                                    FindUnitPortable<char>,
                                    FindUnitPortable<char16_t>,
                                    FindUnitsPortable<char>,
                                    FindUnitsPortable<char16_t>,
                                    FindAfterLetterPortable<char>,
                                    FindAfterLetterPortable<char16_t>,
                                    FindAfterLetterOrPortable<char>,
                                    FindAfterLetterOrPortable<char16_t>,
                                    FindBareLineFeedPortable<char>,
                                    FindBareLineFeedPortable<char16_t>,
                                    CountUnitPortable<char>,
                                    CountUnitPortable<char16_t>,
                                    TurnUnitsPortable};

#ifdef VELLACORDE_X86

namespace {

// Windows on x86 keeps the stack aligned to 4 bytes only; the vectors may be spilled to it.
#if defined(__i386__)
#define SSE2_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define SSE2_FUNCTION __attribute__((target("sse2")))
#endif
// The pieces of the searches, built into them even where the program is optimised for size.
#define SSE2_PIECE __attribute__((target("sse2"), always_inline)) inline

// A block is 16 bytes: 16 8-bit units or 8 16-bit ones; each unit gives as many bits of a mask
// as it has bytes.
template <class Unit>
constexpr size_t BlockUnits = 16 / sizeof(Unit);

template <class Unit>
SSE2_PIECE __m128i Load(const Unit* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

template <class Unit>
SSE2_PIECE __m128i Splat(unsigned unit) {
  if constexpr (sizeof(Unit) == 1) return _mm_set1_epi8(static_cast<char>(unit));
  return _mm_set1_epi16(static_cast<short>(unit));
}

template <class Unit>
SSE2_PIECE __m128i Equal(__m128i a, __m128i b) {
  if constexpr (sizeof(Unit) == 1) return _mm_cmpeq_epi8(a, b);
  return _mm_cmpeq_epi16(a, b);
}

SSE2_PIECE unsigned Mask(__m128i matches) { return static_cast<unsigned>(_mm_movemask_epi8(matches)); }

// The place within its block of the first unit whose bits mask sets.
template <class Unit>
size_t FirstOf(unsigned mask) {
  return static_cast<size_t>(__builtin_ctz(mask)) / sizeof(Unit);
}

// The searches go a block at a time while a block is left, and through the rest, which is
// shorter, a unit at a time, so that nothing is read past the end. A match gives the units of a
// block that match: all bits set in each.

// The place, from from on, of the first block where match finds a unit, with found the mask of
// its matches; or, with found 0, the first place that starts no whole block. Four blocks a
// step while none matches: most of a list holds none of the units looked for.
template <class Unit, class Match>
SSE2_PIECE size_t FirstMatchingBlock(const Unit* data, size_t size, size_t from, const Match& match,
                                        unsigned& found) {
  constexpr size_t block = BlockUnits<Unit>;
  size_t i = from;
  for (; i + 4 * block <= size; i += 4 * block) {
    const __m128i any = _mm_or_si128(_mm_or_si128(match(data + i), match(data + i + block)),
                                     _mm_or_si128(match(data + i + 2 * block), match(data + i + 3 * block)));
    if (Mask(any)) break;
  }
  for (; i + block <= size; i += block) {
    if ((found = Mask(match(data + i)))) return i;
  }
  found = 0;
  return i;
}

template <class Unit>
struct UnitMatch {
  __m128i unit;
  SSE2_PIECE __m128i operator()(const Unit* at) const { return Equal<Unit>(Load(at), unit); }
};

// Each unit beside the one before it, loaded from one place further back; the letter in either
// case is the letter with the bit 0x20 set.
template <class Unit>
struct AfterLetterMatch {
  __m128i unit, lower, caseBit;
  SSE2_PIECE __m128i operator()(const Unit* at) const {
    return _mm_and_si128(Equal<Unit>(_mm_or_si128(Load(at - 1), caseBit), lower), Equal<Unit>(Load(at), unit));
  }
};

template <class Unit>
struct AfterLetterOrMatch {
  __m128i unit, lower, caseBit, other;
  SSE2_PIECE __m128i operator()(const Unit* at) const {
    const __m128i here = Load(at);
    const __m128i afterLetter = _mm_and_si128(Equal<Unit>(_mm_or_si128(Load(at - 1), caseBit), lower), Equal<Unit>(here, unit));
    return _mm_or_si128(afterLetter, Equal<Unit>(here, other));
  }
};

template <class Unit>
struct BareLineFeedMatch {
  __m128i lf, cr;
  SSE2_PIECE __m128i operator()(const Unit* at) const {
    return _mm_andnot_si128(Equal<Unit>(Load(at - 1), cr), Equal<Unit>(Load(at), lf));
  }
};

template <class Unit>
SSE2_FUNCTION size_t FindUnitSse2(const Unit* data, size_t size, Unit unit) {
  unsigned found;
  const size_t at = FirstMatchingBlock(data, size, 0, UnitMatch<Unit>{Splat<Unit>(unit)}, found);
  return found ? at + FirstOf<Unit>(found) : at + FindUnitPortable(data + at, size - at, unit);
}

// A block's matches a bit a unit: a 16-bit unit's two bits are packed into one.
template <class Unit>
SSE2_PIECE unsigned UnitMask(__m128i matches) {
  if constexpr (sizeof(Unit) == 1) return Mask(matches);
  return Mask(_mm_packs_epi16(matches, _mm_setzero_si128()));
}

template <class Unit>
SSE2_FUNCTION size_t FindUnitsSse2(const Unit* data, size_t size, Unit unit, size_t* places, size_t count) {
  constexpr size_t block = BlockUnits<Unit>;
  const __m128i splat = Splat<Unit>(unit);
  size_t found = 0, i = 0;
  for (; found < count && i + block <= size; i += block) {
    for (unsigned mask = UnitMask<Unit>(Equal<Unit>(Load(data + i), splat)); mask && found < count; mask &= mask - 1) {
      places[found++] = i + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
  // The rest, shorter than a block, a unit at a time.
  const size_t more = FindUnitsPortable(data + i, size - i, unit, places + found, count - found);
  for (size_t at = found; at < found + more; ++at) places[at] += i;
  return found + more;
}

template <class Unit>
SSE2_FUNCTION size_t FindAfterLetterSse2(const Unit* data, size_t size, char letter, Unit unit) {
  const AfterLetterMatch<Unit> match{Splat<Unit>(unit), Splat<Unit>(static_cast<unsigned>(letter) | 0x20),
                                     Splat<Unit>(0x20)};
  unsigned found;
  const size_t at = FirstMatchingBlock(data, size, 1, match, found);
  return found ? at + FirstOf<Unit>(found) : FindAfterLetterFrom(data, size, letter, unit, at);
}

template <class Unit>
SSE2_FUNCTION size_t FindAfterLetterOrSse2(const Unit* data, size_t size, char letter, Unit unit, Unit other) {
  const AfterLetterOrMatch<Unit> match{Splat<Unit>(unit), Splat<Unit>(static_cast<unsigned>(letter) | 0x20), Splat<Unit>(0x20),
                                       Splat<Unit>(other)};
  unsigned found;
  const size_t at = FirstMatchingBlock(data, size, 1, match, found);
  return found ? at + FirstOf<Unit>(found) : FindAfterLetterOrFrom(data, size, letter, unit, other, at);
}

template <class Unit>
SSE2_FUNCTION size_t FindBareLineFeedSse2(const Unit* data, size_t size) {
  if (size == 0 || data[0] == '\n') return 0;
  unsigned found;
  const size_t at =
      FirstMatchingBlock(data, size, 1, BareLineFeedMatch<Unit>{Splat<Unit>('\n'), Splat<Unit>('\r')}, found);
  return found ? at + FirstOf<Unit>(found) : FindBareLineFeedFrom(data, size, at);
}

// Each byte of a sum gains one for every matching unit it was part of, in up to 252 blocks
// (four a step) before it could wrap; the bytes are then added up. A 16-bit unit is counted in
// both bytes.
template <class Unit>
SSE2_FUNCTION size_t CountUnitSse2(const Unit* data, size_t size, Unit unit) {
  constexpr size_t block = BlockUnits<Unit>;
  const UnitMatch<Unit> match{Splat<Unit>(unit)};
  size_t count = 0, i = 0;
  while (i + block <= size) {
    const size_t end = size - i > 252 * block ? i + 252 * block : size;
    __m128i sums = _mm_setzero_si128();
    for (; i + 4 * block <= end; i += 4 * block) {
      sums = _mm_sub_epi8(sums, _mm_add_epi8(_mm_add_epi8(match(data + i), match(data + i + block)),
                                             _mm_add_epi8(match(data + i + 2 * block), match(data + i + 3 * block))));
    }
    for (; i + block <= end; i += block) sums = _mm_sub_epi8(sums, match(data + i));
    const __m128i total = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(total) + _mm_extract_epi16(total, 4)) / sizeof(Unit);
  }
  return count + CountUnitPortable(data + i, size - i, unit);
}

SSE2_FUNCTION void TurnUnitsSse2(const char* from, char* to, size_t count) {
  constexpr size_t block = 16;
  const size_t size = 2 * count;
  size_t i = 0;
  for (; i + block <= size; i += block) {
    const __m128i units = Load(from + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(_mm_slli_epi16(units, 8), _mm_srli_epi16(units, 8)));
  }
  TurnUnitsPortable(from + i, to + i, (size - i) / 2);
}

const TextSearches Sse2{"Sse2",
                        FindUnitSse2<char>,
                        FindUnitSse2<char16_t>,
                        FindUnitsSse2<char>,
                        FindUnitsSse2<char16_t>,
                        FindAfterLetterSse2<char>,
                        FindAfterLetterSse2<char16_t>,
                        FindAfterLetterOrSse2<char>,
                        FindAfterLetterOrSse2<char16_t>,
                        FindBareLineFeedSse2<char>,
                        FindBareLineFeedSse2<char16_t>,
                        CountUnitSse2<char>,
                        CountUnitSse2<char16_t>,
                        TurnUnitsSse2};

}  // namespace

const TextSearches* Sse2Searches() { return ProcessorHasSse2() ? &Sse2 : nullptr; }

#else

const TextSearches* Sse2Searches() { return nullptr; }

#endif

namespace {

// Chosen as the program starts, before its own code runs; no initialisation of another static
// object searches text. (A choice on first use would bring in the runtime's guard of static
// objects between threads, a good part of the size of a search.)
const TextSearches& chosen = Sse2Searches() ? *Sse2Searches() : PortableSearches;

}  // namespace

const TextSearches& Searches() { return chosen; }
