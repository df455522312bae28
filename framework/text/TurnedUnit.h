#pragma once
// A UTF-16 unit stored in the other byte order than the machine's, as a UTF-16 BE list's are on
// x86: read where it stands, so that such a list is read from its own bytes (a mapping's), not
// from a turned copy as large as the list. As a number it is the unit's value; its bytes, copied
// or searched for, are the list's own. A text of them is a std::basic_string_view<TurnedUnit>,
// and the searches of ByteSearch.h take it as they take one in the machine's order.

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iosfwd>
#include <string>
#include <string_view>

#include "AsciiCase.h"
#include "ByteSearch.h"

struct TurnedUnit {
  TurnedUnit() = default;
  // Implicit both ways, so that the text's units compare with, and are made from, the ASCII
  // units a reading looks for, as units in the machine's order are.
  constexpr TurnedUnit(char16_t value) : stored(Turned(value)) {}
  constexpr operator char16_t() const { return Turned(stored); }

  static constexpr char16_t Turned(char16_t unit) { return static_cast<char16_t>((unit << 8) | (unit >> 8)); }
  char16_t stored;
};

namespace std {
// The traits the standard's strings of a unit type need: units are equal where their bytes are,
// and ordered by their values.
template <>
struct char_traits<TurnedUnit> {
  using char_type = TurnedUnit;
  using int_type = unsigned;
  using off_type = streamoff;
  using pos_type = u16streampos;
  using state_type = mbstate_t;

  static constexpr void assign(char_type& to, const char_type& from) { to = from; }
  static constexpr bool eq(char_type a, char_type b) { return a.stored == b.stored; }
  static constexpr bool lt(char_type a, char_type b) { return char16_t(a) < char16_t(b); }
  static constexpr int compare(const char_type* a, const char_type* b, size_t count) {
    for (size_t at = 0; at < count; ++at) {
      if (!eq(a[at], b[at])) return lt(a[at], b[at]) ? -1 : 1;
    }
    return 0;
  }
  static constexpr size_t length(const char_type* units) {
    size_t count = 0;
    while (units[count].stored != 0) ++count;
    return count;
  }
  static constexpr const char_type* find(const char_type* units, size_t count, const char_type& unit) {
    for (size_t at = 0; at < count; ++at) {
      if (eq(units[at], unit)) return units + at;
    }
    return nullptr;
  }
  static char_type* move(char_type* to, const char_type* from, size_t count) {
    if (count) std::memmove(to, from, count * sizeof(char_type));
    return to;
  }
  static char_type* copy(char_type* to, const char_type* from, size_t count) {
    if (count) std::memcpy(to, from, count * sizeof(char_type));
    return to;
  }
  static char_type* assign(char_type* to, size_t count, char_type unit) {
    for (size_t at = 0; at < count; ++at) to[at] = unit;
    return to;
  }
  static constexpr char_type to_char_type(int_type value) { return char_type(static_cast<char16_t>(value)); }
  static constexpr int_type to_int_type(char_type unit) { return char16_t(unit); }
  static constexpr bool eq_int_type(int_type a, int_type b) { return a == b; }
  static constexpr int_type eof() { return static_cast<int_type>(-1); }
  static constexpr int_type not_eof(int_type value) { return value == eof() ? 0 : value; }
};
}  // namespace std

// The searches of ByteSearch.h over turned units: a unit's bytes are searched for as they stand.
inline const char16_t* StoredUnits(const TurnedUnit* units) { return reinterpret_cast<const char16_t*>(units); }

inline size_t FindInText(const TurnedUnit* data, size_t size, TurnedUnit unit) {
  return FindInText(StoredUnits(data), size, unit.stored);
}
inline size_t FindAllInText(const TurnedUnit* data, size_t size, TurnedUnit unit, size_t* places, size_t count) {
  return FindAllInText(StoredUnits(data), size, unit.stored, places, count);
}
inline size_t CountInText(const TurnedUnit* data, size_t size, TurnedUnit unit) {
  return CountInText(StoredUnits(data), size, unit.stored);
}
// The first unit, from the second place on, that follows letter (upper case) in either case: a
// search for the unit, with the unit before each one found looked at here.
inline size_t FindAfterLetter(const TurnedUnit* data, size_t size, char letter, TurnedUnit unit) {
  for (size_t at = 1; at < size; ++at) {
    at += FindInText(data + at, size - at, unit);
    if (at < size && UpperAscii(char16_t(data[at - 1])) == static_cast<char16_t>(letter)) return at;
  }
  return size;
}

// The units in the machine's order.
inline std::u16string InMachineOrder(std::basic_string_view<TurnedUnit> units) {
  return std::u16string(units.begin(), units.end());
}
