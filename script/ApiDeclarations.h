#pragma once
#include <cstddef>
#include <cstdint>

namespace Script {

class Compiler;

// One native of the script API as the compiler sees it: its name, how many 32-bit words a
// call passes, and whether it leaves a value.
struct NativeDeclaration {
  const char* name;
  std::uint32_t argumentCount;
  bool returnsValue;
};

// The 50 natives of the script API in registration order. The game registers each with its
// handler; tools that only check scripts register the names alone.
constexpr std::size_t kApiNativeCount = 50;
extern const NativeDeclaration kApiNatives[kApiNativeCount];

// Enters every API native into the compiler without a handler, so a mission script can be
// compiled and checked. Code compiled this way must never run.
void DeclareApiForChecking(Compiler& compiler);

}  // namespace Script
