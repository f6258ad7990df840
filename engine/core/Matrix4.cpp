/*
 * Builds, combines and applies 4x4 transforms made of three axis columns and a position. The
 * in-place operations return the matrix itself, so calls chain and their order matters. Own-axis
 * turns, Translate and ScaleAxes work directly on the columns, while the parent-frame turns build
 * a rotation from the identity and put it in front through Multiply. The vector functions at the
 * end only read the matrix they are given.
 */
#include "engine/core/Matrix4.h"

#include <cmath>

#include "engine/core/Trig.h"

namespace Math {

namespace {

// Rotations feed the turn, so they take the library's own functions, rounded to float.
float Cos(float a) { return float(Cosine(double(a))); }
float Sin(float a) { return float(Sine(double(a))); }

// Axis column c (0-2) or the position (3), first three entries.
float* Column(Matrix4& a, int c) { return a.m + 4 * c; }

}  // namespace

// The constants are shortened, so results are close rather than exact: 180 gives about 3.14159.
float DegreesToRadians(float degrees) {
  return float(double(degrees) * double(3.14159f) * double(0.00555556f));
}

Matrix4::Matrix4() { SetIdentity(); }

Matrix4::Matrix4(float r0c0, float r0c1, float r0c2, float r0c3, float r1c0, float r1c1,
                 float r1c2, float r1c3, float r2c0, float r2c1, float r2c2, float r2c3,
                 float r3c0, float r3c1, float r3c2, float r3c3) {
  const float rows[16] = {r0c0, r0c1, r0c2, r0c3, r1c0, r1c1, r1c2, r1c3,
                          r2c0, r2c1, r2c2, r2c3, r3c0, r3c1, r3c2, r3c3};
  // The list runs by rows and the storage by columns, so entry 4r + c goes to r + 4c: r0c3, the x
  // position, moves from index 3 to m[12].
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r + 4 * c] = rows[4 * r + c];
}

void Matrix4::SetIdentity() {
  // The diagonal lies at 0, 5, 10 and 15, the multiples of 5.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix4 Matrix4::FromRowValues(const float v[16]) {
  return Matrix4(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                 v[12], v[13], v[14], v[15]);
}

// With the vectors as rows, transforming a point yields its dot products with a, b and c, which
// are its coordinates along those axes when they are perpendicular and of unit length.
Matrix4 Matrix4::FromAxes(Vector3 a, Vector3 b, Vector3 c) {
  return Matrix4(a.x, a.y, a.z, 0.0f, b.x, b.y, b.z, 0.0f, c.x, c.y, c.z, 0.0f, 0.0f, 0.0f, 0.0f,
                 1.0f);
}

// The product is built in a copy of a, so a and b may be the same matrix and a caller may assign
// the result over b, as the PreRotate functions do.
Matrix4 Matrix4::Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 out = a;
  out.MultiplyInPlace(b);
  // MultiplyInPlace leaves the fourth row as copied from a, so it is set here.
  out.m[3] = out.m[7] = out.m[11] = 0.0f;
  out.m[15] = 1.0f;
  return out;
}

Matrix4& Matrix4::MultiplyInPlace(const Matrix4& b) {
  // Each new entry needs a whole row of the old matrix, so the old values are kept while m is
  // overwritten.
  const Matrix4 a = *this;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c)
      m[r + 4 * c] = float(double(a.At(r, 0)) * b.At(0, c) + double(a.At(r, 1)) * b.At(1, c) +
                           double(a.At(r, 2)) * b.At(2, c));
    // The position of b is carried through the old axes, then the old position is added: with an X
    // axis of (2, 0, 0) and x position 5, a b position of (3, 0, 0) gives x = 11.
    m[r + 12] = float(double(a.At(r, 0)) * b.At(0, 3) + double(a.At(r, 1)) * b.At(1, 3) +
                      double(a.At(r, 2)) * b.At(2, 3) + double(a.At(r, 3)));
  }
  return *this;
}

Matrix4 Matrix4::Add(const Matrix4& a, const Matrix4& b) { return Matrix4(a).AddInPlace(b); }
Matrix4 Matrix4::Subtract(const Matrix4& a, const Matrix4& b) {
  return Matrix4(a).SubtractInPlace(b);
}
Matrix4 Matrix4::Scale(const Matrix4& a, float s) { return Matrix4(a).ScaleInPlace(s); }

// The fourth row is added too: the sum of two affine matrices has 2 in m[15].
Matrix4& Matrix4::AddInPlace(const Matrix4& b) {
  for (int i = 0; i < 16; ++i) m[i] = float(double(m[i]) + b.m[i]);
  return *this;
}

Matrix4& Matrix4::SubtractInPlace(const Matrix4& b) {
  for (int i = 0; i < 16; ++i) m[i] = float(double(m[i]) - b.m[i]);
  return *this;
}

// Unlike ScaleAxes, this also scales the position and the fourth row.
Matrix4& Matrix4::ScaleInPlace(float s) {
  for (int i = 0; i < 16; ++i) m[i] = float(double(m[i]) * s);
  return *this;
}

// u' = cu u + su v and v' = cv v + sv u, on the first three entries of two axis columns.
static void TurnPair(float* u, float* v, float cu, float su, float cv, float sv) {
  for (int i = 0; i < 3; ++i) {
    // Both results are worked out before either is stored, because nv needs the old u[i].
    float nu = float(double(cu) * u[i] + double(su) * v[i]);
    float nv = float(double(cv) * v[i] + double(sv) * u[i]);
    u[i] = nu;
    v[i] = nv;
  }
}

Matrix4& Matrix4::RotateX(float degrees) {
  float a = DegreesToRadians(degrees), c = Cos(a), s = Sin(a);
  TurnPair(Column(*this, 1), Column(*this, 2), c, s, c, -s);  // Y' = cY + sZ, Z' = cZ - sY
  return *this;
}

Matrix4& Matrix4::RotateY(float degrees) {
  float a = DegreesToRadians(degrees), c = Cos(a), s = Sin(a);
  TurnPair(Column(*this, 0), Column(*this, 2), c, -s, c, s);  // X' = cX - sZ, Z' = cZ + sX
  return *this;
}

Matrix4& Matrix4::RotateZ(float degrees) {
  float a = DegreesToRadians(degrees), c = Cos(a), s = Sin(a);
  TurnPair(Column(*this, 0), Column(*this, 1), c, s, c, -s);  // X' = cX + sY, Y' = cY - sX
  return *this;
}

Matrix4& Matrix4::TurnZ(float degrees) {
  // The remainder of an infinity is NaN, which would spread into the X and Y columns.
  if (!std::isfinite(degrees)) return *this;
  // fmod keeps the sign of the angle, so a negative remainder gets one full turn added: -450
  // becomes -90, then 270.
  degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0.0f) degrees += 360.0f;
  return RotateZ(degrees);
}

Matrix4& Matrix4::Rotate(float x, float y, float z, float degrees) {
  float a = DegreesToRadians(degrees), c = Cos(a), s = Sin(a);
  float t = float(1.0 - c);
  const double dt = t, dc = c, ds = s, dx = x, dy = y, dz = z;
  // Each row holds one new axis as weights of the three old ones. For the axis (0, 0, 1) and 90
  // degrees the first row is about (0, 1, 0), so X becomes Y, as in RotateZ.
  const float r[3][3] = {
      {float(dt * dx * dx + dc), float(dt * dx * dy + ds * dz), float(dt * dx * dz - ds * dy)},
      {float(dt * dx * dy - ds * dz), float(dt * dy * dy + dc), float(dt * dy * dz + ds * dx)},
      {float(dt * dx * dz + ds * dy), float(dt * dy * dz - ds * dx), float(dt * dz * dz + dc)},
  };
  // Every new column mixes all three old columns, so they are saved before the first is written.
  float old[3][3];
  for (int col = 0; col < 3; ++col)
    for (int i = 0; i < 3; ++i) old[col][i] = m[i + 4 * col];
  for (int col = 0; col < 3; ++col)
    for (int i = 0; i < 3; ++i)
      m[i + 4 * col] = float(double(r[col][0]) * old[0][i] + double(r[col][1]) * old[1][i] +
                             double(r[col][2]) * old[2][i]);
  return *this;
}

// With the rotation as the left factor, a point goes through the old transform first and is then
// turned about the parent's origin. Multiply also resets the fourth row to (0, 0, 0, 1).
Matrix4& Matrix4::PreRotateX(float degrees) {
  *this = Multiply(Matrix4().RotateX(degrees), *this);
  return *this;
}

Matrix4& Matrix4::PreRotateY(float degrees) {
  *this = Multiply(Matrix4().RotateY(degrees), *this);
  return *this;
}

Matrix4& Matrix4::PreRotateZ(float degrees) {
  *this = Multiply(Matrix4().RotateZ(degrees), *this);
  return *this;
}

Matrix4& Matrix4::PreRotate(float x, float y, float z, float degrees) {
  *this = Multiply(Matrix4().Rotate(x, y, z, degrees), *this);
  return *this;
}

Matrix4& Matrix4::Translate(float x, float y, float z) {
  // Only the position is written and only the axis columns are multiplied, so no copy is needed.
  // Steps count in axis lengths: on an identity scaled by ScaleAxes(2, 2, 2), Translate(1, 0, 0)
  // moves x by 2.
  for (int i = 0; i < 3; ++i)
    m[12 + i] = float(double(m[12 + i]) + double(x) * m[i] + double(y) * m[4 + i] +
                      double(z) * m[8 + i]);
  return *this;
}

Matrix4& Matrix4::Translate(Vector3 v) { return Translate(v.x, v.y, v.z); }
Matrix4& Matrix4::Translate(Vector4 v) { return Translate(v.x, v.y, v.z); }

Matrix4& Matrix4::ScaleAxes(float x, float y, float z) {
  const float f[3] = {x, y, z};
  for (int col = 0; col < 3; ++col)
    for (int i = 0; i < 3; ++i) m[i + 4 * col] = float(double(m[i + 4 * col]) * f[col]);
  return *this;
}

Matrix4& Matrix4::ScaleAxes(Vector3 v) { return ScaleAxes(v.x, v.y, v.z); }
Matrix4& Matrix4::ScaleAxes(Vector4 v) { return ScaleAxes(v.x, v.y, v.z); }

// The vectors' operations that take a matrix: the vector types sit below the matrix and know
// it only by name.

void Vector3::TransformInPlace(const Matrix4& m) { *this = Matrix4::TransformPoint(m, *this); }

// The transpose undoes the rotation only while the axes are perpendicular and of unit length. The
// input w is not read.
Vector4 Vector4::InverseRotate(Vector4 v, const Matrix4& m) {
  Vector3 r = Matrix4::InverseRotate(Vector3(v.x, v.y, v.z), m);
  return {r.x, r.y, r.z, 1.0f};
}

// The input w weights the position: 1 treats v as a point, 0 as a direction that is only turned
// and scaled.
Vector4 Vector4::Transform(const Matrix4& m, Vector4 v) {
  const float* e = m.m;
  Vector4 out;
  float* o[3] = {&out.x, &out.y, &out.z};
  for (int r = 0; r < 3; ++r)
    *o[r] = float(double(e[r]) * v.x + double(e[r + 4]) * v.y + double(e[r + 8]) * v.z +
                  double(e[r + 12]) * v.w);
  out.w = 1.0f;
  return out;
}

// This leaves w at 1, so a direction needs its w set to 0 again before a second transform.
void Vector4::TransformInPlace(const Matrix4& m) { *this = Transform(m, *this); }

}  // namespace Math
