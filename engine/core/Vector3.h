#pragma once

// Float vectors whose arithmetic is done in double and rounded to float when stored, so
// every machine in a match gets the same bits from the same operands.
namespace Math {

class Matrix4;

class Vector3 {
 public:
  float x, y, z;

  Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  static Vector3 Add(Vector3 a, Vector3 b);
  static Vector3 Subtract(Vector3 a, Vector3 b);
  static Vector3 Scale(Vector3 v, float s);
  static Vector3 Negate(Vector3 v);
  static double Dot(Vector3 a, Vector3 b);
  static Vector3 Cross(Vector3 a, Vector3 b);
  // Unit length when the squared length exceeds 1e-6; shorter vectors come back unchanged.
  static Vector3 Normalized(Vector3 v);
  // Exact comparison: -0 equals 0, NaN equals nothing.
  static bool Equals(const Vector3& a, const Vector3& b);
  static bool NotEquals(Vector3 a, Vector3 b);

  Vector3& AddInPlace(float dx, float dy, float dz);
  void SubtractInPlace(float dx, float dy, float dz);
  void ScaleInPlace(float s);
  Vector3& CrossInPlace(Vector3 b);
  // Rotation part of m times this, plus m's position.
  void TransformInPlace(const Matrix4& m);
};

// sqrt(x*x + y*y + z*z) with the sum formed in extended precision and rounded to float
// before the root.
float Length(float x, float y, float z);
// x*x + y*y + z*z, not rounded to float.
double LengthSquared(float x, float y, float z);
float Abs(float x);

}  // namespace Math
