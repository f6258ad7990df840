#include "physics/Tangents.h"

#include <cmath>

namespace Physics {

void ContactTangents(const Vector4& n, Vector4* t1, Vector4* t2) {
  const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
  Vector4 t;
  // Solve for the largest coordinate of n so the division is by the largest magnitude.
  if (ax <= ay && az < ay) t = {1.0f, -(n.z + n.x) / n.y, 1.0f};
  else if (ax > ay && az < ax) t = {-(n.y + n.z) / n.x, 1.0f, 1.0f};
  else if (n.z != 0.0f) t = {1.0f, 1.0f, -(n.y + n.x) / n.z};
  else t = {};  // n is zero: no plane to span
  const float sq = LengthSquared(t);
  t = sq < kZeroSquared ? Vector4{} : t * (1.0f / std::sqrt(sq));
  *t1 = t;
  *t2 = Cross(n, t);
}

}  // namespace Physics
