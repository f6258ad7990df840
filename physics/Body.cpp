#include "physics/Body.h"

#include <cmath>

#include "physics/Simulator.h"

namespace Physics {

// ---- Common body operations -------------------------------------------------------------

bool Body::IsParticle() const { return isRigid && static_cast<const RigidBody*>(this)->isParticle; }

Geometry* Body::AddGeometry() {
  Geometry* g = simulator->TakeGeometry();
  if (!g) return nullptr;
  g->SetDefaults();
  g->inUse = 1;
  g->nextGeometry = nullptr;
  g->prevGeometry = nullptr;
  Geometry* last = model.firstGeometry;
  while (last && last->nextGeometry) last = last->nextGeometry;
  if (last) {
    last->nextGeometry = g;
    g->prevGeometry = last;
  } else {
    model.firstGeometry = g;
  }
  ++model.geometryCount;
  if (active && !broadPhaseRecord) simulator->GetBroadPhase().AddBody(this, nullptr);
  return g;
}

Geometry* Body::GetNextGeometry() {
  Geometry* g = geometryCursor;
  if (g) geometryCursor = g->nextGeometry;
  return g;
}

void Body::UpdateBoundingInfo() {
  model.Rebuild();

  if (sensors) {
    // Sensor segments count as part of the body, so the box is rebuilt around them too.
    Vector4 lo{1000000.0f, 1000000.0f, 1000000.0f}, hi{-1000000.0f, -1000000.0f, -1000000.0f};
    for (Geometry* g = model.firstGeometry; g; g = g->nextGeometry) {
      Vector4 gMin = lo, gMax = hi;
      g->GetBounds(gMin, gMax);
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], gMin[k]);
        hi[k] = std::fmax(hi[k], gMax[k]);
      }
    }
    for (const Sensor* s = sensors; s; s = s->next) {
      const Vector4 end = s->start + s->extent;
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::fmin(lo[k], std::fmin(s->start[k], end[k]));
        hi[k] = std::fmax(hi[k], std::fmax(s->start[k], end[k]));
      }
    }
    TConvex& e = model.enclosing;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) e.frame.col[c][r] = c == r ? 1.0f : 0.0f;
    for (int k = 0; k < 3; ++k) {
      e.shape[k] = (hi[k] - lo[k]) * 0.5f;
      e.frame.col[3][k] = lo[k] + e.shape[k];
    }
  }

  const TConvex& e = model.enclosing;
  for (int k = 0; k < 3; ++k) halfAxis[k] = e.frame.col[k] * e.shape[k];
  modelCentre = Vector4{e.frame.col[3].x, e.frame.col[3].y, e.frame.col[3].z};
}

uint32_t Body::IsLive() const { return simulator->BodyIsLive(this); }

const Matrix3& Body::GetRotationPointer() const {
  if (isRigid) return static_cast<const RigidBody*>(this)->state.rotation;
  return static_cast<const AnimatedBody*>(this)->rotation;
}

void Body::SetActive(bool makeActive, Body* hint) {
  if (makeActive == (active != 0)) return;
  simulator->MoveToList(this, makeActive);
  active = makeActive ? 1 : 0;
  if (makeActive) {
    if (model.geometryCount > 0 || customTest) simulator->GetBroadPhase().AddBody(this, hint);
  } else {
    simulator->GetBroadPhase().RemoveBody(this);
  }
}

uint32_t Body::SharesConstraint(const Body* other) const {
  for (const ConstraintLink* a = constraintHead; a; a = a->next)
    for (const ConstraintLink* b = other->constraintHead; b; b = b->next)
      if (a->owner == b->owner) return 1;
  return 0;
}

// ---- Animated bodies ----------------------------------------------------------------------

void AnimatedBody::SetPosition(const Vector4& p) {
  position = p;
  UpdateWorldBounds();
  moved = 1;
}

void AnimatedBody::SetRotation(const Matrix3& r) {
  rotation = r;
  moved = 1;
}

void AnimatedBody::UpdateWorldBounds() {
  if (model.geometryCount == 0 && !customTest) return;
  SetWorldBox(rotation, position);
}

// The box around the model placed with rotation r at p: centre r c + p, half extents
// |r h0| + |r h1| + |r h2| along each world axis (row i of r dotted with each half axis is
// lane i of r times it), all three axes at once.
void Body::SetWorldBox(const Matrix3& r, const Vector4& p) {
  using namespace Lanes;
  const M3 rotation = Load(r);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 centre = _mm_add_ps(Times(rotation, Load(modelCentre)), Load(p));
  const __m128 e = _mm_add_ps(_mm_add_ps(_mm_and_ps(Times(rotation, Load(halfAxis[0])), magnitude),
                                         _mm_and_ps(Times(rotation, Load(halfAxis[1])), magnitude)),
                              _mm_and_ps(Times(rotation, Load(halfAxis[2])), magnitude));
  float low[4], high[4];
  _mm_storeu_ps(low, _mm_sub_ps(centre, e));
  _mm_storeu_ps(high, _mm_add_ps(centre, e));
  // A box that is not a number would put a NaN among the broad phase's sorted ends, which no
  // comparison orders: the ends round it would stay out of order and other bodies' pairs be
  // lost for good. Nothing in the world should make one; if something does, it is parked far
  // off, where it meets nothing, and the world says so.
  if (!(std::isfinite(low[0]) && std::isfinite(low[1]) && std::isfinite(low[2]) && std::isfinite(high[0]) &&
        std::isfinite(high[1]) && std::isfinite(high[2]))) {
    for (int i = 0; i < 3; ++i) low[i] = high[i] = kParkedBox;
    if (simulator) simulator->NoteParkedBox(this);
  }
  for (int i = 0; i < 3; ++i) {
    worldMin[i] = low[i];
    worldMax[i] = high[i];
    if (minEndpoint[i]) minEndpoint[i]->value = low[i];
    if (maxEndpoint[i]) maxEndpoint[i]->value = high[i];
  }
}

// ---- Support slots ------------------------------------------------------------------------

void SupportContact::Set(Body* otherBody, const Vector4& localPoint, const Vector4& secondVector,
                         const Vector4& n, uint32_t word0, uint32_t word1) {
  other = otherBody;
  point = localPoint;
  second = secondVector;
  normal = n;
  words[0] = word0;
  words[1] = word1;
}

void SupportContact::WorldPoint() {
  const Matrix3* r;
  const Vector4* p;
  if (other->isRigid) {
    const RigidBody* rb = static_cast<const RigidBody*>(other);
    r = &rb->state.rotation;
    p = &rb->state.position;
  } else {
    const AnimatedBody* ab = static_cast<const AnimatedBody*>(other);
    r = &ab->rotation;
    p = &ab->position;
  }
  worldPoint = *r * point + *p;
  worldNormal = *r * normal;
}

uint32_t SupportContact::IsValid(const Simulator* sim) const {
  if (other == sim->WorldBody()) return 1;
  if (!other || !other->IsLive()) return 0;
  return other->active;
}

bool SupportContact::IsResting() const {
  if (other->isRigid) return static_cast<const RigidBody*>(other)->restState == kResting;
  return static_cast<const AnimatedBody*>(other)->moved == 0;
}

void SupportContact::Release() {
  kind = kSupportFree;
  frame = 0;
  if (other) {
    if (prevOnOther) prevOnOther->nextOnOther = nextOnOther;
    else if (other->supportedHead == this) other->supportedHead = nextOnOther;
    if (nextOnOther) nextOnOther->prevOnOther = prevOnOther;
    else if (other->supportedTail == this) other->supportedTail = prevOnOther;
    if (other->supportedCount > 0) --other->supportedCount;
  }
  nextOnOther = prevOnOther = nullptr;
  other = nullptr;
}

// ---- Rigid-body API -----------------------------------------------------------------------

RigidBody::RigidBody() {
  isRigid = 1;
  model.enclosing.SetBoxSize(1.0f, 1.0f, 1.0f);
  model.enclosing.SetDefaults();
  for (SupportContact& s : supports) s.owner = this;
  TakeSnapshot();
}

// A mass that is not a finite number above 0 (0, below it, no number or infinite) makes a body
// without mass, held as 0: forces and impulses have nothing to act on (its inverse is 0, never
// a division by 0), and nothing is ever multiplied by the figure it was given (a gravity force
// of no number would wait there for the body's next mass).
void RigidBody::SetMass(float m) {
  const bool massive = m > 0.0f && std::isfinite(m);
  mass = massive ? m : 0.0f;
  inverseMass = massive ? 1.0f / m : 0.0f;
}

namespace {
bool Finite(const Vector4& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// An inertia that is not a number (a game object's of a mass that is none) is refused, and an
// inverse that is none (a determinant past a float's range) is kept out as a singular one is:
// either would make the body's turn no number, and its box with it.
void RigidBody::SetInertiaTensor(const Vector4& diagonal) {
  if (!Finite(diagonal)) return;
  bodyInertia = Matrix3::Diagonal(diagonal);
  Matrix3 inverse;
  if (InvertAdjugate(bodyInertia, &inverse) && Finite(inverse.col[0]) && Finite(inverse.col[1]) &&
      Finite(inverse.col[2]))
    inverseBodyInertia = inverse;
  // The world inverse follows at once, or the next position update would turn the body with
  // the inertia it had before.
  inverseWorldInertia = Sandwich(state.rotation, inverseBodyInertia);
}

void RigidBody::SetLinearDamping(float d) { linearDamping = std::fabs(d); }
void RigidBody::SetAngularDamping(float d) { angularDamping = std::fabs(d); }

void RigidBody::SetPosition(const Vector4& p) {
  state.position = p;
  Wake();
}

void RigidBody::SetRotation(const Matrix3& r) {
  state.quaternion = QuaternionOf(r);
  state.rotation = r;
  Wake();
}

void RigidBody::WakeWithSet() {
  if (!constraintSet) {
    Wake();
    return;
  }
  for (Body* b = constraintSet->firstBody; b; b = b->setNext)
    if (RigidBody* r = b->AsRigid()) r->Wake();
}

void RigidBody::SetVelocity(const Vector4& v) {
  velocity = v;
  WakeWithSet();
}

void RigidBody::RefreshAngular() {
  angularVelocity = inverseWorldInertia * state.angularMomentum;
  quaternionRate = Rate(angularVelocity, state.quaternion);
}

void RigidBody::SetAngularMomentum(const Vector4& l) {
  state.angularMomentum = l;
  RefreshAngular();
  WakeWithSet();
}

namespace {
bool AllBelow(const Vector4& v, float limit) {
  return std::fabs(v.x) < limit && std::fabs(v.y) < limit && std::fabs(v.z) < limit;
}
}  // namespace

void RigidBody::SetForce(const Vector4& f) {
  force = f;
  if (!AllBelow(f, 1e-6f)) Wake();
}

void RigidBody::SetForceAtPoint(const Vector4& f, const Vector4& worldPoint) {
  force = f;
  torque = Cross(worldPoint - state.position, f);
  if (!AllBelow(f, 1e-6f)) Wake();
}

void RigidBody::ApplyImpulse(const Vector4& impulse, const Vector4& worldPoint) {
  if (IsMassless()) return;
  velocity += impulse * inverseMass;
  state.angularMomentum += Cross(worldPoint - state.position, impulse);
  RefreshAngular();
  Wake();
}

RigidBody* RigidBody::DetachGeometry(Geometry* geometry) { return BreakOff(geometry, state.rotation, state.position); }

RigidBody* AnimatedBody::DetachGeometry(Geometry* geometry) { return BreakOff(geometry, rotation, position); }

// The geometry leaves this body's model and becomes a rigid body of its own where it was,
// awake; null when it is not one of several geometries of this body or no body is left.
RigidBody* Body::BreakOff(Geometry* geometry, const Matrix3& rotation, const Vector4& position) {
  if (model.geometryCount <= 1 || !geometry) return nullptr;
  bool mine = false;
  for (Geometry* g = model.firstGeometry; g; g = g->nextGeometry) mine |= g == geometry;
  if (!mine) return nullptr;

  RigidBody* piece = simulator->CreateRigidBody();
  if (!piece) return nullptr;
  piece->SetMass(geometry->mass);
  piece->SetInertiaTensor(geometry->inertiaDiagonal);
  geometry->breakMode = 0;

  const Matrix3 localRotation = geometry->frame.Rotation();
  const Vector4 offset{geometry->frame.col[3].x, geometry->frame.col[3].y, geometry->frame.col[3].z};
  piece->state.rotation = rotation * localRotation;
  piece->state.quaternion = QuaternionOf(piece->state.rotation);
  piece->state.rotation = RotationOf(piece->state.quaternion);
  Vector4 p = rotation * offset + position;
  p.w = 1.0f;
  piece->state.position = p;
  piece->UpdateDerived();
  piece->Wake();

  // Out of this body's list.
  if (geometry->prevGeometry) geometry->prevGeometry->nextGeometry = geometry->nextGeometry;
  else model.firstGeometry = geometry->nextGeometry;
  if (geometry->nextGeometry) geometry->nextGeometry->prevGeometry = geometry->prevGeometry;
  if (geometryCursor == geometry) geometryCursor = geometry->nextGeometry;
  --model.geometryCount;
  if (model.geometryCount == 1) UpdateBoundingInfo();

  geometry->frame = Matrix4{};
  geometry->nextGeometry = geometry->prevGeometry = nullptr;
  piece->model.firstGeometry = geometry;
  piece->model.geometryCount = 1;
  piece->UpdateBoundingInfo();
  simulator->GetBroadPhase().AddBody(piece, this);
  return piece;
}

}  // namespace Physics
