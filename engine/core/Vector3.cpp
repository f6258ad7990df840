#include "engine/core/Vector3.h"

#include <cmath>

#include "engine/core/Matrix4.h"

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

void Vector3::TransformInPlace(const Matrix4& m) { *this = Matrix4::TransformPoint(m, *this); }

}  // namespace Math
