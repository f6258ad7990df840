// Cylinders meet spheres, boxes and each other as capsules: the axis segment swept by a
// sphere of the cylinder's radius. The flat ends are never tested.
#include <cmath>
#include <initializer_list>

#include "physics/BoxBox.h"
#include "physics/ShapeTests.h"

namespace Physics {

namespace {

const Vector4 kFallbackNormal{1.0f, 0.0f, 0.0f};

Vector4 Position(const Matrix4& f) { return {f.col[3].x, f.col[3].y, f.col[3].z}; }
Vector4 Axis(const Matrix4& f, int i) { return {f.col[i].x, f.col[i].y, f.col[i].z}; }

// Length, 0 when the squared length counts as zero.
float Distance(const Vector4& v) {
  const float sq = LengthSquared(v);
  return sq < kZeroSquared ? 0.0f : std::sqrt(sq);
}

// v / |v|, or the fallback when v has no length to divide by.
Vector4 UnitOr(const Vector4& v, float length, const Vector4& fallback) {
  return length >= 1e-6f ? v * (1.0f / length) : fallback;
}

void Take(Contact& c, float depth, const Vector4& n, const Vector4& onA, const Vector4& onB) {
  c.depth = depth;
  c.normal = n;
  c.worldPointA = onA;
  c.worldPointB = onB;
  c.valid = 1;
}

// The end point e of one capsule (radius re) against the segment s1-s0 of another (radius rs).
// endOnA: the end belongs to A and the segment to B.
void CapsuleEndToSegment(Contact& c, const Vector4& s1, const Vector4& s0, const Vector4& e, float rs, float re,
                         bool endOnA) {
  const Vector4 d = s0 - s1;
  const float len = Distance(d);
  const Vector4 u = len > 0.0f ? d * (1.0f / len) : Vector4{};
  const Vector4 f = s1 + u * Dot(e - s1, u);
  const float dist = Distance(e - f);
  const float depth = rs + re - dist;
  if (!(depth > 0.0f && depth > c.depth)) return;
  if (endOnA) {
    const Vector4 n = UnitOr(e - f, dist, kFallbackNormal);
    Take(c, depth, n, e - n * re, f + n * rs);
  } else {
    const Vector4 n = UnitOr(f - e, dist, kFallbackNormal);
    Take(c, depth, n, f - n * rs, e + n * re);
  }
}

void CapsuleEndToEnd(Contact& c, const Vector4& p1, const Vector4& p2, float r1, float r2) {
  const Vector4 v = p1 - p2;
  const float dist = Distance(v);
  const float depth = r1 + r2 - dist;
  if (!(depth > 0.0f && depth > c.depth)) return;
  const Vector4 n = UnitOr(v, dist, kFallbackNormal);
  Take(c, depth, n, p1 - n * r1, p2 + n * r2);
}

}  // namespace

void CollideCylinderSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  const float rc = a.shape[0], h = a.shape[2], rs = b.shape[0];
  const Vector4 Y = Axis(fa, 1), C = Position(fa), S = Position(fb);
  const Vector4 e0 = C - Y * h, e1 = C + Y * h;
  const float t = Dot(S - e0, Y);
  const float L = 2.0f * h, R = rc + rs;
  if (t >= L + R || t <= -R) return;
  const Vector4 q = t > L ? e1 : (t < 0.0f ? e0 : e0 + Y * t);
  const Vector4 v = q - S;
  const float dist = Length(v);
  if (dist >= R) return;
  const Vector4 n = dist >= 1e-6f ? v * (1.0f / dist) : Axis(fa, 0);
  Take(c, R - dist, n, q - n * rc, S + n * rs);
}

void ClosestPointsSegmentBox(const Vector4& p0, const Vector4& p1, const Vector4& h, Vector4* onSegment,
                             Vector4* onBox) {
  Vector4 p, D, sigma;
  const Vector4 d = p1 - p0;
  for (int i = 0; i < 3; ++i) {
    const bool flip = d[i] < 0.0f;
    p[i] = flip ? -p0[i] : p0[i];
    D[i] = flip ? -d[i] : d[i];
    sigma[i] = flip ? -1.0f : 1.0f;
  }
  int state[3];
  float tau[3];
  for (int i = 0; i < 3; ++i) {
    if (D[i] <= 0.0f) {
      state[i] = 0;
      tau[i] = 2.0f;
    } else if (p[i] >= -h[i]) {
      state[i] = p[i] > h[i] ? 1 : 0;
      tau[i] = (h[i] - p[i]) / D[i];
    } else {
      state[i] = -1;
      tau[i] = (-h[i] - p[i]) / D[i];
    }
  }
  // Half the slope of the squared distance from the segment point at t to the box.
  auto slope = [&](float t) {
    float g = 0.0f;
    for (int i = 0; i < 3; ++i)
      if (state[i] != 0) g += D[i] * D[i] * (t - tau[i]);
    return g;
  };
  float t0 = 0.0f, g0 = slope(0.0f), t = 0.0f;
  if (g0 < 0.0f) {
    t = 1.0f;
    // Each axis changes state at most twice, so the walk is short.
    for (int guard = 0; guard < 8; ++guard) {
      float t1 = 1.0f;
      for (int i = 0; i < 3; ++i)
        if (tau[i] > t0 && tau[i] < t1) t1 = tau[i];
      const float g1 = slope(t1);
      if (g1 >= 0.0f) {
        t = t0 - g0 * (t1 - t0) / (g1 - g0);
        break;
      }
      for (int i = 0; i < 3; ++i)
        if (tau[i] == t1 && state[i] < 1) {
          ++state[i];
          tau[i] = (h[i] - p[i]) / D[i];
        }
      t0 = t1;
      g0 = g1;
      if (t1 >= 1.0f) {
        t = 1.0f;
        break;
      }
    }
  }
  *onSegment = p0 + d * t;
  for (int i = 0; i < 3; ++i) {
    const float x = sigma[i] * (p[i] + t * D[i]);
    (*onBox)[i] = x < -h[i] ? -h[i] : (x > h[i] ? h[i] : x);
  }
}

void CollideBoxCylinder(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  const Vector4 X[3] = {Axis(fa, 0), Axis(fa, 1), Axis(fa, 2)};
  const Vector4 P = Position(fa), Yc = Axis(fb, 1), rel = Position(fb) - P;
  const float rc = b.shape[0], hc = b.shape[2];
  const Vector4 axis{Dot(X[0], Yc), Dot(X[1], Yc), Dot(X[2], Yc)};
  const Vector4 centre{Dot(X[0], rel), Dot(X[1], rel), Dot(X[2], rel)};
  Vector4 qs, qb;
  ClosestPointsSegmentBox(centre - axis * hc, centre + axis * hc, Vector4{a.shape[0], a.shape[1], a.shape[2]}, &qs,
                          &qb);
  auto toWorld = [&](const Vector4& q) { return X[0] * q.x + X[1] * q.y + X[2] * q.z + P; };
  const Vector4 Qb = toWorld(qb), Qs = toWorld(qs);
  const Vector4 v = Qb - Qs;
  const float dist = Distance(v);
  if (dist > rc) return;
  // An axis through the box has no nearest direction; push along +X rather than divide by 0.
  const Vector4 n = UnitOr(v, dist, kFallbackNormal);
  Take(c, rc - dist, n, Qb, Qs + n * rc);
}

void CollideCylinderCylinder(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  const float ra = a.shape[0], ha = a.shape[2], rb = b.shape[0], hb = b.shape[2];
  const Vector4 Ya = Axis(fa, 1), Yb = Axis(fb, 1), Ca = Position(fa), Cb = Position(fb);
  const Vector4 ea0 = Ca - Ya * ha, ea1 = Ca + Ya * ha, eb0 = Cb - Yb * hb, eb1 = Cb + Yb * hb;

  if (Distance(Cross(Ya, Yb)) >= 1e-6f) {
    BoxContact segments;
    segments.edgeA[0] = ea1;
    segments.edgeA[1] = ea0;
    segments.edgeB[0] = eb1;
    segments.edgeB[1] = eb0;
    float s, t;
    if (segments.ClosestSegmentPoints(&s, &t) && segments.found) {
      const float dist = segments.depth;
      const float depth = ra + rb - dist;
      if (depth <= 0.0f) return;
      // Axes that meet give no direction of their own: their common normal will do.
      const Vector4 n = UnitOr(segments.pointA - segments.pointB, dist, Cross(Ya, Yb) * (1.0f / Distance(Cross(Ya, Yb))));
      Take(c, depth, n, segments.pointA - n * ra, segments.pointB + n * rb);
      return;
    }
  }
  c.depth = -1000000.0f;
  for (const Vector4& end : {ea1, ea0}) {
    const float t = Dot(end - eb0, Yb);
    if (t >= 0.0f && t <= 2.0f * hb) CapsuleEndToSegment(c, eb1, eb0, end, rb, ra, true);
    else CapsuleEndToEnd(c, end, t < 0.0f ? eb0 : eb1, ra, rb);
  }
  for (const Vector4& end : {eb1, eb0}) {
    const float t = Dot(end - ea0, Ya);
    if (t >= 0.0f && t <= 2.0f * ha) CapsuleEndToSegment(c, ea1, ea0, end, ra, rb, false);
    else CapsuleEndToEnd(c, t < 0.0f ? ea0 : ea1, end, ra, rb);
  }
}

}  // namespace Physics
