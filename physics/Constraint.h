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

struct JointAnchor {
  Vector4 local;  // in the body's frame (world coordinates for the fixed world)
  Vector4 world;  // refreshed every step
};

// An angular limit about an axis: parameter A is the upper limit, parameter B the lower.
struct AngularLimit {
  uint32_t active = 0;
  Vector4 axis;
  uint32_t side = 0;
  float error = 0.0f;
  uint32_t enabled = 0;
  float upper = 0.0f;
  float lower = 0.0f;
  Constraint* owner = nullptr;
};

// A joint motor drives the two bodies along (linear) or about (angular) the joint axis towards
// a relative speed, with at most the given force or torque per step. The trailing 1.0 is kept
// from the record's layout and read by nothing.
struct JointMotor {
  uint32_t enabled = 0;
  float speed = 0.0f;     // target relative speed along or about the axis
  float maxForce = 0.0f;  // the linear motor's force; the angular motor's torque (below 1e-6: no cap)
  float reserved = 0.0f;
  float one = 1.0f;
};

class Constraint {
 public:
  enum Type : int32_t { kPointJoint = 0, kHinge = 2, kSlider = 3 };

  Matrix4 frameA, frameB;
  Matrix4 worldFrameA, worldFrameB;
  Simulator* simulator = nullptr;
  Controller* controllers = nullptr;
  Body* bodyA = nullptr;
  Body* bodyB = nullptr;  // null: the fixed world
  ConstraintLink linkA, linkB;
  int32_t anchorCount = 1;
  JointAnchor anchorsA[2], anchorsB[2];
  uint32_t enabled = 0;
  float solverValue = -1.0f;
  int32_t iterationCount = -1;
  float hingeLength = 1.0f;
  float theta1 = 0.0f, theta2 = 0.0f;
  float errorFactor = 0.0f;
  uint32_t prepared = 0;
  AngularLimit limit;
  // The point joint's twist limit about the first axis of A's joint frame; creation marks the
  // record active and leaves its enable flag clear.
  AngularLimit twist;
  JointMotor linearMotor, angularMotor;
  int32_t type = kPointJoint;
  Constraint* next = nullptr;  // the set's constraint list
  Constraint* prev = nullptr;

  void SetType(int32_t t);
  // The joint frame from a world matrix, taken into each body's frame.
  void SetFrameFromMatrix(const Matrix4& world);
  void SetErrorFactor(float f) { errorFactor = f; }
  void SetParamA(float upper) { limit.upper = upper; }
  void SetParamB(float lower) { limit.lower = lower; }
  void EnableLimit(uint32_t flag) { limit.enabled = flag; }
  // The point joint's twist limit: how far B's joint frame may turn against A's about their
  // first axes, in radians.
  void SetTwistLimit(uint32_t flag, float lower, float upper) {
    twist.enabled = flag;
    twist.lower = lower;
    twist.upper = upper;
  }
  // Motors along and about the joint axis (the normalised sum of the two frames' second axes).
  void SetLinearMotor(uint32_t flag, float speed, float maxForce) {
    linearMotor.enabled = flag;
    linearMotor.speed = speed;
    linearMotor.maxForce = maxForce;
  }
  void SetAngularMotor(uint32_t flag, float speed, float maxTorque) {
    angularMotor.enabled = flag;
    angularMotor.speed = speed;
    angularMotor.maxForce = maxTorque;
  }
  void Enable(bool flag);

  void ComputeAnchors();
  void AttachToSet();
  void UpdateAnchors();
  void ComputeAngles();
  void SetUpRows();
  void ApplyDamping();
  // Each controller counts down and fires its callback, then feeds its forces to the bodies.
  void RunControllers();

 private:
  void UpdateWorldFrames();
  void AddTwistRow();
  void AddMotorRows();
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
