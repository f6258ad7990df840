// The separating-axis test between convex polyhedra. Faces are searched by hill climbing over
// their neighbours, support vertices by climbing along edges, and only the edge pairs whose
// arcs cross on the unit sphere are tried; the first separating axis ends the test.
#include "physics/Polyhedron.h"

#include <cmath>

#include "physics/TriangleSet.h"

namespace Physics {

namespace {

// Sizes the plane copies in View and the visited flags of the face search, so MakeShapeView must
// refuse a shape with more faces.
constexpr int kMaxFaces = 64;
// Ends each vertex's edge list. Edge numbers are bytes, so a real edge must be numbered below 255.
constexpr uint8_t kEnd = 255;

// The box as a polyhedron: faces +Y, -Y, +X, -X, +Z, -Z; corners (-,-,-) .. (+,+,+) with x the
// slowest sign.
const PolyhedronEdge kBoxEdges[12] = {{{0, 2}, {6, 7}}, {{0, 3}, {2, 3}}, {{0, 4}, {3, 7}}, {{0, 5}, {2, 6}},
                                      {{1, 2}, {4, 5}}, {{1, 3}, {0, 1}}, {{1, 4}, {1, 5}}, {{1, 5}, {0, 4}},
                                      {{2, 4}, {5, 7}}, {{2, 5}, {4, 6}}, {{3, 4}, {1, 3}}, {{3, 5}, {0, 2}}};
// The order must agree with the face numbers in kBoxEdges and with the choice of half size in
// MakeBoxView, which fills in w.
const Vector4 kBoxNormals[6] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

// A triangle as a polyhedron: face 0 the front, face 1 the back, edge k from vertex k to k + 1.
const PolyhedronEdge kTriangleEdges[3] = {{{0, 1}, {0, 1}}, {{0, 1}, {1, 2}}, {{0, 1}, {2, 0}}};

// Gives boxes, polyhedra and triangles one form, so that a single search serves them all. The
// tables are borrowed and must outlive the view. For a box, vertices points at the view's own
// boxCorners, so a copied view would still read the corners of the first.
struct View {
  int32_t faceCount = 0, vertexCount = 0, perFace = 0, edgeCount = 0;
  Vector4 planes[kMaxFaces];  // local
  const Vector4* vertices = nullptr;
  Vector4 boxCorners[8];
  // Both face tables hold perFace entries for each face, so those of face f begin at f * perFace.
  const uint8_t* faceNeighbours = nullptr;
  const uint8_t* faceEdges = nullptr;
  const uint8_t* const* vertexEdges = nullptr;
  const PolyhedronEdge* edges = nullptr;
  bool box = false;
  Matrix4 frame;

  Vector4 WorldVertex(int i) const {
    return frame.Rotation() * vertices[i] + Vector4{frame.col[3].x, frame.col[3].y, frame.col[3].z};
  }
  Vector4 WorldNormal(int f) const { return frame.Rotation() * planes[f]; }
  // The stored offset is measured from the shape's origin, and the origin's own distance along the
  // normal takes it to world space. A box of half height 1 centred at y = 5 has its +Y face at 1 +
  // 5 = 6 and its -Y face at 1 - 5 = -4.
  float WorldOffset(int f) const {
    return planes[f].w + Dot(WorldNormal(f), Vector4{frame.col[3].x, frame.col[3].y, frame.col[3].z});
  }
  int32_t EdgeAt(int v, int k) const { return vertexEdges[v][k]; }
};

// Neighbour, vertex and edge lists of the box's faces and corners, made once from the edge table.
struct BoxTables {
  uint8_t neighbours[6][4], faceEdges[6][4];
  uint8_t vertexEdgeLists[8][4];
  const uint8_t* vertexEdges[8];
  // Each edge is entered from both ends: under its two faces, each being the other's neighbour,
  // and under its two corners. That fills four slots a face and three a corner.
  BoxTables() {
    int faceCount[6] = {}, vertexCount[8] = {};
    for (uint8_t e = 0; e < 12; ++e) {
      for (int s = 0; s < 2; ++s) {
        const int f = kBoxEdges[e].face[s];
        // Neighbour and edge share a slot, so the count moves on only after the second write.
        neighbours[f][faceCount[f]] = kBoxEdges[e].face[1 - s];
        faceEdges[f][faceCount[f]++] = e;
        const int v = kBoxEdges[e].vertex[s];
        vertexEdgeLists[v][vertexCount[v]++] = e;
      }
    }
    for (int v = 0; v < 8; ++v) {
      // A corner has three edges, so the fourth slot is free for the end mark.
      vertexEdgeLists[v][3] = kEnd;
      vertexEdges[v] = vertexEdgeLists[v];
    }
  }
};
const BoxTables& Box() {
  // Built on the first call and only read afterwards, so all box views can share it.
  static const BoxTables tables;
  return tables;
}

// With only two faces, the same neighbour stands in all three slots. The face search skips the
// repeats through its visited flags.
struct TriangleTables {
  uint8_t neighbours[2][3] = {{1, 1, 1}, {0, 0, 0}};
  uint8_t faceEdges[2][3] = {{0, 1, 2}, {0, 1, 2}};
  uint8_t vertexEdgeLists[3][3] = {{0, 2, kEnd}, {0, 1, kEnd}, {1, 2, kEnd}};
  const uint8_t* vertexEdges[3] = {vertexEdgeLists[0], vertexEdgeLists[1], vertexEdgeLists[2]};
};
const TriangleTables& Tri() {
  static const TriangleTables tables;
  return tables;
}

bool MakeBoxView(View& v, const TConvex& g, const Matrix4& frame) {
  const BoxTables& t = Box();
  v.box = true;
  v.faceCount = 6;
  v.vertexCount = 8;
  v.perFace = 4;
  v.edgeCount = 12;
  // The bits of i choose the signs, 4 for x, 2 for y and 1 for z, so corner 5 is (+, -, +).
  // SupportVertex builds its index from the same bits.
  for (int i = 0; i < 8; ++i)
    v.boxCorners[i] = {(i & 4 ? 1.0f : -1.0f) * g.shape[0], (i & 2 ? 1.0f : -1.0f) * g.shape[1],
                       (i & 1 ? 1.0f : -1.0f) * g.shape[2]};
  v.vertices = v.boxCorners;
  for (int f = 0; f < 6; ++f) {
    v.planes[f] = kBoxNormals[f];
    // The faces come in pairs in the order Y, X, Z, while shape is in the order X, Y, Z. Face 3
    // (-X) has f / 2 = 1 and so takes shape[0].
    v.planes[f].w = g.shape[f / 2 == 0 ? 1 : (f / 2 == 1 ? 0 : 2)];
  }
  v.faceNeighbours = &t.neighbours[0][0];
  v.faceEdges = &t.faceEdges[0][0];
  v.vertexEdges = t.vertexEdges;
  v.edges = kBoxEdges;
  v.frame = frame;
  return true;
}

bool MakeShapeView(View& v, const TConvex& g, const Matrix4& frame) {
  const auto* s = static_cast<const PolyhedronShape*>(g.data1);
  // Counts are checked before any table is read. Edge counts stay below kEnd so that no edge
  // number can be mistaken for the end mark. A false return makes the callers report no contact.
  if (!s || s->faceCount <= 0 || s->faceCount > kMaxFaces || s->vertexCount <= 0 || s->vertexCount >= kEnd ||
      s->edgeCount <= 0 || s->edgeCount >= kEnd || !s->planes || !s->vertices || !s->faceNeighbours ||
      !s->faceEdges || !s->vertexEdges || !s->edges)
    return false;
  v.faceCount = s->faceCount;
  v.vertexCount = s->vertexCount;
  v.edgeCount = s->edgeCount;
  v.perFace = 3;
  for (int f = 0; f < s->faceCount; ++f) v.planes[f] = s->planes[f];
  v.vertices = s->vertices;
  v.faceNeighbours = s->faceNeighbours;
  v.faceEdges = s->faceEdges;
  v.vertexEdges = s->vertexEdges;
  v.edges = s->edges;
  v.frame = frame;
  // Every index the search will follow must lie inside the block.
  for (int i = 0; i < s->faceCount * 3; ++i)
    if (v.faceNeighbours[i] >= s->faceCount || v.faceEdges[i] >= s->edgeCount) return false;
  for (int e = 0; e < s->edgeCount; ++e)
    for (int k = 0; k < 2; ++k)
      if (v.edges[e].face[k] >= s->faceCount || v.edges[e].vertex[k] >= s->vertexCount) return false;
  for (int i = 0; i < s->vertexCount; ++i) {
    if (!v.vertexEdges[i]) return false;
    int k = 0;
    // A list can name each edge once and then needs its end mark, so the mark must come within
    // edgeCount + 1 entries. Without that limit the walks in SupportVertex and CollideViews could
    // run past the list.
    for (; k < s->edgeCount + 1 && v.vertexEdges[i][k] != kEnd; ++k)
      if (v.vertexEdges[i][k] >= s->edgeCount) return false;
    if (k > s->edgeCount) return false;
  }
  return true;
}

// The caller owns corners and must keep them as long as the view, which only points at them.
void MakeTriangleView(View& v, const PreparedTriangle& t, Vector4 (&corners)[3]) {
  const TriangleTables& tables = Tri();
  v.faceCount = 2;
  v.vertexCount = 3;
  v.perFace = 3;
  v.edgeCount = 3;
  for (int k = 0; k < 3; ++k) corners[k] = t.v[k];
  v.vertices = corners;
  v.planes[0] = {t.n.x, t.n.y, t.n.z, t.d};
  // The back is the same plane turned over, so the triangle is a solid without thickness and can
  // be hit from either side.
  v.planes[1] = {-t.n.x, -t.n.y, -t.n.z, -t.d};
  v.faceNeighbours = &tables.neighbours[0][0];
  v.faceEdges = &tables.faceEdges[0][0];
  v.vertexEdges = tables.vertexEdges;
  v.edges = kTriangleEdges;
  v.frame = Matrix4{};
}

// The vertex of a view with the smallest projection on direction (world).
int SupportVertex(const View& v, const Vector4& direction) {
  // A box needs no walk: on each axis the corner lies on the side facing against the direction.
  // For an upright box and direction (0, 1, 0), y takes the minus side and the zero products of x
  // and z take plus, which gives corner 5.
  if (v.box) {
    int index = 0;
    for (int k = 0; k < 3; ++k) {
      const Vector4 axis{v.frame.col[k].x, v.frame.col[k].y, v.frame.col[k].z};
      if (!(Dot(axis, direction) > 0.0f)) index |= 4 >> k;
    }
    return index;
  }
  int current = 0;
  // This is not vertex 0's own projection, so the first step goes to a neighbour. Vertex 0 can be
  // won back from there if it is the better one.
  float best = -1000000.0f;
  // Each step strictly improves, so the walk ends; the guard only bounds a malformed block.
  for (int guard = 0; guard < v.vertexCount * v.vertexCount + 1; ++guard) {
    bool moved = false;
    for (int k = 0; v.EdgeAt(current, k) != kEnd; ++k) {
      const PolyhedronEdge& e = v.edges[v.EdgeAt(current, k)];
      const int other = e.vertex[0] == current ? e.vertex[1] : e.vertex[0];
      // The sign is turned, so the largest value marks the vertex lying furthest against the
      // direction. On a convex shape, a vertex that no neighbour beats is the best of all.
      const float projection = -Dot(v.WorldVertex(other), direction);
      if (projection > best) {
        best = projection;
        current = other;
        moved = true;
        // The list being read belongs to the vertex just left, so the scan starts again with the
        // new one's.
        break;
      }
    }
    if (!moved) break;
  }
  return current;
}

enum Feature { kNone, kFaceOfA, kFaceOfB, kEdges };

// One record runs through both face searches and the edge tests. Since best carries over, a later
// feature must be strictly better to replace an earlier one, and on a tie a face of A wins over a
// face of B.
struct Search {
  // The way from Y's centre to X's for the face search in progress, so it is turned round while
  // B's faces are measured.
  Vector4 D;
  float lengthD = 0.0f;
  float best = -1000000.0f;
  Feature feature = kNone;
  int face = -1;
  int support = -1;  // the other view's support vertex for the best face
  int edgeA = -1, edgeB = -1;
  float edgeSeparation = 0.0f;
  Vector4 edgeAxis;
  int supportOfB = 0, supportOfA = 0;  // the support vertices met by each face search
};

// The measure of one face of X against Y; false when the face separates them.
bool MeasureFace(const View& x, const View& y, int f, const Search& s, float* measure, int* support) {
  Vector4 n = x.WorldNormal(f);
  const int p = SupportVertex(y, n);
  // How far Y's support vertex lies beneath the face: positive for overlap, negative for a gap.
  float depth = x.WorldOffset(f) - Dot(n, y.WorldVertex(p));
  if (depth < 0.0f) {
    depth = -depth;
    n = -n;
  }
  // Compares the overlap with the reach of both shapes along the normal. Depth 0.5 with Dot(n, D)
  // = -1.5 and lengthD 1.5 gives below = 3 and m = -0.17. A gap of 0.5 with D 2.5 long straight
  // along the turned normal gives below = -5 and m = 0.1, which separates. Values nearer to 0 mean
  // a shallower overlap.
  const float below = (depth - Dot(n, s.D)) * s.lengthD;
  const float m = below != 0.0f ? -depth / below : 0.0f;
  *measure = m;
  *support = p;
  // Exact touching gives 0 and so counts as apart, as does a value that is not a number.
  return m < 0.0f;
}

// Hill climbing over the faces of X; false when a face separates.
bool FaceAxisSearch(const View& x, const View& y, int start, Feature owner, Search& s, int* lastSupport) {
  // No face is measured twice, which also bounds the climb by the number of faces.
  bool visited[kMaxFaces] = {};
  float m;
  int support;
  int current = start;
  visited[current] = true;
  if (!MeasureFace(x, y, current, s, &m, &support)) return false;
  *lastSupport = support;
  if (m > s.best) {
    s.best = m;
    s.feature = owner;
    s.face = current;
    s.support = support;
  }
  // The climb compares with its own height and not with s.best. The search over B can therefore go
  // on climbing from a start that is worse than A's best face.
  float here = m;
  for (;;) {
    int next = -1;
    for (int k = 0; k < x.perFace; ++k) {
      const int nb = x.faceNeighbours[current * x.perFace + k];
      if (visited[nb]) continue;
      visited[nb] = true;
      if (!MeasureFace(x, y, nb, s, &m, &support)) return false;
      // Raising here inside the loop leaves next at the best of the neighbours, not at the first
      // that improves.
      if (m > here) {
        here = m;
        next = nb;
        *lastSupport = support;
        if (m > s.best) {
          s.best = m;
          s.feature = owner;
          s.face = nb;
          s.support = support;
        }
      }
    }
    if (next < 0) return true;
    current = next;
  }
}

Vector4 EdgeDirection(const View& v, int e) {
  return v.WorldVertex(v.edges[e].vertex[1]) - v.WorldVertex(v.edges[e].vertex[0]);
}

// Whether the arcs of two edges on the unit sphere cross (B's face normals negated).
bool ArcsCross(const View& a, int ea, const View& b, int eb) {
  // An edge corresponds to the arc between the normals of its two faces. Where an arc of A crosses
  // a negated arc of B, the two edges together form a face of the shapes' Minkowski difference,
  // and only then is their cross product an axis worth testing.
  const Vector4 na1 = a.WorldNormal(a.edges[ea].face[0]), na2 = a.WorldNormal(a.edges[ea].face[1]);
  const Vector4 nb1 = -b.WorldNormal(b.edges[eb].face[0]), nb2 = -b.WorldNormal(b.edges[eb].face[1]);
  const Vector4 acrossA = Cross(na2, na1), acrossB = Cross(nb2, nb1);
  const float cba = Dot(nb1, acrossA), dba = Dot(nb2, acrossA);
  const float adc = Dot(na1, acrossB), bdc = Dot(na2, acrossB);
  // The first two products ask that each arc's ends lie on opposite sides of the other's plane.
  // The third rejects arcs that meet only on opposite halves of the sphere.
  return cba * dba < 0.0f && adc * bdc < 0.0f && cba * bdc > 0.0f;
}

// False when the pair's axis separates.
bool MeasureEdges(const View& a, int ea, const View& b, int eb, Search& s) {
  const Vector4 da = EdgeDirection(a, ea), db = EdgeDirection(b, eb);
  const Vector4 m = Cross(da, db);
  const float sq = LengthSquared(m);
  // Parallel edges give no axis of their own. Returning true means only that this pair does not
  // separate.
  if (sq < kZeroSquared) return true;
  Vector4 n = m * (1.0f / std::sqrt(sq));
  const Vector4 a0 = a.WorldVertex(a.edges[ea].vertex[0]);
  const Vector4 b0 = b.WorldVertex(b.edges[eb].vertex[0]);
  const Vector4 centreA{a.frame.col[3].x, a.frame.col[3].y, a.frame.col[3].z};
  // The cross product's sign depends on the order of the edges' vertices, so it is settled here.
  // The depth below then reads positive for overlap.
  if (Dot(n, a0 - centreA) < 0.0f) n = -n;  // out of A
  float depth = Dot(n, a0 - b0);
  Vector4 measured = n;
  float sep = depth;
  if (sep < 0.0f) {
    sep = -sep;
    measured = -n;
  }
  // The same measure as in MeasureFace, so that edges and faces compete on one scale. It needs D
  // to run from B to A.
  const float below = (sep - Dot(measured, s.D)) * s.lengthD;
  const float value = below != 0.0f ? -sep / below : 0.0f;
  if (value >= 0.0f) return false;
  if (value > s.best) {
    s.best = value;
    s.feature = kEdges;
    s.edgeA = ea;
    s.edgeB = eb;
    // The axis out of A and the signed depth are kept, not the turned copies, because CollideViews
    // picks the sign of the normal from them.
    s.edgeAxis = n;
    s.edgeSeparation = depth;
  }
  return true;
}

// The whole test of view A against view B; false when they are apart.
bool CollideViews(const View& a, const View& b, Vector4* onA, Vector4* onB, Vector4* normal, float* depth) {
  Search s;
  const Vector4 pa{a.frame.col[3].x, a.frame.col[3].y, a.frame.col[3].z};
  const Vector4 pb{b.frame.col[3].x, b.frame.col[3].y, b.frame.col[3].z};
  // The unequal shifts keep D from vanishing when the centres coincide: it is then (-0.1, -0.1,
  // -0.1). With a length of 0, below would be 0 and the first face would count as separating.
  s.D = (pa + Vector4{0.1f, 0.1f, 0.1f}) - (pb + Vector4{0.2f, 0.2f, 0.2f});
  s.lengthD = Length(s.D);

  int supportOfB = 0;
  if (!FaceAxisSearch(a, b, 0, kFaceOfA, s, &supportOfB)) return false;
  const Vector4 saved = s.D;
  // For B's faces the roles change, and MeasureFace wants the way from A's centre to B's.
  s.D = -s.D;
  const int firstEdge = b.EdgeAt(s.support, 0);
  // B's search starts at a face touching the support vertex that A's best face found, which is
  // likely to be close to the answer. A vertex without edges falls back to face 0.
  const int startB = firstEdge == kEnd ? 0 : b.edges[firstEdge].face[0];
  int supportOfA = 0;
  const bool apart = !FaceAxisSearch(b, a, startB, kFaceOfB, s, &supportOfA);
  // Put back before the edge tests, which measure from A again.
  s.D = saved;
  if (apart) return false;

  // Edge pairs around the best face and the other side's support vertex, each pair once.
  constexpr int kMaxPairs = 64;
  int pairs[kMaxPairs][2];
  int count = 0;
  // The best face may belong to either shape, and s.support is then a vertex of the other one.
  const bool faceOfA = s.feature == kFaceOfA;
  const View& faceView = faceOfA ? a : b;
  const View& vertexView = faceOfA ? b : a;
  for (int k = 0; k < faceView.perFace; ++k) {
    const int fe = faceView.faceEdges[s.face * faceView.perFace + k];
    for (int j = 0; vertexView.EdgeAt(s.support, j) != kEnd; ++j) {
      const int ve = vertexView.EdgeAt(s.support, j);
      // Pairs are stored as A's edge, then B's, whichever side owns the face, as ArcsCross and
      // MeasureEdges take them in that order.
      const int ea = faceOfA ? fe : ve, eb = faceOfA ? ve : fe;
      bool listed = false;
      for (int i = 0; i < count && !listed; ++i) listed = pairs[i][0] == ea && pairs[i][1] == eb;
      // The list is bounded by its array. A box face against a box corner needs 4 * 3 = 12
      // entries.
      if (!listed && count < kMaxPairs) {
        pairs[count][0] = ea;
        pairs[count][1] = eb;
        ++count;
      }
    }
  }
  while (count > 0) {
    --count;
    const int ea = pairs[count][0], eb = pairs[count][1];
    // The arcs must be checked first. For edges whose arcs do not cross, the depth along their
    // cross product is not that of the shapes and could show a gap where there is none.
    if (ArcsCross(a, ea, b, eb) && !MeasureEdges(a, ea, b, eb, s)) return false;
  }

  // The normal returned points from B towards A in each of the three cases. Here A's vertex lies
  // sep beneath B's face and is lifted onto it: a face at y = 6 and a vertex at y = 5.8 give a
  // depth of 0.2 and a point on B at y = 6.
  if (s.feature == kFaceOfB) {
    const float sep = b.WorldOffset(s.face) - Dot(b.WorldNormal(s.face), a.WorldVertex(s.support));
    *normal = b.WorldNormal(s.face);
    *depth = sep;
    *onA = a.WorldVertex(s.support);
    *onB = *onA + *normal * sep;
    return true;
  }
  if (s.feature == kFaceOfA) {
    // The mirrored case: A's face normal points towards B, so it is turned round, and the point on
    // A is found from B's vertex.
    const float sep = a.WorldOffset(s.face) - Dot(a.WorldNormal(s.face), b.WorldVertex(s.support));
    *normal = -a.WorldNormal(s.face);
    *depth = sep;
    *onB = b.WorldVertex(s.support);
    *onA = *onB - *normal * sep;
    return true;
  }
  // Edges: their closest points, which must lie on both.
  const Vector4 p1 = a.WorldVertex(a.edges[s.edgeA].vertex[0]), q1 = b.WorldVertex(b.edges[s.edgeB].vertex[0]);
  const Vector4 d1 = a.WorldVertex(a.edges[s.edgeA].vertex[1]) - p1;
  const Vector4 d2 = b.WorldVertex(b.edges[s.edgeB].vertex[1]) - q1;
  const Vector4 r = p1 - q1;
  const float aa = Dot(d1, d1), bb = Dot(d1, d2), ee = Dot(d2, d2), ff = Dot(d2, r), gg = Dot(d1, r);
  const float denom = aa * ee - bb * bb;
  // For nearly parallel edges the closest points are not determined, and the division below would
  // blow up.
  if (std::fabs(denom) < 1e-6f) return false;
  const float sa = (bb * ff - gg * ee) / denom;
  const float tb = (sa * bb + ff) / ee;
  // The parameters run from 0 at vertex 0 up to, but not including, 1 at vertex 1. A closest point
  // beyond either edge gives no contact, and the negated test also turns away values that are not
  // numbers.
  if (!(sa >= 0.0f && sa < 1.0f && tb >= 0.0f && tb < 1.0f)) return false;
  *onA = p1 + d1 * sa;
  *onB = q1 + d2 * tb;
  // edgeAxis points out of A, so with a positive overlap it is turned round to point towards A
  // like the face normals.
  if (s.edgeSeparation <= 0.0f) {
    *normal = s.edgeAxis;
    *depth = -s.edgeSeparation;
  } else {
    *normal = -s.edgeAxis;
    *depth = s.edgeSeparation;
  }
  return true;
}

// Only these two kinds can be seen as a View here. Triangles get theirs from MakeTriangleView.
bool MakeView(View& v, const TConvex& g, const Matrix4& frame) {
  if (g.kind == kBox) return MakeBoxView(v, g, frame);
  if (g.kind == kPolyhedron) return MakeShapeView(v, g, frame);
  return false;
}

}  // namespace

void CollideVertexSets(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb) {
  c.valid = 0;
  View va, vb;
  if (!MakeView(va, a, fa) || !MakeView(vb, b, fb)) return;
  Vector4 onA, onB, normal;
  float depth;
  // Results go to locals first, so c receives points and a depth only when the shapes do overlap.
  if (!CollideViews(va, vb, &onA, &onB, &normal, &depth)) return;
  c.worldPointA = onA;
  c.worldPointB = onB;
  c.normal = normal;
  c.depth = depth;
  c.valid = 1;
}

void CollideVertexSetTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set) {
  c.valid = 0;
  View va;
  // A's view is built and checked once and then serves all the triangles.
  if (!MakeView(va, a, fa)) return;
  float best = -1000000.0f;
  ForEachCandidate(set.data1, set.data2, set.vertexArray, [&](const PreparedTriangle& t) {
    if (LengthSquared(t.n) == 0.0f) return;  // a sliver has no faces to test
    View vt;
    Vector4 corners[3];
    MakeTriangleView(vt, t, corners);
    Vector4 onA, onB, normal;
    float depth;
    // Of all the triangles the deepest contact is kept, and on equal depth the earlier one stays.
    if (!CollideViews(va, vt, &onA, &onB, &normal, &depth) || !(depth > best)) return;
    best = depth;
    c.worldPointA = onA;
    c.worldPointB = onB;
    c.normal = normal;
    c.depth = depth;
    // Taken from the winning triangle, as the set as a whole has no single material to give.
    c.materialB = t.material;
    c.valid = 1;
  });
}

}  // namespace Physics
