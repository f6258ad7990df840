#pragma once
// A generator for what a screen draws, apart from the game's: the game's draws are the turn's,
// and nothing a frame shows may move them.
#include <cstdint>

namespace Screens {

class OwnRandom {
 public:
  explicit OwnRandom(uint32_t seed) { Seed(seed); }
  void Seed(uint32_t seed) { state_ = seed != 0 ? seed : 1u; }
  uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // lo + (hi - lo) x a draw in [0, 1).
  float Between(float lo, float hi) { return lo + float(Next() >> 8) / 16777216.0f * (hi - lo); }
  // 0 <= result < span; 0, after a draw, when there is no span.
  int32_t Below(int32_t span) {
    const uint32_t draw = Next();
    return span > 0 ? int32_t(draw % uint32_t(span)) : 0;
  }

 private:
  uint32_t state_ = 1;
};

}  // namespace Screens
