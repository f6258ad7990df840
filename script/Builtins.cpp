#include "script/Builtins.h"

#include <cmath>
#include <cstring>

#include "engine/core/Random.h"
#include "engine/core/Trig.h"

namespace Script {

namespace {

float Arg(const std::uint32_t* args, int i) {
  float f;
  std::memcpy(&f, &args[i], sizeof f);
  return f;
}

}  // namespace

float BuiltinRand(const std::uint32_t* args) {
  // The match's synchronised generator: every machine draws the same value and counts it.
  ++Math::numRandSinceLast;
  double a = Arg(args, 0), b = Arg(args, 1);
  return static_cast<float>(a + Math::RandomReal() * (b - a));
}

float BuiltinInt(const std::uint32_t* args) { return std::floor(Arg(args, 0)); }
// The core's own functions, not the host's: a script's result must be the same on every machine.
float BuiltinSin(const std::uint32_t* args) { return static_cast<float>(Math::Sine(double(Arg(args, 0)))); }
float BuiltinCos(const std::uint32_t* args) { return static_cast<float>(Math::Cosine(double(Arg(args, 0)))); }
float BuiltinTan(const std::uint32_t* args) { return static_cast<float>(Math::Tangent(double(Arg(args, 0)))); }
float BuiltinMod(const std::uint32_t* args) { return std::fmod(Arg(args, 0), Arg(args, 1)); }

}  // namespace Script
