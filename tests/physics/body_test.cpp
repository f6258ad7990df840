/*
 * Checks single-body behaviour through the public setters and the fields they leave behind:
 * inertia formulas, the matrix-to-quaternion conversion, what wakes a sleeping body, joining and
 * leaving the pair search, and splitting a piece off. Apart from the inertia table, which needs no
 * world, each test makes its own world, so nothing carries over between tests. Within a test the
 * checks share one or a few bodies and build on what earlier lines left in them, so their order
 * matters. Advance is called only where a body has to pass from waiting into the pair search.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "physics/PhysicsTestWorld.h"

using namespace Physics;
using PhysicsTest::AddShapedBody;
using PhysicsTest::MakeWorld;

// The box rows expect two thirds of mass times the longest side squared, the same on all axes:
// sides 1, 2, 3 with mass 2 give 2 * 9 * 2/3 = 12. Spheres and cylinders take a diameter, not a
// radius, so the sphere of 2 with mass 5 gives 0.4 * 5 * 1 = 2. A cylinder's axis is y, and its
// second argument is the height: m*h*h/12 = 1 plus m*r*r/4 = 0.75 across, m*r*r/2 = 1.5 along.
TEST(Body, InertiaOfEachShape) {
  struct Case {
    const char* name;
    Vector4 got;
    Vector4 want;
  } cases[] = {
      {"box uses its longest side on every axis", BoxInertiaTensor(1, 2, 3, 2.0f), {12, 12, 12}},
      {"unit box", BoxInertiaTensor(1, 1, 1, 1.0f), {2.0f / 3, 2.0f / 3, 2.0f / 3}},
      {"box of longest side along y", BoxInertiaTensor(0.5f, 4, 1, 3.0f), {32, 32, 32}},
      {"sphere", SphereInertiaTensor(2, 5.0f), {2, 2, 2}},
      {"sphere of diameter 1", SphereInertiaTensor(1, 1.0f), {0.1f, 0.1f, 0.1f}},
      {"cylinder", CylinderInertiaTensor(2, 2, 3.0f), {1.0f + 0.75f, 1.5f, 1.0f + 0.75f}},
      {"flat cylinder", CylinderInertiaTensor(4, 0, 1.0f), {1, 2, 1}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(c.got[i], c.want[i]) << c.name << " axis " << i;
}

TEST(Body, InverseInertiaAndItsSingularCase) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  b->SetInertiaTensor({2, 4, 8});
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(1, 1), 0.25f);
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(2, 2), 0.125f);
  EXPECT_EQ(b->inverseBodyInertia.At(0, 1), 0.0f);
  EXPECT_EQ(b->bodyInertia.At(2, 2), 8.0f);

  // A zero tensor is stored as the body inertia, but it has no inverse, so the inverse from {2, 4,
  // 8} stays in use. The two therefore need not match afterwards.
  b->SetInertiaTensor({0, 0, 0});
  EXPECT_EQ(b->bodyInertia.At(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(2, 2), 0.125f);  // kept
  b->SetInertiaTensor({1e-6f, 1e-6f, 1e-6f});                 // determinant 1e-18
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(0, 0), 0.5f);
  // No number, or one whose inverse is none (its cofactors pass a float's range): kept too.
  b->SetInertiaTensor({2, std::nanf(""), 8});
  // Still the value from the call before: a tensor holding a NaN is turned away whole, whereas the
  // singular ones above replaced bodyInertia and left only the inverse alone.
  EXPECT_EQ(b->bodyInertia.At(0, 0), 1e-6f);
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(1, 1), 0.25f);
  // Each entry fits a float, but a cofactor is 1e20 * 1e20 = 1e40, past the float limit of about
  // 3.4e38.
  b->SetInertiaTensor({1e20f, 1e20f, 1e20f});
  EXPECT_FLOAT_EQ(b->inverseBodyInertia.At(0, 0), 0.5f);
  EXPECT_FLOAT_EQ(b->inverseWorldInertia.At(0, 0), 0.5f);

  b->SetMass(4.0f);
  EXPECT_EQ(b->inverseMass, 0.25f);
  // Damping given as a negative number reads back positive.
  b->SetLinearDamping(-0.25f);
  b->SetAngularDamping(-0.5f);
  EXPECT_EQ(b->linearDamping, 0.25f);
  EXPECT_EQ(b->angularDamping, 0.5f);
}

TEST(Body, RotationBecomesAUnitQuaternion) {
  // Rotations about axes through each branch of the conversion, against sin/cos of half angles.
  const double pi = 3.14159265358979323846;
  // Angle 0 has the largest trace, 3. The half turns have trace -1 and put the largest diagonal
  // entry on x, y and z in turn, which is where a conversion has to divide by something other than
  // w. The last two rows also have a negative trace, with axes off the coordinate axes.
  struct Case {
    double ax, ay, az, angle;
  } cases[] = {
      {0, 0, 1, 0},       {1, 0, 0, pi / 2}, {0, 1, 0, pi / 3}, {0, 0, 1, -pi / 4},
      {1, 0, 0, pi},      {0, 1, 0, pi},     {0, 0, 1, pi},     {0.48, 0.6, 0.64, 2.5},
      {0.6, 0, -0.8, 3.0},
  };
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  for (const Case& c : cases) {
    // The matrix is built from axis and angle in double precision, so that rounding here stays
    // well below the 2e-6 tolerance on the float result.
    const double cs = std::cos(c.angle), sn = std::sin(c.angle), t = 1 - cs;
    const double m[3][3] = {{t * c.ax * c.ax + cs, t * c.ax * c.ay - sn * c.az, t * c.ax * c.az + sn * c.ay},
                            {t * c.ax * c.ay + sn * c.az, t * c.ay * c.ay + cs, t * c.ay * c.az - sn * c.ax},
                            {t * c.ax * c.az - sn * c.ay, t * c.ay * c.az + sn * c.ax, t * c.az * c.az + cs}};
    Matrix3 r;
    // m is written row by row while Matrix3 holds columns; copying it straight across would give
    // the inverse rotation.
    for (int col = 0; col < 3; ++col) r.col[col] = {float(m[0][col]), float(m[1][col]), float(m[2][col])};
    b->SetRotation(r);
    double want[4] = {c.ax * std::sin(c.angle / 2), c.ay * std::sin(c.angle / 2), c.az * std::sin(c.angle / 2),
                      std::cos(c.angle / 2)};
    if (want[3] < 0) {
      for (double& v : want) v = -v;
    }
    const Quaternion& q = b->state.quaternion;
    const double got[4] = {q.x, q.y, q.z, q.w};
    // A half turn has two equal answers; compare up to sign there.
    const double sign = (got[0] * want[0] + got[1] * want[1] + got[2] * want[2] + got[3] * want[3]) < 0 ? -1 : 1;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * got[i], want[i], 2e-6) << "angle " << c.angle << " comp " << i;
    EXPECT_GE(q.w, 0.0f);
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0, 1e-6);
  }
}

// The threshold applies to each component, not to the length: {9e-7, -9e-7, 9e-7} is about 1.56e-6
// long and still lets the body rest. A component of exactly 1e-6 wakes it, whatever its sign.
TEST(Body, ForcesWakeOnlyAboveTheThreshold) {
  struct Case {
    Vector4 force;
    bool wakes;
  } cases[] = {
      {{0, 0, 0}, false},
      {{1e-6f, 0, 0}, true},
      {{0, 5e-7f, 0}, false},
      {{0, 0, -1e-6f}, true},
      {{9e-7f, -9e-7f, 9e-7f}, false},
  };
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  for (const Case& c : cases) {
    b->Sleep();
    b->SetForce(c.force);
    EXPECT_EQ(b->force.x, c.force.x);
    EXPECT_EQ(b->restState, c.wakes ? kMoving : kResting) << c.force.x << " " << c.force.y << " " << c.force.z;

    // SetPosition itself wakes the body, so Sleep has to come after it, or the rest state below
    // would say nothing about the force.
    b->SetPosition({1, 2, 3, 1});
    b->Sleep();
    // The torque is r x F; with r = (0, 1, 0) its x component is exactly the force's z.
    b->SetForceAtPoint(c.force, {1, 3, 3, 1});  // lever arm (0, 1, 0)
    EXPECT_EQ(b->torque.x, c.force.z);          // stored either way
    EXPECT_EQ(b->restState, c.wakes ? kMoving : kResting);
  }
}

TEST(Body, SettersThatWake) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  b->SetInertiaTensor({2, 2, 2});
  const struct {
    const char* name;
    void (*set)(RigidBody*);
  } setters[] = {
      {"position", [](RigidBody* r) { r->SetPosition({1, 0, 0, 1}); }},
      {"rotation", [](RigidBody* r) { r->SetRotation(Matrix3::Identity()); }},
      {"velocity", [](RigidBody* r) { r->SetVelocity({0, 1, 0}); }},
      {"angular momentum", [](RigidBody* r) { r->SetAngularMomentum({0, 0, 4}); }},
      {"impulse", [](RigidBody* r) { r->ApplyImpulse({0, 2, 0}, r->GetPosition()); }},
  };
  for (const auto& s : setters) {
    b->Sleep();
    // A nonzero count is planted so that the 0 checked below has to come from the call under test.
    b->calmCounter = 7;
    s.set(b);
    EXPECT_EQ(b->restState, kMoving) << s.name;
    EXPECT_EQ(b->calmCounter, 0) << s.name;
    EXPECT_EQ(b->stepsSinceSnapshot, 0) << s.name;
  }
  // Momentum turns into angular velocity through the world inverse inertia.
  b->SetAngularMomentum({0, 0, 4});
  // Inertia 2 on each axis has inverse 0.5, so momentum 4 gives 4 * 0.5 = 2.
  EXPECT_FLOAT_EQ(b->angularVelocity.z, 2.0f);

  // An off-centre impulse: v += J/m, L += r x J.
  b->SetMass(2.0f);
  // The loop left velocity and momentum behind, and an impulse adds to both, so they are cleared
  // first.
  b->SetVelocity({});
  b->SetAngularMomentum({});
  // The arm (1, 0, 0) crossed with (0, 4, 0) is (0, 0, 4). The speed is 4 / 2 = 2 from the mass,
  // and the spin 4 * 0.5 = 2 from the inertia.
  b->ApplyImpulse({0, 4, 0}, b->GetPosition() + Vector4{1, 0, 0});
  EXPECT_FLOAT_EQ(b->velocity.y, 2.0f);
  EXPECT_FLOAT_EQ(b->state.angularMomentum.z, 4.0f);
  EXPECT_FLOAT_EQ(b->angularVelocity.z, 2.0f);
}

TEST(Body, BroadPhaseMembershipFollowsGeometryAndActivity) {
  auto sim = MakeWorld();
  RigidBody* bare = sim->CreateRigidBody();
  sim->Advance(1.0f / 60.0f, 1, nullptr);
  EXPECT_EQ(bare->broadPhaseRecord, nullptr);  // no geometry: never a member
  EXPECT_EQ(sim->GetBroadPhase().MemberCount(), 0);

  RigidBody* b = AddShapedBody(sim.get(), [](Geometry* g) { g->SetSphere(1); });
  // A new shape only queues the body; the next Advance makes it a member.
  EXPECT_EQ(b->broadPhaseState, kWaiting);
  sim->Advance(1.0f / 60.0f, 1, nullptr);
  EXPECT_EQ(b->broadPhaseState, kInBroadPhase);
  EXPECT_EQ(sim->GetBroadPhase().MemberCount(), 1);

  // Asking for the state the body has changes nothing.
  b->SetActive(true, nullptr);
  // Two, because the bare body is active as well, though it has no place in the pair search.
  EXPECT_EQ(sim->ActiveRigidBodies().count, 2);
  b->SetActive(false, nullptr);
  EXPECT_EQ(sim->ActiveRigidBodies().count, 1);
  EXPECT_EQ(sim->InactiveRigidBodies().count, 1);
  EXPECT_EQ(sim->GetBroadPhase().MemberCount(), 0);
  b->SetActive(false, nullptr);
  EXPECT_EQ(sim->InactiveRigidBodies().count, 1);
  b->SetActive(true, nullptr);
  EXPECT_EQ(sim->ActiveRigidBodies().tail, b);  // back at the tail
  EXPECT_EQ(sim->InactiveRigidBodies().count, 0);
  // Unlike a newly shaped body, one that had already been a member counts again without another
  // Advance.
  EXPECT_EQ(sim->GetBroadPhase().MemberCount(), 1);

  // Added and removed before the next update: never inserted.
  RigidBody* brief = AddShapedBody(sim.get(), [](Geometry* g) { g->SetBoxSize(1, 1, 1); });
  brief->SetActive(false, nullptr);
  EXPECT_EQ(brief->broadPhaseState, kRemovedWhileWaiting);
  sim->Advance(1.0f / 60.0f, 1, nullptr);
  // The update passes over the body and leaves its mark as it was, rather than clearing it.
  EXPECT_EQ(brief->broadPhaseState, kRemovedWhileWaiting);
}

TEST(Body, GeometryIterationAndUserData) {
  auto sim = MakeWorld();
  AnimatedBody* a = sim->CreateAnimatedBody();
  Geometry* g1 = a->AddGeometry();
  Geometry* g2 = a->AddGeometry();
  // The iteration restarts here and then yields geometries in the order they were added, ending
  // with null.
  a->BeginGeometryIteration();
  EXPECT_EQ(a->GetNextGeometry(), g1);
  EXPECT_EQ(a->GetNextGeometry(), g2);
  EXPECT_EQ(a->GetNextGeometry(), nullptr);
  EXPECT_EQ(a->model.geometryCount, 2);

  int object = 0;
  a->SetUserData(reinterpret_cast<uintptr_t>(&object));
  EXPECT_EQ(a->GetUserData(), reinterpret_cast<uintptr_t>(&object));
  // Comparing addresses shows that the getter refers to the body's own matrix and not to a copy.
  EXPECT_EQ(&a->GetRotationPointer(), &a->rotation);
  EXPECT_EQ(a->IsLive(), 1u);
  sim->FreeBody(a);
  EXPECT_EQ(a->IsLive(), 0u);
}

TEST(Body, DetachGeometryMakesABodyWhereThePieceWas) {
  auto sim = MakeWorld();
  RigidBody* b = sim->CreateRigidBody();
  Geometry* keep = b->AddGeometry();
  keep->SetBoxSize(1, 1, 1);
  Geometry* piece = b->AddGeometry();
  piece->SetSphere(1);
  Matrix4 offset;
  offset.col[3] = {2, 0, 0, 1};
  piece->SetFrame(offset);
  // The piece carries its own mass and inertia, which become the new body's: the diagonal's 4 on z
  // shows up below as an inverse of 0.25.
  piece->mass = 3.0f;
  piece->inertiaDiagonal = {1, 2, 4};
  piece->breakMode = 1;
  b->UpdateBoundingInfo();
  // Body turned a quarter about z and moved: the piece sits at (5, 2, 0).
  Matrix3 quarter;
  // The columns are the images of x and y, so the offset (2, 0, 0) turns into (0, 2, 0) before the
  // body's position is added.
  quarter.col[0] = {0, 1, 0};
  quarter.col[1] = {-1, 0, 0};
  b->SetRotation(quarter);
  b->SetPosition({5, 0, 0, 1});

  EXPECT_EQ(b->DetachGeometry(nullptr), nullptr);
  RigidBody* split = b->DetachGeometry(piece);
  ASSERT_NE(split, nullptr);
  EXPECT_EQ(split->mass, 3.0f);
  EXPECT_FLOAT_EQ(split->inverseBodyInertia.At(2, 2), 0.25f);
  EXPECT_NEAR(split->GetPosition().x, 5.0f, 1e-6);
  EXPECT_NEAR(split->GetPosition().y, 2.0f, 1e-6);
  EXPECT_NEAR(split->GetRotation().At(1, 0), 1.0f, 1e-6);
  EXPECT_EQ(piece->breakMode, 0);
  // The offset has moved into the new body's position; left in the frame as well, it would be
  // counted twice.
  EXPECT_EQ(piece->frame.col[3].x, 0.0f);
  EXPECT_EQ(split->model.firstGeometry, piece);
  EXPECT_EQ(b->model.geometryCount, 1);
  EXPECT_EQ(b->model.firstGeometry, keep);
  // The piece was linked after keep, so taking it out must also end the old body's list there.
  EXPECT_EQ(keep->nextGeometry, nullptr);
  EXPECT_EQ(split->velocity.x, 0.0f);
  // The last geometry never breaks off.
  EXPECT_EQ(b->DetachGeometry(keep), nullptr);
}
