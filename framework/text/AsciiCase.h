#pragma once
// The one case rule of the programs: a to z taken as upper case, every other unit as it is. It is
// how the list's markers and tags, the programs' switches and Windows' own names (paths, registry
// names) are compared here; a unit outside ASCII is never folded, so that no code page's letters
// are taken for ASCII ones.

template <class Unit>
constexpr Unit UpperAscii(Unit unit) {
  return unit >= Unit('a') && unit <= Unit('z') ? static_cast<Unit>(unit - Unit('a') + Unit('A')) : unit;
}
