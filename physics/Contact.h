#pragma once
// The one contact of a body pair, as the shape tests fill it and the response consumes it.
#include <cstdint>

#include "physics/Math.h"

namespace Physics {

class Body;
class Simulator;
class TConvex;

struct Contact {
  Vector4 leverArmA, leverArmB;    // contact point relative to each body's position, world axes
  Vector4 bodyPointA, bodyPointB;  // the lever arms in each body's own axes
  Vector4 worldPointA, worldPointB;
  Vector4 tangent1, tangent2;
  Vector4 normal;  // from B towards A
  Vector4 transposedFrame[3];
  Vector4 relativeVelocity;
  Vector4 localRelativeVelocity;
  int32_t materialA = 0, materialB = 0;
  float depth = 0.0f;  // > 0: overlap
  int32_t valid = 0;
  Body* bodyA = nullptr;
  Body* bodyB = nullptr;
  float speed = 0.0f;
  float rowSpeed = 0.0f;
  const TConvex* geometryA = nullptr;
  const TConvex* geometryB = nullptr;
  Matrix3 K, KInverse;
  int32_t kind = 0;
  int32_t invertible = 0;  // K had an inverse when last prepared
  Vector4 rowAxis;         // joint rows: the axis the row acts along

  // The response matrix of the record's kind; a set flag leaves that body out as if fixed.
  void PrepareResponse(bool excludeA, bool excludeB);
  void ComputeCollisionMatrix(Body* a, Body* b, bool worldAxes);
  // Moves the one rigid body of the pair out by the depth along the normal.
  void SeparateBodies();
  // A slow contact between bodies at rest; may leave out the one resting body of a pair.
  bool IsRestingPair();
  void ApplyRestingImpulse(Simulator* sim);
  // Relative velocity of A's point against B's, in world axes and in the contact frame.
  void MeasureRelativeVelocity();
  Vector4 ToWorld(const Vector4& local) const { return tangent1 * local.x + tangent2 * local.y + normal * local.z; }
};

}  // namespace Physics
