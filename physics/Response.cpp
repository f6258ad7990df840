// The impulse response to one contact: the response matrix of the record's kind, the impulse
// from friction and restitution, and its application to the two bodies. Only rigid bodies
// move; anything else counts as fixed.
#include <algorithm>
#include <cmath>

#include "physics/Simulator.h"
#include "physics/Tangents.h"

namespace Physics {

namespace {

// Turns a contact record into velocity changes. PrepareResponse first fills K, its inverse and the
// invertible flag, and for kinds 1 and 2 the tangent frame. Simulator::ApplyContactImpulse then
// stores the bodies, measures their relative velocity in that frame and picks a path by mode. Mode
// 1 solves for an impulse in contact axes, turns it to world axes, lets breakable shapes cut it
// down, and gives it to A and its opposite to B. Mode 2 goes through ApplyRestingImpulse, which
// also pushes overlapping pairs apart.
RigidBody* Rigid(Body* b) { return b ? b->AsRigid() : nullptr; }

// [r]x I [r]x, the term a lever arm adds to the collision matrix (with a minus sign).
Lanes::M3 CrossSandwich(const Vector4& r, const Matrix3& inverseInertia) {
  using namespace Lanes;
  // The columns are r crossed with each axis. With r = (0, 0, 1) and an identity inertia the
  // product is diag(-1, -1, 0), so subtracting it adds response across the lever arm and none
  // along it.
  const M3 rx{_mm_setr_ps(0.0f, r.z, -r.y, 0.0f), _mm_setr_ps(-r.z, 0.0f, r.x, 0.0f), _mm_setr_ps(r.y, -r.x, 0.0f, 0.0f)};
  return Times(Times(rx, Load(inverseInertia)), rx);
}

Matrix3 Sum(const Matrix3& a, const Matrix3& b) {
  Matrix3 m;
  for (int c = 0; c < 3; ++c) m.col[c] = a.col[c] + b.col[c];
  return m;
}

bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Angular velocity is derived from angular momentum, so the momentum has to change first.
void Push(RigidBody* r, const Vector4& j, const Vector4& lever) {
  r->velocity += j * r->inverseMass;
  r->state.angularMomentum += Cross(lever, j);
  r->angularVelocity = r->inverseWorldInertia * r->state.angularMomentum;
}

}  // namespace

// K maps an impulse at the contact to the change of relative velocity it causes. A side that is
// null or not rigid adds neither mass nor inertia terms, which makes it immovable.
void Contact::ComputeCollisionMatrix(Body* a, Body* b, bool worldAxes) {
  RigidBody* ra = Rigid(a);
  RigidBody* rb = Rigid(b);
  using namespace Lanes;
  const float inverseMasses = (ra ? ra->inverseMass : 0.0f) + (rb ? rb->inverseMass : 0.0f);
  M3 k{_mm_setr_ps(inverseMasses, 0.0f, 0.0f, 0.0f), _mm_setr_ps(0.0f, inverseMasses, 0.0f, 0.0f),
       _mm_setr_ps(0.0f, 0.0f, inverseMasses, 0.0f)};
  for (int side = 0; side < 2; ++side) {
    RigidBody* r = side == 0 ? ra : rb;
    if (!r) continue;
    const M3 s = CrossSandwich(side == 0 ? leverArmA : leverArmB, r->inverseWorldInertia);
    k = {_mm_sub_ps(k.c0, s.c0), _mm_sub_ps(k.c1, s.c1), _mm_sub_ps(k.c2, s.c2)};
  }
  // In the contact frame index 2 is the normal, which ComputeCollisionImpulse relies on when it
  // reads K.At(2, 2). The tangents must be set before this.
  if (!worldAxes) {
    const M3 f{Load(tangent1), Load(tangent2), Load(normal)};
    k = Times(Times(Transposed(f), k), f);
  }
  K = Store(k);
  invertible = InvertAdjugate(K, &KInverse) ? 1 : 0;
}

void Contact::PrepareResponse(bool excludeA, bool excludeB) {
  // An excluded side is passed on as null, so it counts as fixed while bodyA and bodyB stay as
  // they are.
  Body* a = excludeA ? nullptr : bodyA;
  Body* b = excludeB ? nullptr : bodyB;
  switch (kind) {
    case 1:
    case 2: {
      ContactTangents(normal, &tangent1, &tangent2);
      tangent1.w = tangent2.w = 0.0f;
      transposedFrame[0] = {tangent1.x, tangent2.x, normal.x};
      transposedFrame[1] = {tangent1.y, tangent2.y, normal.y};
      transposedFrame[2] = {tangent1.z, tangent2.z, normal.z};
      ComputeCollisionMatrix(a, b, false);
      break;
    }
    case 3:
    case 4:
    case 5:
      ComputeCollisionMatrix(a, b, true);
      break;
    case 6:
    case 8: {
      // Only turning matters for these kinds: the inverse inertias add up, without masses or lever
      // arms.
      Matrix3 k = Matrix3::Zero();
      if (RigidBody* r = Rigid(a)) k = Sum(k, r->inverseWorldInertia);
      if (RigidBody* r = Rigid(b)) k = Sum(k, r->inverseWorldInertia);
      K = k;
      invertible = InvertAdjugate(K, &KInverse) ? 1 : 0;
      break;
    }
    case 7: {
      Matrix3 k = Matrix3::Zero();
      RigidBody* ra = Rigid(a);
      RigidBody* rb = Rigid(b);
      if (ra) k = rb ? Transpose(rb->state.rotation) * ra->inverseWorldInertia * rb->state.rotation : ra->inverseWorldInertia;
      if (rb) k = Sum(k, rb->inverseWorldInertia);
      K = k;
      invertible = InvertAdjugate(K, &KInverse) ? 1 : 0;
      break;
    }
    case 10: {
      RigidBody* ra = Rigid(a);
      RigidBody* rb = Rigid(b);
      const float sum = (ra ? ra->inverseMass : 0.0f) + (rb ? rb->inverseMass : 0.0f);
      invertible = sum > 0.0f ? 1 : 0;
      // The inverse is a single number here, kept in the first entry; two fixed sides sum to 0 and
      // leave the contact not invertible.
      KInverse.col[0].x = invertible ? 1.0f / sum : 0.0f;
      break;
    }
    default:
      break;
  }
}

void Contact::MeasureRelativeVelocity() {
  Vector4 v;
  if (RigidBody* a = Rigid(bodyA)) v = a->velocity + Cross(a->angularVelocity, leverArmA);
  // The velocity is A minus B, and A later receives the positive impulse, so a negative z in
  // localRelativeVelocity means the pair is closing.
  if (RigidBody* b = Rigid(bodyB)) v = v - (b->velocity + Cross(b->angularVelocity, leverArmB));
  relativeVelocity = v;
  localRelativeVelocity = {Dot(v, tangent1), Dot(v, tangent2), Dot(v, normal)};
  const float sq = LengthSquared(localRelativeVelocity);
  speed = sq < kZeroSquared ? 0.0f : std::sqrt(sq);
}

Vector4 Simulator::ComputeCollisionImpulse(const Contact& c, bool noRestitution) const {
  Material ma, mb;
  GetMaterial(c.materialA, &ma.friction, &ma.restitution, nullptr);
  GetMaterial(c.materialB, &mb.friction, &mb.restitution, nullptr);
  const float mu = std::min(ma.friction, mb.friction);
  const float e = noRestitution ? 0.0f : std::min(ma.restitution, mb.restitution);
  const Vector4& v = c.localRelativeVelocity;
  // The impulse that would stop the approach without friction. Callers test invertible before they
  // come here.
  const float j0 = -v.z / c.K.At(2, 2);
  const Vector4 stop = c.KInverse * v;
  // P is the impulse that stops all relative motion, less the frictionless one; Q puts the normal
  // part back with restitution and is the answer if the contact sticks.
  const Vector4 P{-stop.x, -stop.y, -stop.z - j0};
  const Vector4 Q{P.x, P.y, P.z + (1.0f + e) * j0};
  // With K the identity, v = (0.5, 0, -2), friction 0.5 and no restitution, Q = (-0.5, 0, 2) and
  // 0.25 <= 1, so it sticks.
  if (Q.x * Q.x + Q.y * Q.y <= (mu * Q.z) * (mu * Q.z)) return Q;
  // Sliding: the tangential part is cut to the friction cone of the normal part.
  const float D = std::sqrt(P.x * P.x + P.y * P.y) - mu * P.z;
  if (std::fabs(D) <= 1e-6f) return Vector4{};
  // Scales P until the tangential length equals friction times the normal part. With the same K
  // and friction but v = (3, 0, -2), j0 = 2, P = (-3, 0, 0), D = 3 and k = 1/3, which gives (-1,
  // 0, 2).
  const float k = mu * (1.0f + e) * j0 / D;
  return Vector4{P.x * k, P.y * k, P.z * k + (1.0f + e) * j0};
}

namespace {

// The body's own geometry that a contact names, when it can break; null otherwise (the
// terrain's shape, a body's enclosing box, or a shape that does not break).
Geometry* BreakableGeometry(Body* body, const TConvex* shape) {
  if (!body || !shape) return nullptr;
  for (Geometry* g = body->model.firstGeometry; g; g = g->nextGeometry)
    if (g == shape) return g->breakMode != 0 ? g : nullptr;
  return nullptr;
}

}  // namespace

float Simulator::ApplyContactImpulse(Body* a, Body* b, Contact& c, int32_t mode, float scale) {
  c.bodyA = a;
  c.bodyB = b;
  c.MeasureRelativeVelocity();
  RigidBody* ra = Rigid(a);
  RigidBody* rb = Rigid(b);
  if (!ra && !rb) return 0.0f;
  if (mode == 2) {
    c.ApplyRestingImpulse(this);
    return 0.0f;
  }
  if (mode != 1 || c.localRelativeVelocity.z >= 0.0f || !c.invertible) return 0.0f;
  const Vector4 local = ComputeCollisionImpulse(c, false);
  // A NaN or infinity let through would stay in the bodies' velocity and momentum.
  if (!Finite(local)) return 0.0f;
  Vector4 j = c.ToWorld(local) * scale;
  if (breakageHook_) {
    // Each breakable shape of the pair is offered its side of the impulse, which it may keep
    // in part.
    if (Geometry* g = BreakableGeometry(a, c.geometryA)) CheckBreakage(a, g, c.worldPointA, &j);
    if (Geometry* g = BreakableGeometry(b, c.geometryB)) {
      // B feels the opposite impulse, so it is flipped for the check and flipped back. It starts
      // from what A's check left, and both bodies then get the same final j.
      Vector4 jb = -j;
      CheckBreakage(b, g, c.worldPointB, &jb);
      j = -jb;
    }
  }
  if (ra) ra->ApplyContactImpulse(j, c.leverArmA);
  if (rb) rb->ApplyContactImpulse(-j, c.leverArmB);
  return 0.0f;
}

bool Simulator::CheckBreakage(Body* body, Geometry* geometry, const Vector4& worldPoint, Vector4* impulse) {
  if (!body || !geometry || !impulse) return false;
  const Matrix3& rotation = body->isRigid ? static_cast<RigidBody*>(body)->state.rotation
                                          : static_cast<AnimatedBody*>(body)->rotation;
  Vector4 axis = (rotation * geometry->frame.Rotation()) * geometry->breakAxis;
  axis.w = 0.0f;
  const Vector4 j = *impulse;
  const float along = Dot(axis, j);
  // This split into parts along and across the axis holds only for a breakAxis of unit length.
  const Vector4 across = j - axis * along;
  const float sq = LengthSquared(across);
  const float p = sq < kZeroSquared ? 0.0f : std::sqrt(sq);
  // Nothing across the axis cannot break anything (and leaves nothing to scale).
  if (p < geometry->breakThreshold || p == 0.0f) return false;
  // The body and the piece together carry a crosswise impulse of just the threshold. With
  // threshold 2, p = 8 and splitFactor 0.25, kept is 0.25, the body's share 1.5 and the piece's
  // 0.5.
  const float kept = geometry->breakThreshold / p;
  *impulse = axis * along + across * (kept * (1.0f - geometry->splitFactor));
  const Vector4 pieceImpulse = across * (kept * geometry->splitFactor);
  RigidBody* piece = nullptr;
  const int32_t mode = geometry->breakMode;
  if (mode == 1 || mode == 4) {
    piece = body->isRigid ? static_cast<RigidBody*>(body)->DetachGeometry(geometry)
                          : static_cast<AnimatedBody*>(body)->DetachGeometry(geometry);
    if (piece) piece->ApplyImpulse(pieceImpulse, worldPoint);
  }
  if (!body->isRigid) *impulse = pieceImpulse;
  // The impulse has already been cut by now, so false means that no piece came off, not that the
  // impulse is unchanged.
  if (!piece) return false;
  breakageHook_(body, body->isRigid ? 1 : 2, geometry, piece);
  return true;
}

// Needs a speed from MeasureRelativeVelocity. It can also change the record: when one of two rigid
// bodies rests and the other moves, the resting one's pointer is cleared.
bool Contact::IsRestingPair() {
  if (speed > 1.0f) return false;
  RigidBody* a = Rigid(bodyA);
  RigidBody* b = Rigid(bodyB);
  if (a && a->restState == kResting) {
    if (!b || b->restState == kResting) return true;
    bodyA = nullptr;  // the resting body holds still; only the other one answers
    return false;
  }
  if (b && b->restState == kResting && a) bodyB = nullptr;
  return false;
}

void Contact::ApplyRestingImpulse(Simulator* sim) {
  if (!invertible) return;
  Vector4 local;
  if (localRelativeVelocity.z < 0.0f) {
    local = sim->ComputeCollisionImpulse(*this, sim->NoRestitution());
    // The approach is dealt with by the impulse above, so the push below must not count it again.
    localRelativeVelocity.z = 0.0f;
  }
  depth = std::min(depth, 0.05f);
  // A little overlap is tolerated, more under stronger gravity: at magnitude 10 the first 0.01 is
  // left alone, and a depth of 0.05 leaves 0.04 to correct.
  const float excess = depth - 0.001f * sim->GravityMagnitude();
  if (depth > 0.0f && excess > 0.0f && sim->NoRestitution()) {
    // Push the pair apart at half the overlap per step, on top of stopping it.
    const float target = 0.5f * sim->InverseStepLength() * excess;
    const float vn = localRelativeVelocity.z;
    // The third column of KInverse is the impulse that changes the normal velocity by one and the
    // tangential velocity not at all.
    if (target > vn) local += KInverse.col[2] * (target - 0.5f * vn);
  }
  if (!Finite(local)) return;
  const Vector4 j = ToWorld(local);
  if (RigidBody* a = Rigid(bodyA)) Push(a, j, leverArmA);
  if (RigidBody* b = Rigid(bodyB); b && !sim->HoldsSupportsStill()) Push(b, -j, leverArmB);
}

}  // namespace Physics
