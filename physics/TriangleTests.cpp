// Shapes against triangle sets (terrain and meshes in world coordinates) and against a single
// triangle: each candidate triangle is tested and the deepest contact wins, with the material
// of its triangle.
#include <bit>
#include <cmath>

#include "physics/BoxBox.h"
#include "physics/ShapeTests.h"
#include "physics/TriangleSet.h"

namespace Physics {

namespace {

Vector4 Position(const Matrix4& f) { return {f.col[3].x, f.col[3].y, f.col[3].z}; }
Vector4 Axis(const Matrix4& f, int i) { return {f.col[i].x, f.col[i].y, f.col[i].z}; }
// Lengths whose square is under kZeroSquared come back as exactly zero, so callers can test dist >
// 0 before dividing by it.
float Distance(const Vector4& v) {
  const float sq = LengthSquared(v);
  return sq < kZeroSquared ? 0.0f : std::sqrt(sq);
}
// Too short a vector gives the zero vector instead of a division by zero; callers that need a
// direction test for that and choose another.
Vector4 Unit(const Vector4& v) {
  const float len = Distance(v);
  return len > 0.0f ? v * (1.0f / len) : Vector4{};
}
// Zero counts as positive, so a box edge or corner picked by sign still lands on the box's rim
// when a projection vanishes.
float Sgn(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// -1 inside the triangle, else the feature whose region holds the point in the triangle's
// plane: 0 vertex V0, 1 edge V0V1, 2 vertex V1, 3 edge V1V2, 4 vertex V2, 5 edge V2V0.
int TriangleRegion(const PreparedTriangle& t, const Vector4& p) {
  // The triangle is flattened along its normal's largest component, which keeps the projected area
  // as large as possible; n = (0, 1, 0) drops y.
  const float ax = std::fabs(t.n.x), ay = std::fabs(t.n.y), az = std::fabs(t.n.z);
  int drop;
  if (ay <= az) drop = ax < az ? 2 : 0;
  else drop = ax < ay ? 1 : 0;
  // Taking u and v in cyclic order after the dropped axis makes the projected winding
  // counter-clockwise exactly when n[drop] is positive. The correction of the code below depends
  // on this.
  const int u = (drop + 1) % 3, v = (drop + 2) % 3;
  // The 2D cross product of b - a and p - a: positive when p lies to the left of the edge from a
  // to b.
  auto side = [&](const Vector4& a, const Vector4& b) {
    return (a[v] - b[v]) * (p[u] - a[u]) + (a[u] - b[u]) * (a[v] - p[v]);
  };
  const bool low0 = side(t.v[0], t.v[1]) <= 0.0f;
  const bool low1 = side(t.v[1], t.v[2]) <= 0.0f;
  const bool low2 = side(t.v[2], t.v[0]) <= 0.0f;
  // An inside point is on the same side of all three edges, whichever way the projection winds.
  if (low0 == low1 && low1 == low2) return -1;
  int code;
  // Read for a counter-clockwise projection, where low means outside that edge: one low edge gives
  // that edge's code, two give the vertex they share. For (0,0), (1,0), (0,1) and p = (0.5, -1)
  // only low0 holds, so the code is 1.
  if (low0) code = low1 ? 2 : (low2 ? 0 : 1);
  else code = low1 ? (low2 ? 4 : 3) : 5;
  // With the winding reversed the low edges are the inner ones, so the code names the opposite
  // feature. Outside V2V0 alone, low0 and low1 hold: 2 becomes (2 + 3) % 6 = 5.
  if (t.n[drop] <= 0.0f) code = (code + 3) % 6;
  return code;
}

// Sets the depth that the next candidate is measured against: a large one where the smallest
// overlap is sought, a low one where the largest is. Normal and points keep their old values, so
// they mean something only once found is set.
void Reset(BoxContact& slot, float depth) {
  slot.depth = depth;
  slot.found = 0;
  slot.edgeContact = 0;
}

// Leaves edgeContact and the edge end points alone; a caller that needs them sets them itself. A
// is the tested shape, B the triangle.
void Record(BoxContact& slot, float depth, const Vector4& n, const Vector4& onA, const Vector4& onB) {
  slot.depth = depth;
  slot.normal = n;
  slot.pointA = onA;
  slot.pointB = onB;
  slot.found = 1;
}

// Triangles are two-sided here: sigma turns the normal to the side the centre is on. With r = 1
// and s = -0.25, pen is 1 - 0.25 = 0.75 and the sphere is pushed along -n. The centre's projection
// q then decides whether face, vertex or edge gives the contact.
bool SphereTriangle(const Vector4& c, float r, BoxContact& slot, const PreparedTriangle& t) {
  Reset(slot, 100000.0f);
  const float s = Dot(t.n, c) - t.d;
  const float sigma = s >= 0.0f ? 1.0f : -1.0f;
  const float pen = r - sigma * s;
  if (pen <= 0.0f) return false;
  const Vector4 q = c - t.n * s;
  const int region = TriangleRegion(t, q);
  if (region < 0) {
    Record(slot, pen, t.n * sigma, c - t.n * (sigma * r), q);
  } else if (region % 2 == 0) {
    const Vector4& vertex = t.v[region / 2];
    const float dist = Distance(c - vertex);
    // A centre right on the vertex pushes out along the face.
    const Vector4 n = dist > 0.0f ? (c - vertex) * (1.0f / dist) : t.n * sigma;
    if (r - dist > 0.0f) Record(slot, r - dist, n, c - n * r, vertex);
  } else {
    // Odd codes 1, 3, 5 halve to edges 0, 1, 2, and e[k] starts at v[k], so the distance along it
    // is measured from there.
    const int k = region / 2;
    const float L = Distance(t.e[k]);
    const Vector4 u = L >= 1e-6f ? t.e[k] * (1.0f / L) : Vector4{};
    const float along = Dot(c - t.v[k], u);
    if (along > 0.0f && along < L) {
      const Vector4 f = t.v[k] + u * along;
      const Vector4 w = c - f;
      const float dist = Distance(w);
      const float depth = r - dist;
      // depth < r also rejects a centre lying on the edge, where dist is zero and the division
      // below would fail.
      if (depth > 0.0f && depth < slot.depth && depth < r) {
        const Vector4 n = w * (1.0f / dist);
        Record(slot, depth, n, c - n * r, f);
      }
    }
  }
  return slot.found != 0;
}

// Separating axes of a box and one triangle; false as soon as one separates.
bool BoxTriangle(const OrientedBox& box, const PreparedTriangle& t, BoxContact& slot) {
  Reset(slot, 100000.0f);
  const Vector4 C = box.Position();
  const Vector4* H = box.scaled;

  // First axis, the triangle's plane. The normal is turned towards the box centre, and the box's
  // reach along it is the sum of the projected half extents: reach 1 and s = 0.4 overlap by 0.6.
  // The corner farthest against the normal is the contact point.
  const float s = Dot(t.n, C) - t.d;
  const Vector4 n = s >= 0.0f ? t.n : -t.n;
  float pen = -std::fabs(s);
  Vector4 deepest = C;
  for (int k = 0; k < 3; ++k) {
    const float p = Dot(H[k], n);
    pen += std::fabs(p);
    deepest = deepest - H[k] * (p > 0.0f ? 1.0f : -1.0f);
  }
  if (pen < 0.0f) return false;
  if (pen < slot.depth) Record(slot, pen, n, deepest, deepest + n * pen);

  // Starting from the plane's depth means a box face must be strictly shallower to replace it; on
  // a tie the triangle's normal stays.
  BoxContact face;
  Reset(face, slot.depth);
  for (int k = 0; k < 3; ++k) {
    const Vector4 a = box.Axis(k);
    const float h = box.Half(k);
    int lo = 0, hi = 0;
    float proj[3];
    for (int i = 0; i < 3; ++i) {
      proj[i] = Dot(a, t.v[i]);
      if (proj[i] < proj[lo]) lo = i;
      if (proj[i] > proj[hi]) hi = i;
    }
    const float c = Dot(a, C);
    if (c + h <= proj[lo] || proj[hi] <= c - h) return false;
    // The two ways out along this axis. For a box spanning -1 to 1 and a triangle spanning 0.5 to
    // 3, up is 4 and down is 0.5, so the box leaves along -a and the lowest vertex is the contact.
    const float up = proj[hi] - (c - h), down = (c + h) - proj[lo];
    const float depth = up <= down ? up : down;
    const Vector4 normal = up <= down ? a : -a;
    const Vector4& vertex = up <= down ? t.v[hi] : t.v[lo];
    if (depth < face.depth) Record(face, depth, normal, vertex, vertex + normal * depth);
  }
  if (face.found) slot = face;

  BoxContact edge;
  Reset(edge, slot.depth);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const Vector4 e = Unit(t.e[j]);
      if (std::fabs(e.x) < 1e-6f && std::fabs(e.y) < 1e-6f && std::fabs(e.z) < 1e-6f) continue;
      const Vector4 m = Cross(box.Axis(i), e);
      // A box axis parallel to the edge gives no cross product to normalise, so the pair is
      // skipped.
      if (std::fabs(m.x) < 1e-6f && std::fabs(m.y) < 1e-6f && std::fabs(m.z) < 1e-6f) continue;
      const Vector4 L = Unit(m);
      // L is perpendicular to box axis i, so only the other two half extents add to the reach.
      const Vector4& h1 = H[(i + 1) % 3];
      const Vector4& h2 = H[(i + 2) % 3];
      const float p1 = Dot(L, h1), p2 = Dot(L, h2);
      const float c = Dot(L, C), reach = std::fabs(p1) + std::fabs(p2);
      const float boxMin = c - reach, boxMax = c + reach;
      // Both ends of edge j project to the same value on L, so that vertex and the one opposite
      // span the whole triangle.
      const float pj = Dot(L, t.v[j]), pk = Dot(L, t.v[(j + 2) % 3]);
      const float triMin = pj < pk ? pj : pk, triMax = pj < pk ? pk : pj;
      if (!(triMin < boxMax && triMax > boxMin)) return false;
      float depth;
      Vector4 normal, point;
      // The edge is on the triangle's low side, so the box leaves along -L and its edge farthest
      // along +L is the one touching. The other branch mirrors this. The point is the middle of
      // that box edge, and H[i] either way reaches its ends.
      if (triMin == pj) {
        normal = -L;
        depth = boxMax - triMin;
        point = C + h2 * Sgn(p2) + h1 * Sgn(p1);
      } else {
        normal = L;
        depth = triMax - boxMin;
        point = C - h1 * Sgn(p1) - h2 * Sgn(p2);
      }
      if (depth < edge.depth) {
        Record(edge, depth, normal, point, point);
        edge.edgeA[0] = point + H[i];
        edge.edgeA[1] = point - H[i];
        edge.edgeB[0] = t.v[j];
        edge.edgeB[1] = t.v[(j + 1) % 3];
      }
    }
  }
  if (edge.found) {
    // The edge axis stands only when its closest points lie on both edges.
    BoxContact seg = edge;
    // The search runs on a copy, and depth and normal come from edge, so the overlap along the
    // axis is kept whatever the call writes into those fields. If it fails, the face contact
    // already in slot stands.
    float sa, tb;
    if (seg.ClosestSegmentPoints(&sa, &tb) && seg.found) {
      slot.pointA = seg.pointA;
      slot.pointB = seg.pointB;
      slot.depth = edge.depth;
      slot.normal = edge.normal;
      slot.edgeContact = 1;
      slot.found = 1;
    }
  }
  return slot.found != 0;
}

// Tests the box's corners vertically against the triangle: a corner counts when it is over the
// triangle in x and z and below its plane. Depth is measured along y although the normal is the
// triangle's; with n = (0, 1, 0), d = 2 and a corner at y = 1.5 it is 0.5.
void BoxHeightFieldTriangle(OrientedBox& box, const PreparedTriangle& t, BoxContact& slot) {
  Reset(slot, 0.0f);
  if (std::fabs(t.n.y) < 1e-6f) return;  // a vertical triangle is no height field
  if (!box.cornersValid) box.ComputeCorners();
  float best = 0.0f;
  for (const Vector4& k : box.corners) {
    float side[3];
    for (int e = 0; e < 3; ++e) {
      const Vector4& a = t.v[e];
      const Vector4& b = t.v[(e + 1) % 3];
      side[e] = (b.x - a.x) * (k.z - a.z) - (b.z - a.z) * (k.x - a.x);
    }
    // Either winding is accepted, and a corner exactly above an edge counts as over.
    const bool over = (side[0] >= 0.0f && side[1] >= 0.0f && side[2] >= 0.0f) ||
                      (side[0] <= 0.0f && side[1] <= 0.0f && side[2] <= 0.0f);
    if (!over) continue;
    const float y = (t.d - t.n.x * k.x - t.n.z * k.z) / t.n.y;
    const float pen = y - k.y;
    if (pen > best) {
      best = pen;
      Record(slot, pen, t.n, k, Vector4{k.x, y, k.z});
    }
  }
}

// The best slot over the candidates, by strictly greater depth.
template <class Test>
void DeepestTriangle(Contact& c, const TConvex& set, Test test) {
  // Without a contact only valid is written, so the other fields of c must not be read then.
  c.valid = 0;
  BoxContact best, scratch;
  // Below any depth the tests report, so the first contact found is taken even at depth zero.
  // Equal depths keep the earlier candidate.
  Reset(best, -1000000.0f);
  int32_t material = 0;
  ForEachCandidate(set.data1, set.data2, set.vertexArray, [&](const PreparedTriangle& t) {
    if (test(t, scratch) && scratch.found && scratch.depth > best.depth) {
      best = scratch;
      material = t.material;
    }
  });
  if (!best.found) return;
  c.depth = best.depth;
  c.normal = best.normal;
  c.worldPointA = best.pointA;
  c.worldPointB = best.pointB;
  c.materialB = material;
  c.valid = 1;
}

// kFaceNone sends the caller on to the triangle's edges; kFaceSeparated rules the whole triangle
// out.
enum FaceResult { kFaceNone, kFaceContact, kFaceSeparated };

// n points from the centre towards the plane. The reach along it is h times |n . Y| plus r, that
// of a sphere swept along the axis: upright with h = 1, r = 0.5 and s = 1.3, pen is 0.2. A face
// contact needs both Q, the deepest point moved back to the plane, and R, where the line from C to
// that point crosses it, inside the triangle.
FaceResult CylinderTriangleFace(const Vector4& C, const Vector4& Y, float r, float h, BoxContact& slot,
                                const PreparedTriangle& t) {
  const float s = Dot(t.n, C) - t.d;
  const Vector4 n = s < 0.0f ? t.n : -t.n;
  float dist = -std::fabs(s);
  if (r + h <= std::fabs(s)) return kFaceSeparated;
  const Vector4 a = Y * h;
  const float na = Dot(n, a);
  Vector4 end;
  if (na > 0.0f) {
    end = C + a;
    dist += na;
  } else {
    end = C - a;
    dist -= na;
  }
  const Vector4 P = end + n * r;
  const float pen = r + dist;
  if (pen <= 0.0f) return kFaceSeparated;
  if (pen >= slot.depth) return kFaceNone;
  const Vector4 Q = P - n * pen;
  if (TriangleRegion(t, Q) >= 0) return kFaceNone;
  const float across = Dot(t.n, P - C);
  if (std::fabs(across) < 1e-6f) return kFaceNone;
  const Vector4 R = C + (P - C) * (Dot(t.n, t.v[0] - C) / across);
  if (TriangleRegion(t, R) >= 0) return kFaceNone;
  Record(slot, pen, -n, P, Q);
  return kFaceContact;
}

// Measures the axis segment against each triangle edge and keeps the smallest positive overlap. s
// runs from top to bottom and u from v0 to v1; values outside 0 to 1 select the end to use. Y must
// be of unit length, and r2 is compared with a squared distance.
void CylinderTriangleEdge(const Vector4& top, const Vector4& bottom, const Vector4& Y, float r, float r2,
                          BoxContact& slot, const PreparedTriangle& t) {
  Reset(slot, 1000000.0f);
  for (int k = 0; k < 3; ++k) {
    const Vector4& v0 = t.v[k];
    const Vector4& v1 = t.v[(k + 1) % 3];
    BoxContact seg;
    seg.edgeA[0] = top;
    seg.edgeA[1] = bottom;
    seg.edgeB[0] = v0;
    seg.edgeB[1] = v1;
    float s, u;
    if (!seg.ClosestSegmentPoints(&s, &u)) continue;
    auto take = [&](float depth, const Vector4& n, const Vector4& onA, const Vector4& onB) {
      if (depth > 0.0f && depth < slot.depth) Record(slot, depth, n, onA, onB);
    };
    // A direction that cannot be had (the points coincide) falls back to the triangle's face.
    auto towards = [&](const Vector4& from, const Vector4& to) {
      const Vector4 n = Unit(to - from);
      return LengthSquared(n) > 0.0f ? n : (Dot(t.n, top - v0) >= 0.0f ? t.n : -t.n);
    };
    if (seg.found) {
      // The common perpendicular of edge and axis, turned to point from the triangle to the axis.
      // It vanishes when the two are parallel, hence the fallback.
      Vector4 n = Unit(Cross(t.e[k], Y));
      if (LengthSquared(n) == 0.0f) n = towards(seg.pointB, seg.pointA);
      else if (Dot(n, seg.pointA - seg.pointB) < 0.0f) n = -n;
      take(r - seg.depth, n, seg.pointA - n * r, seg.pointB);
    } else if ((s <= 0.0f || s >= 1.0f) && u > 0.0f && u < 1.0f) {
      const Vector4& end = s <= 0.0f ? top : bottom;
      const Vector4 e = v1 - v0;
      const Vector4 f = v0 + e * (Dot(end - v0, e) / Dot(e, e));
      const Vector4 n = towards(f, end);
      take(r - Distance(end - f), n, end - n * r, f);
    } else if (s > 0.0f && s < 1.0f && (u <= 0.0f || u >= 1.0f)) {
      const Vector4& edgeEnd = u <= 0.0f ? v0 : v1;
      const Vector4 foot = top + Y * Dot(edgeEnd - top, Y);
      const Vector4 n = towards(edgeEnd, foot);
      take(r - Distance(edgeEnd - foot), n, foot - n * r, edgeEnd);
    } else {
      const Vector4& end = s <= 0.0f ? top : bottom;
      const Vector4& edgeEnd = u <= 0.0f ? v0 : v1;
      if (LengthSquared(end - edgeEnd) >= r2) continue;
      const Vector4 n = towards(edgeEnd, end);
      take(r - Distance(end - edgeEnd), n, end - n * r, edgeEnd);
    }
  }
}

}  // namespace

// The set needs no frame because its vertices are already in world coordinates. Height-field
// triangles are passed over.
void CollideSphereTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set) {
  const Vector4 centre = Position(fa);
  DeepestTriangle(c, set, [&](const PreparedTriangle& t, BoxContact& slot) {
    return t.kind == kGeneralTriangle && SphereTriangle(centre, a.shape[0], slot, t);
  });
}

// One OrientedBox serves every candidate, and each triangle's kind chooses between the full axis
// test and the vertical corner test.
void CollideBoxTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set) {
  OrientedBox box(a, fa);
  DeepestTriangle(c, set, [&](const PreparedTriangle& t, BoxContact& slot) {
    if (t.kind == kGeneralTriangle) return BoxTriangle(box, t, slot);
    if (t.kind == kHeightFieldTriangle) {
      BoxHeightFieldTriangle(box, t, slot);
      return slot.found != 0;
    }
    return false;
  });
}

// Y is the frame's second column and h reaches from the centre to either end. Edges are tried only
// when the face test is undecided.
void CollideCylinderTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set) {
  const float r = a.shape[0], r2 = a.shape[1], h = a.shape[2];
  const Vector4 C = Position(fa), Y = Axis(fa, 1);
  DeepestTriangle(c, set, [&](const PreparedTriangle& t, BoxContact& slot) {
    if (t.kind != kGeneralTriangle) return false;
    Reset(slot, 1000000.0f);
    const FaceResult face = CylinderTriangleFace(C, Y, r, h, slot, t);
    if (face == kFaceNone) CylinderTriangleEdge(C + Y * h, C - Y * h, Y, r, r2, slot, t);
    return slot.found != 0;
  });
}

// Here the triangle is in b's own frame: its three vertex indices are stored as integer bits in
// the float shape fields, and the vertices are moved to the world by fb. An index out of range
// leaves c invalid.
void CollideBoxKind2(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  const auto* vertices = b.vertexArray;
  if (!vertices) return;
  PreparedTriangle t;
  for (int k = 0; k < 3; ++k) {
    const int32_t index = std::bit_cast<int32_t>(b.shape[k]);
    if (index < 0 || index >= b.vertexCount) return;
    const Vector4& v = vertices[index];
    t.v[k] = Matrix4{fb}.Rotation() * v + Position(fb);
  }
  t.e[0] = t.v[1] - t.v[0];
  t.e[1] = t.v[2] - t.v[1];
  t.e[2] = t.v[0] - t.v[2];
  t.n = Unit(Cross(t.e[0], t.e[1]));
  t.d = Dot(t.n, t.v[0]);
  OrientedBox box(a, fa);
  BoxContact slot;
  if (!BoxTriangle(box, t, slot)) return;
  c.depth = slot.depth;
  c.normal = slot.normal;
  c.worldPointA = slot.pointA;
  // Only an edge contact has a separate point on the triangle; otherwise both points are A's, so
  // the overlap must be read from depth.
  c.worldPointB = slot.edgeContact ? slot.pointB : slot.pointA;
  c.valid = 1;
}

}  // namespace Physics
