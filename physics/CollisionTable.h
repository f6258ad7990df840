#pragma once
#include <cstdint>

namespace Physics {

// What happens when bodies of two collision classes meet: 0 nothing (not even tested),
// bit 0 a physical response, bit 1 a report to the collision callback. Class -1 is the terrain.
class CollisionTable {
 public:
  static constexpr int kClasses = 64;

  void Fill(uint32_t response) {
    for (auto& row : table_)
      for (uint32_t& e : row) e = response;
    for (uint32_t& e : terrain_) e = response;
  }

  // Classes outside 0..63 and -1 are ignored on Set and answer 0 on Get, so a bad class
  // never reaches past the table.
  void Set(int32_t a, int32_t b, uint32_t response) {
    if (!Valid(a) || !Valid(b) || (a == -1 && b == -1)) return;
    if (a == -1) terrain_[b] = response;
    else if (b == -1) terrain_[a] = response;
    else table_[a][b] = table_[b][a] = response;
  }
  uint32_t Get(int32_t a, int32_t b) const {
    if (!Valid(a) || !Valid(b) || (a == -1 && b == -1)) return 0;
    if (a == -1) return terrain_[b];
    if (b == -1) return terrain_[a];
    return table_[a][b];
  }

 private:
  static bool Valid(int32_t c) { return c >= -1 && c < kClasses; }

  uint32_t table_[kClasses][kClasses] = {};
  uint32_t terrain_[kClasses] = {};
};

struct Material {
  float friction = 0.5f;
  float restitution = 0.4f;
  float third = 1.0f;
};

}  // namespace Physics
