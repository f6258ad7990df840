// Per-step integration of rigid bodies and the small operations through which contacts,
// joints and the resting logic change a body.
#include <cmath>

#include "physics/Body.h"
#include "physics/Simulator.h"

namespace Physics {

namespace {

int32_t RingSlot(int32_t frame) { return int32_t(uint32_t(frame) % uint32_t(RigidBody::kHistory)); }

// The world inverse inertia r m r^T of a rotation, in registers (as Sandwich forms it).
Lanes::M3 WorldInertia(const Matrix3& r, const Matrix3& inverseBody) {
  using namespace Lanes;
  const M3 lr = Load(r);
  return Times(Times(lr, Load(inverseBody)), Transposed(lr));
}

// The inertia's columns times a vector; the w lane cleared, as Matrix3 * Vector4 leaves it.
Vector4 Times(const Lanes::M3& m, const Vector4& v) { return Lanes::Store(Lanes::Times(m, Lanes::Load(v))); }

bool AnyAtLeast(const Vector4& v, float limit) {
  return std::fabs(v.x) >= limit || std::fabs(v.y) >= limit || std::fabs(v.z) >= limit;
}

}  // namespace

void RigidBody::UpdateWorldBox() {
  if (model.geometryCount == 0 && !customTest) return;
  SetWorldBox(state.rotation, state.position);
}

void RigidBody::UpdateVelocity(float dt) {
  ++stepsSinceSnapshot;
  velocityChangeSum = momentumChangeSum = Vector4{};
  velocityChangeCount = momentumChangeCount = 0;

  if (restState == kResting) {
    if (AnyAtLeast(extraForce, 1e-6f) || AnyAtLeast(extraTorque, 1e-6f)) Wake();
    if (restState == kResting && ConfirmRest()) return;
  }
  if (restState == kHeld) return;
  // Nothing to divide a force by and no momentum for damping to take: the body keeps its
  // velocity and its spin, and no torque turns it.
  if (IsMassless()) {
    acceleration = Vector4{};
    return;
  }

  forceAccumulator += force + gravityForce + extraForce;
  acceleration = Vector4{forceAccumulator.x / mass, forceAccumulator.y / mass, forceAccumulator.z / mass};
  velocity += acceleration * dt;
  velocity *= 1.0f - linearDamping;
  torqueAccumulator += torque + extraTorque;

  Vector4& L = state.angularMomentum;
  L *= 1.0f - angularDamping;
  L.w = 0.0f;

  // Midpoint: the angular velocity is taken half a step ahead.
  const float h = dt / 2.0f;
  const Vector4 midL = L + torqueAccumulator * h;
  const Quaternion midQ = Normalized(state.quaternion + quaternionRate * h);
  // The rotation, the inertia and the angular velocity stay in registers; only the last is kept.
  const Vector4 omega = Times(WorldInertia(RotationOf(midQ), inverseBodyInertia), midL);
  angularVelocity = omega;
  quaternionRate = Rate(omega, midQ);

  stateIndex = 0;
  L += torqueAccumulator * dt;
}

void RigidBody::UpdatePosition(float dt) {
  Vector4 p = state.position + velocity * dt + (acceleration * 0.5f * dt) * dt;
  p.w = state.position.w;
  state.position = p;

  // The rate from the inertia of the step's start; UpdateDerived sets the angular velocity
  // and the rate of the new orientation.
  const Vector4 omega = inverseWorldInertia * state.angularMomentum;
  state.quaternion = state.quaternion + Rate(omega, state.quaternion) * dt;

  UpdateDerived();
  UpdateExternalForces();

  for (Sensor* s = sensors; s; s = s->next) s->ClearHit();
  const int32_t slot = RingSlot(simulator->Frame());
  velocityHistory[slot] = velocity;
  angularVelocityHistory[slot] = angularVelocity;
}

// Each product is formed in registers and stored once, never read back from the body.
void RigidBody::UpdateDerived() {
  const Quaternion q = Normalized(state.quaternion);
  const Matrix3 r = RotationOf(q);
  const Lanes::M3 inertia = WorldInertia(r, inverseBodyInertia);
  const Vector4 omega = Times(inertia, state.angularMomentum);
  state.quaternion = q;
  state.rotation = r;
  inverseWorldInertia = Lanes::Store(inertia);
  angularVelocity = omega;
  quaternionRate = Rate(omega, q);
  speed = Length(velocity);
}

void RigidBody::UpdateExternalForces() {
  gravityForce = (gravityEnabled && restState != kResting) ? simulator->Gravity() * mass : Vector4{};
  extraForce = extraTorque = Vector4{};
  for (Controller* c = controllers; c; c = c->next) {
    if (c->countdown != 0) {
      --c->countdown;
    } else {
      if (c->bodyCallback) c->bodyCallback->Run(c);
      c->countdown = c->period;
    }
    RigidBody* target = c->body ? c->body : this;
    target->extraForce += c->force;
    target->extraTorque += c->torque;
  }
}

void RigidBody::Wake() {
  restState = kMoving;
  calmCounter = 0;
  TakeSnapshot();
}

void RigidBody::TakeSnapshot() {
  snapshotPosition = state.position;
  snapshotQuaternion = state.quaternion;
  snapshotVelocity = velocity;
  snapshotAngularVelocity = angularVelocity;
  stepsSinceSnapshot = 0;
}

void RigidBody::Sleep() {
  restState = kResting;
  Freeze();
}

void RigidBody::Freeze() {
  velocity = angularVelocity = Vector4{};
  quaternionRate = Quaternion{0.0f, 0.0f, 0.0f, 0.0f};
  state.angularMomentum = Vector4{};
  for (int i = 0; i < kHistory; ++i) velocityHistory[i] = angularVelocityHistory[i] = Vector4{};
}

void RigidBody::RecordSupport(const SupportInput& contact) {
  int pick = -1;
  for (int i = 0; i < 3 && pick < 0; ++i)
    if (supports[i].kind != kSupportFree && LengthSquared(supports[i].point - contact.point) < 0.0025f) pick = i;
  if (pick < 0)
    for (int i = 0; i < 3; ++i)
      if (supports[i].kind == kSupportFree) pick = i;  // the last empty one
  if (pick < 0) {
    pick = 0;
    for (int i = 1; i < 3; ++i)
      if (supports[i].depth < supports[pick].depth) pick = i;
  }

  SupportContact& s = supports[pick];
  if (s.other) s.Release();
  s.point = contact.point;
  s.second = contact.second;
  s.normal = contact.normal;
  s.depth = contact.depth;
  s.words[0] = uint32_t(contact.material);
  s.words[1] = uint32_t(contact.otherMaterial);
  s.other = contact.other;
  s.owner = this;
  s.frame = simulator->Frame();
  s.kind = contact.other && contact.other->isRigid ? kSupportRigid : kSupportFixed;
  if (Body* o = contact.other) {
    s.nextOnOther = nullptr;
    s.prevOnOther = o->supportedTail;
    if (o->supportedTail) o->supportedTail->nextOnOther = &s;
    else o->supportedHead = &s;
    o->supportedTail = &s;
    ++o->supportedCount;
  }
}

int32_t RigidBody::ApplyContactImpulse(const Vector4& impulse, const Vector4& leverArm) {
  if (IsMassless()) return 1;
  velocity += Vector4{impulse.x / mass, impulse.y / mass, impulse.z / mass};
  state.angularMomentum += Cross(leverArm, impulse);
  RefreshAngular();
  return 1;
}

// With nothing batched there is nothing to average (and no count to divide by).
void RigidBody::ApplyBatchedVelocity() {
  if (velocityChangeCount > 0) {
    const float n = float(velocityChangeCount);
    velocity += Vector4{velocityChangeSum.x / n, velocityChangeSum.y / n, velocityChangeSum.z / n};
  }
  velocityChangeSum = Vector4{};
  velocityChangeCount = 0;
}

void RigidBody::ApplyBatchedMomentum() {
  if (momentumChangeCount > 0) {
    const float n = float(momentumChangeCount);
    const Vector4 change{momentumChangeSum.x / n, momentumChangeSum.y / n, momentumChangeSum.z / n, 0.0f};
    state.angularMomentum += change;
    RefreshAngular();
  }
  momentumChangeSum = Vector4{};
  momentumChangeCount = 0;
}

}  // namespace Physics
