// The answer to contacts: impulses with restitution and friction, stacking and rest, joints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

constexpr float kDt = 1.0f / 60.0f;

RigidBody* Ball(Simulator* sim, float x, float vx, float mass = 1.0f) {
  RigidBody* b = AddShapedBody(sim, [](Geometry* g) { g->SetSphere(2); });
  b->SetMass(mass);
  b->SetInertiaTensor(SphereInertiaTensor(2, mass));
  b->SetPosition({x, 0, 0, 1});
  b->SetVelocity({vx, 0, 0});
  return b;
}

}  // namespace

TEST(Response, HeadOnSpheresBounceByTheirRestitution) {
  struct Case {
    float restitution;
    float massB;
    float afterA, afterB;  // velocities once they have parted
  } cases[] = {
      {1.0f, 1.0f, -3.0f, 3.0f},  // equal masses swap velocities
      {0.0f, 1.0f, 0.0f, 0.0f},   // and stop dead without restitution
      {1.0f, 3.0f, -3.0f, 1.0f},  // 1 at +3 against 3 at -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "e " << c.restitution << " mass B " << c.massB);
    auto sim = MakeWorld();
    sim->SetMaterial(0, 0.5f, c.restitution);
    const float vb = c.massB == 1.0f ? -3.0f : -1.0f;
    RigidBody* a = Ball(sim.get(), -1.05f, 3.0f);
    RigidBody* b = Ball(sim.get(), 1.05f, vb, c.massB);
    for (int i = 0; i < 30; ++i) sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(a->GetVelocity().x, c.afterA, 1e-3f);
    EXPECT_NEAR(b->GetVelocity().x, c.afterB, 1e-3f);
    EXPECT_NEAR(a->GetVelocity().y, 0.0f, 1e-5f);
    EXPECT_NEAR(Length(a->GetAngularVelocity()), 0.0f, 1e-5f);
    // Momentum is kept whatever the restitution.
    EXPECT_NEAR(a->GetVelocity().x + c.massB * b->GetVelocity().x, 3.0f + c.massB * vb, 1e-3f);
  }
}
