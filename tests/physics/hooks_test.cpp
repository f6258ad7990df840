// The owner's hooks into the collision stages: custom pair tests, the terrain query, and the
// breakage check with its hook.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

constexpr float kDt = 1.0f / 60.0f;

RigidBody* Ball(Simulator* sim, float x, float y, float vx) {
  RigidBody* b = AddShapedBody(sim, [](Geometry* g) { g->SetSphere(2); });
  b->SetInertiaTensor(SphereInertiaTensor(2, 1));
  b->SetPosition({x, y, 0, 1});
  b->SetVelocity({vx, 0, 0});
  return b;
}

Vector4 Centre(const Body* b) {
  const Vector4& p = b->isRigid ? static_cast<const RigidBody*>(b)->state.position
                                : static_cast<const AnimatedBody*>(b)->position;
  return {p.x, p.y, p.z};
}

struct HookLog {
  int calls = 0;
  int rigidFirst = 0;
  int reports = 0;
};
HookLog& Log() {
  static HookLog log;
  return log;
}

// Two unit balls touch when their centres are closer than 2: the normal runs from the second
// towards the first, whichever order the pair comes in.
int32_t BallsTouch(Body* first, Body* second, CustomContact* out) {
  ++Log().calls;
  const Vector4 d = Centre(first) - Centre(second);
  const float distance = Length(d);
  if (distance >= 2.0f || distance == 0.0f) return 0;
  out->normal = d * (1.0f / distance);
  out->pointFirst = Centre(first) - out->normal;
  out->pointSecond = Centre(second) + out->normal;
  out->depth = 2.0f - distance;
  return 1;
}

// A unit ball against an animated wall whose face is at its x - 0.5.
int32_t BallMeetsWall(Body* first, Body* second, CustomContact* out) {
  ++Log().calls;
  if (first->isRigid && !second->isRigid) ++Log().rigidFirst;
  const float face = Centre(second).x - 0.5f;
  const float reach = Centre(first).x + 1.0f;
  if (reach <= face) return 0;
  out->normal = {-1, 0, 0};
  out->pointFirst = Centre(first) + Vector4{1, 0, 0};
  out->pointSecond = {face, Centre(first).y, Centre(first).z};
  out->depth = reach - face;
  return 1;
}

void CountReport(CollisionInfo*) { ++Log().reports; }

}  // namespace

TEST(Hooks, CustomPairTestsReplaceTheShapesAndAreNotReported) {
  // Head-on at 3 with restitution 1: the balls swap velocities when the hook sees the touch,
  // and pass through each other when there is no hook to ask.
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    Log() = HookLog{};
    auto sim = MakeWorld();
    sim->SetMaterial(0, 0.5f, 1.0f);
    sim->SetCollisionCallback(CountReport);
    if (hooked) sim->SetCustomPairTests(nullptr, BallsTouch);
    RigidBody* a = Ball(sim.get(), -1.05f, 0, 3.0f);
    RigidBody* b = Ball(sim.get(), 1.05f, 0, -3.0f);
    a->customTest = 1;
    for (int i = 0; i < 30; ++i) sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(a->GetVelocity().x, hooked ? -3.0f : 3.0f, 1e-3f);
    EXPECT_NEAR(b->GetVelocity().x, hooked ? 3.0f : -3.0f, 1e-3f);
    EXPECT_EQ(Log().calls > 0, hooked);
    EXPECT_EQ(Log().reports, 0);
  }

  // A rigid ball against an animated wall: the hook gets the rigid body first.
  Log() = HookLog{};
  auto sim = MakeWorld();
  sim->SetMaterial(0, 0.5f, 1.0f);
  sim->SetCustomPairTests(BallMeetsWall, nullptr);
  AnimatedBody* wall = sim->CreateAnimatedBody();
  wall->AddGeometry()->SetBoxSize(1, 4, 4);
  wall->UpdateBoundingInfo();
  wall->SetPosition({3, 0, 0, 1});
  wall->customTest = 1;
  RigidBody* ball = Ball(sim.get(), 0, 0, 3.0f);
  for (int i = 0; i < 40; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_GT(Log().calls, 0);
  EXPECT_EQ(Log().rigidFirst, Log().calls);
  EXPECT_NEAR(ball->GetVelocity().x, -3.0f, 0.05f);
  EXPECT_LT(ball->GetPosition().x, 1.6f);
}

namespace {

const Vector4 kFloor[4] = {{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}};
Triangle FloorTriangle(int a, int b, int c) {
  Triangle t;
  t.vertex[0] = a, t.vertex[1] = b, t.vertex[2] = c;
  t.material = 3;
  return t;
}
// Two floor triangles and one whose vertex lies past the vertex count.
const Triangle kFloorTriangles[3] = {FloorTriangle(0, 1, 2), FloorTriangle(0, 2, 7), FloorTriangle(0, 2, 3)};
// The second index and the last lie outside the table: both are passed over.
const int32_t kFloorIndices[5] = {0, 9, 1, 2, -1};

struct QueryLog {
  int calls = 0;
  Body* body = nullptr;
  float boxBottom = 0.0f, boxTop = 0.0f;
};
QueryLog& Queries() {
  static QueryLog log;
  return log;
}

void FloorQuery(const Vector4& boxMin, const Vector4& boxMax, const int32_t** indices, const Triangle** triangles,
                const Vector4** vertices, int32_t* indexCount, int32_t* triangleCount, int32_t* vertexCount,
                Body* body) {
  QueryLog& log = Queries();
  ++log.calls;
  log.body = body;
  log.boxBottom = boxMin.y;
  log.boxTop = boxMax.y;
  *indices = kFloorIndices;
  *triangles = kFloorTriangles;
  *vertices = kFloor;
  *indexCount = 5;
  *triangleCount = 3;
  *vertexCount = 4;
}

void NothingNear(const Vector4&, const Vector4&, const int32_t**, const Triangle**, const Vector4**, int32_t*,
                 int32_t*, int32_t*, Body*) {
  ++Queries().calls;
}

}  // namespace

TEST(Hooks, TheTerrainQueryStandsInForTheTerrain) {
  struct Case {
    TerrainQuery hook;
    bool lands;
  } cases[] = {{FloorQuery, true}, {NothingNear, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lands);
    Queries() = QueryLog{};
    auto sim = MakeWorld({0, -9.8f, 0});
    sim->GetCollisionTable()->Set(-1, 0, 1);
    sim->SetTerrainQuery(c.hook);
    RigidBody* ball = Ball(sim.get(), 3, 2, 0);
    for (int step = 0; step < 300; ++step) sim->Advance(kDt, 1, nullptr);
    EXPECT_GT(Queries().calls, 0);
    if (c.lands) {
      EXPECT_EQ(Queries().body, ball);
      EXPECT_LT(Queries().boxBottom, Queries().boxTop);
      EXPECT_NEAR(ball->GetPosition().y, 1.0f, 0.06f);
      EXPECT_LT(Length(ball->GetVelocity()), 0.2f);
    } else {
      EXPECT_LT(ball->GetPosition().y, -10.0f);
    }
  }
}

namespace {

struct BreakLog {
  int calls = 0;
  Body* body = nullptr;
  int32_t kind = 0;
  Geometry* geometry = nullptr;
  RigidBody* piece = nullptr;
};
BreakLog& Breaks() {
  static BreakLog log;
  return log;
}
void RecordBreak(Body* body, int32_t kind, Geometry* geometry, RigidBody* piece) {
  BreakLog& log = Breaks();
  ++log.calls;
  log.body = body;
  log.kind = kind;
  log.geometry = geometry;
  log.piece = piece;
}

// A breakable box at +offset of a body that also has a plain box at its centre; the break axis
// is the body's y.
Geometry* AddBreakableBox(Body* body, const Vector4& offset) {
  body->AddGeometry()->SetBoxSize(1, 1, 1);
  Geometry* g = body->AddGeometry();
  g->SetBoxSize(1, 1, 1);
  Matrix4 at;
  at.col[3] = {offset.x, offset.y, offset.z, 1};
  g->SetFrame(at);
  g->breakMode = 1;
  g->breakAxis = {0, 1, 0};
  g->breakThreshold = 2.0f;
  g->splitFactor = 0.25f;
  g->mass = 2.0f;
  g->inertiaDiagonal = {1, 1, 1};
  body->UpdateBoundingInfo();
  return g;
}

}  // namespace

TEST(Hooks, TheBreakageCheckSplitsAHitAcrossTheBreakAxis) {
  // J = (4, 1, 0): 1 along the axis, 4 across it, against a threshold of 2. The body keeps the
  // part along the axis and 4 * (2 / 4) * 0.75 across; the piece gets 4 * (2 / 4) * 0.25.
  struct Case {
    const char* what;
    Vector4 impulse;
    float threshold;
    bool rigid;
    bool breaks;
    Vector4 kept;
  } cases[] = {
      {"a hard hit breaks the shape off", {4, 1, 0}, 2.0f, true, true, {1.5f, 1, 0}},
      {"a soft one does not", {1, 5, 0}, 2.0f, true, false, {1, 5, 0}},
      {"nothing across the axis breaks nothing", {0, 5, 0}, 0.0f, true, false, {0, 5, 0}},
      {"an animated body loses the shape and keeps the piece's share", {4, 1, 0}, 2.0f, false, true, {0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Breaks() = BreakLog{};
    auto sim = MakeWorld();
    sim->SetBreakageHook(RecordBreak);
    Body* body = nullptr;
    if (c.rigid) {
      RigidBody* r = sim->CreateRigidBody();
      r->SetPosition({0, 0, 0, 1});
      body = r;
    } else {
      AnimatedBody* a = sim->CreateAnimatedBody();
      a->SetPosition({0, 0, 0, 1});
      body = a;
    }
    Geometry* g = AddBreakableBox(body, {2, 0, 0});
    g->breakThreshold = c.threshold;
    Vector4 j = c.impulse;
    EXPECT_EQ(sim->CheckBreakage(body, g, {2, 0, 0}, &j), c.breaks);
    EXPECT_NEAR(j.x, c.kept.x, 1e-5f);
    EXPECT_NEAR(j.y, c.kept.y, 1e-5f);
    EXPECT_NEAR(j.z, c.kept.z, 1e-5f);
    EXPECT_EQ(Breaks().calls, c.breaks ? 1 : 0);
    EXPECT_EQ(body->model.geometryCount, c.breaks ? 1 : 2);
    if (c.breaks) {
      EXPECT_EQ(Breaks().body, body);
      EXPECT_EQ(Breaks().kind, c.rigid ? 1 : 2);
      EXPECT_EQ(Breaks().geometry, g);
      ASSERT_NE(Breaks().piece, nullptr);
      EXPECT_EQ(Breaks().piece->model.firstGeometry, g);
      EXPECT_NEAR(Breaks().piece->GetPosition().x, 2.0f, 1e-5f);
      EXPECT_NEAR(Breaks().piece->GetVelocity().x, 0.25f, 1e-5f);  // 0.5 over a mass of 2
      EXPECT_NEAR(Length(Breaks().piece->GetAngularVelocity()), 0.0f, 1e-5f);
    }
  }
}

TEST(Hooks, ABallKnocksABreakableShapeOffItsBody) {
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    Breaks() = BreakLog{};
    auto sim = MakeWorld();
    if (hooked) sim->SetBreakageHook(RecordBreak);
    RigidBody* tower = sim->CreateRigidBody();
    tower->SetMass(10);
    tower->SetInertiaTensor(BoxInertiaTensor(1, 3, 1, 10));
    tower->SetPosition({0, 0, 0, 1});
    Geometry* top = AddBreakableBox(tower, {0, 2, 0});
    top->breakThreshold = 0.5f;
    const int32_t freeBefore = sim->FreeRigidBodies();
    Ball(sim.get(), 4, 2, -6.0f);
    for (int i = 0; i < 40; ++i) sim->Advance(kDt, 1, nullptr);
    EXPECT_EQ(Breaks().calls, hooked ? 1 : 0);
    EXPECT_EQ(tower->model.geometryCount, hooked ? 1 : 2);
    EXPECT_EQ(sim->FreeRigidBodies(), freeBefore - (hooked ? 2 : 1));
    if (hooked) {
      ASSERT_NE(Breaks().piece, nullptr);
      EXPECT_EQ(Breaks().geometry, top);
      EXPECT_LT(Breaks().piece->GetVelocity().x, 0.0f);  // knocked away from the ball
    }
  }
}
