#pragma once
#include "engine/core/Vector3.h"
#include "engine/core/Vector4.h"

namespace Math {

// A 4x4 transform stored column by column like the GL matrix stack: element (row r,
// column c) at m[r + 4c]. Columns 0-2 are the X, Y and Z axes, column 3 the position.
// Angles are in degrees. Arithmetic in double, each entry rounded to float when stored.
class Matrix4 {
 public:
  float m[16];

  // The identity.
  Matrix4();
  // Values given row by row (row 0 first).
  Matrix4(float r0c0, float r0c1, float r0c2, float r0c3, float r1c0, float r1c1, float r1c2,
          float r1c3, float r2c0, float r2c1, float r2c2, float r2c3, float r3c0, float r3c1,
          float r3c2, float r3c3);

  float At(int row, int column) const { return m[row + 4 * column]; }
  void SetIdentity();

  // 16 values row by row, row 0 first.
  static Matrix4 FromRowValues(const float values[16]);
  // Rows 0-2 are a, b, c (fourth entry 0); row 3 is (0, 0, 0, 1).
  static Matrix4 FromAxes(Vector3 a, Vector3 b, Vector3 c);

  // Affine product: the fourth rows of a and b are not read; the result's is (0, 0, 0, 1).
  static Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
  static Matrix4 Add(const Matrix4& a, const Matrix4& b);
  static Matrix4 Subtract(const Matrix4& a, const Matrix4& b);
  static Matrix4 Scale(const Matrix4& a, float s);

  // Rotation part times p, plus the position.
  static Vector3 TransformPoint(const Matrix4& a, Vector3 p) {
    float out[3];
    for (int r = 0; r < 3; ++r)
      out[r] = float(double(a.At(r, 0)) * p.x + double(a.At(r, 1)) * p.y + double(a.At(r, 2)) * p.z + double(a.At(r, 3)));
    return {out[0], out[1], out[2]};
  }
  // The transposed rotation part times v; the position is ignored.
  static Vector3 InverseRotate(Vector3 v, const Matrix4& a) {
    float out[3];
    for (int c = 0; c < 3; ++c)
      out[c] = float(double(v.x) * a.At(0, c) + double(v.y) * a.At(1, c) + double(v.z) * a.At(2, c));
    return {out[0], out[1], out[2]};
  }

  // this = this x b by the affine rule; row 3 is left as it is.
  Matrix4& MultiplyInPlace(const Matrix4& b);
  Matrix4& AddInPlace(const Matrix4& b);
  Matrix4& SubtractInPlace(const Matrix4& b);
  Matrix4& ScaleInPlace(float s);

  // Rotations about the matrix's own axes (post-multiplied); the position stays.
  Matrix4& RotateX(float degrees);
  Matrix4& RotateY(float degrees);
  Matrix4& RotateZ(float degrees);
  // RotateZ by a finite angle wrapped into [0, 360); an aim worked out from a degenerate
  // vector (NaN, infinity) leaves the matrix as it is.
  Matrix4& TurnZ(float degrees);
  // About the axis (x, y, z) as given: a non-unit axis scales as well.
  Matrix4& Rotate(float x, float y, float z, float degrees);

  // Rotations in the parent frame: they turn the position as well.
  Matrix4& PreRotateX(float degrees);
  Matrix4& PreRotateY(float degrees);
  Matrix4& PreRotateZ(float degrees);
  Matrix4& PreRotate(float x, float y, float z, float degrees);

  // Moves along the own axes.
  Matrix4& Translate(float x, float y, float z);
  Matrix4& Translate(Vector3 v);
  Matrix4& Translate(Vector4 v);  // w is ignored

  // Scales the axis columns; the position is untouched.
  Matrix4& ScaleAxes(float x, float y, float z);
  Matrix4& ScaleAxes(Vector3 v);
  Matrix4& ScaleAxes(Vector4 v);  // w is ignored
};

// Degrees to radians with the engine's float constants, the product rounded to float.
float DegreesToRadians(float degrees);

}  // namespace Math
