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

namespace {

// The distance between the segment (s0, s1) and the line through l0 and l1, in double; the
// line must have a length.
double SegmentToLine(Vector3 s0, Vector3 s1, Vector3 l0, Vector3 l1) {
  double u[3] = {double(l1.x) - l0.x, double(l1.y) - l0.y, double(l1.z) - l0.z};
  const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  for (double& c : u) c /= n;
  // The parts of the two ends square to the line; the segment's part moves evenly between.
  double p[2][3];
  const Vector3 ends[2] = {s0, s1};
  for (int e = 0; e < 2; ++e) {
    const double w[3] = {double(ends[e].x) - l0.x, double(ends[e].y) - l0.y, double(ends[e].z) - l0.z};
    const double along = w[0] * u[0] + w[1] * u[1] + w[2] * u[2];
    for (int c = 0; c < 3; ++c) p[e][c] = w[c] - u[c] * along;
  }
  const double d[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = dd > 0.0 ? -(p[0][0] * d[0] + p[0][1] * d[1] + p[0][2] * d[2]) / dd : 0.0;
  t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) sum += (p[0][c] + t * d[c]) * (p[0][c] + t * d[c]);
  return std::sqrt(sum);
}

}  // namespace

bool ClosestApproachBelow(Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1, float limit) {
  const float lenA = Norm(Vector3::Subtract(a1, a0)), lenB = Norm(Vector3::Subtract(b1, b0));
  if (lenA > 0.0f && lenB > 0.0f && std::isfinite(lenA) && std::isfinite(lenB)) {
    // The segment ClosestApproach samples and the line it samples it against.
    const bool sampleA = lenA < lenB;
    const double lower = sampleA ? SegmentToLine(a0, a1, b0, b1) : SegmentToLine(b0, b1, a0, a1);
    const double scale = std::fmax(std::fmax(MaxAbs(a0), MaxAbs(a1)), std::fmax(MaxAbs(b0), MaxAbs(b1)));
    // The samples lie on the segment and each distance is worked out in float: far less
    // than the margin off the exact distance.
    if (lower >= double(limit) + 1e-4 * (4.0 * scale + 1.0)) return false;
  }
  return ClosestApproach(a0, a1, b0, b1) < limit;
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
