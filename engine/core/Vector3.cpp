/*
 * Each in-place form assigns the result of its static counterpart, which takes copies, so no
 * component is overwritten while still needed.
 */
#include "engine/core/Vector3.h"

#include <cmath>

namespace Math {

Vector3& Vector3::AddInPlace(float dx, float dy, float dz) {
  *this = Add(*this, {dx, dy, dz});
  return *this;
}

void Vector3::SubtractInPlace(float dx, float dy, float dz) { *this = Subtract(*this, {dx, dy, dz}); }

void Vector3::ScaleInPlace(float s) { *this = Scale(*this, s); }

Vector3& Vector3::CrossInPlace(Vector3 b) {
  *this = Cross(*this, b);
  return *this;
}

}  // namespace Math
