#pragma once
// The three kinds of body: rigid bodies (and rigid particles, the same record with a flag),
// moved by forces and contacts, and animated bodies, placed by their owner.
#include <cstdint>

#include "physics/Convex.h"
#include "physics/Math.h"
#include "physics/Sensor.h"

namespace Physics {

class Constraint;
class ConstraintSet;
class Simulator;
class RigidBody;
struct ConstraintLink;
struct AxisEndpoint;
struct BroadPhaseMember;
struct StackNode;
struct SupportContact;

enum RestState : int32_t { kMoving = 0, kResting = 1, kHeld = 2 };
enum BroadPhaseState : uint32_t { kInBroadPhase = 0, kWaiting = 1, kRemovedWhileWaiting = 2 };

// A body starts a cache line (the pools place them so), and its fields are grouped by how often
// a step reads them: the first line is what the pair stage reads of a body besides its place,
// and what every pass over the bodies looks at first; the box next, then what only joints,
// stacks and the owner use.
class alignas(64) Body {
 public:
  int32_t id = 0;
  int32_t collisionClass = 0;
  uint32_t isRigid = 0;
  uint32_t active = 1;
  uint32_t constrained = 0;
  uint32_t customTest = 0;
  // A rigid body's rest (RestState) and whether it was pushed in the last step; kept here, on
  // the line the pair stage reads anyway, and left as they are for an animated body.
  int32_t restState = kMoving;
  uint32_t pushedLastStep = 0;
  Sensor* sensors = nullptr;
  ConstraintSet* constraintSet = nullptr;
  // Its first geometry, their count and extent end the line; the enclosing shape follows.
  CollisionModel model;

  uint32_t collidesWhenJoined = 0;
  uint32_t broadPhaseState = kInBroadPhase;
  // The simulator's active or inactive list of this kind.
  Body* listNext = nullptr;
  Body* listPrev = nullptr;
  Simulator* simulator = nullptr;
  BroadPhaseMember* broadPhaseRecord = nullptr;

  // Kept for the world box: the model's half sizes along its axes, and its centre.
  Vector4 halfAxis[3];
  Vector4 modelCentre;
  Vector4 worldMin, worldMax;
  // Where a box that is not a number is kept, every end at this one value (see SetWorldBox).
  static constexpr float kParkedBox = 1.0e30f;
  AxisEndpoint* maxEndpoint[3] = {};
  AxisEndpoint* minEndpoint[3] = {};

  // Membership of its constraint set.
  Body* setNext = nullptr;
  Body* setPrev = nullptr;
  ConstraintLink* constraintHead = nullptr;
  ConstraintLink* constraintTail = nullptr;
  int32_t constraintCount = 0;

  Geometry* geometryCursor = nullptr;
  uintptr_t userData = 0;  // the owner's object

  // Support slots of other bodies that rest on this one.
  SupportContact* supportedHead = nullptr;
  SupportContact* supportedTail = nullptr;
  int32_t supportedCount = 0;

  void SetUserData(uintptr_t data) { userData = data; }
  uintptr_t GetUserData() const { return userData; }
  void SetCollisionClass(int32_t cls) { collisionClass = cls; }
  void SetConstrainedFlag(uint32_t flag) { constrained = flag; }

  // A default geometry appended to the body; null (with the pool message) when none is left.
  Geometry* AddGeometry();
  void BeginGeometryIteration() { geometryCursor = model.firstGeometry; }
  Geometry* GetNextGeometry();
  void UpdateBoundingInfo();
  uint32_t IsLive() const;
  const Matrix3& GetRotationPointer() const;
  void SetActive(bool makeActive, Body* hint);
  uint32_t SharesConstraint(const Body* other) const;

  bool IsParticle() const;
  // Null for an animated body.
  RigidBody* AsRigid();

 protected:
  RigidBody* BreakOff(Geometry* geometry, const Matrix3& rotation, const Vector4& position);
  // The world box and the broad phase's end values for the body at this rotation and place.
  void SetWorldBox(const Matrix3& r, const Vector4& p);
};

class AnimatedBody : public Body {
 public:
  Matrix3 rotation;
  Vector4 position{0.0f, 0.0f, 0.0f, 1.0f};
  uint32_t moved = 0;

  const Vector4& GetPosition() const { return position; }
  const Matrix3& GetRotation() const { return rotation; }
  void SetPosition(const Vector4& p);
  void SetRotation(const Matrix3& r);
  void UpdateWorldBounds();
  // The geometry breaks off and becomes a rigid body (see RigidBody::DetachGeometry).
  RigidBody* DetachGeometry(Geometry* geometry);
};

// The rotation and the place first: starting a line, they fill it (what a body's frame reads).
struct BodyState {
  Matrix3 rotation;
  Vector4 position{0.0f, 0.0f, 0.0f, 1.0f};
  Quaternion quaternion;
  Vector4 reserved;
  Vector4 angularMomentum;
};

enum SupportKind : uint32_t { kSupportFree = 0, kSupportRigid = 1, kSupportFixed = 2 };

// One point on which a rigid body rests on another body.
struct SupportContact {
  Vector4 point;  // in the other body's space
  Vector4 second;
  Vector4 worldPoint;
  Vector4 normal;
  Vector4 worldNormal;
  float depth = 0.0f;
  float gap = 0.0f;
  float drift = 0.0f;
  uint32_t words[2] = {};
  uint32_t kind = kSupportFree;
  Body* other = nullptr;
  SupportContact* nextOnOther = nullptr;  // the other body's list of supports resting on it
  SupportContact* prevOnOther = nullptr;
  RigidBody* owner = nullptr;
  int32_t frame = 0;

  void Set(Body* otherBody, const Vector4& localPoint, const Vector4& secondVector, const Vector4& n,
           uint32_t word0, uint32_t word1);
  // The stored point and normal taken to world space with the other body's frame.
  void WorldPoint();
  uint32_t IsValid(const Simulator* sim) const;
  bool IsResting() const;
  void Release();
};

// A periodic force generator hung off a body or a constraint.
struct Controller;
class ControllerCallback {
 public:
  virtual ~ControllerCallback() = default;
  virtual void Run(Controller* controller) = 0;
};

struct Controller {
  int32_t period = 0;
  int32_t countdown = 0;
  ControllerCallback* bodyCallback = nullptr;
  ControllerCallback* constraintCallback = nullptr;
  Constraint* constraint = nullptr;
  RigidBody* body = nullptr;
  Vector4 force, torque;
  Vector4 forceB, torqueB;
  Controller* next = nullptr;
};

// What a new support contact carries.
struct SupportInput {
  Body* other = nullptr;
  Vector4 point;   // in the other body's space
  Vector4 second;
  Vector4 normal;
  float depth = 0.0f;
  int32_t material = 0;       // this body's
  int32_t otherMaterial = 0;  // the other body's
};

class RigidBody : public Body {
 public:
  static constexpr int kHistory = 10;

  // What the passes over the bodies and the pair stage read first.
  uint32_t pushedThisStep = 0;
  uint32_t unsolved = 0;
  uint32_t isParticle = 0;
  uint32_t gravityEnabled = 1;
  StackNode* stackNode = nullptr;
  Controller* controllers = nullptr;

  float mass = 1.0f;
  float inverseMass = 1.0f;
  Matrix3 inverseBodyInertia;
  Vector4 force, torque;
  Vector4 gravityForce;
  Vector4 extraForce, extraTorque;
  Vector4 torqueAccumulator, forceAccumulator;
  Vector4 acceleration;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  int32_t stateIndex = 0;
  int32_t stepsSinceSnapshot = 0;
  // These fill the line up to the state, which starts the next.
  float speed = 0.0f;
  int32_t calmCounter = 0;
  int32_t velocityChangeCount = 0, momentumChangeCount = 0;
  float driftLimit = 0.2f;
  int32_t supportCount = 0;
  alignas(64) BodyState state;
  Quaternion quaternionRate{0.0f, 0.0f, 0.0f, 0.0f};
  Vector4 velocity, angularVelocity;  // on one line, which a contact's point velocity reads
  Matrix3 inverseWorldInertia;
  Vector4 velocityChangeSum, momentumChangeSum;

  // Read only when the mass changes, a piece breaks off or the rest logic looks back.
  Matrix3 bodyInertia = Matrix3::Zero();

  // The rest logic's: supports, velocity history and the snapshot of the last wake.
  int32_t supportIndex[3] = {};
  Vector4 supportNormal;
  SupportContact supports[3];
  Vector4 velocityHistory[kHistory];
  Vector4 angularVelocityHistory[kHistory];

  // Where the body was when it last woke, for the rest window.
  Vector4 snapshotPosition;
  Quaternion snapshotQuaternion;
  Vector4 snapshotVelocity, snapshotAngularVelocity;

  RigidBody();

  void SetMass(float m);
  // A body without mass (a blast, a shot whose affixes took all its weight; any mass given
  // that is not a finite number above 0) carries no momentum: no force, gravity, damping,
  // torque or impulse changes how it moves or turns, its contacts push neither it nor the other
  // body (they are still reported), and it goes on at the velocity and the spin its owner
  // gives it.
  bool IsMassless() const { return !(mass > 0.0f); }
  void SetInertiaTensor(const Vector4& diagonal);
  void SetLinearDamping(float d);
  void SetAngularDamping(float d);
  const Vector4& GetPosition() const { return state.position; }
  void SetPosition(const Vector4& p);
  const Matrix3& GetRotation() const { return state.rotation; }
  void SetRotation(const Matrix3& r);
  const Vector4& GetVelocity() const { return velocity; }
  void SetVelocity(const Vector4& v);
  const Vector4& GetAngularMomentum() const { return state.angularMomentum; }
  void SetAngularMomentum(const Vector4& l);
  const Vector4& GetAngularVelocity() const { return angularVelocity; }
  void SetForce(const Vector4& f);
  void SetForceAtPoint(const Vector4& f, const Vector4& worldPoint);
  void ApplyImpulse(const Vector4& impulse, const Vector4& worldPoint);
  RigidBody* DetachGeometry(Geometry* geometry);
  float GetSpeed() const { return speed; }

  // Per step.
  void UpdateWorldBox();
  void UpdateVelocity(float dt);
  void UpdatePosition(float dt);
  void UpdateDerived();
  void UpdateExternalForces();

  // Contact side.
  void Wake();
  void TakeSnapshot();
  void Sleep();
  void Freeze();
  void RecordSupport(const SupportInput& contact);
  // Records the support and joins this body's stack node with the other body's; false when no
  // node could be had.
  bool AddStackContact(const SupportInput& contact);
  bool TakeStackNode(const SupportInput& contact);
  void ReleaseStackNode();
  int32_t GatherRestingContacts(bool add);
  int32_t ApplyContactImpulse(const Vector4& impulse, const Vector4& leverArm);
  void ApplyBatchedVelocity();
  void ApplyBatchedMomentum();

  // Rest tests.
  void UpdateRestState();
  bool PassesRestWindow();
  bool SupportsStillTouching();
  int32_t SupportType();
  bool ConfirmRest();

  // Wakes every rigid member of the body's constraint set, or the body alone.
  void WakeWithSet();

 private:
  // Angular velocity and quaternion rate from the momentum.
  void RefreshAngular();
};

inline RigidBody* Body::AsRigid() { return isRigid ? static_cast<RigidBody*>(this) : nullptr; }

}  // namespace Physics
