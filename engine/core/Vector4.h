#pragma once

namespace Math {

class Matrix4;

// Four floats; most operations give w = 1. Arithmetic in double, stored as float.
class Vector4 {
 public:
  float x, y, z, w;

  Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
  Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static Vector4 Add(Vector4 a, Vector4 b);
  static Vector4 Subtract(Vector4 a, Vector4 b);
  static Vector4 Scale(Vector4 v, float s);
  static Vector4 Negate(Vector4 v);
  static double Dot(Vector4 a, Vector4 b);
  // Cross product of x, y, z; w = 1.
  static Vector4 Cross(Vector4 a, Vector4 b);
  // All four components scaled by 1 / |xyz| when x^2 + y^2 + z^2 exceeds 1e-6.
  static Vector4 Normalized(Vector4 v);
  // The three operations that take a matrix are defined with it (Matrix4.cpp).
  // (v.xyz . X, v.xyz . Y, v.xyz . Z, 1) over m's axis columns.
  static Vector4 InverseRotate(Vector4 v, const Matrix4& m);
  // Rows 0-2 of m times (x, y, z, w); w = 1.
  static Vector4 Transform(const Matrix4& m, Vector4 v);

  void AddInPlace(Vector4 b);
  void SubtractInPlace(Vector4 b);
  void ScaleInPlace(float s);
  Vector4& CrossInPlace(Vector4 b);
  void TransformInPlace(const Matrix4& m);
};

}  // namespace Math
