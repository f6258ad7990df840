#pragma once
#include <cstdint>

namespace Script {

class Compiler;

// Natives every compiler knows: Rand, int, sin, cos, tan, mod (all return a value).
void RegisterBuiltins(Compiler& compiler);

float BuiltinRand(const std::uint32_t* args);
float BuiltinInt(const std::uint32_t* args);
float BuiltinSin(const std::uint32_t* args);
float BuiltinCos(const std::uint32_t* args);
float BuiltinTan(const std::uint32_t* args);
float BuiltinMod(const std::uint32_t* args);

}  // namespace Script
