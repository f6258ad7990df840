#pragma once
// Hand-made item records in a test: a text field filled as the game data holds it, and an
// item's code.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "game/world/Items.h"

namespace ItemRecords {

// The text cut to fit the field, the rest of the field zero.
template <size_t N>
void Name(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

// A base with at most its first affix; the other affixes none.
inline Items::ItemCode Code(int8_t base, int8_t affix = -1) {
  Items::ItemCode c(base);
  c.b[1] = affix;
  return c;
}

}  // namespace ItemRecords
