#pragma once
#include <cstdint>

namespace Physics {

// The pool sizes a simulator is made with.
struct SizeInfo {
  enum Index {
    kRigidBodies = 0,
    kAnimatedBodies = 1,
    kRigidParticles = 2,
    kControllers = 3,
    kOverlappedPairs = 4,
    kGeometries = 5,
    kConstraints = 6,
    kConstraintSets = 7,
    kSensors = 9,
  };

  int32_t counts[12] = {50, 50, 50, 50, 1225, 50, 100, 100, 2000, 100, 200, -1};

  int32_t& operator[](int i) { return counts[i]; }
  int32_t operator[](int i) const { return counts[i]; }
};

}  // namespace Physics
