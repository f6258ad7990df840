#include "engine/core/Vector3.h"

#include <cmath>

#include "engine/core/Matrix4.h"

namespace Math {

Vector3 Vector3::Add(Vector3 a, Vector3 b) {
  return {float(double(a.x) + b.x), float(double(a.y) + b.y), float(double(a.z) + b.z)};
}

Vector3 Vector3::Subtract(Vector3 a, Vector3 b) {
  return {float(double(a.x) - b.x), float(double(a.y) - b.y), float(double(a.z) - b.z)};
}

Vector3 Vector3::Scale(Vector3 v, float s) {
  return {float(double(v.x) * s), float(double(v.y) * s), float(double(v.z) * s)};
}

Vector3 Vector3::Negate(Vector3 v) { return {-v.x, -v.y, -v.z}; }

double Vector3::Dot(Vector3 a, Vector3 b) {
  return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

Vector3 Vector3::Cross(Vector3 a, Vector3 b) {
  return {float(double(a.y) * b.z - double(a.z) * b.y),
          float(double(a.z) * b.x - double(a.x) * b.z),
          float(double(a.x) * b.y - double(a.y) * b.x)};
}

Vector3 Vector3::Normalized(Vector3 v) {
  double lengthSquared = Dot(v, v);
  float scale = 1.0f;
  if (lengthSquared > double(1e-6f)) scale = float(1.0 / double(float(std::sqrt(lengthSquared))));
  return Scale(v, scale);
}

bool Vector3::Equals(const Vector3& a, const Vector3& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool Vector3::NotEquals(Vector3 a, Vector3 b) { return !Equals(a, b); }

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

float Length(float x, float y, float z) {
  long double sum = (long double)x * x + (long double)y * y + (long double)z * z;
  return std::sqrt(float(sum));
}

double LengthSquared(float x, float y, float z) {
  return double(x) * x + double(y) * y + double(z) * z;
}

float Abs(float x) { return std::fabs(x); }

}  // namespace Math
