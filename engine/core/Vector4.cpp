/*
 * Widens operands to double for the arithmetic and narrows each stored component back to float.
 * The in-place methods call the static ones, which take copies, and then assign over the object,
 * so passing the object itself as the argument works.
 */
#include "engine/core/Vector4.h"

#include <cmath>

namespace Math {

Vector4 Vector4::Add(Vector4 a, Vector4 b) {
  return {float(double(a.x) + b.x), float(double(a.y) + b.y), float(double(a.z) + b.z),
          float(double(a.w) + b.w)};
}

Vector4 Vector4::Subtract(Vector4 a, Vector4 b) {
  return {float(double(a.x) - b.x), float(double(a.y) - b.y), float(double(a.z) - b.z),
          float(double(a.w) - b.w)};
}

Vector4 Vector4::Scale(Vector4 v, float s) {
  return {float(double(v.x) * s), float(double(v.y) * s), float(double(v.z) * s),
          float(double(v.w) * s)};
}

Vector4 Vector4::Negate(Vector4 v) { return {-v.x, -v.y, -v.z, -v.w}; }

// The w components count too and the sum stays a double: (1, 2, 3, 1) with (4, 5, 6, 1) gives 32 +
// 1 = 33.
double Vector4::Dot(Vector4 a, Vector4 b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
}

Vector4 Vector4::Cross(Vector4 a, Vector4 b) {
  return {float(double(a.y) * b.z - double(a.z) * b.y),
          float(double(a.z) * b.x - double(a.x) * b.z),
          float(double(a.x) * b.y - double(a.y) * b.x), 1.0f};
}

Vector4 Vector4::Normalized(Vector4 v) {
  double lengthSquared = double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z;
  float scale = 1.0f;
  // A zero or tiny vector keeps scale 1, which avoids a division by zero. (3, 0, 4, 1) gives scale
  // 0.2, so w also becomes 0.2.
  if (lengthSquared > double(1e-6f)) scale = float(1.0 / double(float(std::sqrt(lengthSquared))));
  return Scale(v, scale);
}

void Vector4::AddInPlace(Vector4 b) { *this = Add(*this, b); }
void Vector4::SubtractInPlace(Vector4 b) { *this = Subtract(*this, b); }
void Vector4::ScaleInPlace(float s) { *this = Scale(*this, s); }

Vector4& Vector4::CrossInPlace(Vector4 b) {
  *this = Cross(*this, b);
  return *this;
}

}  // namespace Math
