// Box against box by separating axes: the three face normals of each box and the nine cross
// products of their edges; the axis of least penetration gives the one contact.
#include "physics/BoxBox.h"

#include <cmath>
#include <initializer_list>
#include <utility>

#include "physics/ShapeTests.h"

namespace Physics {

namespace {

// Zero counts as negative here, so an untouched axis picks the + corner on the other box.
float Sgn(float x) { return x > 0.0f ? 1.0f : -1.0f; }

}  // namespace

// Both g and f must outlive the box. The scaled axes are fixed here while Position and Axis read
// the frame live, so build a new box after the frame changes.
OrientedBox::OrientedBox(const TConvex& g, const Matrix4& f) : geometry(&g), frame(&f) {
  for (int i = 0; i < 3; ++i) scaled[i] = Axis(i) * g.shape[i];
}

// Signs run + before - with z fastest: corner 0 is (+,+,+), corner 2 is (+,-,+), corner 7 is
// (-,-,-).
void OrientedBox::ComputeCorners() {
  cornersValid = 1;
  const Vector4 p = Position();
  int n = 0;
  for (float sx : {1.0f, -1.0f})
    for (float sy : {1.0f, -1.0f})
      for (float sz : {1.0f, -1.0f}) corners[n++] = p + scaled[0] * sx + scaled[1] * sy + scaled[2] * sz;
}

// False means axis k separates the boxes. A better axis overwrites result: pointA on the other
// box, pointB on this one's face plane, the normal from this box to the other.
bool OrientedBox::TestFaceAxis(BoxContact& result, const OrientedBox& other, int k) const {
  Vector4 n = Axis(k);
  const Vector4 centres = other.Position() - Position();
  const float d = Dot(n, centres);
  if (d < 0.0f) n = -n;
  const float s = std::fabs(d);
  float p[3], sign[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = Dot(n, other.scaled[i]);
    sign[i] = Sgn(p[i]);
  }
  // Both half extents along n less the centre distance: aligned boxes of half size 1 with centres
  // 1.5 apart give 1 + 1 - 1.5 = 0.5. Touching boxes give 0 and count as apart.
  const float depth = sign[0] * p[0] + sign[1] * p[1] + sign[2] * p[2] + Half(k) - s;
  if (depth <= 0.0f) return false;

  // An axis must win by more than 0.0001, so rounding does not flip the choice between near-equal
  // axes: 0.49995 leaves an earlier 0.5 in place.
  bool take = depth + 0.0001f < result.depth;
  const bool tie = !take && std::fabs(depth - result.depth) < 1e-6f;
  if (!take && !tie) return true;
  const Vector4 v = other.Position() - other.scaled[0] * sign[0] - other.scaled[1] * sign[1] - other.scaled[2] * sign[2];
  if (tie) {
    // On a tie the vertex must lie over this face to be the better contact.
    const Vector4 rel = v - Position();
    const int a = (k + 1) % 3, b = (k + 2) % 3;
    take = std::fabs(Dot(rel, Axis(a))) <= Half(a) * 1.001f && std::fabs(Dot(rel, Axis(b))) <= Half(b) * 1.001f;
  }
  if (take) {
    result.depth = depth;
    result.pointA = v;
    result.pointB = v + n * depth;
    result.normal = n;
    result.found = 1;
  }
  return true;
}

bool OrientedBox::TestEdgeAxis(BoxContact& edge, const OrientedBox& other, int i, int j) const {
  const Vector4 m = Cross(Axis(i), other.Axis(j));
  const float L = Length(m);
  if (L < 1e-6f) return true;  // parallel edges: no axis of their own
  Vector4 n = m * (1.0f / L);
  const float d = Dot(n, other.Position() - Position());
  if (d < 0.0f) n = -n;
  const float s = std::fabs(d);
  // n is perpendicular to edges i and j, so those two half sizes add nothing and only the other
  // four are projected.
  const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
  const float a1 = Dot(n, scaled[i1]), a2 = Dot(n, scaled[i2]);
  const float b1 = Dot(n, other.scaled[j1]), b2 = Dot(n, other.scaled[j2]);
  const float depth = Sgn(a1) * a1 + Sgn(a2) * a2 + Sgn(b1) * b1 + Sgn(b2) * b2 - s;
  if (depth <= 0.0f) return false;
  if (depth < edge.depth) {
    const Vector4 cA = Position() + scaled[i1] * Sgn(a1) + scaled[i2] * Sgn(a2);
    const Vector4 cB = other.Position() - other.scaled[j1] * Sgn(b1) - other.scaled[j2] * Sgn(b2);
    edge.found = 1;
    edge.depth = depth;
    edge.edgeA[0] = cA + scaled[i];
    edge.edgeA[1] = cA - scaled[i];
    edge.edgeB[0] = cB + other.scaled[j];
    edge.edgeB[1] = cB - other.scaled[j];
    edge.pointA = cA;
    edge.pointB = cB;
    edge.normal = n;
  }
  return true;
}

namespace {

bool Tiny(const Vector4& v) { return std::fabs(v.x) < 1e-6f && std::fabs(v.y) < 1e-6f && std::fabs(v.z) < 1e-6f; }

}  // namespace

void BoxContact::SetEdgeContact(BoxContact& result) const {
  const Vector4 d1 = edgeA[1] - edgeA[0], d2 = edgeB[1] - edgeB[0], r = edgeA[0] - edgeB[0];
  if (!Tiny(d2) && !Tiny(d1)) {
    const float a = Dot(d1, d1), b = Dot(d1, d2), e = Dot(d2, d2), f = Dot(d2, r), g = Dot(d1, r);
    const float denom = a * e - b * b;
    if (std::fabs(denom) >= 1e-6f) {
      // Edges from (1,0,0) to (-1,0,0) and from (0,1,0) to (0,-1,0) give a = e = 4, b = 0, f = 2,
      // g = -2, so s = 8 / 16 and t = 2 / 4: both midpoints.
      const float s = (b * f - g * e) / denom;
      const float t = (s * b + f) / e;
      if (s >= 0.0f && s < 1.0f && t >= 0.0f && t < 1.0f) {
        result.pointA = edgeA[0] + d1 * s;
        result.pointB = edgeB[0] + d2 * t;
      }
    }
  }
  // Without points on both edges, result keeps those of its best face axis; the normal is left to
  // the caller.
  result.depth = depth;
}

// s and t are not clamped, so after a true return the points may lie beyond the edges; found
// tells.
bool BoxContact::ClosestSegmentPoints(float* sOut, float* tOut) {
  const Vector4 d1 = edgeA[1] - edgeA[0], d2 = edgeB[1] - edgeB[0], r = edgeA[0] - edgeB[0];
  if (Tiny(d2) || Tiny(d1)) {
    found = 0;
    return false;
  }
  const float a = Dot(d1, d1), b = Dot(d1, d2), e = Dot(d2, d2), f = Dot(d2, r), g = Dot(d1, r);
  const float denom = a * e - b * b;
  if (std::fabs(denom) < 1e-6f) {
    found = 0;
    return false;
  }
  const float s = (b * f - g * e) / denom;
  const float t = (s * b + f) / e;
  *sOut = s;
  *tOut = t;
  pointA = edgeA[0] + d1 * s;
  pointB = edgeB[0] + d2 * t;
  found = s >= 0.0f && s < 1.0f && t >= 0.0f && t < 1.0f ? 1 : 0;
  depth = Length(pointA - pointB);
  return true;
}

// False can come after some axes have already filled result, so its fields count only when this
// returns true.
bool OrientedBox::Collide(BoxContact& result, const OrientedBox& other) const {
  result.depth = 100000.0f;
  result.found = 0;
  result.edgeContact = 0;
  for (int k = 0; k < 3; ++k)
    if (!TestFaceAxis(result, other, k)) return false;
  // From here on the first point is on this box and the normal runs from the other box to it.
  result.normal = -result.normal;
  // The next loop exchanges the boxes and writes this box's vertex to pointA; swapping first makes
  // the fields mean the same whichever loop wins.
  std::swap(result.pointA, result.pointB);
  for (int k = 0; k < 3; ++k)
    if (!other.TestFaceAxis(result, *this, k)) return false;

  BoxContact edge;
  // Starting from the best face depth, an edge axis is taken only when strictly shallower.
  edge.depth = result.depth;
  edge.found = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (!TestEdgeAxis(edge, other, i, j)) return false;
  if (edge.found) {
    edge.SetEdgeContact(result);
    result.edgeContact = 1;
    result.normal = -edge.normal;
  }
  // Only the face tests set this flag; with a NaN position every comparison fails, no axis is
  // taken and the answer is false.
  return result.found != 0;
}

void CollideBoxBox(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  const OrientedBox boxA(a, fa), boxB(b, fb);
  BoxContact result;
  if (!boxA.Collide(result, boxB)) {
    c.valid = 0;
    return;
  }
  c.depth = result.depth;
  c.valid = 1;
  c.normal = result.normal;
  c.worldPointA = result.pointA;
  c.worldPointB = result.pointB;
}

}  // namespace Physics
