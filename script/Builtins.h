/*
 * Declares the handlers of the compiler's own natives and lists them in a table that the Compiler
 * constructor registers row by row.
 */
#pragma once
#include <cstdint>

#include "script/Symbols.h"

namespace Script {

float BuiltinRand(const std::uint32_t* args);
// Rounds down, so -1.5 gives -2.
float BuiltinInt(const std::uint32_t* args);
float BuiltinSin(const std::uint32_t* args);
float BuiltinCos(const std::uint32_t* args);
float BuiltinTan(const std::uint32_t* args);
// The result takes the first argument's sign: -7 and 3 give -1.
float BuiltinMod(const std::uint32_t* args);

struct Builtin {
  const char* name;
  NativeFunction handler;
  std::uint32_t argumentCount;
  bool returnsValue;
};

// Natives every compiler knows, in the order it enters them.
inline constexpr Builtin kBuiltins[] = {
    {"Rand", BuiltinRand, 2, true}, {"int", BuiltinInt, 1, true}, {"sin", BuiltinSin, 1, true},
    {"cos", BuiltinCos, 1, true},   {"tan", BuiltinTan, 1, true}, {"mod", BuiltinMod, 2, true},
};

}  // namespace Script
