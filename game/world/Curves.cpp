#include "game/world/Curves.h"

namespace Geometry {

float CurveLength(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end) {
  const float step = 1.0f / 20.0f;
  float length = 0.0f;
  Math::Vector3 previous = start;
  for (int i = 1; i <= 20; ++i) {
    const Math::Vector3 next = QuadraticBezier(start, control, end, float(i) * step);
    const Math::Vector3 d = Math::Vector3::Subtract(next, previous);
    length += Math::Length(d.x, d.y, d.z);
    previous = next;
  }
  return length;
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
