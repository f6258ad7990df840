/*
 * Checks how shapes turn their size and frame into bounds and reach, and how a body combines its
 * geometries into one enclosing box and then a box in world space. Expected numbers are worked out
 * by hand or from a double-precision rotation, so they do not depend on the physics code's own
 * maths. A shape is prepared in a fixed order: defaults, size, frame, then the query. A body built
 * by hand needs its bounding info updated once its geometries are in place, since the model and
 * world boxes build on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

// A rotation about a unit axis by Rodrigues' formula, in double, as the oracle.
Matrix3 AxisAngle(double ax, double ay, double az, double angle) {
  const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
  const double m[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                          {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                          {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
  Matrix3 r;
  // The table is written row by row but the matrix stores columns, so each pass gathers one
  // column. Copying rows instead would give the transpose, which turns the opposite way.
  for (int col = 0; col < 3; ++col)
    r.col[col] = Vector4{float(m[0][col]), float(m[1][col]), float(m[2][col])};
  return r;
}

Matrix4 Frame(const Matrix3& r, Vector4 p) {
  Matrix4 f;
  for (int c = 0; c < 3; ++c) f.col[c] = r.col[c];
  // The caller gives only x, y and z; w is forced to 1 on the local copy so that the column acts
  // as a position.
  p.w = 1.0f;
  f.col[3] = p;
  return f;
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

TEST(Convex, BoundsOfRotatedAndPlacedShapes) {
  // Half the diagonal of a 2 by 2 square: the reach of a box of side 2 turned by 45 degrees.
  const float s2 = std::sqrt(2.0f);
  struct Case {
    const char* name;
    int kind;
    // Sizes are full lengths, while bounds come from halves. A cylinder is bounded as a box with
    // half sides r, r + h, r, h being half its height, and that box is then rotated. For the
    // tilted case r = 1 and h = 1, so y reaches (2 + 1) / sqrt(2).
    float a, b, c;  // box sides; sphere diameter; cylinder diameter, height
    Matrix4 frame;
    Vector4 min, max;
  } cases[] = {
      {"box turned 45 degrees about z", kBox, 2, 2, 2, Frame(AxisAngle(0, 0, 1, kPi / 4), {}), {-s2, -s2, -1}, {s2, s2, 1}},
      {"box on its side, moved", kBox, 2, 4, 6, Frame(AxisAngle(0, 0, 1, kPi / 2), {10, 0, 0}), {8, -1, -3}, {12, 1, 3}},
      {"sphere ignores rotation", kSphere, 3, 0, 0, Frame(AxisAngle(1, 0, 0, 0.7), {1, 2, 3}), {-0.5f, 0.5f, 1.5f}, {2.5f, 3.5f, 4.5f}},
      {"upright cylinder reaches r + h along y", kCylinder, 2, 4, 0, Matrix4{}, {-1, -3, -1}, {1, 3, 1}},
      {"cylinder laid along x", kCylinder, 2, 4, 0, Frame(AxisAngle(0, 0, 1, kPi / 2), {}), {-3, -1, -1}, {3, 1, 1}},
      {"cylinder tilted 45 degrees about x", kCylinder, 2, 2, 0, Frame(AxisAngle(1, 0, 0, kPi / 4), {}),
       {-1, -3 / s2, -3 / s2}, {1, 3 / s2, 3 / s2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Geometry g;
    // Defaults come first because a size setter fills in only part of the geometry.
    g.SetDefaults();
    if (c.kind == kBox) g.SetBoxSize(c.a, c.b, c.c);
    if (c.kind == kSphere) g.SetSphere(c.a);
    if (c.kind == kCylinder) g.SetCylinder(c.a, c.b);
    g.SetFrame(c.frame);
    Vector4 lo, hi;
    g.GetBounds(lo, hi);
    for (int i = 0; i < 3; ++i) {
      // A tolerance is needed because the cosine of kPi / 2 is not exactly 0 and the matrix is
      // rounded to float.
      EXPECT_NEAR(lo[i], c.min[i], 2e-6) << "axis " << i;
      EXPECT_NEAR(hi[i], c.max[i], 2e-6) << "axis " << i;
    }
  }
}

TEST(Convex, ExtentsPerKind) {
  Geometry box;
  box.SetDefaults();
  box.SetBoxSize(2, 4, 4);
  box.SetFrame(Frame(Matrix3{}, {3, 4, 0}));
  // The half diagonal, sqrt(1 + 4 + 4) = 3, plus the distance of the centre from the origin, 5 for
  // (3, 4, 0).
  EXPECT_FLOAT_EQ(box.GetExtend(), 3.0f + 5.0f);

  Geometry sphere;
  sphere.SetDefaults();
  sphere.SetSphere(2);
  EXPECT_FLOAT_EQ(sphere.GetExtend(), 1.0f);

  Geometry cylinder;
  cylinder.SetDefaults();
  cylinder.SetCylinder(2, 4);
  // Radius 1 plus half height 2, the same reach along the axis as in the bounds.
  EXPECT_FLOAT_EQ(cylinder.GetExtend(), 3.0f);

  const Vector4 vertices[] = {{1, 0, 0}, {0, -3, 0}, {0, 0, 2}};
  TConvex cloud;
  cloud.SetDefaults();
  cloud.kind = kVertexSet;
  cloud.data1 = vertices;
  cloud.vertexCount = 3;
  cloud.envelope = 0.5f;
  // The farthest vertex is 3 away, enlarged by 1 + envelope. The bounds below are scaled by 2.5
  // for the same envelope, so the two factors must not be merged.
  EXPECT_FLOAT_EQ(cloud.GetExtend(), 1.5f * 3.0f);
  Vector4 lo, hi;
  cloud.GetBounds(lo, hi);
  EXPECT_FLOAT_EQ(lo.y, -3.0f * 2.5f);
  EXPECT_FLOAT_EQ(hi.z, 2.0f * 2.5f);
  // With no vertices the result is an inverted box, its minimum above its maximum, which callers
  // can't treat as a real volume.
  cloud.vertexCount = 0;
  cloud.GetBounds(lo, hi);
  EXPECT_FLOAT_EQ(lo.x, 1000000.0f * 2.5f);
  EXPECT_FLOAT_EQ(hi.x, -1000000.0f * 2.5f);

  // Triangle sets have no extent of their own: they say so and answer 0, and write no bounds.
  TConvex mesh;
  mesh.SetDefaults();
  mesh.SetTriangleSet(nullptr, nullptr, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mesh.GetExtend(), 0.0f);
  // The message is compared whole, so its text has to match letter for letter.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "TConvex::GetExtend - error: unrecongised primitive type\n");
  // Marker values: a write to the checked components would replace the 7 or the 8.
  Vector4 untouchedLo{7, 7, 7}, untouchedHi{8, 8, 8};
  mesh.GetBounds(untouchedLo, untouchedHi);
  EXPECT_EQ(untouchedLo.x, 7.0f);
  EXPECT_EQ(untouchedHi.z, 8.0f);
}

TEST(Convex, BoxSizeAndDefaults) {
  TConvex t;
  t.SetDefaults();
  EXPECT_EQ(t.kind, kBox);
  EXPECT_EQ(t.shape[0], 0.5f);
  EXPECT_FLOAT_EQ(t.boundingRadius, std::sqrt(0.75f));
  EXPECT_FLOAT_EQ(t.inertiaDiagonal.x, 2.0f / 3.0f);
  EXPECT_EQ(t.mass, 1.0f);
  EXPECT_EQ(t.splitFactor, 0.5f);

  t.SetBoxSize(0, 0, 0);
  EXPECT_EQ(t.shape[2], 0.0f);
  // The radius falls from the default cube's sqrt(0.75) to 0, so the box setter recomputes it,
  // unlike the round setters below.
  EXPECT_EQ(t.boundingRadius, 0.0f);

  // The round setters change the shape words only.
  Geometry g;
  g.SetDefaults();
  g.SetCylinder(3, 5);
  EXPECT_EQ(g.kind, kCylinder);
  EXPECT_EQ(g.shape[0], 1.5f);
  // The middle word holds the squared radius, 1.5 * 1.5, between the radius and the half height.
  EXPECT_EQ(g.shape[1], 2.25f);
  EXPECT_EQ(g.shape[2], 2.5f);
  EXPECT_FLOAT_EQ(g.boundingRadius, std::sqrt(0.75f));
}

TEST(Convex, ModelEnclosesTheBodysGeometries) {
  auto sim = MakeWorld();

  // One box: the model is that box.
  RigidBody* box = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 4, 6); });
  EXPECT_EQ(box->model.enclosing.shape[0], 1.0f);
  EXPECT_EQ(box->model.enclosing.shape[1], 2.0f);
  EXPECT_EQ(box->model.enclosing.shape[2], 3.0f);
  EXPECT_FLOAT_EQ(box->model.enclosing.boundingRadius, std::sqrt(14.0f));
  EXPECT_FLOAT_EQ(box->model.largestExtent, std::sqrt(14.0f));

  // One sphere: an enclosing box around it.
  RigidBody* ball = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(ball->model.enclosing.shape[k], 1.0f);
    EXPECT_EQ(ball->model.enclosing.frame.col[3][k], 0.0f);
  }
  // The extent is the ball's own radius, not the sqrt(3) to a corner of its enclosing box.
  EXPECT_EQ(ball->model.largestExtent, 1.0f);
  EXPECT_EQ(ball->model.enclosing.kind, kBox);

  // Two pieces apart: the box spans both, centred between them.
  RigidBody* pair = sim->CreateRigidBody();
  Geometry* left = pair->AddGeometry();
  left->SetSphere(2);
  left->SetFrame(Frame(Matrix3{}, {-4, 0, 0}));
  Geometry* right = pair->AddGeometry();
  right->SetBoxSize(2, 2, 2);
  right->SetFrame(Frame(Matrix3{}, {2, 1, 0}));
  // Called once both pieces are sized and placed, so that the box covers their final positions.
  pair->UpdateBoundingInfo();
  const TConvex& e = pair->model.enclosing;
  EXPECT_EQ(e.shape[0], 4.0f);  // x from -5 to 3
  EXPECT_EQ(e.shape[1], 1.5f);  // y from -1 to 2
  EXPECT_EQ(e.frame.col[3].x, -1.0f);
  EXPECT_EQ(e.frame.col[3].y, 0.5f);
  // The largest reach of a single piece from the body's origin: the sphere gives 4 + 1 = 5, the
  // box only sqrt(5) + sqrt(3), about 3.97.
  EXPECT_EQ(pair->model.largestExtent, 5.0f);
  // The body keeps its own copy of the half side and centre, which must agree with the model.
  EXPECT_EQ(pair->halfAxis[0].x, 4.0f);
  EXPECT_EQ(pair->modelCentre.x, -1.0f);
}

TEST(Convex, WorldBoxesOfRotatedBodies) {
  auto sim = MakeWorld();
  RigidBody* box = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 4, 6); });
  box->SetRotation(AxisAngle(0, 0, 1, kPi / 2));
  box->SetPosition({10, 0, 0, 1});
  // The quarter turn swaps the half sides 1 and 2, so x spans 10 - 2 to 10 + 2. The rigid body's
  // box is refreshed explicitly here; the animated wall below has a current box straight after its
  // setters.
  box->UpdateWorldBox();
  const float expectMin[3] = {8, -1, -3}, expectMax[3] = {12, 1, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(box->worldMin[i], expectMin[i], 2e-6);
    EXPECT_NEAR(box->worldMax[i], expectMax[i], 2e-6);
  }

  AnimatedBody* wall = sim->CreateAnimatedBody();
  Geometry* g = wall->AddGeometry();
  g->SetCylinder(2, 4);
  wall->UpdateBoundingInfo();
  wall->SetRotation(AxisAngle(1, 0, 0, kPi / 2));  // axis now along z
  wall->SetPosition({0, 5, 0, 1});
  EXPECT_EQ(wall->moved, 1u);
  // Half length 3 now lies along z, and radius 1 around y = 5 gives 4 to 6.
  const float wallMin[3] = {-1, 4, -3}, wallMax[3] = {1, 6, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(wall->worldMin[i], wallMin[i], 2e-6);
    EXPECT_NEAR(wall->worldMax[i], wallMax[i], 2e-6);
  }

  // No geometry, no box.
  AnimatedBody* bare = sim->CreateAnimatedBody();
  // A marker that moving the body by 100 must leave alone.
  bare->worldMin = {7, 7, 7};
  bare->SetPosition({100, 0, 0, 1});
  EXPECT_EQ(bare->worldMin.x, 7.0f);
}
