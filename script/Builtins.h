#pragma once
#include <cstdint>

namespace Script {

class Compiler;

// The game's random generator as Rand sees it: the next value in [0, 1) of the match's
// synchronised generator, counting one draw. Until the game installs its own, a private
// generator with a fixed seed stands in.
using RandomRealFunction = double (*)();
void SetRandomSource(RandomRealFunction next);
double NextRandomReal();

// Natives every compiler knows: Rand, int, sin, cos, tan, mod (all return a value).
void RegisterBuiltins(Compiler& compiler);

float BuiltinRand(const std::uint32_t* args);
float BuiltinInt(const std::uint32_t* args);
float BuiltinSin(const std::uint32_t* args);
float BuiltinCos(const std::uint32_t* args);
float BuiltinTan(const std::uint32_t* args);
float BuiltinMod(const std::uint32_t* args);

}  // namespace Script
