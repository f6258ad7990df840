#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {
constexpr float kDt = 1.0f / 60.0f;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
}

TEST(Integration, FreeFallFollowsTheStepFormula) {
  // The first step has no gravity force yet; from the second on each step adds g dt to the
  // velocity and moves by v dt + a dt^2 / 2 with the new v, so after n steps
  // v = g (n - 1) dt and y = g dt^2 (n^2 - 1) / 2, whatever the mass.
  for (float mass : {1.0f, 2.5f, 1000.0f}) {
    SCOPED_TRACE(mass);
    auto sim = MakeWorld({0, -10, 0});
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(1); });
    b->SetMass(mass);

    sim->Advance(kDt, 1, nullptr);
    EXPECT_EQ(b->GetVelocity().y, 0.0f);
    EXPECT_EQ(b->GetPosition().y, 0.0f);
    EXPECT_FLOAT_EQ(b->gravityForce.y, -10.0f * mass);

    sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(b->GetVelocity().y, -10.0 / 60.0, 1e-7);
    EXPECT_NEAR(b->GetPosition().y, -10.0 / 60.0 / 60.0 - 0.5 * 10.0 / 3600.0, 1e-8);
    EXPECT_EQ(b->GetPosition().x, 0.0f);
    EXPECT_EQ(b->GetPosition().w, 1.0f);

    for (int n = 3; n <= 121; ++n) sim->Advance(kDt, 1, nullptr);
    const double n = 121, dt = 1.0 / 60.0;
    EXPECT_NEAR(b->GetVelocity().y, -10.0 * (n - 1) * dt, 2e-5);
    EXPECT_NEAR(b->GetPosition().y, -5.0 * dt * dt * (n * n - 1), 5e-5);
    EXPECT_NEAR(b->GetSpeed(), 10.0 * (n - 1) * dt, 2e-5);
  }
}

// A body without mass has nothing a force or an impulse could act on: gravity, a force of its
// own and a blow leave its velocity as it was given, and it goes on at that velocity, a number
// all the way (its acceleration was once 0 / 0). The mass is 0, below it, not a number, or
// infinite (which once made its gravity force 0 x infinity).
TEST(Integration, ABodyWithoutMassGoesOnAtTheVelocityItIsGiven) {
  for (float mass : {0.0f, -3.0f, std::nanf(""), kInfinity}) {
    SCOPED_TRACE(mass);
    auto sim = MakeWorld({0, -10, 0});
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(3, 7, 3); });
    b->SetMass(mass);
    EXPECT_EQ(b->inverseMass, 0.0f);
    b->SetVelocity({6, 0, 0});
    b->SetForce({0, 100, 0});
    b->ApplyImpulse({0, 0, 50}, {1, 1, 0, 1});
    for (int n = 1; n <= 60; ++n) {
      sim->Advance(kDt, 1, nullptr);
      ASSERT_EQ(b->GetVelocity().x, 6.0f) << "step " << n;
      ASSERT_EQ(b->GetVelocity().y, 0.0f) << "step " << n;
      ASSERT_EQ(b->GetVelocity().z, 0.0f) << "step " << n;
    }
    EXPECT_NEAR(b->GetPosition().x, 6.0f, 1e-4f);
    EXPECT_EQ(b->GetPosition().y, 0.0f);
    EXPECT_EQ(b->GetPosition().z, 0.0f);
    EXPECT_EQ(b->GetAngularMomentum().x, 0.0f);
    EXPECT_EQ(b->GetAngularMomentum().y, 0.0f);
    EXPECT_EQ(b->GetAngularMomentum().z, 0.0f);
    for (int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite(b->GetRotation().col[c].x) && std::isfinite(b->GetRotation().col[c].y) &&
                  std::isfinite(b->GetRotation().col[c].z));
    }
    EXPECT_EQ(sim->ParkedBoxes(), 0);
  }
}

// Damping takes from momentum and a torque turns what has inertia to resist it: a body without
// mass keeps the velocity and the spin it was given, undamped, and turns at that spin alone
// (1.5 about z, as a body with mass does when nothing acts on it). A body of mass 1 in the same
// scene shows what would have acted.
TEST(Integration, ABodyWithoutMassIsNeitherDampedNorTurnedByATorque) {
  for (float mass : {1.0f, 0.0f, -3.0f, std::nanf(""), kInfinity}) {
    SCOPED_TRACE(mass);
    const bool massive = mass == 1.0f;
    auto sim = MakeWorld();
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    b->SetInertiaTensor(SphereInertiaTensor(2, 1.0f));  // 0.4
    b->SetMass(mass);
    b->SetLinearDamping(0.5f);
    b->SetAngularDamping(0.5f);
    b->SetVelocity({6, 0, 0});
    b->SetAngularMomentum({0, 0, 0.4f * 1.5f});
    b->SetForceAtPoint({0, 1, 0}, b->GetPosition() + Vector4{2, 0, 0});  // torque (0, 0, 2)
    for (int n = 1; n <= 60; ++n) {
      sim->Advance(kDt, 1, nullptr);
      if (massive) continue;
      ASSERT_EQ(b->GetVelocity().x, 6.0f) << "step " << n;
      ASSERT_EQ(b->GetVelocity().y, 0.0f) << "step " << n;
      ASSERT_EQ(b->GetAngularMomentum().z, 0.4f * 1.5f) << "step " << n;
    }
    if (massive) {
      EXPECT_LT(b->GetVelocity().x, 1.0f);
      EXPECT_NE(b->GetAngularMomentum().z, 0.4f * 1.5f);
      continue;
    }
    EXPECT_FLOAT_EQ(b->GetAngularVelocity().z, 1.5f);
    const Matrix3& r = b->GetRotation();
    EXPECT_NEAR(std::atan2(r.At(1, 0), r.At(0, 0)), 1.5, 2e-4);
    EXPECT_NEAR(r.At(2, 2), 1.0f, 1e-6);
    EXPECT_NEAR(b->GetPosition().x, 6.0f, 1e-4f);
  }
}

// A mass that is not a finite number above 0 leaves nothing of itself in the body: it is held
// as 0, with no gravity force, and an inertia made of it (as a game object makes one from its
// mass) is refused, so the body turns and stays in the pair search as before. Given a mass
// again, the body falls as a new body does (no gravity force in its first step), where a mass
// of no number once left a gravity force of no number waiting and one below 0 a force upward.
TEST(Integration, AMassThatIsNoFiniteNumberAboveZeroLeavesNothingBehind) {
  for (float mass : {0.0f, -3.0f, std::nanf(""), kInfinity}) {
    SCOPED_TRACE(mass);
    auto sim = MakeWorld({0, -10, 0});
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    b->SetMass(mass);
    b->SetInertiaTensor(SphereInertiaTensor(2, mass));
    EXPECT_EQ(b->mass, 0.0f);
    EXPECT_EQ(b->inverseMass, 0.0f);
    EXPECT_TRUE(b->IsMassless());
    for (int n = 0; n < 5; ++n) sim->Advance(kDt, 1, nullptr);
    EXPECT_EQ(b->gravityForce.x, 0.0f);
    EXPECT_EQ(b->gravityForce.y, 0.0f);
    EXPECT_EQ(b->gravityForce.z, 0.0f);
    for (int c = 0; c < 3; ++c)
      EXPECT_TRUE(std::isfinite(b->GetRotation().col[c].x) && std::isfinite(b->GetRotation().col[c].y) &&
                  std::isfinite(b->GetRotation().col[c].z));
    EXPECT_EQ(sim->ParkedBoxes(), 0);

    b->SetMass(2.0f);
    b->SetInertiaTensor(SphereInertiaTensor(2, 2.0f));
    sim->Advance(kDt, 1, nullptr);
    EXPECT_EQ(b->GetVelocity().y, 0.0f);
    sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(b->GetVelocity().y, -10.0 / 60.0, 1e-7);
    EXPECT_NEAR(b->GetPosition().y, -10.0 / 60.0 / 60.0 - 0.5 * 10.0 / 3600.0, 1e-8);
    EXPECT_EQ(sim->ParkedBoxes(), 0);
  }
}

TEST(Integration, ConstantForceAndDampingAndDisabledGravity) {
  auto sim = MakeWorld({0, -10, 0});
  RigidBody* pushed = sim->CreateRigidBody();
  pushed->SetMass(2.0f);
  pushed->SetForce({4, 0, 0});
  pushed->gravityEnabled = 0;
  RigidBody* damped = sim->CreateRigidBody();
  damped->gravityEnabled = 0;
  damped->SetVelocity({8, 0, 0});
  damped->SetLinearDamping(0.5f);

  for (int i = 0; i < 10; ++i) sim->Advance(kDt, 1, nullptr);
  // a = F/m = 2 from the first step: v_k = 2 k dt, and each step moves v_k dt + dt^2,
  // so after n steps x = dt^2 (n^2 + 2n).
  const double dt = 1.0 / 60.0, n = 10;
  EXPECT_NEAR(pushed->GetVelocity().x, 2.0 * n * dt, 1e-6);
  EXPECT_NEAR(pushed->GetPosition().x, dt * dt * (n * n + 2 * n), 1e-6);
  EXPECT_EQ(pushed->GetVelocity().y, 0.0f);
  EXPECT_NEAR(damped->GetVelocity().x, 8.0 / 1024.0, 1e-6);  // halved ten times
}

TEST(Integration, SpinAboutAFixedAxis) {
  // A body with equal principal moments spun about z turns at L / I; explicit stepping of the
  // quaternion loses only third-order terms per step.
  auto sim = MakeWorld();
  RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
  b->SetInertiaTensor(SphereInertiaTensor(2, 1.0f));  // 0.4
  b->SetAngularMomentum({0, 0, 0.4f * 1.5f});
  EXPECT_FLOAT_EQ(b->GetAngularVelocity().z, 1.5f);
  for (int i = 0; i < 60; ++i) sim->Advance(kDt, 1, nullptr);
  const Matrix3& r = b->GetRotation();
  EXPECT_NEAR(std::atan2(r.At(1, 0), r.At(0, 0)), 1.5, 2e-4);
  EXPECT_NEAR(r.At(2, 2), 1.0f, 1e-6);
  EXPECT_NEAR(b->GetAngularVelocity().z, 1.5f, 1e-5);

  // A torque about z raises the momentum by torque x dt each step.
  b->SetForceAtPoint({0, 1, 0}, b->GetPosition() + Vector4{2, 0, 0});  // torque (0, 0, 2)
  EXPECT_FLOAT_EQ(b->torque.z, 2.0f);
  const float before = b->GetAngularMomentum().z;
  for (int i = 0; i < 30; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_NEAR(b->GetAngularMomentum().z, before + 2.0f * 0.5f, 1e-5);
}

TEST(Integration, SlowBodiesReportNoSpeedAndTheRingsRecordEachFrame) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  b->SetVelocity({9e-4f, 0, 0});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->GetSpeed(), 0.0f);
  b->SetVelocity({2e-3f, 0, 0});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_FLOAT_EQ(b->GetSpeed(), 2e-3f);
  EXPECT_EQ(b->velocityHistory[1].x, 2e-3f);  // written during frame 1
  EXPECT_EQ(b->velocityHistory[0].x, 9e-4f);
}

TEST(Integration, BatchedChangesAreAveraged) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  b->SetInertiaTensor({2, 2, 2});
  b->velocityChangeSum = {0, 6, 0};
  b->velocityChangeCount = 2;
  b->ApplyBatchedVelocity();
  EXPECT_EQ(b->velocity.y, 3.0f);
  EXPECT_EQ(b->velocityChangeCount, 0);
  EXPECT_EQ(b->velocityChangeSum.y, 0.0f);

  b->momentumChangeSum = {0, 0, 9, 5};
  b->momentumChangeCount = 3;
  b->ApplyBatchedMomentum();
  EXPECT_EQ(b->state.angularMomentum.z, 3.0f);
  EXPECT_EQ(b->state.angularMomentum.w, 0.0f);
  EXPECT_FLOAT_EQ(b->angularVelocity.z, 1.5f);

  // Nothing batched: nothing changes, and nothing is divided by zero.
  b->ApplyBatchedVelocity();
  b->ApplyBatchedMomentum();
  EXPECT_EQ(b->velocity.y, 3.0f);
  EXPECT_EQ(b->state.angularMomentum.z, 3.0f);

  EXPECT_EQ(b->ApplyContactImpulse({0, 0, 2}, {1, 0, 0}), 1);
  EXPECT_EQ(b->velocity.z, 2.0f);
  EXPECT_EQ(b->state.angularMomentum.y, -2.0f);  // (1,0,0) x (0,0,2)
}

TEST(Integration, SupportSlotsReuseNearPointsAndReplaceShallowOnes) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  RigidBody* floorRigid = sim->CreateRigidBody();
  AnimatedBody* floorFixed = sim->CreateAnimatedBody();

  auto record = [&](Body* other, Vector4 point, float depth) {
    SupportInput in;
    in.other = other;
    in.point = point;
    in.depth = depth;
    b->RecordSupport(in);
  };
  record(floorRigid, {0, 0, 0}, 0.3f);  // the last empty slot
  EXPECT_EQ(b->supports[2].kind, kSupportRigid);
  EXPECT_EQ(floorRigid->supportedCount, 1);

  record(floorFixed, {0.04f, 0, 0}, 0.5f);  // within 0.05: reuses the slot
  EXPECT_EQ(b->supports[2].kind, kSupportFixed);
  EXPECT_EQ(b->supports[2].other, floorFixed);
  EXPECT_EQ(floorRigid->supportedCount, 0);  // unlinked from the old body
  EXPECT_EQ(floorFixed->supportedHead, &b->supports[2]);
  EXPECT_EQ(b->supports[1].kind, kSupportFree);

  record(floorRigid, {0.1f, 0, 0}, 0.2f);  // 0.06 from the slot's point: a new slot
  EXPECT_EQ(b->supports[1].other, floorRigid);
  record(floorRigid, {1, 0, 0}, 0.4f);
  EXPECT_EQ(b->supports[0].other, floorRigid);

  record(floorFixed, {5, 0, 0}, 0.9f);  // all full: the shallowest (0.2, slot 1) goes
  EXPECT_EQ(b->supports[1].other, floorFixed);
  EXPECT_EQ(b->supports[1].depth, 0.9f);
  EXPECT_EQ(floorRigid->supportedCount, 1);
  EXPECT_EQ(b->supports[1].frame, sim->Frame());

  // A body leaving the world lets go of the supports that rest on it.
  sim->FreeBody(floorFixed);
  EXPECT_EQ(b->supports[1].kind, kSupportFree);
  EXPECT_EQ(b->supports[2].other, nullptr);
  EXPECT_EQ(b->supports[0].other, floorRigid);
  sim->FreeBody(b);
  EXPECT_EQ(floorRigid->supportedCount, 0);
  EXPECT_EQ(floorRigid->supportedHead, nullptr);
}

TEST(Integration, SleepingBodiesStayPutUntilWoken) {
  auto sim = MakeWorld({0, -10, 0});
  RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 1, 1); });
  sim->Advance(kDt, 1, nullptr);
  b->SetPosition({0, 5, 0, 1});
  b->SetVelocity({1, 1, 1});
  b->Sleep();
  EXPECT_EQ(b->velocity.x, 0.0f);

  for (int i = 0; i < 20; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->restState, kResting);
  EXPECT_EQ(b->GetPosition().y, 5.0f);
  EXPECT_EQ(b->gravityForce.y, 0.0f);
  EXPECT_EQ(sim->ConfirmedRestingCount(), 1);

  // Something outside the solvers set it moving: the rest is not confirmed, it wakes and falls.
  b->velocity = {0, -2, 0};
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->restState, kMoving);
  EXPECT_LT(b->GetPosition().y, 5.0f);
  EXPECT_EQ(sim->ConfirmedRestingCount(), 0);

  // An extra force from a controller wakes it at the velocity update.
  b->Sleep();
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->restState, kResting);
  b->extraForce = {0, 0, 1e-6f};
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->restState, kMoving);

  b->Sleep();
  b->SetForce({0, 0, 0});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->restState, kResting);
  b->SetForce({0, 3, 0});
  EXPECT_EQ(b->restState, kMoving);
}

TEST(Integration, CalmCounterCountsQuietSteps) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  for (int i = 0; i < 15; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->calmCounter, 15);
  EXPECT_EQ(b->restState, kMoving);  // calm, but nothing holds it up
  // Setting the velocity wakes it (counter cleared); fast now, but judged by the recent
  // history, so restless only once the ring has filled enough.
  b->SetVelocity({3, 0, 0});
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->calmCounter, 1);
  for (int i = 0; i < 9; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(b->calmCounter, 0);

  // Falling alone does not count as restless: the part along gravity is set aside.
  auto falling = MakeWorld({0, -10, 0});
  RigidBody* f = falling->CreateRigidBody();
  for (int i = 0; i < 12; ++i) {
    f->SetVelocity({0, -3, 0});
    f->calmCounter = 0;
    falling->Advance(kDt, 1, nullptr);
  }
  EXPECT_EQ(f->calmCounter, 1);
}
