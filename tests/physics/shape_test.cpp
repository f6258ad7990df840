// Shape-pair tests against contacts worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "physics/NarrowPhase.h"
#include "physics/Polyhedron.h"
#include "physics/ShapeTests.h"
#include "physics/TriangleSet.h"

using namespace Physics;

namespace {

constexpr float kS = 0.70710678f;  // sin 45 = cos 45

Matrix4 At(float x, float y, float z) {
  Matrix4 m;
  m.col[3] = {x, y, z, 1.0f};
  return m;
}

// Turned by 45 degrees about one axis.
Matrix4 Turned45(int axis, float x, float y, float z) {
  Matrix4 m = At(x, y, z);
  // Takes the two other axes in cyclic order, so each turn is a positive one about its axis. For
  // axis 2, a is x and b is y: x goes to (kS, kS, 0) and y to (-kS, kS, 0).
  const int a = (axis + 1) % 3, b = (axis + 2) % 3;
  m.col[a] = Vector4{};
  m.col[b] = Vector4{};
  m.col[a][a] = kS;
  m.col[a][b] = kS;
  m.col[b][a] = -kS;
  m.col[b][b] = kS;
  return m;
}

TConvex Sphere(float radius) {
  TConvex g;
  g.kind = kSphere;
  g.shape[0] = radius;
  g.shape[1] = radius * radius;
  return g;
}

// Takes half sizes and doubles them for SetBoxSize, so Box(1, 1, 1) has its faces at a distance of
// 1 from the centre.
TConvex Box(float hx, float hy, float hz) {
  TConvex g;
  g.SetBoxSize(2 * hx, 2 * hy, 2 * hz);
  return g;
}

void ExpectNear(const Vector4& got, const Vector4& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// The expected normal points from B towards A, and pointA and pointB are each shape's deepest
// point in the other. They are tied together by pointA = pointB - normal * depth: for the
// overlapping spheres, (0, 0.5, 0) - (0, -1, 0) * 0.5 = (0, 1, 0). With touch false the fields
// after it aren't read.
struct Case {
  const char* name;
  TConvex a;
  Matrix4 fa;
  TConvex b;
  Matrix4 fb;
  bool touch;
  float depth;
  Vector4 normal, pointA, pointB;
};

}  // namespace

TEST(ShapeTests, HandWorkedContacts) {
  const float r2 = std::sqrt(2.0f), r3 = std::sqrt(3.0f);
  // A sphere centred in the box has all faces equally near; it leaves through +z, at a depth of 1
  // + 0.5. On the box edge the centre is 0.2 * sqrt(2) = 0.283 from (1, 1, 0), which leaves a
  // depth of 0.217. A box turned by 45 degrees reaches kS from its centre, so placed at 0.4 + kS
  // its edge lies at 0.4, 0.1 inside the face at 0.5.
  const Case cases[] = {
      {"spheres touching", Sphere(1), At(0, 0, 0), Sphere(1), At(2, 0, 0), false, 0, {}, {}, {}},
      {"spheres overlapping", Sphere(1), At(0, 0, 0), Sphere(1), At(0, 1.5f, 0), true, 0.5f, {0, -1, 0}, {0, 1, 0}, {0, 0.5f, 0}},
      {"spheres coincident", Sphere(1), At(3, 0, 0), Sphere(0.5f), At(3, 0, 0), true, 1.5f, {1, 0, 0}, {2, 0, 0}, {3.5f, 0, 0}},
      {"box and sphere on a face", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1.3f, 0, 0), true, 0.2f, {-1, 0, 0}, {1, 0, 0}, {0.8f, 0, 0}},
      {"box and sphere just off a face", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1.5f, 0, 0), false, 0, {}, {}, {}},
      {"box and sphere on an edge", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1.2f, 1.2f, 0), true, 0.5f - 0.2f * r2,
       {-1 / r2, -1 / r2, 0}, {1, 1, 0}, {1.2f - 0.5f / r2, 1.2f - 0.5f / r2, 0}},
      {"box and sphere on a corner", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1.2f, 1.2f, 1.2f), true, 0.5f - 0.2f * r3,
       {-1 / r3, -1 / r3, -1 / r3}, {1, 1, 1}, {1.2f - 0.5f / r3, 1.2f - 0.5f / r3, 1.2f - 0.5f / r3}},
      {"box and sphere at the box's centre", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(0, 0, 0), true, 1.5f, {0, 0, -1}, {0, 0, 1}, {0, 0, -0.5f}},
      {"box and sphere on a turned box's face", Box(1, 1, 1), Turned45(2, 0, 0, 0), Sphere(0.5f), At(1.3f * kS, 1.3f * kS, 0), true, 0.2f,
       {-kS, -kS, 0}, {kS, kS, 0}, {0.8f * kS, 0.8f * kS, 0}},
      {"boxes face to face", Box(0.5f, 0.5f, 0.5f), At(0, 0, 0), Box(0.5f, 0.5f, 0.5f), At(0.9f, 0, 0), true, 0.1f, {-1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.4f, 0.5f, 0.5f}},
      {"boxes touching", Box(0.5f, 0.5f, 0.5f), At(0, 0, 0), Box(0.5f, 0.5f, 0.5f), At(1.0f, 0, 0), false, 0, {}, {}, {}},
      {"box turned 45 degrees into a face", Box(0.5f, 0.5f, 0.5f), At(0, 0, 0), Box(0.5f, 0.5f, 0.5f), Turned45(2, 0.4f + kS, 0, 0), true, 0.1f,
       {-1, 0, 0}, {0.5f, 0, 0.5f}, {0.4f, 0, 0.5f}},
      {"boxes edge to edge", Box(0.5f, 0.5f, 0.5f), Turned45(2, 0, 0, 0), Box(0.5f, 0.5f, 0.5f), Turned45(1, 2 * kS - 0.1f, 0, 0), true, 0.1f,
       {-1, 0, 0}, {kS, 0, 0}, {kS - 0.1f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contact contact;
    CollideGeometries(contact, c.a, c.fa, c.b, c.fb);
    ASSERT_EQ(contact.valid, c.touch ? 1 : 0);
    if (!c.touch) continue;
    EXPECT_NEAR(contact.depth, c.depth, 1e-4f);
    ExpectNear(contact.normal, c.normal, "normal");
    ExpectNear(contact.worldPointA, c.pointA, "point on A");
    ExpectNear(contact.worldPointB, c.pointB, "point on B");
    EXPECT_NEAR(Length(contact.normal), 1.0f, 1e-5f);

    // The pair the other way round is the same contact seen from the other side.
    Contact swapped;
    CollideGeometries(swapped, c.b, c.fb, c.a, c.fa);
    ASSERT_EQ(swapped.valid, 1);
    EXPECT_NEAR(swapped.depth, c.depth, 1e-4f);
    // For two of a kind only the depth is compared. Boxes face to face have several corners
    // equally deep, so the one reported may depend on the order, and coincident spheres have no
    // side for the normal to come from.
    if (c.a.kind != c.b.kind) {
      ExpectNear(swapped.normal, -c.normal, "swapped normal");
      ExpectNear(swapped.worldPointA, c.pointB, "swapped point on A");
      ExpectNear(swapped.worldPointB, c.pointA, "swapped point on B");
    }
  }
}

// Centres or corners that coincide leave no direction to part along, and normalising a zero vector
// would give NaN. The fallback normal is the constant +x, so it's compared exactly. Reporting no
// contact is accepted too.
TEST(ShapeTests, DegenerateShapesGiveAFixedNormalNeverNaN) {
  const float nan = std::nanf("");
  struct Degenerate {
    const char* name;
    TConvex a;
    Matrix4 fa;
    TConvex b;
    Matrix4 fb;
  } cases[] = {
      {"sphere centre on a box edge", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1, 1, 0)},
      {"sphere centre on a box corner", Box(1, 1, 1), At(0, 0, 0), Sphere(0.5f), At(1, -1, 1)},
      {"boxes of no size on one spot", Box(0, 0, 0), At(2, 2, 2), Box(0, 0, 0), At(2, 2, 2)},
      {"spheres of no size on one spot", Sphere(0), At(1, 0, 0), Sphere(0), At(1, 0, 0)},
      {"a box placed at NaN", Box(1, 1, 1), At(nan, 0, 0), Sphere(0.5f), At(0, 0, 0)},
  };
  for (const Degenerate& c : cases) {
    SCOPED_TRACE(c.name);
    Contact contact;
    CollideGeometries(contact, c.a, c.fa, c.b, c.fb);
    if (!contact.valid) continue;
    EXPECT_TRUE(std::isfinite(contact.depth));
    EXPECT_EQ(contact.normal.x, 1.0f);
    EXPECT_EQ(contact.normal.y, 0.0f);
    EXPECT_EQ(contact.normal.z, 0.0f);
    for (const Vector4& p : {contact.worldPointA, contact.worldPointB})
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
}

namespace {

// The half height is that of the axis alone; the rounded ends add the radius to it. Cylinder(1, 2)
// thus reaches up to 3.
TConvex Cylinder(float radius, float halfHeight) {
  TConvex g;
  g.kind = kCylinder;
  g.shape[0] = radius;
  g.shape[1] = radius * radius;
  g.shape[2] = halfHeight;
  return g;
}

// Lying along world x instead of standing along y.
Matrix4 Lying(float x, float y, float z) {
  // The shape's y axis becomes world x, and its x axis becomes -y rather than y, which keeps the
  // frame a rotation and not a mirror image.
  Matrix4 m = At(x, y, z);
  m.col[0] = {0, -1, 0, 0};
  m.col[1] = {1, 0, 0, 0};
  return m;
}

// Along world z.
Matrix4 AlongZ(float x, float y, float z) {
  Matrix4 m = At(x, y, z);
  m.col[1] = {0, 0, 1, 0};
  m.col[2] = {0, -1, 0, 0};
  return m;
}

}  // namespace

TEST(ShapeTests, CapsulesAgainstHandWorkedContacts) {
  // Crossed axes 0.8 apart with radii of 0.5 each overlap by 0.2. Mind the two rows that just
  // touch: a sphere exactly at the end of a capsule is no contact, while a capsule lying exactly
  // on a box is one of depth 0.
  const Case cases[] = {
      {"sphere beyond the rounded top", Cylinder(1, 2), At(0, 0, 0), Sphere(1), At(0, 3.5f, 0), true, 0.5f, {0, -1, 0}, {0, 3, 0}, {0, 2.5f, 0}},
      {"sphere beside the middle", Cylinder(1, 2), At(0, 0, 0), Sphere(1), At(1.5f, 0.5f, 0), true, 0.5f, {-1, 0, 0}, {1, 0.5f, 0}, {0.5f, 0.5f, 0}},
      {"sphere clear of the end", Cylinder(1, 2), At(0, 0, 0), Sphere(1), At(0, 4.0f, 0), false, 0, {}, {}, {}},
      {"sphere on the axis", Cylinder(1, 2), At(0, 0, 0), Sphere(0.5f), At(0, 1, 0), true, 1.5f, {1, 0, 0}, {-1, 1, 0}, {0.5f, 1, 0}},
      {"capsule across a box's top face", Box(2, 1, 2), At(0, 0, 0), Cylinder(0.5f, 1), Lying(0, 1.3f, 0), true, 0.2f, {0, -1, 0}, {-1, 1, 0}, {-1, 0.8f, 0}},
      {"capsule touching a box's top face", Box(2, 1, 2), At(0, 0, 0), Cylinder(0.5f, 1), Lying(0, 1.5f, 0), true, 0.0f, {0, -1, 0}, {-1, 1, 0}, {-1, 1, 0}},
      {"crossed capsules", Cylinder(0.5f, 2), Lying(0, 0, 0), Cylinder(0.5f, 2), AlongZ(0, 0.8f, 0), true, 0.2f, {0, -1, 0}, {0, 0.5f, 0}, {0, 0.3f, 0}},
      {"parallel capsules side by side", Cylinder(0.5f, 1), At(0, 0, 0), Cylinder(0.5f, 1), At(0.8f, 0, 0), true, 0.2f, {-1, 0, 0}, {0.5f, 1, 0}, {0.3f, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Contact contact;
    CollideGeometries(contact, c.a, c.fa, c.b, c.fb);
    ASSERT_EQ(contact.valid, c.touch ? 1 : 0);
    if (!c.touch) continue;
    EXPECT_NEAR(contact.depth, c.depth, 1e-4f);
    ExpectNear(contact.normal, c.normal, "normal");
    ExpectNear(contact.worldPointA, c.pointA, "point on A");
    ExpectNear(contact.worldPointB, c.pointB, "point on B");
    Contact swapped;
    CollideGeometries(swapped, c.b, c.fb, c.a, c.fa);
    ASSERT_EQ(swapped.valid, 1);
    EXPECT_NEAR(swapped.depth, c.depth, 1e-4f);
  }

  // Axes that meet, and a capsule whose axis runs through a box, still part along a real
  // direction.
  Contact contact;
  // The axes cross at the origin, so the vector between their closest points is zero and gives no
  // direction. Only the normal's length is checked here.
  CollideGeometries(contact, Cylinder(0.5f, 2), Lying(0, 0, 0), Cylinder(0.5f, 2), AlongZ(0, 0, 0));
  ASSERT_EQ(contact.valid, 1);
  EXPECT_NEAR(Length(contact.normal), 1.0f, 1e-5f);
  CollideGeometries(contact, Box(1, 1, 1), At(0, 0, 0), Cylinder(0.5f, 2), At(0, 0, 0));
  ASSERT_EQ(contact.valid, 1);
  EXPECT_NEAR(Length(contact.normal), 1.0f, 1e-5f);
}

namespace {

// A square of two triangles at height y, normals up, and what the tests read of it.
struct Floor {
  // The table, list and set point at the arrays of this same object, so a Floor must stay where it
  // was built: a copy would still refer to the original's memory.
  Vector4 vertices[4];
  Triangle triangles[2];
  TriangleTable table;
  int32_t indices[2] = {0, 1};
  TriangleIndexList list;
  TConvex set;

  explicit Floor(float y, float half = 10.0f, int32_t kind = kGeneralTriangle) {
    vertices[0] = {-half, y, -half};
    vertices[1] = {-half, y, half};
    vertices[2] = {half, y, half};
    vertices[3] = {half, y, -half};
    // The winding sets the normal: with h for half, the first triangle gives (0, 0, 2h) x (2h, 0,
    // 2h) = (0, 4h * h, 0), which points up. Swapping two indices would turn it down.
    triangles[0].vertex[0] = 0, triangles[0].vertex[1] = 1, triangles[0].vertex[2] = 2;
    triangles[1].vertex[0] = 0, triangles[1].vertex[1] = 2, triangles[1].vertex[2] = 3;
    for (Triangle& t : triangles) {
      t.material = 9;
      t.kind = kind;
    }
    table.triangles = triangles;
    table.count = 2;
    table.vertexCount = 4;
    list.indices = indices;
    list.count = 2;
    set.SetTriangleSet(&list, &table, vertices);
  }
};

}  // namespace

TEST(ShapeTests, TriangleSetsAgainstHandWorkedContacts) {
  Floor floor(0.0f);
  const Matrix4 identity;
  // For a sphere centred in the plane the distance to the surface is zero, so the normal has to
  // come from the triangle. Beside the corner the centre is in the plane too but outside, 0.6 *
  // sqrt(2) = 0.849 from (10, 0, 10), so the normal is level and the depth 0.151.
  struct TriCase {
    const char* name;
    TConvex shape;
    Matrix4 frame;
    bool touch;
    float depth;
    Vector4 normal, pointA, pointB;
  } cases[] = {
      {"sphere over the inside", Sphere(1), At(1, 0.5f, 2), true, 0.5f, {0, 1, 0}, {1, -0.5f, 2}, {1, 0, 2}},
      {"sphere centred in the plane", Sphere(1), At(1, 0, 2), true, 1.0f, {0, 1, 0}, {1, -1, 2}, {1, 0, 2}},
      {"sphere above it all", Sphere(1), At(1, 1.5f, 2), false, 0, {}, {}, {}},
      {"sphere beside a corner", Sphere(1), At(10.6f, 0.0f, 10.6f), true, 1.0f - 0.6f * std::sqrt(2.0f),
       {0.70710678f, 0, 0.70710678f}, {10.6f - 0.70710678f, 0, 10.6f - 0.70710678f}, {10, 0, 10}},
      {"box resting flat", Box(1, 1, 1), At(2, 0.9f, 3), true, 0.1f, {0, 1, 0}, {3, -0.1f, 4}, {3, 0, 4}},
      {"capsule standing on it", Cylinder(0.5f, 1), At(-2, 1.25f, 0), true, 0.25f, {0, 1, 0}, {-2, -0.25f, 0}, {-2, 0, 0}},
      {"capsule lying on it", Cylinder(0.5f, 1), Lying(-2, 0.4f, 0), true, 0.1f, {0, 1, 0}, {}, {}},
  };
  for (const TriCase& c : cases) {
    SCOPED_TRACE(c.name);
    Contact contact;
    CollideGeometries(contact, c.shape, c.frame, floor.set, identity);
    ASSERT_EQ(contact.valid, c.touch ? 1 : 0);
    if (!c.touch) continue;
    EXPECT_NEAR(contact.depth, c.depth, 1e-4f);
    ExpectNear(contact.normal, c.normal, "normal");
    // Points left at zero mark a row without a single right answer: a capsule lying flat is
    // equally deep along its whole length.
    if (LengthSquared(c.pointA) > 0.0f) {
      ExpectNear(contact.worldPointA, c.pointA, "point on A");
      ExpectNear(contact.worldPointB, c.pointB, "point on B");
    }
    EXPECT_EQ(contact.materialB, 9);
  }

  // A box on its edge, that edge under a height-field surface.
  Floor field(0.0f, 10.0f, kHeightFieldTriangle);
  Contact contact;
  // The half diagonal of the turned box is sqrt(2), so from a centre at 0.5 its lowest edge is
  // 0.914 below the surface. The normal must be exactly up, not just near it.
  CollideGeometries(contact, Box(1, 1, 1), Turned45(0, 0, 0.5f, 0), field.set, identity);
  ASSERT_EQ(contact.valid, 1);
  EXPECT_NEAR(contact.depth, 1.4142135f - 0.5f, 1e-4f);
  EXPECT_EQ(contact.normal.y, 1.0f);

  // No candidates, no contact.
  floor.list.count = 0;
  // contact still holds the hit from above, so this also shows that a miss clears valid.
  CollideGeometries(contact, Sphere(1), At(1, 0, 2), floor.set, identity);
  EXPECT_EQ(contact.valid, 0);
}

namespace {

// A tetrahedron with its apex down at (0, -1, 0) and a flat top at y = 1.
struct Tetrahedron {
  Vector4 vertices[4] = {{0, -1, 0}, {1, 1, 0}, {-0.5f, 1, 0.8660254f}, {-0.5f, 1, -0.8660254f}};
  Vector4 planes[4];
  const uint8_t faceVertices[12] = {1, 2, 3, 0, 1, 2, 0, 2, 3, 0, 3, 1};
  const uint8_t faceEdges[12] = {3, 4, 5, 0, 1, 3, 1, 2, 4, 2, 0, 5};
  const uint8_t faceNeighbours[12] = {1, 2, 3, 3, 2, 0, 1, 3, 0, 2, 1, 0};
  const uint8_t v0[4] = {0, 1, 2, 255}, v1[4] = {0, 3, 5, 255}, v2[4] = {1, 3, 4, 255}, v3[4] = {2, 4, 5, 255};
  const uint8_t* vertexEdges[4] = {v0, v1, v2, v3};
  // Each entry gives the two faces that meet at an edge, then its two end vertices: the first is
  // shared by faces 1 and 3 and runs from vertex 0 to 1. These tables describe the same solid
  // several times over and must be changed together.
  PolyhedronEdge edges[6] = {{{1, 3}, {0, 1}}, {{1, 2}, {0, 2}}, {{2, 3}, {0, 3}},
                                   {{0, 1}, {1, 2}}, {{0, 2}, {2, 3}}, {{0, 3}, {3, 1}}};
  // shape points at the arrays above and geometry at shape, so a copied Tetrahedron would still
  // lean on the original.
  PolyhedronShape shape;
  TConvex geometry;

  Tetrahedron() {
    const Vector4 centre{0, 0.5f, 0};
    for (int f = 0; f < 4; ++f) {
      const Vector4& a = vertices[faceVertices[3 * f]];
      const Vector4& b = vertices[faceVertices[3 * f + 1]];
      const Vector4& c = vertices[faceVertices[3 * f + 2]];
      Vector4 n = Cross(b - a, c - a);
      n = n * (1.0f / Length(n));
      // Turns the normal outwards whatever the winding. The plane's w is the distance along it, so
      // a point p lies on the plane when Dot(n, p) equals w; the top face gives (0, 1, 0, 1).
      if (Dot(n, a - centre) < 0.0f) n = -n;
      planes[f] = {n.x, n.y, n.z, Dot(n, a)};
    }
    shape.faceCount = 4;
    shape.vertexCount = 4;
    shape.edgeCount = 6;
    shape.planes = planes;
    shape.vertices = vertices;
    shape.faceNeighbours = faceNeighbours;
    shape.faceVertices = faceVertices;
    shape.faceEdges = faceEdges;
    shape.vertexEdges = vertexEdges;
    shape.edges = edges;
    geometry.kind = kPolyhedron;
    geometry.data1 = &shape;
  }
};

}  // namespace

TEST(ShapeTests, PolyhedraAgainstBoxesAndTriangles) {
  Tetrahedron tetra;
  // The apex 0.2 into a slab's top face.
  Contact c;
  // The apex is 1 below the tetrahedron's origin, so it sits at 1.3 - 1 = 0.3 while the slab's top
  // is at 0.5.
  CollideGeometries(c, Box(2, 0.5f, 2), At(0, 0, 0), tetra.geometry, At(0.1f, 1.3f, -0.2f));
  ASSERT_EQ(c.valid, 1);
  EXPECT_NEAR(c.depth, 0.2f, 1e-4f);
  ExpectNear(c.normal, {0, -1, 0}, "normal");
  ExpectNear(c.worldPointB, {0.1f, 0.3f, -0.2f}, "point on B");
  ExpectNear(c.worldPointA, {0.1f, 0.5f, -0.2f}, "point on A");
  // The other way round, the same contact seen from the tetrahedron.
  CollideGeometries(c, tetra.geometry, At(0.1f, 1.3f, -0.2f), Box(2, 0.5f, 2), At(0, 0, 0));
  ASSERT_EQ(c.valid, 1);
  ExpectNear(c.normal, {0, 1, 0}, "swapped normal");
  // Lifted clear of the slab.
  CollideGeometries(c, Box(2, 0.5f, 2), At(0, 0, 0), tetra.geometry, At(0, 1.6f, 0));
  EXPECT_EQ(c.valid, 0);
  // Spheres and polyhedra have no test: never a contact.
  CollideGeometries(c, Sphere(5), At(0, 0, 0), tetra.geometry, At(0, 0, 0));
  EXPECT_EQ(c.valid, 0);

  // Standing on the floor of two triangles, apex down 0.25 through it.
  Floor floor(0.0f);
  CollideGeometries(c, tetra.geometry, At(3, 0.75f, 1), floor.set, Matrix4{});
  ASSERT_EQ(c.valid, 1);
  EXPECT_NEAR(c.depth, 0.25f, 1e-4f);
  ExpectNear(c.normal, {0, 1, 0}, "floor normal");
  EXPECT_EQ(c.materialB, 9);

  // A block whose indices run past its arrays is refused, not followed.
  tetra.edges[0].vertex[1] = 9;
  // The pose is the one that gave a contact at the start, and c still holds the hit on the floor,
  // so only the refusal can make valid zero. Index 9 is past the four vertices.
  CollideGeometries(c, Box(2, 0.5f, 2), At(0, 0, 0), tetra.geometry, At(0.1f, 1.3f, -0.2f));
  EXPECT_EQ(c.valid, 0);
}
