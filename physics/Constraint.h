#pragma once
// Joint records as the body and step code see them: membership in the bodies' constraint
// lists and in constraint sets, and the controllers a constraint runs each step.
#include <cstdint>

#include "physics/Math.h"

namespace Physics {

class Body;
class Constraint;
class Simulator;
struct Controller;

// A constraint's node in one of its bodies' constraint lists.
struct ConstraintLink {
  Constraint* owner = nullptr;
  ConstraintLink* next = nullptr;
  ConstraintLink* prev = nullptr;
};

class Constraint {
 public:
  Matrix4 frameA, frameB;
  Simulator* simulator = nullptr;
  Controller* controllers = nullptr;
  Body* bodyA = nullptr;
  Body* bodyB = nullptr;  // null: the fixed world
  ConstraintLink linkA, linkB;
  uint32_t enabled = 0;
  int32_t type = 0;  // 0 point joint, 2 hinge, 3 slider
  Constraint* next = nullptr;  // the set's constraint list
  Constraint* prev = nullptr;

  // Each controller counts down and fires its callback, then feeds its forces to the bodies.
  void RunControllers();
};

class ConstraintSet {
 public:
  Constraint* firstConstraint = nullptr;
  Constraint* lastConstraint = nullptr;
  uint32_t visited = 0;
  uint32_t flags = 1;
  Body* firstBody = nullptr;
  Body* lastBody = nullptr;
  int32_t bodyCount = 0;

  void Reset() { *this = ConstraintSet{}; }
};

}  // namespace Physics
