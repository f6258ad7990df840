#pragma once
// The base of every object on the battlefield: an id in the object manager and one physics
// body, rigid or animated, that the object owns through the manager.
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"
#include "physics/Body.h"

namespace Manager {

class ObjectManager;

class BasicObj {
 public:
  // Object kinds on the wire.
  enum Kind : uint8_t {
    kShip = 0,
    kMissile = 1,
    kAsteroidOrUpgrade = 2,
    kBase = 4,
    kSpawn = 5,
    kBarrier = 8,
    kWormhole = 11,
    kTrigger = 19,
  };
  enum ShapeKind : uint32_t { kSphereShape = 0, kBoxShape = 1 };
  // The object's class, set by the constructors of the classes named here: the per-step and
  // planning loops sort objects by it, where a dynamic_cast would compare type names on
  // every miss. Manager::As reads it.
  enum class Class : uint8_t { kOther, kShip, kMissile, kAsteroid, kUpgrade, kSpawn, kBase, kWormhole, kBarrier, kTrigger };

  BasicObj(uint8_t kind, ObjectManager* manager, uint8_t animated, int8_t local, uint32_t mode,
           float constructionValue);
  virtual ~BasicObj();
  BasicObj(const BasicObj&) = delete;
  BasicObj& operator=(const BasicObj&) = delete;

  virtual void OnRemove(uint32_t /*reason*/) {}
  virtual uint32_t WriteUpdate(uint8_t* /*out*/) { return 0; }
  virtual void ReadUpdate(const uint8_t* /*in*/, uint32_t /*length*/) {}
  virtual uint32_t WriteOwnerUpdate(uint8_t* /*out*/) { return 0; }
  virtual void ReadOwnerUpdate(const uint8_t* /*in*/, uint32_t /*length*/) {}
  virtual uint32_t WriteCreateData(uint8_t* /*out*/) { return 0; }

  void RegisterWithId(uint32_t id);

  // Game packets of this object, written into a buffer of kGamePacketBytes: the length, or 0
  // when there is nothing to send (or it would not fit).
  uint32_t WriteCreateMessage(uint8_t* buffer);
  uint32_t WriteStateMessage(uint8_t* buffer);
  uint32_t WriteOwnerMessage(uint8_t* buffer);
  // False, with nothing changed, for a message shorter than its flags announce.
  bool ReadStateMessage(const uint8_t* bytes, uint32_t length);
  void ReadOwnerMessage(const uint8_t* bytes, uint32_t length);

  // Defined here: the planners and the wave tests read every object's position in their
  // innermost loops.
  Math::Vector3 GetPosition() const {
    if (body_ == nullptr) return Math::Vector3();
    const Physics::Vector4& p = animated_ ? static_cast<const Physics::AnimatedBody*>(body_)->GetPosition()
                                          : static_cast<const Physics::RigidBody*>(body_)->GetPosition();
    return Math::Vector3(p.x, p.y, p.z);
  }
  void SetPosition(float x, float y, float z);
  void PlaceAt(const Math::Vector3& p) { SetPosition(p.x, p.y, p.z); }
  // Axis columns of the body's rotation, zero translation.
  Math::Matrix4 GetRotation() const;
  void SetRotation(const Math::Matrix4& m);
  Math::Vector3 GetVelocity() const {
    if (animated_ || body_ == nullptr) return Math::Vector3();
    const Physics::Vector4& v = static_cast<const Physics::RigidBody*>(body_)->GetVelocity();
    return Math::Vector3(v.x, v.y, v.z);
  }
  void SetVelocity(float x, float y, float z);
  void ApplyVelocity(const Math::Vector3& v) { SetVelocity(v.x, v.y, v.z); }
  Math::Vector3 GetAngularMomentum() const;
  void SetAngularMomentum(float x, float y, float z);
  void ApplyImpulse(float ix, float iy, float iz, float px, float py, float pz);
  void SetSphereSize(float radius);
  void SetBoxSize(float x, float y, float z);
  void SetMass(float mass);
  void SetCollisionClass(int32_t cls);
  int32_t GetCollisionClass() const;
  void Activate();
  void Deactivate();

  uint32_t GetId() const { return id_; }
  float GetMass() const { return mass_; }
  uint8_t GetKind() const { return kind_; }
  Class GetClass() const { return class_; }
  bool IsAnimated() const { return animated_ != 0; }
  uint32_t GetIndex() const { return index_; }
  uint32_t GetOwnMode() const { return ownMode_; }
  int8_t GetDeletionCountdown() const { return countdown_; }
  Math::Vector3 GetShapeSize() const { return shapeSize_; }
  uint32_t GetShapeKind() const { return shapeKind_; }
  ObjectManager* GetManager() const { return manager_; }
  Physics::Body* GetBody() const { return body_; }

 protected:
  void SetClass(Class c);

 private:
  friend class ObjectManager;

  Physics::RigidBody* Rigid() const;
  Physics::AnimatedBody* Animated() const;
  Physics::Geometry* ShapeGeometry();

  Physics::Body* body_ = nullptr;
  uint32_t axesChecksum_ = 0;
  ObjectManager* manager_ = nullptr;
  float mass_ = 1.0f;
  Math::Vector3 shapeSize_;
  uint8_t kind_ = 0;
  uint8_t animated_ = 0;
  uint32_t id_ = 0;
  uint32_t index_ = 0;
  uint32_t ownMode_ = 0;
  uint32_t otherMode_ = 0;
  float constructionValue_ = 0.0f;
  uint32_t shapeKind_ = kSphereShape;
  int8_t countdown_ = 1;
  Class class_ = Class::kOther;
};

// The object as class T (one that names its Class as T::kClass), or null: what a
// dynamic_cast to T answers for the object classes, without its cost.
template <class T>
T* As(BasicObj* object) {
  return object != nullptr && object->GetClass() == T::kClass ? static_cast<T*>(object) : nullptr;
}
template <class T>
const T* As(const BasicObj* object) {
  return object != nullptr && object->GetClass() == T::kClass ? static_cast<const T*>(object) : nullptr;
}

}  // namespace Manager
