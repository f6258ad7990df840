#include "game/world/Curves.h"

namespace Geometry {

float CurveLength(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end) {
  return CurveLengths(start, control).To(end);
}

CurveLengths::CurveLengths(const Math::Vector3& start, const Math::Vector3& control)
    : start_(start), control_(control) {
  // The terms in QuadraticBezier's order, so each point comes out the same.
  const float step = 1.0f / 20.0f;
  for (int i = 0; i < kChords; ++i) {
    const float t = float(i + 1) * step;
    const float u = 1.0f - t;
    const float a = u * u, b = 2.0f * t * u;
    shared_[i] = Math::Vector3(a * start.x + b * control.x, a * start.y + b * control.y, a * start.z + b * control.z);
    endWeight_[i] = t * t;
  }
}

float CurveLengths::To(const Math::Vector3& end) const {
  float length = 0.0f;
  Math::Vector3 previous = start_;
  for (int i = 0; i < kChords; ++i) {
    const float c = endWeight_[i];
    const Math::Vector3 next(shared_[i].x + c * end.x, shared_[i].y + c * end.y, shared_[i].z + c * end.z);
    const Math::Vector3 d = Math::Vector3::Subtract(next, previous);
    length += Math::Length(d.x, d.y, d.z);
    previous = next;
  }
  return length;
}

namespace {

double Distance(const Math::Vector3& a, const Math::Vector3& b) {
  const double x = double(b.x) - a.x, y = double(b.y) - a.y, z = double(b.z) - a.z;
  return std::sqrt(x * x + y * y + z * z);
}

}  // namespace

void CurveLengths::Bounds(const Math::Vector3& end, double* low, double* high) const {
  // The chords of the exact curve sum to no less than the line and no more than the polygon.
  // Each chord point is rounded by a few float steps of the largest coordinate, so twenty
  // chords stray by well under 1e-4 of the coordinates' sum; the sum of the lengths by well
  // under 1e-4 of itself.
  const double line = Distance(start_, end);
  const double polygon = Distance(start_, control_) + Distance(control_, end);
  const double margin =
      1e-4 * (double(Math::MaxAbs(start_)) + Math::MaxAbs(control_) + Math::MaxAbs(end) + polygon) + 1e-3;
  *low = line - margin;
  *high = polygon + margin;
}

Math::Matrix4 LookAt(const Math::Vector3& d) {
  const Math::Vector3 y = Math::Vector3::Negate(d);
  const Math::Vector3 z(0.0f, 0.0f, 1.0f);
  const Math::Vector3 x = Math::Vector3::Cross(y, z);
  Math::Matrix4 m;
  const Math::Vector3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    m.m[0 + 4 * c] = axes[c].x;
    m.m[1 + 4 * c] = axes[c].y;
    m.m[2 + 4 * c] = axes[c].z;
  }
  return m;
}

}  // namespace Geometry
