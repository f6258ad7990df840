#pragma once
#include <cmath>

// Float vectors whose arithmetic is done in double and rounded to float when stored, so
// every machine in a match gets the same bits from the same operands.
namespace Math {

class Matrix4;

class Vector3 {
 public:
  float x, y, z;

  Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Defined here: the planners and the wave tests call them in their innermost loops.
  static Vector3 Add(Vector3 a, Vector3 b) {
    return {float(double(a.x) + b.x), float(double(a.y) + b.y), float(double(a.z) + b.z)};
  }
  static Vector3 Subtract(Vector3 a, Vector3 b) {
    return {float(double(a.x) - b.x), float(double(a.y) - b.y), float(double(a.z) - b.z)};
  }
  static Vector3 Scale(Vector3 v, float s) {
    return {float(double(v.x) * s), float(double(v.y) * s), float(double(v.z) * s)};
  }
  static Vector3 Negate(Vector3 v) { return {-v.x, -v.y, -v.z}; }
  static double Dot(Vector3 a, Vector3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
  static Vector3 Cross(Vector3 a, Vector3 b) {
    return {float(double(a.y) * b.z - double(a.z) * b.y), float(double(a.z) * b.x - double(a.x) * b.z),
            float(double(a.x) * b.y - double(a.y) * b.x)};
  }
  // Unit length when the squared length exceeds 1e-6; shorter vectors come back unchanged.
  static Vector3 Normalized(Vector3 v) {
    const double lengthSquared = Dot(v, v);
    float scale = 1.0f;
    if (lengthSquared > double(1e-6f)) scale = float(1.0 / double(float(std::sqrt(lengthSquared))));
    return Scale(v, scale);
  }
  // Exact comparison: -0 equals 0, NaN equals nothing.
  static bool Equals(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
  static bool NotEquals(Vector3 a, Vector3 b) { return !Equals(a, b); }

  Vector3& AddInPlace(float dx, float dy, float dz);
  void SubtractInPlace(float dx, float dy, float dz);
  void ScaleInPlace(float s);
  Vector3& CrossInPlace(Vector3 b);
  // Rotation part of m times this, plus m's position (defined with the matrix, Matrix4.cpp).
  void TransformInPlace(const Matrix4& m);
};

// sqrt(x*x + y*y + z*z) with the sum formed in extended precision and rounded to float
// before the root.
inline float Length(float x, float y, float z) {
  const long double sum = (long double)x * x + (long double)y * y + (long double)z * z;
  return std::sqrt(float(sum));
}
inline float Length(Vector3 v) { return Length(v.x, v.y, v.z); }
// x*x + y*y + z*z, not rounded to float.
inline double LengthSquared(float x, float y, float z) { return double(x) * x + double(y) * y + double(z) * z; }
inline float Abs(float x) { return std::fabs(x); }
// The largest absolute coordinate.
inline float MaxAbs(Vector3 v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

}  // namespace Math
