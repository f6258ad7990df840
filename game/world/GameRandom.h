#pragma once
#include <cstdint>

// The game's random draws. Each one counts in Math::numRandSinceLast, which the turn's debug
// log shows so that machines of a match can be compared.
namespace Game {

// lo + (draw mod (hi - lo)): lo <= result < hi for lo < hi; lo, without a draw, when lo
// equals hi.
int32_t RandInt(int32_t lo, int32_t hi);

}  // namespace Game

// lo + draw x (hi - lo) with the draw in [0, 1), worked in double and rounded to float.
float Rand(float lo, float hi);
