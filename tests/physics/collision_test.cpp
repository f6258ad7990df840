// The narrow phase over whole collision models, and the collision stages of a step: which
// pairs are tested, answered and reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/NarrowPhase.h"
#include "physics/SensorTest.h"
#include "physics/ShapeTests.h"
#include "tests/physics/BattleScene.h"
#include "tests/physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

// At the speed of 2 used below, a body covers 2/60, about 0.033, in one step. That is far more
// than the tolerances on reported points, so those checks can tell positions before a move from
// positions after it.
constexpr float kDt = 1.0f / 60.0f;

// Writes the translation column and nothing else. The expected values in this file need the rest
// to be an identity rotation, which has to come from Matrix4's default constructor.
Matrix4 At(float x, float y, float z) {
  Matrix4 m;
  m.col[3] = {x, y, z, 1.0f};
  return m;
}

// The static list outlives each test and keeps raw body and geometry pointers, so a test must
// clear it before its first step and read it while its own world still exists.
std::vector<CollisionInfo>& Reports() {
  static std::vector<CollisionInfo> reports;
  return reports;
}
void Record(CollisionInfo* info) { Reports().push_back(*info); }

}  // namespace

TEST(NarrowPhase, OneShapeEachGivesLeverArmsAndBodyPoints) {
  auto sim = MakeWorld();
  RigidBody* a = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  a->SetPosition({1, 2, 3, 1});
  b->SetPosition({1, 3.75f, 3, 1});
  Contact c;
  // A sphere of size 2 has radius 1. The centres are 1.75 apart, so the overlap is 1 + 1 - 1.75 =
  // 0.25, and each lever arm runs one radius towards the other sphere.
  CollideModels(c, a->model, At(1, 2, 3), b->model, At(1, 3.75f, 3));
  ASSERT_EQ(c.valid, 1);
  EXPECT_FLOAT_EQ(c.depth, 0.25f);
  EXPECT_FLOAT_EQ(c.leverArmA.y, 1.0f);
  EXPECT_FLOAT_EQ(c.leverArmB.y, -1.0f);
  // Neither transform is rotated, so the lever arm and the body point must agree bit for bit. The
  // 12 bytes are x, y and z; w is left out.
  EXPECT_EQ(std::memcmp(&c.leverArmA, &c.bodyPointA, 12), 0);
  EXPECT_EQ(std::memcmp(&c.leverArmB, &c.bodyPointB, 12), 0);
  EXPECT_EQ(c.geometryA, a->model.firstGeometry);

  // A model without geometries touches nothing, even inside another body.
  RigidBody* empty = sim->CreateRigidBody();
  // The contact still holds valid = 1 from the call above, so this passes only if CollideModels
  // writes the 0 itself when there is nothing to test.
  CollideModels(c, empty->model, At(1, 2, 3), a->model, At(1, 2, 3));
  EXPECT_EQ(c.valid, 0);
}

// B's near face is at x = 1 and a unit box at offset x reaches x + 0.5, so the depth is x - 0.5:
// offset 0.8 gives 0.3, 0.9 gives 0.4, and -5 misses. On equal depth the shape added first stays,
// so a later one has to be strictly deeper to replace it.
TEST(NarrowPhase, SeveralShapesGiveTheDeepestAndTheEarlierOnATie) {
  struct Case {
    float offsets[3];  // x of A's three boxes; B's single box sits at x = 2
    int winner;
    float depth;
  } cases[] = {{{0.6f, 0.8f, -5.0f}, 1, 0.3f}, {{0.7f, 0.7f, 0.9f}, 2, 0.4f}, {{0.8f, 0.8f, -5.0f}, 0, 0.3f}};
  for (const Case& k : cases) {
    auto sim = MakeWorld();
    RigidBody* a = sim->CreateRigidBody();
    std::vector<Geometry*> parts;
    for (int i = 0; i < 3; ++i) {
      Geometry* g = a->AddGeometry();
      g->SetBoxSize(1, 1, 1);
      // The small y shift keeps boxes with equal x offsets from coinciding. It doesn't change the
      // depth, because the overlap along y stays near 1.5, well above the overlap along x.
      g->frame.col[3] = {k.offsets[i], float(i) * 0.01f, 0, 1};
      parts.push_back(g);
    }
    a->UpdateBoundingInfo();
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 2, 2); });
    Contact c;
    CollideModels(c, a->model, At(0, 0, 0), b->model, At(2, 0, 0));
    ASSERT_EQ(c.valid, 1);
    EXPECT_EQ(c.geometryA, parts[size_t(k.winner)]);
    EXPECT_NEAR(c.depth, k.depth, 1e-5f);
    EXPECT_EQ(c.geometryB, b->model.firstGeometry);
  }
}

// Bit 1 of a table entry turns reporting on, so 2 and 3 report while 0 and 1 stay silent. Entry 2
// leaves both velocities alone; the next test uses 3 and sees the bodies pushed, which is the part
// bit 0 adds.
TEST(Collision, TheTableDecidesWhatIsTestedAnsweredAndReported) {
  struct Case {
    uint32_t response;
    bool reported;
  } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.response);
    auto sim = MakeWorld();
    sim->SetCollisionCallback(Record);
    Reports().clear();
    RigidBody* a = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 2, 2); });
    a->SetCollisionClass(3);
    b->SetCollisionClass(7);
    sim->GetCollisionTable()->Set(7, 3, k.response);
    a->SetPosition({0, 0, 0, 1});
    b->SetPosition({1.8f, 0, 0, 1});
    a->SetVelocity({2, 0, 0});
    sim->Advance(kDt, 1, nullptr);
    // ASSERT leaves the whole test, not just this case, which keeps the Reports()[0] below from
    // reading an empty list.
    ASSERT_EQ(Reports().size(), k.reported ? 1u : 0u);
    if (!k.reported) continue;
    // The later body joined the broad phase against the earlier one, so it is A.
    const CollisionInfo& info = Reports()[0];
    EXPECT_EQ(info.bodyA, b);
    EXPECT_EQ(info.bodyB, a);
    // Kind 1 is a rigid body. Later tests show 2 for an animated body and 0 for the terrain.
    EXPECT_EQ(info.kindA, 1);
    EXPECT_EQ(info.kindB, 1);
    // The normal points from body B to body A, here from the sphere at 0 towards the box at 1.8.
    EXPECT_NEAR(info.normal.x, 1.0f, 1e-6f);
    // Each point lies on its own body's surface: the box face at 1.8 - 1 = 0.8 and the sphere's
    // edge at 1.0. The contact is therefore taken before the step moves anything; after the move
    // the sphere's edge would be near 1.033.
    EXPECT_NEAR(info.worldPointA.x, 0.8f, 1e-5f);
    EXPECT_NEAR(info.worldPointB.x, 1.0f, 1e-5f);
    // Without an answer of their own the bodies still close at 2 units a second.
    if (k.response == 2) {
      // Relative velocity is A's minus B's: 0 - 2 = -2, negative along the normal while the bodies
      // approach.
      EXPECT_NEAR(info.relativeVelocity.x, -2.0f, 1e-5f);
      EXPECT_FLOAT_EQ(a->GetVelocity().x, 2.0f);
      EXPECT_FLOAT_EQ(b->GetVelocity().x, 0.0f);
    }
  }
}

// A body without mass (a blast, a shot whose affixes took its weight) has no momentum to give
// or take: a contact that pushes two massive bodies apart leaves both where they were going when
// either has none, and is still reported. The mass is 0, below it, or not a number.
TEST(Collision, AContactWithABodyWithoutMassIsReportedAndPushesNeither) {
  // The first case is the control: it proves that this setup does push when both masses are
  // usable. NaN needs its own case because it fails every ordered comparison, so a test such as
  // mass <= 0 would not catch it.
  struct Case {
    const char* name;
    float massA, massB;
    bool pushed;
  } cases[] = {
      {"both massive", 1.0f, 1.0f, true},
      {"the moving one without mass", 0.0f, 1.0f, false},
      {"the struck one without mass", 1.0f, 0.0f, false},
      {"a mass below 0", -2.0f, 1.0f, false},
      {"a mass that is no number", std::nanf(""), 1.0f, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto sim = MakeWorld();
    sim->SetCollisionCallback(Record);
    sim->GetCollisionTable()->Fill(3);
    Reports().clear();
    RigidBody* a = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 2, 2); });
    a->SetMass(k.massA);
    b->SetMass(k.massB);
    a->SetPosition({0, 0, 0, 1});
    b->SetPosition({1.8f, 0, 0, 1});
    a->SetVelocity({2, 0, 0});
    sim->Advance(kDt, 1, nullptr);
    EXPECT_EQ(Reports().size(), 1u);
    if (k.pushed) {
      EXPECT_LT(a->GetVelocity().x, 2.0f);
      EXPECT_GT(b->GetVelocity().x, 0.0f);
      continue;
    }
    // Compared without a tolerance, since a contact that is skipped must not alter the velocity at
    // all.
    EXPECT_EQ(a->GetVelocity().x, 2.0f);
    EXPECT_EQ(b->GetVelocity().x, 0.0f);
    // A division by a zero or NaN mass could also show up in the spin or the position. A NaN
    // momentum fails the comparison with 0, as NaN equals nothing.
    for (const RigidBody* r : {a, b}) {
      EXPECT_EQ(r->GetAngularMomentum().x, 0.0f);
      EXPECT_EQ(r->GetAngularMomentum().y, 0.0f);
      EXPECT_EQ(r->GetAngularMomentum().z, 0.0f);
      EXPECT_TRUE(std::isfinite(r->GetPosition().x) && std::isfinite(r->GetPosition().y));
    }
  }
}

TEST(Collision, RestingBodiesAndAnimatedPairsAreNotTested) {
  auto sim = MakeWorld();
  sim->SetCollisionCallback(Record);
  sim->GetCollisionTable()->Fill(2);
  Reports().clear();
  RigidBody* a = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  b->SetPosition({1, 0, 0, 1});
  // The spheres overlap by 1, so it is their sleep, not distance, that keeps the pair out of the
  // reports.
  a->Sleep();
  b->Sleep();
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(Reports().size(), 0u);

  // Two animated bodies never meet; an animated body that moved meets a resting one.
  AnimatedBody* x = sim->CreateAnimatedBody();
  x->AddGeometry()->SetSphere(2);
  x->UpdateBoundingInfo();
  AnimatedBody* y = sim->CreateAnimatedBody();
  y->AddGeometry()->SetSphere(2);
  y->UpdateBoundingInfo();
  x->SetPosition({20, 0, 0, 1});
  y->SetPosition({20.5f, 0, 0, 1});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(Reports().size(), 0u);
  // Now x overlaps both sleeping spheres, at 0 and at 1, and has left y behind. The list was not
  // cleared, so a total of 2 also shows that the sleeping pair is still untested.
  x->SetPosition({0.5f, 0, 0, 1});
  sim->Advance(kDt, 1, nullptr);
  ASSERT_EQ(Reports().size(), 2u);
  for (const CollisionInfo& info : Reports()) {
    EXPECT_EQ(info.kindA, 1);
    // The rigid body is A although x was created later, so the creation order seen between two
    // rigid bodies does not decide a mixed pair.
    EXPECT_EQ(info.kindB, 2);
    EXPECT_EQ(info.bodyB, x);
  }
}

// hitDepth is the length of segment left beyond the entry point, and 0 means no hit. From y = 2
// down 3 units, the segment meets the top face at y = 1 after a third of its way, leaving 3 * 2/3
// = 2. A start inside the box counts as no hit.
TEST(Sensors, KeepTheDeepestHitOfABox) {
  TConvex box;
  box.SetBoxSize(2, 2, 2);
  box.material = 7;
  struct Case {
    const char* name;
    Vector4 start, extent;
    float depth;
  } cases[] = {
      {"enters the top face", {0, 2, 0}, {0, -3, 0}, 2.0f},
      {"ends above the box", {0, 2, 0}, {0, -0.5f, 0}, 0.0f},
      {"starts inside", {0, 0, 0}, {0, -3, 0}, 0.0f},
      {"parallel outside the slab", {0, 1.5f, -3}, {0, 0, 6}, 0.0f},
      {"passes beside the box", {3, 2, 0}, {0, -3, 0}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sensor s;
    s.start = c.start;
    s.extent = c.extent;
    s.length = 3.0f;
    TestSensorShape(s, box, At(0, 0, 0));
    EXPECT_FLOAT_EQ(s.hitDepth, c.depth);
    if (c.depth == 0.0f) continue;
    EXPECT_FLOAT_EQ(s.hitNormal.y, 1.0f);
    EXPECT_FLOAT_EQ(s.hitPoint.y, 1.0f);
    EXPECT_EQ(s.hitMaterial, 7);
  }

  // Through a body's model: the segment is carried into the box's frame and the hit back out,
  // and only a deeper hit replaces a kept one.
  auto sim = MakeWorld();
  RigidBody* target = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 2, 2); });
  Sensor sensors[2];
  sensors[0].start = {0, 2, 0};
  sensors[0].extent = {0, -3, 0};
  sensors[0].length = 3.0f;
  sensors[0].next = &sensors[1];
  sensors[1].start = {5, 2, 0};
  sensors[1].extent = {0, -3, 0};
  sensors[1].length = 3.0f;
  // The first matrix places the sensors and the fourth argument the target, whose own position is
  // never set here. Sensor 0 runs from y = 2.5 to -0.5 and enters at y = 1, so 1.5 is left. Sensor
  // 1, reached through next, runs at x = 15 and misses.
  TestSensors(sensors, At(10, 0.5f, 0), target->model, At(10, 0, 0), target);
  EXPECT_FLOAT_EQ(sensors[0].hitDepth, 1.5f);
  EXPECT_FLOAT_EQ(sensors[0].hitPoint.y, 1.0f);
  EXPECT_FLOAT_EQ(sensors[0].hitPoint.x, 10.0f);
  EXPECT_EQ(sensors[0].hitBody, target);
  EXPECT_EQ(sensors[1].hitDepth, 0.0f);
  // Raised by 1, the segment ends at y = 0.5 and would score only 0.5, so the kept 1.5 must
  // survive. Passing a null body makes a wrong overwrite visible in hitBody.
  TestSensors(sensors, At(10, 1.5f, 0), target->model, At(10, 0, 0), nullptr);
  EXPECT_FLOAT_EQ(sensors[0].hitDepth, 1.5f);
  EXPECT_EQ(sensors[0].hitBody, target);
}

namespace {

uint64_t gContactHash = 0;
int64_t gContactCount = 0;

// Hashes the raw bytes of chosen fields, so the order of the contacts counts and even 0 and -0
// differ. Bodies enter by id because their addresses can change between runs. Both body pointers
// are dereferenced, so neither may be null.
void HashContact(CollisionInfo* info) {
  const float values[] = {info->worldPointA.x, info->worldPointA.y, info->worldPointA.z,
                          info->worldPointB.x, info->worldPointB.y, info->worldPointB.z,
                          info->normal.x,      info->normal.y,      info->normal.z,
                          info->relativeVelocity.x, info->relativeVelocity.y, info->relativeVelocity.z};
  const int32_t ids[] = {info->bodyA->id, info->bodyB->id};
  auto mix = [](uint64_t h, const void* data, size_t n) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
  };
  gContactHash = mix(mix(gContactHash, ids, sizeof ids), values, sizeof values);
  ++gContactCount;
}

}  // namespace

// The contacts and the final state of a match-sized battle must come out bit for bit the same
// in every build we ship (the sanitised build runs this same check), or peers would disagree.
TEST(Collision, BattleSceneContactsMatchTheRecordedOutcome) {
  PhysicsTest::BattleScene scene;
  // The start value must not be 0: xor and multiply would keep a zero hash at zero through leading
  // zero bytes, and those bytes would leave no trace.
  gContactHash = 14695981039346656037ull;
  gContactCount = 0;
  scene.sim->SetCollisionCallback(HashContact);
  for (int step = 0; step < 500; ++step) scene.Step();
  uint64_t state = 14695981039346656037ull;
  for (const RigidBody* b : scene.bodies) {
    const float values[] = {b->state.position.x, b->state.position.y, b->state.position.z,
                            b->state.quaternion.x, b->state.quaternion.y, b->state.quaternion.z,
                            b->state.quaternion.w, b->velocity.x, b->velocity.y, b->velocity.z,
                            b->state.angularMomentum.x, b->state.angularMomentum.y, b->state.angularMomentum.z};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
    for (size_t i = 0; i < sizeof values; ++i) state = (state ^ p[i]) * 1099511628211ull;
    state = (state ^ uint64_t(b->restState)) * 1099511628211ull;
  }
  // The message prints the computed hash in hex, the form in which the expected constant is
  // written.
  EXPECT_EQ(state, 0x944f26843a1ea42ull) << std::hex << state;
  // A floor of 30 contacts a step on average, 15000 in all, which keeps the scene from becoming
  // too sparse to prove much. The recorded count is about 56 a step.
  EXPECT_GT(gContactCount, 500 * 30);
  EXPECT_EQ(gContactCount, 28048);
  EXPECT_EQ(gContactHash, 0xb0102ec89867c589ull) << std::hex << gContactHash;
}

TEST(Collision, BodiesLandOnAFlatTerrainMesh) {
  // A flat square of 40 by 40 at y = 0, split along the diagonal x = z. Both triangles are wound
  // so that their normals point up, as the reported normals must.
  const Vector4 vertices[4] = {{-20, 0, -20}, {-20, 0, 20}, {20, 0, 20}, {20, 0, -20}};
  Triangle triangles[2];
  triangles[0].vertex[0] = 0, triangles[0].vertex[1] = 1, triangles[0].vertex[2] = 2;
  triangles[1].vertex[0] = 0, triangles[1].vertex[1] = 2, triangles[1].vertex[2] = 3;
  // An index past the vertex array is left out rather than read.
  Triangle broken;
  broken.vertex[0] = 0, broken.vertex[1] = 7, broken.vertex[2] = 2;
  // The broken triangle sits in the middle so that the one after it must still be reached. The
  // ball comes down at x = 3, z = 1, which lies on that last triangle.
  const Triangle all[3] = {triangles[0], broken, triangles[1]};
  for (int i = 0; i < 3; ++i) const_cast<Triangle&>(all[i]).material = 4;
  TriangleTable table;
  table.triangles = all;
  table.count = 3;
  // The vertices are passed as a bare pointer, so this count is what index 7 can be checked
  // against.
  table.vertexCount = 4;

  auto sim = MakeWorld({0, -9.8f, 0});
  sim->SetTerrainMesh(&table, vertices);
  sim->SetCollisionCallback(Record);
  // Class -1 stands for the terrain. The bodies keep their default class 0, so this entry has
  // their landings both answered and reported.
  sim->GetCollisionTable()->Set(-1, 0, 3);
  Reports().clear();
  RigidBody* ball = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  ball->SetInertiaTensor(SphereInertiaTensor(2, 1));
  ball->SetPosition({3, 2, 1, 1});
  RigidBody* box = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 1, 2); });
  box->SetInertiaTensor(BoxInertiaTensor(2, 1, 2, 1));
  box->SetPosition({-5, 1.5f, -4, 1});
  // Both bodies start 1 unit above their resting height, a fall of about 0.45 seconds or 27 steps.
  // The 300 steps leave over four seconds to settle.
  for (int step = 0; step < 300; ++step) sim->Advance(kDt, 1, nullptr);

  EXPECT_NEAR(ball->GetPosition().y, 1.0f, 0.06f);
  EXPECT_NEAR(box->GetPosition().y, 0.5f, 0.06f);
  // Gravity adds 9.8/60, about 0.16, in a single step, so the limit of 0.2 tolerates one step's
  // worth of it but no lasting fall.
  EXPECT_LT(Length(ball->GetVelocity()), 0.2f);
  EXPECT_LT(Length(box->GetVelocity()), 0.2f);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(Reports().empty());
  for (const CollisionInfo& info : Reports()) {
    EXPECT_EQ(info.kindB, 0);
    EXPECT_EQ(info.geometryB, nullptr);
    // Terrain has no geometry to point to, so the material comes from the triangle that was hit.
    EXPECT_EQ(info.materialB, 4);
    EXPECT_NEAR(info.normal.y, 1.0f, 1e-5f);
  }
}
