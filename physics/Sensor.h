#pragma once
#include "physics/Math.h"

namespace Physics {

class Body;

// A segment fixed to a body that reports the deepest thing it passed into this step.
struct Sensor {
  Vector4 start;   // owner body frame
  Vector4 extent;  // the end is start + extent
  float length = 0.0f;
  Vector4 hitNormal;
  Vector4 hitPoint;
  float hitDepth = 0.0f;  // 0: nothing hit
  int32_t hitMaterial = 0;
  Body* hitBody = nullptr;
  Sensor* next = nullptr;  // the owner's list

  void ClearHit() {
    hitDepth = 0.0f;
    hitBody = nullptr;
  }
};

}  // namespace Physics
