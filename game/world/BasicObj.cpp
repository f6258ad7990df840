/*
 * Ties each battlefield object to one physics body obtained from the object manager. The
 * constructor creates the body, points it back at the object and enters the object in the
 * manager's list; the destructor undoes all three under the object action lock. In between, calls
 * go through Rigid or Animated, which pick the body's real type, and setters quietly do nothing
 * when there is no matching body. Size and mass are also kept in the object, because the inertia
 * tensor needs both.
 */
#include "game/world/BasicObj.h"

#include "game/world/Links.h"
#include "game/world/ObjectManager.h"
#include "physics/Simulator.h"

namespace Manager {

namespace {

Physics::Vector4 ToWorld(float x, float y, float z) { return {x, y, z, 0.0f}; }
Math::Vector3 FromWorld(const Physics::Vector4& v) { return Math::Vector3(v.x, v.y, v.z); }

bool HostsOrOffline() { return World::ToMatch().HostsOrOffline(); }

}  // namespace

// The manager may have no body to give; the object is listed all the same, so creators have to
// check GetBody, as the barriers do.
BasicObj::BasicObj(uint8_t kind, ObjectManager* manager, uint8_t animated, int8_t local, uint32_t mode,
                   float constructionValue)
    : manager_(manager), kind_(kind), animated_(animated) {
  if (manager_ != nullptr) {
    if (animated_) {
      Physics::AnimatedBody* body = manager_->CreateAnimatedBody();
      if (body != nullptr) body->SetPosition(ToWorld(0.0f, 0.0f, 0.0f));
      body_ = body;
    } else {
      Physics::RigidBody* body = manager_->CreateRigidBody();
      if (body != nullptr) {
        body->SetMass(1.0f);
        body->SetPosition(ToWorld(0.0f, 0.0f, 0.0f));
      }
      body_ = body;
    }
    if (body_ != nullptr) {
      body_->SetActive(true, nullptr);
      // Leads from a body back to its object; the destructor clears it before freeing the body.
      body_->SetUserData(reinterpret_cast<uintptr_t>(this));
    }
  }
  // Mode 4 goes to one side and the given mode to the other. A barrier passes local 1 and mode 2,
  // so it has ownMode_ 2 and otherMode_ 4 on every machine.
  if (local == 0 && HostsOrOffline()) {
    ownMode_ = 4;
    otherMode_ = mode;
  } else {
    ownMode_ = mode;
    otherMode_ = 4;
  }
  constructionValue_ = constructionValue;
  // The derived constructor has not run yet: the object is listed as kOther until SetClass, and
  // virtual calls made here reach only the base versions.
  if (manager_ != nullptr) manager_->AddObject(this);
}

BasicObj::~BasicObj() {
  // What is left of the object is no longer of its class (as for a dynamic_cast).
  class_ = Class::kOther;
  if (manager_ == nullptr) return;
  // Held until the object is off the list, so that others taking this lock never find it listed
  // with its body already freed.
  Kernel::MutexLock hold(ObjActionLock());
  if (body_ != nullptr) {
    body_->SetUserData(0);
    manager_->FreeBody(body_);
  }
  body_ = nullptr;
  manager_->RemoveFromList(this);
  manager_ = nullptr;
}

void BasicObj::SetClass(Class c) {
  class_ = c;
  if (manager_ != nullptr) manager_->Touch();
}

void BasicObj::RegisterWithId(uint32_t id) {
  if (manager_ != nullptr) manager_->RegisterWithId(this, id);
  else id_ = id;
}

// body_ is a base pointer, and the cast is right only because animated_ records which kind the
// constructor asked for.
Physics::RigidBody* BasicObj::Rigid() const {
  return !animated_ && body_ != nullptr ? static_cast<Physics::RigidBody*>(body_) : nullptr;
}

Physics::AnimatedBody* BasicObj::Animated() const {
  return animated_ && body_ != nullptr ? static_cast<Physics::AnimatedBody*>(body_) : nullptr;
}

void BasicObj::SetPosition(float x, float y, float z) {
  if (manager_ != nullptr) manager_->Touch();
  if (Physics::RigidBody* r = Rigid()) r->SetPosition(ToWorld(x, y, z));
  else if (Physics::AnimatedBody* a = Animated()) a->SetPosition(ToWorld(x, y, z));
}

Math::Matrix4 BasicObj::GetRotation() const {
  Physics::Matrix3 r;
  if (const Physics::RigidBody* rigid = Rigid()) r = rigid->GetRotation();
  else if (const Physics::AnimatedBody* a = Animated()) r = a->GetRotation();
  // The elements are stored by column: row 2 of axis 1 goes to m[6]. SetRotation reads them back
  // in the same layout.
  Math::Matrix4 m;
  for (int axis = 0; axis < 3; ++axis)
    for (int row = 0; row < 3; ++row) m.m[row + 4 * axis] = r.col[axis][row];
  return m;
}

void BasicObj::SetRotation(const Math::Matrix4& m) {
  Physics::Matrix3 r;
  for (int axis = 0; axis < 3; ++axis) r.col[axis] = ToWorld(m.At(0, axis), m.At(1, axis), m.At(2, axis));
  if (Physics::RigidBody* rigid = Rigid()) rigid->SetRotation(r);
  else if (Physics::AnimatedBody* a = Animated()) a->SetRotation(r);
}

// Affects rigid bodies only; GetVelocity reports zero for an animated one.
void BasicObj::SetVelocity(float x, float y, float z) {
  if (Physics::RigidBody* r = Rigid()) r->SetVelocity(ToWorld(x, y, z));
}

Math::Vector3 BasicObj::GetAngularMomentum() const {
  if (const Physics::RigidBody* r = Rigid()) return FromWorld(r->GetAngularMomentum());
  return Math::Vector3();
}

void BasicObj::SetAngularMomentum(float x, float y, float z) {
  if (Physics::RigidBody* r = Rigid()) r->SetAngularMomentum(ToWorld(x, y, z));
}

void BasicObj::ApplyImpulse(float ix, float iy, float iz, float px, float py, float pz) {
  if (Physics::RigidBody* r = Rigid()) r->ApplyImpulse(ToWorld(ix, iy, iz), ToWorld(px, py, pz));
}

Physics::Geometry* BasicObj::ShapeGeometry() {
  if (body_ == nullptr) return nullptr;
  // Reusing the first geometry makes a second size call replace the shape rather than add another.
  if (body_->model.firstGeometry != nullptr) return body_->model.firstGeometry;
  return body_->AddGeometry();
}

// Radius 16 is kept as it is in shapeSize_, while the geometry and the tensor take the diameter,
// 32.
void BasicObj::SetSphereSize(float radius) {
  shapeSize_ = Math::Vector3(radius, radius, radius);
  shapeKind_ = kSphereShape;
  Physics::Geometry* g = ShapeGeometry();
  if (g == nullptr) return;
  g->SetSphere(2.0f * radius);
  // The bounds follow from the geometry, so they are refreshed after each size change.
  body_->UpdateBoundingInfo();
  if (Physics::RigidBody* r = Rigid()) r->SetInertiaTensor(Physics::SphereInertiaTensor(2.0f * radius, mass_));
}

// The arguments are half extents of the geometry, and shapeSize_ keeps half of them: x = 16 makes
// the geometry 32 wide and stores 8.
void BasicObj::SetBoxSize(float x, float y, float z) {
  shapeSize_ = Math::Vector3(x * 0.5f, y * 0.5f, z * 0.5f);
  shapeKind_ = kBoxShape;
  Physics::Geometry* g = ShapeGeometry();
  if (g == nullptr) return;
  g->SetBoxSize(2.0f * x, 2.0f * y, 2.0f * z);
  body_->UpdateBoundingInfo();
  if (Physics::RigidBody* r = Rigid()) r->SetInertiaTensor(Physics::BoxInertiaTensor(x, y, z, mass_));
}

// The tensor depends on the mass, so it is rebuilt here. Doubling shapeSize_ restores the numbers
// the size setters used, so size and mass may be set in either order.
void BasicObj::SetMass(float mass) {
  mass_ = mass;
  Physics::RigidBody* r = Rigid();
  if (r == nullptr) return;
  r->SetMass(mass);
  if (shapeKind_ == kSphereShape)
    r->SetInertiaTensor(Physics::SphereInertiaTensor(2.0f * shapeSize_.x, mass));
  else
    r->SetInertiaTensor(
        Physics::BoxInertiaTensor(2.0f * shapeSize_.x, 2.0f * shapeSize_.y, 2.0f * shapeSize_.z, mass));
}

void BasicObj::SetCollisionClass(int32_t cls) {
  if (body_ != nullptr) body_->SetCollisionClass(cls);
}

int32_t BasicObj::GetCollisionClass() const { return body_ != nullptr ? body_->collisionClass : 0; }

void BasicObj::Activate() {
  if (body_ != nullptr) body_->SetActive(true, nullptr);
}

// Only the body stops taking part; the object keeps its id and its place in the manager's list.
void BasicObj::Deactivate() {
  if (body_ != nullptr) body_->SetActive(false, nullptr);
}

}  // namespace Manager
