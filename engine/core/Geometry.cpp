#include "engine/core/Geometry.h"

#include <cmath>

namespace Math {

namespace {

const double kEpsilon = double(1e-6f);

float Norm(Vector3 v) { return Length(v.x, v.y, v.z); }

// Distance of the closest of the sampled points of segment (start, dir, len) from the line
// (origin, lineDir). The sampling steps by a twentieth of the length and is bounded, so a
// zero, infinite or NaN length cannot keep it going.
float SampleSegmentAgainstLine(Vector3 start, Vector3 dir, float len, Vector3 origin,
                               Vector3 lineDir, float best) {
  if (!(len > 0.0f)) {
    float d = DistancePointToLine(start, origin, lineDir);
    return d < best ? d : best;
  }
  const float step = len / 20.0f;
  int samples = 0;
  for (float s = 0.0f; s <= len && samples < 22; s += step, ++samples) {
    Vector3 point = Vector3::Add(start, Vector3::Scale(dir, s));
    float d = DistancePointToLine(point, origin, lineDir);
    if (d < best) best = d;
  }
  return best;
}

}  // namespace

float Distance(Vector3 a, Vector3 b) { return Norm(Vector3::Subtract(b, a)); }

float LineToLineDistance(Vector3 a, Vector3 da, Vector3 b, Vector3 db) {
  Vector3 n = Vector3::Cross(da, db);
  double nn = Vector3::Dot(n, n);
  if (nn >= kEpsilon) return float(Vector3::Dot(Vector3::Subtract(b, a), n) / double(Norm(n)));
  return DistancePointToLine(b, a, da);
}

float ClosestApproach(Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1) {
  Vector3 ea = Vector3::Subtract(a1, a0), eb = Vector3::Subtract(b1, b0);
  float lenA = Norm(ea), lenB = Norm(eb);
  if (!(lenA > 0.0f) && !(lenB > 0.0f)) return Distance(a0, b0);  // two points
  Vector3 dirA = lenA > 0.0f ? Vector3::Scale(ea, 1.0f / lenA) : Vector3();
  Vector3 dirB = lenB > 0.0f ? Vector3::Scale(eb, 1.0f / lenB) : Vector3();
  const float best = 1e35f;
  if (lenA < lenB) return SampleSegmentAgainstLine(a0, dirA, lenA, b0, dirB, best);
  return SampleSegmentAgainstLine(b0, dirB, lenB, a0, dirA, best);
}

bool MovingSpheresHit(Vector3 p1, Vector3 v1, float r1, Vector3 p2, Vector3 v2, float r2,
                      float t) {
  Vector3 d = Vector3::Subtract(v2, v1);
  Vector3 w = Vector3::Subtract(p2, p1);
  double dd = Vector3::Dot(d, d), ww = Vector3::Dot(w, w), wd = Vector3::Dot(w, d);
  double sum = double(r2) + r1;
  double R = sum * sum;
  if (dd > 0.0 && wd <= 0.0) {
    if (-double(t) * dd > wd) return (double(t) * dd + 2.0 * wd) * t + ww <= R;
    return dd * R >= dd * ww - wd * wd;
  }
  return ww <= R;
}

bool SegmentHitsSphere(Vector3 p, Vector3 q, float maxDist, Vector3 c, float r) {
  Vector3 d = Vector3::Subtract(q, p);
  double A = Vector3::Dot(d, d);
  double B = 2.0 * (Vector3::Dot(d, p) - Vector3::Dot(d, c));
  double C = Vector3::Dot(c, c) + Vector3::Dot(p, p) - 2.0 * Vector3::Dot(c, p) - double(r) * r;
  double disc = B * B - 4.0 * A * C;
  if (disc < 0.0 || !(A > 0.0)) return false;  // no real root, or no direction at all
  double t = (-B - std::sqrt(disc)) / (2.0 * A);
  if (t < 0.0) return false;
  return double(Norm(d)) * t <= maxDist;
}

}  // namespace Math
