// The sphere-sphere and box-sphere tests, which with the box-box test carry every collision of
// the game's ships, missiles and obstacles.
#include <cmath>

#include "physics/ShapeTests.h"

namespace Physics {

namespace {

const Vector4 kFallbackNormal{1.0f, 0.0f, 0.0f};

Vector4 Position(const Matrix4& f) { return {f.col[3].x, f.col[3].y, f.col[3].z}; }
Vector4 Axis(const Matrix4& f, int i) { return {f.col[i].x, f.col[i].y, f.col[i].z}; }
// Zero counts as positive, because the sign becomes a factor of the contact normal and a zero
// would wipe it out.
float SignOf(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

}  // namespace

void CollideSphereSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  // Cleared first, so that each early return reports no contact.
  c.valid = 0;
  const Vector4 ca = Position(fa), cb = Position(fb);
  const float ra = a.shape[0], rb = b.shape[0];
  const Vector4 d = ca - cb;
  const float s = LengthSquared(d);
  if (s >= (ra + rb) * (ra + rb)) return;
  Vector4 n;
  float dist;
  if (s < kZeroSquared) {
    // Spheres on one centre overlap fully; they still need a direction to part in.
    n = kFallbackNormal;
    dist = 0.0f;
  } else {
    dist = std::sqrt(s);
    n = d * (1.0f / dist);
  }
  // Radii 1 and 2 with centres 2.5 apart give a depth of 0.5. The normal points from B to A, and
  // each world point is the spot on its sphere that lies deepest in the other.
  c.depth = ra + rb - dist;
  c.normal = n;
  c.worldPointA = ca - n * ra;
  c.worldPointB = cb + n * rb;
  c.valid = 1;
}

void CollideBoxSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  const Vector4 P = Position(fa), S = Position(fb);
  const Vector4 X[3] = {Axis(fa, 0), Axis(fa, 1), Axis(fa, 2)};
  // The second shape value is compared with a squared distance below, so it must hold the radius
  // squared.
  const float r = b.shape[0], r2 = b.shape[1];
  const Vector4 rel = S - P;
  float cc[3], sgn[3], abs[3], dd[3];
  int outside = 0, inside = -1, lastOutside = -1;
  for (int i = 0; i < 3; ++i) {
    cc[i] = Dot(X[i], rel);
    sgn[i] = SignOf(cc[i]);
    abs[i] = std::fabs(cc[i]);
    dd[i] = abs[i] - a.shape[i];
    // A centre exactly level with a face counts as outside along that axis.
    if (dd[i] >= 0.0f) {
      ++outside;
      lastOutside = i;
    } else {
      inside = i;
    }
  }
  auto toWorld = [&](const Vector4& local) { return X[0] * local.x + X[1] * local.y + X[2] * local.z; };
  auto faceContact = [&](int i, float depth) {
    const Vector4 n = X[i] * -sgn[i];
    c.depth = depth;
    c.normal = n;
    c.worldPointB = S + n * r;
    c.worldPointA = c.worldPointB - n * depth;
    c.valid = 1;
  };

  if (outside >= 2) {
    Vector4 q;
    for (int i = 0; i < 3; ++i) q[i] = sgn[i] * a.shape[i];
    // Two axes outside means an edge is nearest, and the point on it keeps the centre's own
    // coordinate along the third axis. With three outside, the point is the corner.
    if (outside == 2) q[inside] = cc[inside];
    Vector4 v = q - Vector4{cc[0], cc[1], cc[2]};
    if (outside == 2) v[inside] = 0.0f;
    const float s2 = LengthSquared(v);
    if (s2 > r2) return;
    const float dist = std::sqrt(s2);
    // A centre right on the edge or corner has no direction of its own to the box.
    const Vector4 n = dist > 0.0f && s2 >= kZeroSquared ? toWorld(v * (1.0f / dist)) : kFallbackNormal;
    c.depth = r - dist;
    c.normal = n;
    c.worldPointA = toWorld(q) + P;
    c.worldPointB = S + n * r;
    c.valid = 1;
    return;
  }
  if (outside == 1) {
    // With a half extent of 1, a radius of 0.5 and the centre at 1.2, the overlap is 0.3.
    const float pen = a.shape[lastOutside] + r - abs[lastOutside];
    if (pen <= 0.0f) return;
    faceContact(lastOutside, pen);
    return;
  }
  int pick = 0;
  float least = a.shape[0] - abs[0];
  for (int i = 1; i < 3; ++i) {
    const float e = a.shape[i] - abs[i];
    // The centre is inside the box, so the nearest face is the way out; on a tie the later axis
    // wins.
    if (e <= least) {
      least = e;
      pick = i;
    }
  }
  faceContact(pick, r + least);
}

}  // namespace Physics
