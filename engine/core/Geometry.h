#pragma once
#include "engine/core/Vector3.h"

// Distances and intersection tests on points, lines, segments and spheres. Thresholds are
// the float 1e-6f, compared in double.
namespace Math {

float Distance(Vector3 a, Vector3 b);
// Distance of p from the line through a along the unit vector dir. Defined here: the
// planners call it in their innermost loops.
inline float DistancePointToLine(Vector3 p, Vector3 a, Vector3 dir) {
  const Vector3 w = Vector3::Subtract(p, a);
  const float along = float(Vector3::Dot(dir, w));
  const Vector3 off = Vector3::Subtract(w, Vector3::Scale(dir, along));
  return Length(off.x, off.y, off.z);
}
// Signed distance between two lines (its sign follows da x db); parallel lines give the
// unsigned distance of b from line a.
float LineToLineDistance(Vector3 a, Vector3 da, Vector3 b, Vector3 db);
// Smallest distance over 21 samples of the shorter segment against the longer one's line.
float ClosestApproach(Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1);
// ClosestApproach(a0, a1, b0, b1) < limit, without the samples when the whole shorter
// segment lies farther than limit (and a wide margin for rounding) from the other's line.
bool ClosestApproachBelow(Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1, float limit);
// Whether two spheres moving by v1 and v2 per unit time come within r1 + r2 during [0, t].
bool MovingSpheresHit(Vector3 p1, Vector3 v1, float r1, Vector3 p2, Vector3 v2, float r2, float t);
// Whether the ray from p through q enters the sphere (c, r) no farther than maxDist from p.
bool SegmentHitsSphere(Vector3 p, Vector3 q, float maxDist, Vector3 c, float r);

}  // namespace Math
