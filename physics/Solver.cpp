// The constraint stage: each constraint set with a moving body becomes an island of joint
// rows, joined by the stacks its bodies belong to, relaxed a fixed number of times and then
// put to rest or kept moving as a whole.
#include <cmath>
#include <initializer_list>

#include "engine/core/Trig.h"
#include "physics/Simulator.h"

namespace Physics {

namespace {

constexpr float kPi = 3.14159265f;

Vector4 Column(const Matrix4& m, int c) { return {m.col[c].x, m.col[c].y, m.col[c].z}; }

// A vector too short to normalize gives the empty vector instead of a division by nearly zero.
// AddMotorRows relies on this and tests the result for zero length.
Vector4 Unit(const Vector4& v) {
  const float sq = LengthSquared(v);
  return sq < kZeroSquared ? Vector4{} : v * (1.0f / std::sqrt(sq));
}

// Null in, null out. The solver takes null as a side that adds no velocity and receives no
// impulse.
RigidBody* Rigid(Body* b) { return b ? b->AsRigid() : nullptr; }

// The body must exist: it is read without a null check, and isRigid decides which of the two casts
// is valid.
Vector4 PositionOf(const Body* b) {
  const Vector4& p = b->isRigid ? static_cast<const RigidBody*>(b)->state.position
                                : static_cast<const AnimatedBody*>(b)->position;
  return {p.x, p.y, p.z};
}

// Angular velocity is derived from the stored angular momentum, so it is recomputed after each
// impulse; otherwise the next row in the sweep would work from a stale spin.
void PushLinear(RigidBody* r, const Vector4& j, const Vector4& lever) {
  r->velocity += j * r->inverseMass;
  r->state.angularMomentum += Cross(lever, j);
  r->angularVelocity = r->inverseWorldInertia * r->state.angularMomentum;
}

void PushAngular(RigidBody* r, const Vector4& j) {
  r->state.angularMomentum += j;
  r->angularVelocity = r->inverseWorldInertia * r->state.angularMomentum;
}

// A side with no rigid body counts as not turning.
Vector4 Spin(Body* b) {
  RigidBody* r = Rigid(b);
  return r ? r->angularVelocity : Vector4{};
}

}  // namespace

// ---- Per constraint -------------------------------------------------------------------------

void Constraint::ComputeAngles() {
  // The world frames must be refreshed first, since each angle below is read from their columns.
  UpdateWorldFrames();
  const Vector4 xa = Column(worldFrameA, 0), xb = Column(worldFrameB, 0);
  const float d = Dot(xa, xb);
  if (type == kHinge) {
    limit.axis = Unit(Column(worldFrameA, 1) + Column(worldFrameB, 1));
    // When the first axes are parallel or opposed, their cross product has no direction to take a
    // sign from, so these two cases are settled before it is used.
    if (std::fabs(d - 1.0f) < 1e-6f) {
      theta1 = theta2 = 0.0f;
    } else if (std::fabs(d + 1.0f) < 1e-6f) {
      theta1 = kPi;
      theta2 = -kPi;
    } else if (Dot(Unit(Cross(xb, xa)), limit.axis) > 0.0f) {
      theta1 = theta2 = Math::ACos(d);
    } else {
      // theta1 counts up from 0 to a full turn, while theta2 is signed and stays within half a
      // turn either way. A quarter turn backwards gives theta1 = 3 pi / 2 and theta2 = -pi / 2; a
      // quarter turn forwards gives pi / 2 for both.
      theta1 = 2.0f * kPi - Math::ACos(d);
      theta2 = -Math::ACos(d);
    }
  } else if (type == kPointJoint) {
    if (std::fabs(d - 1.0f) < 1e-6f || std::fabs(d + 1.0f) < 1e-6f) {
      theta1 = std::fabs(d - 1.0f) < 1e-6f ? 0.0f : kPi;
      // Parallel axes give no cross product, so A's second axis stands in as the axis to turn
      // about. The angle of a point joint is unsigned, from 0 to pi, and theta2 is not set.
      limit.axis = Column(worldFrameA, 1);
    } else {
      limit.axis = Unit(Cross(xb, xa));
      theta1 = Math::ACos(d);
    }
  }
}

// Adds a torque against the relative spin to the accumulators, equal and opposite on the two
// bodies; no velocity changes here. errorFactor is the scale from spin to torque.
void Constraint::ApplyDamping() {
  if (type != kPointJoint && type != kHinge) return;
  UpdateWorldFrames();
  RigidBody* a = Rigid(bodyA);
  RigidBody* b = Rigid(bodyB);
  const Vector4 wa = a ? a->angularVelocity : Vector4{};
  const Vector4 wb = b ? b->angularVelocity : Vector4{};
  Vector4 dw;
  if (type == kPointJoint) {
    dw = wa - wb;
  } else {
    const Vector4 axis = Unit(Column(worldFrameA, 1) + Column(worldFrameB, 1));
    // A hinge is damped only about its own axis, so the parts of both spins across it are dropped.
    dw = axis * Dot(wa, axis) - axis * Dot(wb, axis);
  }
  const Vector4 t = dw * errorFactor;
  if (a) a->torqueAccumulator = a->torqueAccumulator - t;
  if (b) b->torqueAccumulator += t;
}

// Turns the constraint's current state into rows for SolveRow. ComputeAngles and UpdateAnchors
// must have run before it, since angles, frames and anchor points are read as they stand.
void Constraint::SetUpRows() {
  GrowArray<Contact>& rows = simulator->JointRows();
  const bool rigidB = bodyB && bodyB->isRigid;
  const Vector4 pa = PositionOf(bodyA);
  for (int i = 0; i < anchorCount; ++i) {
    Contact row;
    row.bodyA = bodyA;
    row.bodyB = bodyB;
    const Vector4 wa = anchorsA[i].world;
    Vector4 wb;
    if (type == kSlider) {
      // A's anchor against its foot on B's axis line; motion along the line is free.
      const Vector4 origin = Column(worldFrameB, 3);
      const Vector4 axis = Column(worldFrameB, 1);
      // With the origin at (0, 0, 0), the axis (0, 1, 0) and A's anchor at (0.2, 3, 0), the foot
      // is (0, 3, 0), which leaves a gap of 0.2 across the line.
      wb = origin + axis * Dot(wa - origin, axis);
      row.kind = 4;
      row.rowAxis = axis;
    } else {
      wb = anchorsB[i].world;
      row.kind = 3;
    }
    row.leverArmA = wa - pa;
    // For a B that is not rigid this is the plain world point; SolveRow uses B's lever only when B
    // is rigid.
    row.leverArmB = rigidB ? wb - PositionOf(bodyB) : wb;
    // In a joint row this field is not a point but the vector from B's anchor to A's, and depth is
    // its length. SolveRow pushes A back along it to close the gap.
    row.worldPointA = wa - wb;
    const float sq = LengthSquared(row.worldPointA);
    row.depth = sq < kZeroSquared ? 0.0f : std::sqrt(sq);
    row.PrepareResponse(false, false);
    rows.Push(row);
  }

  if (limit.enabled && type != kSlider) {
    // A hinge whose range starts at or below zero needs the signed angle. With limits -0.5 to 0.5
    // and a turn of -0.2, theta2 is in range, while theta1 would read about 6.08 and break the
    // upper limit.
    const float angle = limit.lower <= 0.0f && type != kPointJoint ? theta2 : theta1;
    limit.active = 0;
    if (angle < limit.lower) {
      limit.side = 1;
      // The error keeps its sign, negative below the range and positive above it: an angle of 0.3
      // against a lower limit of 0.5 gives -0.2. SolveRow compares this sign with that of the
      // spin.
      limit.error = angle - limit.lower;
      limit.active = 1;
    } else if (angle > limit.upper) {
      limit.side = 0;
      limit.error = angle - limit.upper;
      limit.active = 1;
    }
    if (limit.active) {
      Contact row;
      row.kind = 6;
      row.bodyA = bodyA;
      row.bodyB = bodyB;
      row.rowAxis = limit.axis;
      row.depth = limit.error;
      row.PrepareResponse(false, false);
      rows.Push(row);
    }
  } else if (limit.enabled) {
    const Vector4 axis = Column(worldFrameB, 1);
    const float x = Dot(Column(worldFrameA, 3) - Column(worldFrameB, 3), axis);
    Contact row;
    row.kind = 5;
    row.bodyA = bodyA;
    row.bodyB = bodyB;
    row.leverArmA = anchorsA[0].world - pa;
    // Both levers reach to A's first anchor, so the impulses on the two bodies act at one point.
    row.leverArmB = rigidB ? anchorsA[0].world - PositionOf(bodyB) : anchorsA[0].world;
    if (x > limit.upper) {
      row.depth = x - limit.upper;
      row.rowAxis = axis;
      row.PrepareResponse(false, false);
      rows.Push(row);
    } else if (x < limit.lower) {
      row.depth = limit.lower - x;
      // The axis is turned round so that it points out of the range at this end too, and depth
      // stays positive. With lower = -1 and x = -1.25 the depth is 0.25, and SolveRow needs only
      // one rule for both ends.
      row.rowAxis = -axis;
      row.PrepareResponse(false, false);
      rows.Push(row);
    }
  }

  if (type == kPointJoint && twist.enabled) AddTwistRow();

  // The stacks the two bodies stand in join the island.
  for (Body* b : {bodyA, bodyB}) {
    RigidBody* r = Rigid(b);
    if (!r || !r->stackNode) continue;
    StackNode* node = r->stackNode;
    StackTree* tree = simulator->TreeOf(node);
    // A body in the loose list has no tree to queue, so its own contacts go into the island here.
    // Clearing unsolved keeps another constraint on the same body, and SolveRestingContacts, from
    // gathering them again.
    if (tree && tree->looseList) {
      if (r->unsolved) {
        r->unsolved = 0;
        r->GatherRestingContacts(true);
      }
    } else if (tree) {
      // The tree is only queued here. SolveConstraints collects its contacts later and looks
      // through its nodes for further constraint sets.
      simulator->QueueTree(tree);
    }
  }

  AddMotorRows();
}

void Constraint::AddTwistRow() {
  // The twist is the angle from B's second axis to A's, both seen across A's first axis; it is
  // positive when A has turned on about that axis.
  const Vector4 xa = Column(worldFrameA, 0);
  const Vector4 ya = Column(worldFrameA, 1);
  const Vector4 yb = Column(worldFrameB, 1);
  // Taking out the part along A's first axis leaves B's second axis as seen across it. If nothing
  // is left, there is no direction to measure a twist from.
  const Vector4 across = yb - xa * Dot(yb, xa);
  if (LengthSquared(across) < kZeroSquared) return;
  const Vector4 unitAcross = Unit(across);
  // Rounding can carry the dot product of two unit vectors slightly past 1, where the arc cosine
  // has no value.
  const float c = std::fmax(-1.0f, std::fmin(1.0f, Dot(unitAcross, ya)));
  float angle = Math::ACos(c);
  // The arc cosine has no sign, so the cross product supplies it. With xa = (1, 0, 0), B's axis
  // (0, 1, 0) and A's (0, 0, 1), the cross product lies along xa and the twist is +pi / 2.
  if (Dot(Cross(unitAcross, ya), xa) < 0.0f) angle = -angle;
  twist.active = 0;
  if (angle < twist.lower) {
    twist.side = 1;
    twist.error = angle - twist.lower;
    twist.active = 1;
  } else if (angle > twist.upper) {
    twist.side = 0;
    twist.error = angle - twist.upper;
    twist.active = 1;
  }
  twist.axis = xa;
  if (!twist.active) return;
  Contact row;
  row.kind = 7;
  row.bodyA = bodyA;
  row.bodyB = bodyB;
  row.rowAxis = xa;
  row.depth = twist.error;
  row.PrepareResponse(false, false);
  simulator->JointRows().Push(row);
}

void Constraint::AddMotorRows() {
  if (!linearMotor.enabled && !angularMotor.enabled) return;
  const Vector4 axis = Unit(Column(worldFrameA, 1) + Column(worldFrameB, 1));
  // Second axes that point opposite ways cancel to zero, and then there is no axis to drive along.
  if (LengthSquared(axis) == 0.0f) return;
  // The row carries the target speed in its row speed and the force or torque cap in its depth.
  const JointMotor* motors[2] = {&linearMotor, &angularMotor};
  // Must stay in the order of the motors array: 10 is the linear row, 8 the angular one.
  const int32_t kinds[2] = {10, 8};
  for (int m = 0; m < 2; ++m) {
    if (!motors[m]->enabled) continue;
    Contact row;
    row.kind = kinds[m];
    row.bodyA = bodyA;
    row.bodyB = bodyB;
    row.rowAxis = axis;
    row.rowSpeed = motors[m]->speed;
    row.depth = motors[m]->maxForce;
    row.PrepareResponse(false, false);
    simulator->JointRows().Push(row);
  }
}

// ---- The stage ------------------------------------------------------------------------------

void Simulator::QueueTree(StackTree* tree) {
  // The flag keeps a tree that several bodies stand in from being queued twice. It also makes
  // SolveRestingContacts pass over the tree, whose contacts are solved together with the joints.
  if (tree->queued) return;
  tree->queued = 1;
  stackQueue_.Push(tree);
}

void Simulator::ApplyConstraintDamping() {
  for (ConstraintSet* set = constraintSets_.First(); set; set = constraintSets_.Next(set))
    for (Constraint* c = set->firstConstraint; c; c = c->next)
      if (c->enabled) c->ApplyDamping();
}

void Simulator::PrepareSet(ConstraintSet* set, float* value, int32_t* iterations) {
  for (Constraint* c = set->firstConstraint; c; c = c->next) {
    if (!c->enabled) continue;
    // The order matters: the angles refresh the world frames, the anchors follow, and only then
    // are rows built from both.
    c->ComputeAngles();
    c->UpdateAnchors();
    c->SetUpRows();
    // Minus one stands for no value yet, so the first enabled constraint sets it; after that only
    // a larger positive value replaces it.
    if (*value == -1.0f || (c->solverValue > 0.0f && c->solverValue > *value)) *value = c->solverValue;
    // The constraint that asks for the most iterations decides for the whole island.
    if (c->iterationCount > *iterations) *iterations = c->iterationCount;
  }
  // The set now belongs to an island, so SolveConstraints does not prepare it again when another
  // stack leads to it.
  set->visited = 1;
}

// Joint rows change velocities at once, while changes counted up in a batch wait for this call at
// the end of each sweep.
void Simulator::FlushImpulses(ConstraintSet* set) {
  for (Body* b = set->firstBody; b; b = b->setNext) {
    RigidBody* r = b->AsRigid();
    if (!r) continue;
    if (r->velocityChangeCount > 0) r->ApplyBatchedVelocity();
    if (r->momentumChangeCount > 0) r->ApplyBatchedMomentum();
  }
}

void Simulator::SolveConstraints() {
  if (!constraintSets_.First()) return;
  // Cleared for all sets before the first island is built, because building one island also marks
  // sets further down the list.
  for (ConstraintSet* set = constraintSets_.First(); set; set = constraintSets_.Next(set)) set->visited = 0;
  for (ConstraintSet* set = constraintSets_.First(); set; set = constraintSets_.Next(set)) {
    if (set->visited) continue;
    islands_.Clear();
    stackQueue_.Clear();
    jointRows_.Clear();
    restingContacts_.Clear();
    looseBodies_.Clear();
    islands_.Push(set);
    int32_t moving = 0;
    for (Body* b = set->firstBody; b; b = b->setNext)
      if (b->isRigid && static_cast<RigidBody*>(b)->restState != kResting) ++moving;
    // A set at rest is skipped without being marked, so a moving set can still draw it in through
    // a shared stack.
    if (moving == 0) continue;

    float value = -1.0f;
    int32_t iterations = -1;
    PrepareSet(set, &value, &iterations);
    // The count is read afresh each time, because PrepareSet can queue more trees while the loop
    // runs. It comes to an end since a visited set is not prepared again and a queued tree is not
    // queued again.
    for (int32_t q = 0; q < stackQueue_.Count(); ++q) {
      StackTree* tree = static_cast<StackTree*>(stackQueue_[q]);
      CollectTree(tree);
      for (StackNode* n = tree->first; n; n = n->next) {
        ConstraintSet* other = n->body->constraintSet;
        if (!other || other->visited) continue;
        PrepareSet(other, &value, &iterations);
        islands_.Push(other);
      }
    }
    SolveIsland(value, iterations);

    // The island rests as a whole or not at all; every body is asked, so each one that fails
    // starts its rest window again.
    bool allPass = true;
    auto test = [&allPass](Body* b) {
      // The compound assignment calls PassesRestWindow even after an earlier failure; a
      // short-circuiting && would leave the remaining bodies unasked.
      if (RigidBody* r = b->AsRigid()) allPass &= r->PassesRestWindow();
    };
    for (int32_t i = 0; i < islands_.Count(); ++i)
      for (Body* b = static_cast<ConstraintSet*>(islands_[i])->firstBody; b; b = b->setNext) test(b);
    for (int32_t i = 0; i < looseBodies_.Count(); ++i) test(looseBodies_[i]);
    auto settle = [allPass](Body* b) {
      if (RigidBody* r = b->AsRigid()) {
        // One body that fails keeps the whole island moving, including bodies that were at rest
        // before.
        if (allPass) r->Sleep();
        else r->restState = kMoving;
      }
    };
    for (int32_t i = 0; i < islands_.Count(); ++i)
      for (Body* b = static_cast<ConstraintSet*>(islands_[i])->firstBody; b; b = b->setNext) settle(b);
    for (int32_t i = 0; i < looseBodies_.Count(); ++i) settle(looseBodies_[i]);
  }
  looseBodies_.Clear();
}

// Relaxes the rows one after another, each working from the velocities the row before it left. An
// iteration count of -1 means 4, and both passes run the full count, so 4 makes 8 sweeps.
void Simulator::SolveIsland(float, int32_t iterations) {
  noRestitution_ = 0;
  if (jointRows_.Count() == 0 && restingContacts_.Count() == 0) return;
  lastIteration_ = 0;
  const int32_t n = iterations == -1 ? 4 : iterations;
  for (int pass = 0; pass < 2; ++pass) {
    // The second pass only settles: nothing bounces any more.
    if (pass == 1) noRestitution_ = 1;
    for (int32_t i = 0; i < n; ++i) {
      if (pass == 1 && i == n - 1) lastIteration_ = 1;
      for (int32_t r = 0; r < jointRows_.Count(); ++r) SolveRow(jointRows_[r]);
      for (int32_t r = restingContacts_.Count() - 1; r >= 0; --r) SolveRow(restingContacts_[r]);
      for (int32_t s = 0; s < islands_.Count(); ++s) FlushImpulses(static_cast<ConstraintSet*>(islands_[s]));
      // Loose bodies have no constraint set, so the flush over the sets does not reach them.
      for (int32_t s = 0; s < looseBodies_.Count(); ++s) {
        RigidBody* r = looseBodies_[s];
        if (r->velocityChangeCount > 0) r->ApplyBatchedVelocity();
        if (r->momentumChangeCount > 0) r->ApplyBatchedMomentum();
      }
      // This falls between the last two sweeps, so only the final one uses the rebuilt responses.
      // With n = 4 it comes after i = 2; with n = 1 it does not happen.
      if (pass == 1 && i == n - 2 && gravityMagnitude_ > 0.0f)
        for (int32_t r = 0; r < restingContacts_.Count(); ++r)
          if (restingContacts_[r].kind == 2) restingContacts_[r].PrepareResponse(false, true);
    }
  }
  jointRows_.Clear();
  restingContacts_.Clear();
}

// Works out one impulse from the velocities as they are now and applies it straight away. The kind
// decides what rowAxis, depth and rowSpeed mean, so a change here must match the code that fills
// that kind of row.
float Simulator::SolveRow(Contact& row) {
  RigidBody* a = Rigid(row.bodyA);
  RigidBody* b = Rigid(row.bodyB);
  auto linearVelocity = [&]() {
    Vector4 v;
    if (a) v = a->velocity + Cross(a->angularVelocity, row.leverArmA);
    if (b) v = v - (b->velocity + Cross(b->angularVelocity, row.leverArmB));
    return v;
  };
  switch (row.kind) {
    case 2:
      row.MeasureRelativeVelocity();
      row.ApplyRestingImpulse(this);
      break;
    case 3:
    case 4: {
      // Without an inverse response no impulse can be worked out, so the row is passed over.
      if (!row.invertible) break;
      Vector4 v = linearVelocity();
      // Motion along the slider's axis is free, so that part of the velocity is taken out and not
      // resisted.
      if (row.kind == 4) v = v - row.rowAxis * Dot(v, row.rowAxis);
      row.relativeVelocity = v;
      Vector4 j;
      // With the gap closed, the whole relative velocity is cancelled. Otherwise half of it is
      // taken per sweep, together with a velocity that closes part of the gap.
      if (std::fabs(row.depth) < 1e-6f) {
        j = -(row.KInverse * v);
      } else {
        // Close half the gap per step, but never by more than a tenth of a unit.
        Vector4 q = row.worldPointA * 0.5f;
        // Past a gap of 0.1 the step is a flat 0.1, so a gap of 0.4 closes by 0.1 and not by 0.2.
        if (0.5f * row.depth > 0.05f) q = row.worldPointA * (0.05f / (0.5f * row.depth));
        const Vector4 target = v * 0.5f + q * inverseDt_;
        j = -(row.KInverse * target);
      }
      if (a) PushLinear(a, j, row.leverArmA);
      if (b) PushLinear(b, -j, row.leverArmB);
      break;
    }
    case 5: {
      if (!row.invertible) break;
      const Vector4 v = linearVelocity();
      // The row axis points out of the range, so this is the speed back towards it. With a depth
      // of 0.02 and 60 steps a second, push is 0.6; a body already returning at 0.7 gets no
      // impulse.
      row.rowSpeed = -Dot(v, row.rowAxis);
      const float push = 0.5f * row.depth * inverseDt_;
      if (!(push > row.rowSpeed)) break;
      const Vector4 j = -(row.KInverse * (row.rowAxis * (push - 0.5f * row.rowSpeed)));
      if (a) PushLinear(a, j, row.leverArmA);
      if (b && !lastIteration_) PushLinear(b, -j, row.leverArmB);
      break;
    }
    case 6: {
      if (!row.invertible) break;
      const float e = row.depth;
      const float w = Dot(Spin(row.bodyA) - Spin(row.bodyB), row.rowAxis);
      // Acts only while the spin carries the joint further past its limit; one that is still or
      // already turning back is left alone. With e = 0.02, 60 steps a second and w = 1, the change
      // asked for is -0.6 - 0.5 = -1.1.
      if (e == 0.0f || !((e > 0.0f && w > 0.0f) || (e < 0.0f && w < 0.0f))) break;
      const float target = -0.5f * e * inverseDt_ - 0.5f * w;
      const Vector4 j = row.KInverse * (row.rowAxis * target);
      if (a) PushAngular(a, j);
      if (b) PushAngular(b, -j);
      break;
    }
    case 7: {
      if (!row.invertible) break;
      // Half the error, but never more than a tenth of a radian per relaxation.
      const float e = std::fmax(-0.1f, std::fmin(0.1f, 0.5f * row.depth));
      const float w = Dot(Spin(row.bodyA) - Spin(row.bodyB), row.rowAxis);
      if (e == 0.0f || !((e > 0.0f && w > 0.0f) || (e < 0.0f && w < 0.0f))) break;
      const float target = -e * inverseDt_ - 0.5f * w;
      const Vector4 j = row.KInverse * (row.rowAxis * target);
      if (a) PushAngular(a, j);
      if (b) PushAngular(b, -j);
      break;
    }
    case 8: {
      if (!row.invertible) break;
      const float w = Dot(Spin(row.bodyA) - Spin(row.bodyB), row.rowAxis);
      Vector4 j = row.KInverse * (row.rowAxis * (row.rowSpeed - w));
      const float maxTorque = row.depth;
      const float length = Length(j);
      // The cap is a torque, so over one step it allows an impulse of dt times the cap. With dt =
      // 0.02 and a cap of 5, an impulse of 0.3 is cut to 0.1. A cap below 1e-6 means no cap.
      if (maxTorque >= 1e-6f && length * inverseDt_ > maxTorque) j = j * (dt_ * maxTorque / length);
      if (a) PushAngular(a, j);
      if (b) PushAngular(b, -j);
      break;
    }
    case 10: {
      if (!row.invertible) break;
      const float va = a ? Dot(a->velocity, row.rowAxis) : 0.0f;
      const float vb = b ? Dot(b->velocity, row.rowAxis) : 0.0f;
      // Unlike the angular motor, a cap of zero or less allows no impulse here at all.
      const float limit = dt_ * std::fmax(0.0f, row.depth);
      // The first entry of KInverse serves as the single factor from missing speed to impulse. The
      // impulse changes linear velocity only, so no lever arm is involved and no spin arises.
      const float j = std::fmax(-limit, std::fmin(limit, (row.rowSpeed - (va - vb)) * row.KInverse.col[0].x));
      if (a) a->velocity += row.rowAxis * (j * a->inverseMass);
      if (b) b->velocity = b->velocity - row.rowAxis * (j * b->inverseMass);
      break;
    }
    default:
      break;
  }
  return 0.0f;
}

}  // namespace Physics
