/*
 * Checks parts of contact and rest handling by setting body state by hand and asking the deciding
 * methods directly. ContactTangents gives two directions across a normal, SupportType judges the
 * recorded supports against the force in forceAccumulator, PassesRestWindow wants a run of quiet
 * steps, and ConfirmRest is asked of bodies that already rest. Order matters: supports, their
 * count and the force have to be in place before the question is put.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysicsTestWorld.h"
#include "physics/Tangents.h"

using namespace Physics;
using PhysicsTest::MakeWorld;

TEST(Rest, TangentsSpanThePlaneAcrossANormal) {
  const float h = 1.0f / std::sqrt(2.0f);
  struct Case {
    Vector4 n, t1, t2;
  } cases[] = {
      {{0, 1, 0}, {h, 0, h}, {h, 0, -h}},
      {{0, 0, 1}, {h, h, 0}, {-h, h, 0}},
      {{1, 0, 0}, {0, h, h}, {0, -h, h}},
  };
  for (const Case& c : cases) {
    Vector4 t1, t2;
    ContactTangents(c.n, &t1, &t2);
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(t1[i], c.t1[i]);
      EXPECT_FLOAT_EQ(t2[i], c.t2[i]);
    }
  }
  Vector4 t1, t2;
  // A slanted normal of unit length. Its tangents are checked only for what they must satisfy:
  // right angles to the normal and each other, and unit length.
  ContactTangents({0.36f, 0.48f, 0.8f}, &t1, &t2);
  EXPECT_NEAR(Dot(t1, {0.36f, 0.48f, 0.8f}), 0.0f, 1e-6);
  EXPECT_NEAR(Dot(t1, t2), 0.0f, 1e-6);
  EXPECT_NEAR(LengthSquared(t2), 1.0f, 1e-6);
}

// The answer is the number of supports when they hold the centre and 0 when they don't. The points
// (1, -1, 1) and (-1, -1, -1) hold it because their midpoint is straight below the origin.
TEST(Rest, SupportTypeSeesWhetherTheSupportsHoldTheCentre) {
  // A body at the origin pushed down onto a still floor, its support points given on the floor.
  struct Case {
    const char* name;
    int count;
    Vector4 points[3];
    int want;
  } cases[] = {
      {"three around the centre", 3, {{1, -1, 0}, {-1, -1, 1}, {-1, -1, -1}}, 3},
      {"three to one side", 3, {{1, -1, 0}, {2, -1, 1}, {2, -1, -1}}, 0},
      {"two through the centre", 2, {{1, -1, 1}, {-1, -1, -1}}, 2},
      {"two beside the centre", 2, {{1, -1, 1}, {1, -1, -1}}, 0},
      {"one under the centre", 1, {{0.001f, -1, 0}}, 1},
      {"one off centre", 1, {{0.5f, -1, 0}}, 0},
      {"none", 0, {}, 0},
  };
  auto sim = MakeWorld({0, -10, 0});
  AnimatedBody* floor = sim->CreateAnimatedBody();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RigidBody* b = sim->CreateRigidBody();
    for (int i = 0; i < c.count; ++i) {
      SupportInput in;
      in.other = floor;
      in.point = c.points[i];
      in.depth = 0.01f;
      b->RecordSupport(in);
      b->supportIndex[i] = 2 - i;  // slots fill from the last
    }
    b->supportCount = c.count;
    b->forceAccumulator = {0, -10, 0};
    EXPECT_EQ(b->SupportType(), c.want);

    b->forceAccumulator = {};
    EXPECT_EQ(b->SupportType(), 3);  // no net force: held however it stands

    // A moving floor holds nothing.
    if (c.count > 0) {
      floor->moved = 1;
      b->forceAccumulator = {0, -10, 0};
      EXPECT_EQ(b->SupportType(), 0);
      floor->moved = 0;
    }
    sim->FreeBody(b);
  }
}

TEST(Rest, RestWindowNeedsSixtyQuietSteps) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  sim->Advance(1.0f / 60.0f, 1, nullptr);
  // Waking starts the window afresh, so the count begins here: 59 steps aren't enough, the 60th
  // is.
  b->Wake();
  for (int i = 0; i < 59; ++i) sim->Advance(1.0f / 60.0f, 1, nullptr);
  EXPECT_FALSE(b->PassesRestWindow());
  sim->Advance(1.0f / 60.0f, 1, nullptr);
  EXPECT_TRUE(b->PassesRestWindow());

  // Drifting past the limit since the snapshot fails, and starts a new window.
  b->state.position.x += 0.3f;
  EXPECT_FALSE(b->PassesRestWindow());
  EXPECT_EQ(b->stepsSinceSnapshot, 0);

  // A resting particle needs no supports to stay at rest.
  RigidBody* p = sim->CreateRigidParticle();
  p->Sleep();
  p->forceAccumulator = {0, 1, 0};
  EXPECT_TRUE(p->ConfirmRest());
  RigidBody* unsupported = sim->CreateRigidBody();
  unsupported->Sleep();
  unsupported->forceAccumulator = {0, 1, 0};
  EXPECT_FALSE(unsupported->ConfirmRest());
  // ConfirmRest leaves the state as it was, even when its answer is no.
  EXPECT_EQ(unsupported->restState, kResting);
}
