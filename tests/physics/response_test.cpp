// The answer to contacts: impulses with restitution and friction, stacking and rest, joints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "physics/NarrowPhase.h"
#include "tests/physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

namespace {

constexpr float kDt = 1.0f / 60.0f;

// A ball at height zero moving along x. The 2 is a diameter: for mass 1 the tensor is 2/5 * 1 * 1
// * 1 = 0.4, so two such balls touch when their centres are 2 apart. The tensor has to be built
// from the same mass the body is given.
RigidBody* Ball(Simulator* sim, float x, float vx, float mass = 1.0f) {
  RigidBody* b = AddShapedBody(sim, [](Geometry* g) { g->SetSphere(2); });
  b->SetMass(mass);
  b->SetInertiaTensor(SphereInertiaTensor(2, mass));
  b->SetPosition({x, 0, 0, 1});
  b->SetVelocity({vx, 0, 0});
  return b;
}

// Builds the placement that CollideModels takes from the rotation columns and position in the
// body's state. w is forced to 1 so that the last column is a point whatever the state holds
// there.
Matrix4 FrameOf(const RigidBody* b) {
  Matrix4 m;
  for (int c = 0; c < 3; ++c) m.col[c] = b->state.rotation.col[c];
  m.col[3] = b->state.position;
  m.col[3].w = 1.0f;
  return m;
}

}  // namespace

// The balls start 2.1 apart, a gap of 0.1, and run straight at each other. At a closing speed of 6
// they meet after about one step, at 4 after one and a half, so 30 steps leave them time to part
// before the velocities are read.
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
    // B's speed is picked so that the momenta cancel in each case: 1 * 3 against 1 * 3, or 1 * 3
    // against 3 * 1. With no net momentum an elastic hit just reverses both velocities, which
    // gives -3 and 1 in the last case.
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

// A passes 1.2 above B's centre and the radii add up to 2, so they meet with A 1.6 to the left,
// after 1.4 / 6 s or about 14 steps. The line from A to B is then (0.8, -0.6). Without friction
// the impulse is 1.5 * 4.8 / 2 = 3.6 along it, which sends B off at about (2.9, -2.2).
TEST(Response, AGlancingHitSpinsBothBodiesOnlyWithFriction) {
  for (float friction : {0.0f, 0.6f}) {
    SCOPED_TRACE(friction);
    auto sim = MakeWorld();
    sim->SetMaterial(0, friction, 0.5f);
    RigidBody* a = Ball(sim.get(), -3.0f, 6.0f);
    RigidBody* b = Ball(sim.get(), 0.0f, 0.0f);
    a->SetPosition({-3.0f, 1.2f, 0, 1});
    for (int i = 0; i < 40; ++i) sim->Advance(kDt, 1, nullptr);
    const float spinA = a->GetAngularVelocity().z, spinB = b->GetAngularVelocity().z;
    if (friction == 0.0f) {
      EXPECT_NEAR(spinA, 0.0f, 1e-6f);
      EXPECT_NEAR(spinB, 0.0f, 1e-6f);
    } else {
      // A hits B's upper side moving +x: friction drags A's lower side back (A turns
      // clockwise seen from +z) and B's upper side forward (B turns the same way).
      EXPECT_LT(spinA, -0.1f);
      EXPECT_LT(spinB, -0.1f);
    }
    EXPECT_GT(b->GetVelocity().x, 0.5f);
    EXPECT_LT(b->GetVelocity().y, -0.5f);
    EXPECT_NEAR(a->GetVelocity().x + b->GetVelocity().x, 6.0f, 1e-4f);
    EXPECT_NEAR(a->GetVelocity().y + b->GetVelocity().y, 0.0f, 1e-4f);
  }
}

// Sets up random pairs close together, finds their contact with CollideModels and hands it
// straight to RegisterContact. No world step runs, so gravity, integration and other contacts
// can't blur the comparison of momentum before and after.
TEST(Response, EachCollisionImpulseIsEqualAndOpposite) {
  auto sim = MakeWorld();
  sim->SetMaterial(0, 0.4f, 0.7f);
  uint32_t seed = 99u;
  // A generator with a fixed seed, so that each run sees the same pairs. The top 24 bits fit a
  // float exactly and give values from -0.5 up to but not including 0.5. Adding or reordering a
  // call of next changes the pairs that follow.
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) * (1.0f / 16777216.0f) - 0.5f;
  };
  for (int i = 0; i < 200; ++i) {
    RigidBody* a = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(2, 1, 1.5f); });
    RigidBody* b = AddShapedBody(sim.get(), [&](Geometry* g) {
      if (i % 2) g->SetSphere(1.5f);
      else g->SetBoxSize(1, 1, 1);
    });
    if (!a || !b) break;
    a->SetMass(1.0f + next() + 0.5f);
    b->SetMass(2.0f + next());
    a->SetInertiaTensor(BoxInertiaTensor(2, 1, 1.5f, a->mass));
    b->SetInertiaTensor(SphereInertiaTensor(1.5f, b->mass));
    a->SetPosition({next() * 0.5f, next() * 0.5f, next() * 0.5f, 1});
    b->SetPosition({1.2f + next() * 0.3f, next() * 0.5f, next() * 0.5f, 1});
    Matrix3 turned;
    const float angle = next() * 3.0f;
    turned.col[0] = {std::cos(angle), std::sin(angle), 0};
    turned.col[1] = {-std::sin(angle), std::cos(angle), 0};
    a->SetRotation(turned);
    a->UpdateDerived();
    b->UpdateDerived();
    a->SetVelocity({4.0f + next(), next(), next()});
    b->SetVelocity({-2.0f + next(), next(), next()});
    a->SetAngularMomentum({next(), next(), next()});

    Contact c;
    CollideModels(c, a->model, FrameOf(a), b->model, FrameOf(b));
    if (!c.valid) continue;
    const Vector4 before = a->velocity * a->mass + b->velocity * b->mass;
    // Angular momentum about the world origin: each body's own spin plus its position cross its
    // linear momentum. An off-centre hit doesn't keep the spins alone, only this sum.
    const Vector4 spinBefore = a->state.angularMomentum + b->state.angularMomentum +
                               Cross(a->state.position, a->velocity * a->mass) +
                               Cross(b->state.position, b->velocity * b->mass);
    c.bodyA = a;
    c.bodyB = b;
    c.kind = 1;
    sim->RegisterContact(a, b, c);
    const Vector4 after = a->velocity * a->mass + b->velocity * b->mass;
    const Vector4 spinAfter = a->state.angularMomentum + b->state.angularMomentum +
                              Cross(a->state.position, a->velocity * a->mass) +
                              Cross(b->state.position, b->velocity * b->mass);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(after[k], before[k], 1e-4f) << "pair " << i;
      // The two points of a contact lie depth apart, so the turning moments differ by at
      // most depth times the impulse.
      EXPECT_NEAR(spinAfter[k], spinBefore[k], 0.05f + c.depth * 20.0f) << "pair " << i;
    }
    sim->FreeBody(a);
    sim->FreeBody(b);
  }
}

// The bodies crowd together without gravity, so only contacts and going to rest can change a
// velocity. The pools for bodies and geometries are sized for exactly these 200; more bodies need
// larger sizes here.
TEST(Response, AnOpenBattleKeepsItsMomentum) {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = 200;
  sizes[SizeInfo::kGeometries] = 200;
  sizes[SizeInfo::kOverlappedPairs] = 8000;
  auto sim = MakeWorld({}, sizes);
  sim->SetMaterial(0, 0.2f, 0.8f);
  std::vector<RigidBody*> bodies;
  for (int i = 0; i < 200; ++i) {
    RigidBody* b = AddShapedBody(sim.get(), [i](Geometry* g) {
      if (i % 2) g->SetSphere(3.0f);
      else g->SetBoxSize(3.0f, 1.5f, 2.0f);
    });
    b->SetMass(1.0f + float(i % 3));
    b->SetInertiaTensor(i % 2 ? SphereInertiaTensor(3.0f, b->mass) : BoxInertiaTensor(3, 1.5f, 2, b->mass));
    // A grid of 20 by 10 with a pitch of 3.6, wider than the largest side of 3, so the bodies
    // start apart. A velocity of -0.3 times the position would bring them all to the middle at
    // once, after 1 / 0.3 s or 200 steps.
    b->SetPosition({float(i % 20) * 3.6f - 36.0f, float(i / 20) * 3.6f - 18.0f, 0, 1});
    // Everything falls in on the middle, so that the crowd collides a lot.
    b->SetVelocity({-0.3f * (float(i % 20) * 3.6f - 36.0f), -0.3f * (float(i / 20) * 3.6f - 18.0f), 0});
    b->SetAngularMomentum({0, 0, 0.2f * float(i % 7) - 0.6f});
    bodies.push_back(b);
  }
  auto momentum = [&bodies]() {
    Vector4 p;
    for (RigidBody* b : bodies) p += b->velocity * b->mass;
    return p;
  };
  const Vector4 start = momentum();
  // Sum of the momentum sizes, not the size of the sum. Opposite bodies cancel in the net
  // momentum, which would make it too small a yardstick for the drift.
  float total = 0.0f;
  for (RigidBody* b : bodies) total += b->mass * Length(b->velocity);
  float largest = 0.0f;
  for (int step = 1; step <= 5000; ++step) {
    sim->Advance(kDt, 1, nullptr);
    largest = std::max(largest, Length(momentum() - start));
  }
  const Vector4 end = momentum();
  int resting = 0;
  float scale = 0.0f;
  for (RigidBody* b : bodies) {
    resting += b->restState == kResting;
    scale += b->mass * Length(b->velocity);
  }
  std::printf("momentum drift over 5000 steps: (%g, %g, %g), largest %g of %g; %d bodies at rest, sum |p| %g\n",
              end.x - start.x, end.y - start.y, end.z - start.z, largest, total, resting, scale);
  // Each collision impulse is balanced (above); what drifts is what bodies put to rest in the
  // crowd give up when their velocities are cleared, a small part of the whole.
  EXPECT_LT(largest, 0.05f * total);
  for (RigidBody* b : bodies) ASSERT_TRUE(std::isfinite(b->GetPosition().x) && Length(b->GetVelocity()) < 100.0f);
}

// The base's top is at 0.5, so the unit box rests with its centre at 1.0; it starts at 1.3 and
// drops 0.3. The test then follows it through falling asleep, staying put and being woken.
TEST(Stacking, ABoxComesToRestOnABoxAndSleeps) {
  auto sim = MakeWorld({0, -9.8f, 0});
  AnimatedBody* base = sim->CreateAnimatedBody();
  base->AddGeometry()->SetBoxSize(4, 1, 4);
  base->UpdateBoundingInfo();
  base->SetPosition({0, 0, 0, 1});
  RigidBody* box = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 1, 1); });
  box->SetInertiaTensor(BoxInertiaTensor(1, 1, 1, 1));
  box->SetPosition({0.2f, 1.3f, -0.1f, 1});
  int sleptAt = -1;
  for (int step = 1; step <= 600 && sleptAt < 0; ++step) {
    sim->Advance(kDt, 1, nullptr);
    if (box->restState == kResting) sleptAt = step;
  }
  ASSERT_GT(sleptAt, 0) << "never came to rest; y " << box->GetPosition().y;
  EXPECT_NEAR(box->GetPosition().y, 1.0f, 0.06f);
  EXPECT_NEAR(box->GetPosition().x, 0.2f, 0.05f);
  EXPECT_EQ(Length(box->GetVelocity()), 0.0f);
  // Asleep it stays put.
  const Vector4 p = box->GetPosition();
  for (int i = 0; i < 60; ++i) sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(box->GetPosition().y, p.y);
  // A shove wakes it.
  box->ApplyImpulse({0, 3, 0}, box->GetPosition());
  sim->Advance(kDt, 1, nullptr);
  EXPECT_EQ(box->restState, kMoving);
  EXPECT_GT(box->GetPosition().y, p.y);
}

// The bob starts 1 to the side of the hook and 1 below it, so gravity swings it and loads the
// joint. Both types must hold the anchor; the hinge must also keep the motion in the xy plane.
TEST(Joints, APointJointAndAHingeHoldTheirAnchors) {
  for (int type : {Constraint::kPointJoint, Constraint::kHinge}) {
    SCOPED_TRACE(type);
    auto sim = MakeWorld({0, -9.8f, 0});
    AnimatedBody* hook = sim->CreateAnimatedBody();
    hook->AddGeometry()->SetSphere(0.5f);
    hook->UpdateBoundingInfo();
    hook->SetPosition({0, 5, 0, 1});
    RigidBody* bob = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(0.5f, 2, 0.5f); });
    bob->SetInertiaTensor(BoxInertiaTensor(0.5f, 2, 0.5f, 1));
    bob->SetPosition({1.0f, 4.0f, 0, 1});
    Constraint* joint = sim->CreateConstraint(bob, hook);
    ASSERT_NE(joint, nullptr);
    joint->SetType(type);
    // The hinge turns about world z; the joint sits at the hook.
    Matrix4 frame;
    frame.col[0] = {1, 0, 0, 0};
    frame.col[1] = {0, 0, 1, 0};
    frame.col[2] = {0, -1, 0, 0};
    frame.col[3] = {0, 5, 0, 1};
    joint->SetFrameFromMatrix(frame);
    joint->Enable(true);
    ASSERT_NE(bob->constraintSet, nullptr);
    EXPECT_EQ(bob->constraintSet, hook->constraintSet);

    float widest = 0.0f, lowest = 10.0f;
    for (int step = 0; step < 300; ++step) {
      sim->Advance(kDt, 1, nullptr);
      joint->UpdateAnchors();
      for (int i = 0; i < joint->anchorCount; ++i)
        widest = std::max(widest, Length(joint->anchorsA[i].world - joint->anchorsB[i].world));
      lowest = std::min(lowest, bob->GetPosition().y);
    }
    EXPECT_LT(widest, 0.1f);
    EXPECT_LT(lowest, 4.0f);  // it swings down
    if (type == Constraint::kHinge) {
      EXPECT_NEAR(bob->GetAngularVelocity().x, 0.0f, 0.05f);
      EXPECT_NEAR(bob->GetAngularVelocity().y, 0.0f, 0.05f);
      EXPECT_NEAR(bob->GetPosition().z, 0.0f, 0.02f);
    }
  }
}

TEST(Joints, EnablingJoinsAndMergesConstraintSets) {
  auto sim = MakeWorld();
  std::vector<RigidBody*> b;
  for (int i = 0; i < 5; ++i) b.push_back(AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(1); }));
  Constraint* c01 = sim->CreateConstraint(b[0], b[1]);
  Constraint* c23 = sim->CreateConstraint(b[2], b[3]);
  Constraint* c34 = sim->CreateConstraint(b[3], b[4]);
  // Created but not enabled yet. The check below that the two sets differ also shows that creating
  // a constraint joins nothing; after the merge it is b[0]'s set that survives.
  Constraint* c13 = sim->CreateConstraint(b[1], b[3]);
  c01->Enable(true);
  c23->Enable(true);
  c34->Enable(true);
  ConstraintSet* s1 = b[0]->constraintSet;
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(b[2]->constraintSet, s1);
  c13->Enable(true);

  // One set: S1's constraints, the new one, then S2's; S1's bodies, then S2's.
  std::vector<Constraint*> order;
  for (Constraint* c = s1->firstConstraint; c; c = c->next) order.push_back(c);
  EXPECT_EQ(order, (std::vector<Constraint*>{c01, c13, c23, c34}));
  std::vector<Body*> bodies;
  for (Body* x = s1->firstBody; x; x = x->setNext) bodies.push_back(x);
  EXPECT_EQ(bodies, (std::vector<Body*>{b[0], b[1], b[2], b[3], b[4]}));
  EXPECT_EQ(s1->bodyCount, 5);
  for (RigidBody* x : b) EXPECT_EQ(x->constraintSet, s1);

  // Enabling twice changes nothing and wakes nobody; an unknown type is ignored.
  b[0]->Sleep();
  c01->Enable(true);
  EXPECT_EQ(b[0]->restState, kResting);
  c01->SetType(1);
  EXPECT_EQ(c01->type, Constraint::kPointJoint);
  c01->SetType(Constraint::kSlider);
  EXPECT_EQ(c01->anchorCount, 2);
  EXPECT_EQ(sim->CreateConstraint(b[0], nullptr), nullptr);
}

// The ground's top is at zero, so the centres settle at 0.5, 1.5 and 2.5. The boxes start with
// gaps of 0.02 and 0.05 out of line, well inside the half width of 0.5, so each can balance on the
// one below.
TEST(Stacking, ThreeBoxesStackedComeToRestTogether) {
  auto sim = MakeWorld({0, -9.8f, 0});
  AnimatedBody* ground = sim->CreateAnimatedBody();
  ground->AddGeometry()->SetBoxSize(10, 1, 10);
  ground->UpdateBoundingInfo();
  ground->SetPosition({0, -0.5f, 0, 1});
  std::vector<RigidBody*> boxes;
  for (int i = 0; i < 3; ++i) {
    RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 1, 1); });
    b->SetInertiaTensor(BoxInertiaTensor(1, 1, 1, 1));
    b->SetPosition({0.05f * float(i), 0.5f + 1.02f * float(i), 0, 1});
    boxes.push_back(b);
  }
  for (int step = 0; step < 900; ++step) sim->Advance(kDt, 1, nullptr);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[size_t(i)]->GetPosition().y, 0.5f + float(i), 0.08f);
    EXPECT_NEAR(boxes[size_t(i)]->GetPosition().x, 0.05f * float(i), 0.1f);
    EXPECT_LT(Length(boxes[size_t(i)]->GetVelocity()), 0.05f);
    EXPECT_EQ(boxes[size_t(i)]->restState, kResting);
  }
}

// The car starts on the line with a sideways speed of 1.5 that the joint must take away, or it
// would be 3 off after two seconds. Along the line a speed of 2 carries the free car towards 4,
// while the limited one stops at 1.
TEST(Joints, ASliderKeepsItsBodyOnTheLineAndInsideItsLimits) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    auto sim = MakeWorld();
    AnimatedBody* rail = sim->CreateAnimatedBody();
    rail->AddGeometry()->SetSphere(0.2f);
    rail->UpdateBoundingInfo();
    rail->SetPosition({0, 0, 0, 1});
    RigidBody* car = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 1, 1); });
    car->SetInertiaTensor(BoxInertiaTensor(1, 1, 1, 1));
    car->SetPosition({0, 0, 0, 1});
    Constraint* slider = sim->CreateConstraint(car, rail);
    slider->SetType(Constraint::kSlider);
    // The line runs along world x (the frame's second axis).
    Matrix4 frame;
    frame.col[0] = {0, -1, 0, 0};
    frame.col[1] = {1, 0, 0, 0};
    slider->SetFrameFromMatrix(frame);
    if (limited) {
      slider->EnableLimit(1);
      slider->SetParamA(1.0f);
      slider->SetParamB(-1.0f);
    }
    slider->Enable(true);
    car->SetVelocity({2, 1.5f, 0});
    for (int step = 0; step < 120; ++step) sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(car->GetPosition().y, 0.0f, 0.05f);
    EXPECT_NEAR(car->GetPosition().z, 0.0f, 0.05f);
    if (limited) EXPECT_NEAR(car->GetPosition().x, 1.0f, 0.1f);
    else EXPECT_GT(car->GetPosition().x, 2.0f);
  }
}

// The bob is 2 long with its centre 1 below the hook, so its inertia about the hook is 0.35 + 1 =
// 1.35. A speed of 4 gives about 4 / 1.35 = 3 rad/s once the hinge takes hold, an energy of 5.9,
// which lifts the centre by 5.9 / 9.8 = 0.6: a free swing near 1.2 radians.
TEST(Joints, AHingeLimitStopsTheSwing) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    auto sim = MakeWorld({0, -9.8f, 0});
    AnimatedBody* hook = sim->CreateAnimatedBody();
    hook->AddGeometry()->SetSphere(0.2f);
    hook->UpdateBoundingInfo();
    hook->SetPosition({0, 0, 0, 1});
    RigidBody* bob = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(0.4f, 2, 0.4f); });
    bob->SetInertiaTensor(BoxInertiaTensor(0.4f, 2, 0.4f, 1));
    bob->SetPosition({0, -1, 0, 1});
    Constraint* hinge = sim->CreateConstraint(bob, hook);
    hinge->SetType(Constraint::kHinge);
    Matrix4 frame;
    frame.col[1] = {0, 0, 1, 0};
    frame.col[2] = {0, -1, 0, 0};
    hinge->SetFrameFromMatrix(frame);
    if (limited) {
      hinge->EnableLimit(1);
      // SetParamA takes the upper bound and SetParamB the lower, the reverse of SetTwistLimit,
      // which takes the lower one first.
      hinge->SetParamA(0.3f);
      hinge->SetParamB(-0.3f);
    }
    hinge->Enable(true);
    bob->SetVelocity({4, 0, 0});
    float widest = 0.0f;
    for (int step = 0; step < 120; ++step) {
      sim->Advance(kDt, 1, nullptr);
      widest = std::max(widest, std::fabs(hinge->theta2));
    }
    if (limited) EXPECT_LT(widest, 0.4f);
    else EXPECT_GT(widest, 0.6f);  // the swing of a free hinge, from the energy it starts with
  }
}

namespace {

// A unit ball (inertia 0.4) at the origin joined to an animated post there, the joint frame
// on the world axes unless the caller turns it.
struct JointedBall {
  PhysicsTest::World sim = MakeWorld();
  RigidBody* ball = nullptr;
  Constraint* joint = nullptr;

  // Leaves the joint disabled, so that a test can set motors or limits first and then enable it.
  explicit JointedBall(int32_t type, const Matrix4& frame = Matrix4{}) {
    AnimatedBody* post = sim->CreateAnimatedBody();
    post->AddGeometry()->SetSphere(0.2f);
    post->UpdateBoundingInfo();
    post->SetPosition({0, 0, 0, 1});
    ball = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(2); });
    ball->SetInertiaTensor(SphereInertiaTensor(2, 1));
    ball->SetPosition({0, 0, 0, 1});
    joint = sim->CreateConstraint(ball, post);
    joint->SetType(type);
    joint->SetFrameFromMatrix(frame);
  }
};

}  // namespace

// One step relaxes every row eight times (two passes of four); a motor reaches its speed in the
// first unless its cap holds it to dt times the cap per relaxation.
TEST(Joints, MotorsDriveTheJointAxisUpToTheirCap) {
  // The hinge turns about world z: the frame's second axis.
  Matrix4 aboutZ;
  aboutZ.col[1] = {0, 0, 1, 0};
  aboutZ.col[2] = {0, -1, 0, 0};
  struct Case {
    float cap;
    float spin;  // about z after one step
  } cases[] = {
      {100.0f, 2.0f},
      {0.0f, 2.0f},                          // no cap below 1e-6
      {0.06f, 8 * kDt * 0.06f / 0.4f},       // dt * cap per relaxation, over the inertia
  };
  // For the cap of 0.06 the eight relaxations add 8 / 60 * 0.06 = 0.008 of angular momentum, and
  // over 0.4 that is 0.02 rad/s. The cap of 100 allows 100 / 60 = 1.67 in one relaxation, more
  // than the 0.8 needed for 2 rad/s.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cap);
    JointedBall rig(Constraint::kHinge, aboutZ);
    rig.joint->SetAngularMotor(1, 2.0f, c.cap);
    rig.joint->Enable(true);
    rig.sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(rig.ball->GetAngularVelocity().z, c.spin, 1e-4f);
    EXPECT_NEAR(rig.ball->GetAngularVelocity().x, 0.0f, 1e-5f);
    EXPECT_NEAR(Length(rig.ball->GetPosition() - Vector4{0, 0, 0, 1}), 0.0f, 1e-5f);
  }

  // The linear motor pushes a slider along its line (world y); its force cap is dt * F per
  // relaxation, over the mass.
  const float caps[] = {1000.0f, 3.0f, 0.0f};
  const float speeds[] = {3.0f, 8 * kDt * 3.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(caps[i]);
    JointedBall rig(Constraint::kSlider);
    rig.joint->SetLinearMotor(1, 3.0f, caps[i]);
    rig.joint->Enable(true);
    rig.sim->Advance(kDt, 1, nullptr);
    EXPECT_NEAR(rig.ball->GetVelocity().y, speeds[i], 1e-4f);
    EXPECT_NEAR(rig.ball->GetVelocity().x, 0.0f, 1e-5f);
  }
}

// At 3 rad/s a free ball turns by 3 radians in the 60 steps, while a limited one reaches 0.3 after
// about six of them.
TEST(Joints, ATwistLimitHoldsAPointJointsTurnAboutItsAxis) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited);
    JointedBall rig(Constraint::kPointJoint);
    if (limited) rig.joint->SetTwistLimit(1, -0.3f, 0.3f);
    rig.joint->Enable(true);
    rig.ball->SetAngularMomentum({0.4f * 3.0f, 0, 0});  // 3 rad/s about the joint's first axis
    float widest = 0.0f;
    for (int step = 0; step < 60; ++step) {
      rig.sim->Advance(kDt, 1, nullptr);
      const Vector4 y = rig.ball->state.rotation.col[1];
      // A turn by t about x takes the y axis to (0, cos t, sin t), so atan2 gives t back. It folds
      // over at pi, which the free turn of 3 radians stays below.
      widest = std::max(widest, std::fabs(std::atan2(y.z, y.y)));
    }
    if (limited) {
      EXPECT_LT(widest, 0.4f);
      EXPECT_GT(widest, 0.25f);  // it reaches the limit before being held
    } else {
      EXPECT_GT(widest, 1.5f);
    }
  }
}
