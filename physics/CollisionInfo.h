#pragma once
// What the game's collision callback is told about a touching pair.
#include <cstdint>

#include "physics/Math.h"

namespace Physics {

class Body;
class TConvex;

struct CollisionInfo {
  Body* bodyA = nullptr;
  Body* bodyB = nullptr;
  int32_t kindA = 0;  // 1 rigid or particle, 2 animated
  int32_t kindB = 0;  // 1 rigid, 2 animated, 0 terrain
  const TConvex* geometryA = nullptr;
  const TConvex* geometryB = nullptr;
  int32_t materialA = 0;
  int32_t materialB = 0;
  Vector4 bodyPointA, bodyPointB;
  Vector4 worldPointA, worldPointB;
  Vector4 relativeVelocity;
  Vector4 normal;  // from B towards A
};

using CollisionCallback = void (*)(CollisionInfo* info);

}  // namespace Physics
