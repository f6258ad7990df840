#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A busy scene of free bodies: every shape, varied masses, spins, forces, damping.
std::vector<RigidBody*> BuildScene(Simulator* sim, int count) {
  std::vector<RigidBody*> bodies;
  for (int i = 0; i < count; ++i) {
    const float size = 0.5f + 0.1f * float(i % 7);
    const float mass = 1.0f + 0.37f * float(i % 5);
    RigidBody* b = sim->CreateRigidBody();
    Geometry* g = b->AddGeometry();
    switch (i % 3) {
      case 0:
        g->SetSphere(size);
        b->SetInertiaTensor(SphereInertiaTensor(size, mass));
        break;
      case 1:
        g->SetBoxSize(size, size * 1.5f, size * 0.7f);
        b->SetInertiaTensor(BoxInertiaTensor(size, size * 1.5f, size * 0.7f, mass));
        break;
      default:
        g->SetCylinder(size, size * 2.0f);
        b->SetInertiaTensor(CylinderInertiaTensor(size, size * 2.0f, mass));
        break;
    }
    b->UpdateBoundingInfo();
    b->SetMass(mass);
    b->SetPosition({float(i % 10) * 3.0f, float(i / 10) * 3.0f, float(i % 4), 1.0f});
    b->SetVelocity({0.3f * float(i % 4), 2.0f - 0.1f * float(i % 9), -0.2f * float(i % 3)});
    b->SetAngularMomentum({0.1f * float(i % 5), -0.3f + 0.05f * float(i), 0.7f});
    if (i % 4 == 0) b->SetForceAtPoint({0.5f, 0.0f, -0.25f}, b->GetPosition() + Vector4{0.1f, 0.2f, 0.3f});
    if (i % 6 == 1) {
      b->SetLinearDamping(0.001f);
      b->SetAngularDamping(0.002f);
    }
    if (i % 8 == 3) b->gravityEnabled = 0;
    bodies.push_back(b);
  }
  return bodies;
}

// What the scene does between steps, from the step number alone.
void Disturb(std::vector<RigidBody*>& bodies, int step) {
  if (step % 97 == 0) {
    RigidBody* b = bodies[size_t(step / 97) % bodies.size()];
    b->ApplyImpulse({0.5f, 3.0f, -0.25f}, b->GetPosition() + Vector4{0.2f, 0.0f, 0.1f});
  }
  if (step % 503 == 0) bodies[size_t(step / 503) % bodies.size()]->Sleep();
}

uint64_t Fnv(uint64_t h, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

uint64_t StateHash(const std::vector<RigidBody*>& bodies) {
  uint64_t h = 14695981039346656037ull;
  for (const RigidBody* b : bodies) {
    const float values[] = {b->state.position.x, b->state.position.y, b->state.position.z,
                            b->state.quaternion.x, b->state.quaternion.y, b->state.quaternion.z,
                            b->state.quaternion.w, b->velocity.x, b->velocity.y, b->velocity.z,
                            b->state.angularMomentum.x, b->state.angularMomentum.y, b->state.angularMomentum.z,
                            b->angularVelocity.x, b->angularVelocity.y, b->angularVelocity.z,
                            b->worldMin.x, b->worldMax.y};
    h = Fnv(h, values, sizeof values);
    h = Fnv(h, &b->restState, sizeof b->restState);
  }
  return h;
}

}  // namespace

TEST(Step, AdvanceCountsFramesAndSplitsTime) {
  auto sim = MakeWorld();
  EXPECT_EQ(sim->Advance(kDt, 1, nullptr), 1);
  EXPECT_EQ(sim->StepLength(), kDt);
  EXPECT_FLOAT_EQ(sim->InverseStepLength(), 60.0f);
  EXPECT_EQ(sim->Advance(0.3f, 3, nullptr), 2);
  EXPECT_FLOAT_EQ(sim->StepLength(), 0.1f);
  EXPECT_EQ(sim->Advance(kDt, 0, nullptr), 3);
  EXPECT_FLOAT_EQ(sim->StepLength(), 0.1f);  // no step: the step length stays

  // Three steps in one call move as far as three calls of one step.
  auto a = MakeWorld({0, -10, 0});
  auto b = MakeWorld({0, -10, 0});
  RigidBody* ra = a->CreateRigidBody();
  RigidBody* rb = b->CreateRigidBody();
  a->Advance(3 * kDt, 3, nullptr);
  for (int i = 0; i < 3; ++i) b->Advance(kDt, 1, nullptr);
  EXPECT_FLOAT_EQ(ra->GetPosition().y, rb->GetPosition().y);
  EXPECT_FLOAT_EQ(ra->GetVelocity().y, rb->GetVelocity().y);
}

TEST(Step, ReportsGiveATotalOrARunningAverage) {
  auto sim = MakeWorld({0, -10, 0});
  for (int i = 0; i < 50; ++i) AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(1); });

  PerformanceReport total;
  total.mode = 1;
  total.cleared[4] = 99.0f;
  sim->Advance(3 * kDt, 3, &total);
  EXPECT_GE(total.result, 0.0f);
  EXPECT_LT(total.result, 1.0f);
  EXPECT_EQ(total.cleared[4], 0.0f);
  EXPECT_EQ(total.calls, 0);

  PerformanceReport average;
  average.mode = 0;
  float sums = 0.0f;
  for (int i = 0; i < 3; ++i) {
    sim->Advance(kDt, 1, &average);
    sums = average.runningSum;
  }
  EXPECT_EQ(average.calls, 3);
  EXPECT_FLOAT_EQ(average.result, sums / 3.0f);
  EXPECT_GE(average.result, 0.0f);

  // A stage quicker than the counter read must not wrap around into seconds.
  StageTimers* timers = StageTimers::Create();
  timers->Calibrate();
  timers->Reset();
  for (int i = 0; i < 1000; ++i) {
    const double e = timers->Elapsed();
    ASSERT_GE(e, 0.0);
    ASSERT_LT(e, 0.5);
  }
  delete timers;
}

TEST(Step, MovedFlagsClearEvenWithoutSteps) {
  auto sim = MakeWorld();
  AnimatedBody* a = sim->CreateAnimatedBody();
  a->AddGeometry();
  a->UpdateBoundingInfo();
  a->SetPosition({1, 2, 3, 1});
  EXPECT_EQ(a->moved, 1u);
  sim->Advance(kDt, 0, nullptr);
  EXPECT_EQ(a->moved, 0u);
  a->SetRotation(Matrix3::Identity());
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(a->moved, 0u);
}

TEST(Step, AdvancesOfNoTimeMoveNothing) {
  struct Case {
    float time;
    int steps;
  } cases[] = {{0.0f, 1}, {-kDt, 1}, {0.0f, 4}, {kDt, 0}, {kDt, -2}, {-0.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.time << " in " << c.steps);
    auto sim = MakeWorld({0, -10, 0});
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 2, 3); });
    b->SetVelocity({1, 2, 3});
    b->SetAngularMomentum({0, 1, 0});
    sim->Advance(kDt, 1, nullptr);
    const Vector4 p = b->GetPosition(), v = b->GetVelocity();
    const Quaternion q = b->state.quaternion;

    EXPECT_EQ(sim->Advance(c.time, c.steps, nullptr), 2);
    EXPECT_EQ(std::memcmp(&p, &b->GetPosition(), sizeof p), 0);
    EXPECT_EQ(std::memcmp(&v, &b->GetVelocity(), sizeof v), 0);
    EXPECT_EQ(std::memcmp(&q, &b->state.quaternion, sizeof q), 0);
    EXPECT_TRUE(std::isfinite(sim->InverseStepLength()));

    // The world goes on normally afterwards.
    sim->Advance(kDt, 1, nullptr);
    EXPECT_TRUE(std::isfinite(b->GetPosition().y));
    EXPECT_LT(b->GetPosition().x, p.x + 1.0f / 30.0f + 1e-5f);
    EXPECT_GT(b->GetPosition().x, p.x);
  }
}

TEST(Step, TwoWorldsStayBitIdenticalFor10000Steps) {
  auto a = MakeWorld({0, -9.81f, 0});
  auto b = MakeWorld({0, -9.81f, 0});
  std::vector<RigidBody*> sa = BuildScene(a.get(), 48);
  std::vector<RigidBody*> sb = BuildScene(b.get(), 48);
  for (int step = 1; step <= 10000; ++step) {
    Disturb(sa, step);
    Disturb(sb, step);
    ASSERT_EQ(a->Advance(kDt, 1, nullptr), b->Advance(kDt, 1, nullptr));
    if (step % 500 == 0) {
      ASSERT_EQ(StateHash(sa), StateHash(sb)) << "diverged by step " << step;
    }
  }
  for (size_t i = 0; i < sa.size(); ++i) {
    ASSERT_EQ(std::memcmp(&sa[i]->state, &sb[i]->state, sizeof(BodyState)), 0) << "body " << i;
    ASSERT_TRUE(std::isfinite(sa[i]->GetPosition().y)) << "body " << i;
  }
}

// The same scene must come out the same in every build we ship (optimised and sanitised
// builds run this same check), so a changed figure here means peers would disagree.
TEST(Step, SceneMatchesTheRecordedOutcome) {
  auto sim = MakeWorld({0, -9.81f, 0});
  std::vector<RigidBody*> bodies = BuildScene(sim.get(), 48);
  for (int step = 1; step <= 2000; ++step) {
    Disturb(bodies, step);
    sim->Advance(kDt, 1, nullptr);
  }
  EXPECT_EQ(StateHash(bodies), 0xb6d778b57eb1689bull) << std::hex << StateHash(bodies);
}

namespace {

uint64_t gBuiltSceneHash = 0;

void HashBuiltSceneContact(CollisionInfo* info) {
  const int32_t ids[] = {info->bodyA->id, info->bodyB ? info->bodyB->id : -1};
  const float values[] = {info->worldPointA.x, info->worldPointA.y, info->worldPointA.z,
                          info->normal.x,      info->normal.y,      info->normal.z};
  gBuiltSceneHash = Fnv(Fnv(gBuiltSceneHash, ids, sizeof ids), values, sizeof values);
}

// A box of the scenes below: a rigid one of mass 1.
Body* PlacedBox(Simulator* sim, int kind, const Vector4& size, const Vector4& at) {
  return PhysicsTest::PlacedBox(sim, kind, size, at, 1.0f);
}

}  // namespace

// A world built in bulk, grown by a crowd added at once, thinned and torn down in the middle of
// its contacts: stacks on a floor that merge as they touch, bodies whose ends meet exactly,
// particles, a body split in two, bodies removed and put back within one step, a body lost to a
// NaN. The pair list (in its order) after every step, every reported contact and the final state
// must come out the same in every build and stay as recorded.
TEST(Step, ABuiltThinnedAndTornDownWorldMatchesTheRecordedOutcome) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 700;
  sizes[SizeInfo::kAnimatedBodies] = 8;
  sizes[SizeInfo::kRigidParticles] = 60;
  sizes[SizeInfo::kGeometries] = 800;
  sizes[SizeInfo::kOverlappedPairs] = 20000;
  auto sim = MakeWorld({0, -9.81f, 0}, sizes);
  sim->GetCollisionTable()->Fill(3);
  sim->GetCollisionTable()->Set(2, 3, 0);
  gBuiltSceneHash = 14695981039346656037ull;
  sim->SetCollisionCallback(HashBuiltSceneContact);
  std::vector<Body*> bodies;

  // A floor, then columns of boxes side by side, whole sizes on whole places so that many ends
  // meet exactly, and a crowd of spheres above them.
  bodies.push_back(PlacedBox(sim.get(), 1, {80, 2, 80}, {0, -1, 0, 1}));
  for (int column = 0; column < 36; ++column)
    for (int level = 0; level < 4; ++level) {
      const float x = float(column % 6) * 2.0f - 5.0f, z = float(column / 6) * 2.0f - 5.0f;
      Body* b = PlacedBox(sim.get(), 0, {2, 1, 2}, {x, 0.5f + float(level), z, 1});
      b->SetCollisionClass(column % 4);
      bodies.push_back(b);
    }
  for (int i = 0; i < 200; ++i) {
    RigidBody* b = sim->CreateRigidBody();
    const float d = 0.6f + 0.05f * float(i % 9);
    b->AddGeometry()->SetSphere(d);
    b->UpdateBoundingInfo();
    b->SetInertiaTensor(SphereInertiaTensor(d, 1.0f));
    b->SetPosition({float(i % 10) * 1.3f - 6.0f, 6.0f + float(i / 10) * 0.9f, float(i % 7) * 1.4f - 4.5f, 1});
    b->SetVelocity({0.2f * float(i % 5) - 0.4f, 0, 0.1f * float(i % 3)});
    bodies.push_back(b);
  }
  // Two-piece bodies that split halfway; each piece joins beside its old body.
  std::vector<RigidBody*> twoPiece;
  for (int i = 0; i < 4; ++i) {
    RigidBody* r = static_cast<RigidBody*>(PlacedBox(sim.get(), 0, {1, 1, 1}, {float(i) * 3.0f - 6.0f, 20, 8, 1}));
    Geometry* extra = r->AddGeometry();
    extra->SetBoxSize(1, 1, 1);
    extra->frame.col[3] = {1.5f, 0, 0, 1};
    r->UpdateBoundingInfo();
    twoPiece.push_back(r);
    bodies.push_back(r);
  }

  auto hashPairs = [&] {
    BroadPhase& bp = sim->GetBroadPhase();
    for (OverlapPair* p = bp.FirstPair(); p; p = bp.NextPair(p)) {
      const int32_t ids[] = {p->a->id, p->b->id};
      gBuiltSceneHash = Fnv(gBuiltSceneHash, ids, sizeof ids);
    }
    const int32_t count = bp.PairCount();
    gBuiltSceneHash = Fnv(gBuiltSceneHash, &count, sizeof count);
  };
  for (int step = 1; step <= 160; ++step) {
    if (step == 40) {
      // A crowd added at once into the busy world: boxes on whole places beside and inside the
      // stacks, particles among them, and a still body in their way.
      for (int i = 0; i < 300; ++i) {
        const int kind = i % 10 == 9 ? 2 : 0;
        Body* b = PlacedBox(sim.get(), kind, {1, 1, 1}, {float(i % 15) - 7.0f, 3.0f + float(i / 15), float(i % 4) - 1.5f, 1});
        ASSERT_NE(b, nullptr);
        // Some leave before they were ever placed; some are listed twice.
        if (i % 17 == 0) {
          sim->FreeBody(b);
          continue;
        }
        if (i % 13 == 0) {
          b->SetActive(false, nullptr);
          b->SetActive(true, nullptr);
        }
        bodies.push_back(b);
      }
      bodies.push_back(PlacedBox(sim.get(), 1, {4, 1, 4}, {0, 9, 0, 1}));
    }
    if (step == 75)
      for (RigidBody* r : twoPiece) bodies.push_back(r->DetachGeometry(r->model.firstGeometry->nextGeometry));
    if (step == 110) {
      // A body lost to a NaN: it meets nothing and holds back no other body's ends (its box is
      // parked far off; a NaN among the ends once kept them out of order and lost pairs).
      // The bodies that join after it are placed one by one.
      PlacedBox(sim.get(), 0, {1, 1, 1}, {std::nanf(""), 5, 0, 1});
      for (int i = 0; i < 40; ++i)
        bodies.push_back(PlacedBox(sim.get(), i % 5 == 4 ? 2 : 0, {0.8f, 0.8f, 0.8f},
                                   {float(i % 8) - 4.0f, 12.0f + float(i / 8), 0.5f, 1}));
    }
    if (step == 90) {
      // Every seventh body leaves; every eleventh of the rest leaves and comes back within the step.
      std::vector<Body*> kept;
      for (size_t i = 0; i < bodies.size(); ++i) {
        if (i % 7 == 3) {
          sim->FreeBody(bodies[i]);
          continue;
        }
        if (i % 11 == 5) {
          bodies[i]->SetActive(false, nullptr);
          bodies[i]->SetActive(true, nullptr);
        }
        kept.push_back(bodies[i]);
      }
      bodies = kept;
    }
    sim->Advance(kDt, 1, nullptr);
    hashPairs();
  }
  for (Body* b : bodies) {
    const RigidBody* r = b->AsRigid();
    if (!r) continue;
    const float values[] = {r->state.position.x, r->state.position.y, r->state.position.z,
                            r->state.quaternion.x, r->state.quaternion.y, r->state.quaternion.z,
                            r->state.quaternion.w, r->velocity.x, r->velocity.y, r->velocity.z};
    gBuiltSceneHash = Fnv(gBuiltSceneHash, values, sizeof values);
    gBuiltSceneHash = Fnv(gBuiltSceneHash, &r->restState, sizeof r->restState);
  }
  EXPECT_EQ(gBuiltSceneHash, 0x93ae8f1087e872e3ull) << std::hex << gBuiltSceneHash;
  // Torn down with its pairs, stacks and contacts in place.
  sim.reset();
}
