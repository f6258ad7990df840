#pragma once
// The simulator's own single-precision math. Every operation is written out component by
// component in a fixed order, so that every machine in a match rounds the same way.
#include <cmath>

#include <xmmintrin.h>

namespace Physics {

// Squared lengths below this count as zero throughout the library.
constexpr float kZeroSquared = 1e-6f;

// A cache hint. GCC drops __builtin_prefetch of some addresses read from memory (table entries,
// bodies named by pair records), so the instruction is written out (x86-64 only, as the whole
// game is).
inline void Prefetch(const void* p) { asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p))); }

struct Vector4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }
};

// Three-component arithmetic; w of a result is 0 unless said otherwise.
inline Vector4 operator+(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector4 operator-(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z}; }
inline Vector4 operator*(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector4 operator*(float s, const Vector4& a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector4& operator+=(Vector4& a, const Vector4& b) {
  a.x += b.x; a.y += b.y; a.z += b.z;
  return a;
}
inline Vector4& operator*=(Vector4& a, float s) {
  a.x *= s; a.y *= s; a.z *= s;
  return a;
}

inline float Dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector4 Cross(const Vector4& a, const Vector4& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSquared(const Vector4& a) { return Dot(a, a); }
// 0 for vectors whose squared length counts as zero, so no square root of noise.
inline float Length(const Vector4& a) {
  const float sq = LengthSquared(a);
  return std::fabs(sq) < kZeroSquared ? 0.0f : std::sqrt(sq);
}
inline bool IsZero(const Vector4& a) { return LengthSquared(a) < kZeroSquared; }

// Column-major 3x3: three column vectors.
struct Matrix3 {
  Vector4 col[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

  float At(int row, int column) const { return col[column][row]; }
  Vector4 Row(int row) const { return {col[0][row], col[1][row], col[2][row]}; }

  static Matrix3 Identity() { return Matrix3{}; }
  static Matrix3 Zero() {
    Matrix3 m;
    m.col[0] = m.col[1] = m.col[2] = Vector4{};
    return m;
  }
  static Matrix3 Diagonal(const Vector4& d) {
    Matrix3 m = Zero();
    m.col[0].x = d.x;
    m.col[1].y = d.y;
    m.col[2].z = d.z;
    return m;
  }
};

// Matrix products four lanes at a time. Each lane does the very operations of the written-out
// form, in its order (x column times x, plus y column times y, plus z column times z), so the
// results are the same to the bit; the w lane is cleared as the written-out form leaves it.
namespace Lanes {

inline __m128 Load(const Vector4& v) { return _mm_loadu_ps(&v.x); }
inline Vector4 Store(__m128 r) {
  Vector4 out;
  _mm_storeu_ps(&out.x, _mm_and_ps(r, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1))));
  return out;
}
// A frame's place column: x, y and z of r with w = 1, written in one store.
inline Vector4 StorePlace(__m128 r) {
  Vector4 out;
  const __m128 xyz = _mm_and_ps(r, _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
  _mm_storeu_ps(&out.x, _mm_or_ps(xyz, _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f)));
  return out;
}
// c0 v.x + c1 v.y + c2 v.z.
inline __m128 Combine(__m128 c0, __m128 c1, __m128 c2, __m128 v) {
  const __m128 x = _mm_mul_ps(c0, _mm_shuffle_ps(v, v, 0x00));
  const __m128 y = _mm_mul_ps(c1, _mm_shuffle_ps(v, v, 0x55));
  const __m128 z = _mm_mul_ps(c2, _mm_shuffle_ps(v, v, 0xAA));
  return _mm_add_ps(_mm_add_ps(x, y), z);
}

// A 3x3 matrix in registers, for chains of products. The w lanes carry whatever they carry:
// no x, y or z lane ever reads them, and Store clears them.
struct M3 {
  __m128 c0, c1, c2;
};
inline M3 Load(const Matrix3& m) { return {Load(m.col[0]), Load(m.col[1]), Load(m.col[2])}; }
inline Matrix3 Store(const M3& m) {
  Matrix3 r;
  r.col[0] = Store(m.c0);
  r.col[1] = Store(m.c1);
  r.col[2] = Store(m.c2);
  return r;
}
inline __m128 Times(const M3& m, __m128 v) { return Combine(m.c0, m.c1, m.c2, v); }
inline M3 Times(const M3& a, const M3& b) { return {Times(a, b.c0), Times(a, b.c1), Times(a, b.c2)}; }
// The rows as columns, their w lanes zero.
inline M3 Transposed(const M3& m) {
  const __m128 xy01 = _mm_unpacklo_ps(m.c0, m.c1);  // c0.x c1.x c0.y c1.y
  const __m128 zw01 = _mm_unpackhi_ps(m.c0, m.c1);  // c0.z c1.z c0.w c1.w
  const __m128 xy2 = _mm_unpacklo_ps(m.c2, _mm_setzero_ps());  // c2.x 0 c2.y 0
  const __m128 zw2 = _mm_unpackhi_ps(m.c2, _mm_setzero_ps());  // c2.z 0 c2.w 0
  return {_mm_movelh_ps(xy01, xy2), _mm_movehl_ps(xy2, xy01), _mm_movelh_ps(zw01, zw2)};
}

}  // namespace Lanes

inline Vector4 operator*(const Matrix3& m, const Vector4& v) {
  using namespace Lanes;
  return Store(Combine(Load(m.col[0]), Load(m.col[1]), Load(m.col[2]), Load(v)));
}
inline Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
  using namespace Lanes;
  return Store(Times(Load(a), Load(b)));
}
inline Matrix3 Transpose(const Matrix3& m) {
  Matrix3 r;
  for (int c = 0; c < 3; ++c) r.col[c] = m.Row(c);
  return r;
}
// r m r^T, as (r m) times the transpose of r.
inline Matrix3 Sandwich(const Matrix3& r, const Matrix3& m) {
  using namespace Lanes;
  const M3 lr = Load(r);
  return Store(Times(Times(lr, Load(m)), Transposed(lr)));
}
// Transpose(m) * v without forming the transpose.
inline Vector4 TransposeTimes(const Matrix3& m, const Vector4& v) {
  return {Dot(m.col[0], v), Dot(m.col[1], v), Dot(m.col[2], v)};
}

// Inverse by adjugate over determinant; false (and out untouched) when the determinant is
// too small to divide by.
inline bool InvertAdjugate(const Matrix3& m, Matrix3* out) {
  const float a = m.At(0, 0), b = m.At(0, 1), c = m.At(0, 2);
  const float d = m.At(1, 0), e = m.At(1, 1), f = m.At(1, 2);
  const float g = m.At(2, 0), h = m.At(2, 1), i = m.At(2, 2);
  const float c00 = e * i - f * h, c01 = c * h - b * i, c02 = b * f - c * e;
  const float c10 = f * g - d * i, c11 = a * i - c * g, c12 = c * d - a * f;
  const float c20 = d * h - e * g, c21 = b * g - a * h, c22 = a * e - b * d;
  const float det = a * c00 + b * c10 + c * c20;
  if (std::fabs(det) < 1e-17f) return false;
  const float inv = 1.0f / det;
  out->col[0] = {c00 * inv, c10 * inv, c20 * inv};
  out->col[1] = {c01 * inv, c11 * inv, c21 * inv};
  out->col[2] = {c02 * inv, c12 * inv, c22 * inv};
  return true;
}

// (x, y, z) vector part, w scalar part.
struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

inline Quaternion operator*(const Quaternion& a, const Quaternion& b) {
  return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y),
          a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
          a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x),
          a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}
inline Quaternion operator+(const Quaternion& a, const Quaternion& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Quaternion operator*(const Quaternion& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

inline Quaternion Normalized(const Quaternion& q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0.0f)) return q;
  const float inv = 1.0f / len;
  return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

// The rate of change of q under angular velocity omega: 0.5 (omega, 0) q.
inline Quaternion Rate(const Vector4& omega, const Quaternion& q) {
  return Quaternion{omega.x, omega.y, omega.z, 0.0f} * q * 0.5f;
}

inline Matrix3 RotationOf(const Quaternion& q) {
  const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Matrix3 m;
  m.col[0] = {1.0f - 2.0f * (yy + zz), 2.0f * (xy + wz), 2.0f * (xz - wy)};
  m.col[1] = {2.0f * (xy - wz), 1.0f - 2.0f * (xx + zz), 2.0f * (yz + wx)};
  m.col[2] = {2.0f * (xz + wy), 2.0f * (yz - wx), 1.0f - 2.0f * (xx + yy)};
  return m;
}

// A unit quaternion from a rotation matrix. The largest of the four squared components is
// taken from the diagonal so the division is by the largest root; on a tie the later
// candidate wins, and w is kept non-negative.
inline Quaternion QuaternionOf(const Matrix3& m) {
  const float m00 = m.At(0, 0), m11 = m.At(1, 1), m22 = m.At(2, 2);
  const float t = (m00 + m11 + m22 + 1.0f) / 4.0f;
  const float d[4] = {t, t - (m11 + m22) / 2.0f, t - (m00 + m22) / 2.0f, t - (m00 + m11) / 2.0f};
  int pick = 0;
  for (int i = 1; i < 4; ++i)
    if (d[i] >= d[pick]) pick = i;
  const float root = std::sqrt(d[pick]);
  const float k = 0.25f / root;
  Quaternion q;
  switch (pick) {
    case 0:
      q = {(m.At(2, 1) - m.At(1, 2)) * k, (m.At(0, 2) - m.At(2, 0)) * k, (m.At(1, 0) - m.At(0, 1)) * k, root};
      break;
    case 1:
      q = {root, (m.At(0, 1) + m.At(1, 0)) * k, (m.At(0, 2) + m.At(2, 0)) * k, (m.At(2, 1) - m.At(1, 2)) * k};
      break;
    case 2:
      q = {(m.At(0, 1) + m.At(1, 0)) * k, root, (m.At(1, 2) + m.At(2, 1)) * k, (m.At(0, 2) - m.At(2, 0)) * k};
      break;
    default:
      q = {(m.At(0, 2) + m.At(2, 0)) * k, (m.At(1, 2) + m.At(2, 1)) * k, root, (m.At(1, 0) - m.At(0, 1)) * k};
      break;
  }
  if (q.w < 0.0f) q = q * -1.0f;
  return Normalized(q);
}

// Column-major 4x4: X, Y, Z axes and position (w = 1).
struct Matrix4 {
  Vector4 col[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  Matrix3 Rotation() const {
    Matrix3 r;
    for (int c = 0; c < 3; ++c) r.col[c] = col[c];
    return r;
  }
  const Vector4& Position() const { return col[3]; }
};

}  // namespace Physics
