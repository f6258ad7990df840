#include "game/world/GameRandom.h"

#include "engine/core/Random.h"

namespace Game {

int32_t RandInt(int32_t lo, int32_t hi) {
  // Equal bounds leave the generator alone, so they are no draw and are not counted.
  if (lo == hi) return lo;
  ++Math::numRandSinceLast;
  // The span is taken in 64 bits so that a range wider than 2^31 neither overflows nor
  // divides by a wrapped value.
  const int64_t span = int64_t(hi) - lo;
  const int64_t offset = int64_t(Math::RandomInt31()) % span;
  return int32_t(uint32_t(int64_t(lo) + offset));
}

}  // namespace Game

float Rand(float lo, float hi) {
  ++Math::numRandSinceLast;
  return float(double(lo) + Math::RandomReal() * (double(hi) - double(lo)));
}
