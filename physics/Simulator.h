#pragma once
// The physics world. Everything it simulates lives in fixed pools sized once at creation;
// stepping allocates nothing.
#include <cstdint>

#include "physics/Allocator.h"
#include "physics/Body.h"
#include "physics/BroadPhase.h"
#include "physics/CollisionInfo.h"
#include "physics/CollisionTable.h"
#include "physics/Constraint.h"
#include "physics/Contact.h"
#include "physics/Math.h"
#include "physics/Pool.h"
#include "physics/Sensor.h"
#include "physics/SizeInfo.h"
#include "physics/Stacking.h"
#include "physics/StageTimers.h"

namespace Physics {

using LogCallback = void (*)(const char* message);

struct BodyList {
  Body* head = nullptr;
  Body* tail = nullptr;
  int32_t count = 0;

  void Append(Body* b);
  void Remove(Body* b);
};

class Simulator {
 public:
  static constexpr int kMaterials = 256;

  // Null when the object cannot be allocated. Null allocator: the simulator's own heap
  // allocator; null gravity: none.
  static Simulator* Create(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity);
  static void Destroy(Simulator* sim);

  bool SetMaterial(int32_t index, float friction, float restitution);
  bool GetMaterial(int32_t index, float* friction, float* restitution, float* third) const;
  CollisionTable* GetCollisionTable() { return &collisionTable_; }
  CollisionCallback SetCollisionCallback(CollisionCallback callback);

  // Messages go out only to an installed callback, and only at or below the log level.
  void SetLogCallback(LogCallback callback) { logCallback_ = callback; }
  void SetLogLevel(int32_t level) { logLevel_ = level; }
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  RigidBody* CreateRigidBody();
  RigidBody* CreateRigidParticle();
  AnimatedBody* CreateAnimatedBody();
  void FreeBody(Body* body);

  ConstraintSet* TakeConstraintSet();
  StackTree* TakeStackTree(StackNode* node);

  // Moves the world on by time in equal steps; returns the frame number after the call.
  int32_t Advance(float time, int32_t steps, PerformanceReport* report);

  // World data read by the bodies.
  const Vector4& Gravity() const { return gravity_; }
  const Vector4& GravityDirection() const { return gravityDirection_; }
  float GravityMagnitude() const { return gravityMagnitude_; }
  int32_t Frame() const { return frame_; }
  float StepLength() const { return dt_; }
  float InverseStepLength() const { return inverseDt_; }
  float RestThreshold() const { return restThreshold_; }
  int32_t ConfirmedRestingCount() const { return confirmedResting_; }
  const SizeInfo& Sizes() const { return sizes_; }
  neAllocatorAbstract* Allocator() const { return allocator_; }
  AnimatedBody* WorldBody() { return &worldBody_; }
  const AnimatedBody* WorldBody() const { return &worldBody_; }
  BroadPhase& GetBroadPhase() { return broadPhase_; }

  const BodyList& ActiveRigidBodies() const { return activeRigid_; }
  const BodyList& InactiveRigidBodies() const { return inactiveRigid_; }
  const BodyList& ActiveAnimatedBodies() const { return activeAnimated_; }
  const BodyList& InactiveAnimatedBodies() const { return inactiveAnimated_; }
  const BodyList& ActiveParticles() const { return activeParticles_; }
  const BodyList& InactiveParticles() const { return inactiveParticles_; }

  // Pool counts, for tests and diagnostics.
  int32_t FreeGeometries() const { return geometries_.FreeCount(); }
  int32_t FreeRigidBodies() const { return rigidPool_.FreeCount(); }
  int32_t FreeAnimatedBodies() const { return animatedPool_.FreeCount(); }
  int32_t FreeParticles() const { return particlePool_.FreeCount(); }

 private:
  // Body upkeep, for the bodies themselves only.
  friend class Body;
  friend class RigidBody;
  friend class AnimatedBody;
  uint32_t BodyIsLive(const Body* body) const;
  void MoveToList(Body* body, bool active);
  Geometry* TakeGeometry();
  void CountConfirmedRest() { ++confirmedResting_; }

  Simulator() = default;
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  void Init(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity);
  void Teardown();
  void RemoveFromWorld(Body* body);
  RigidBody* TakeRigid(Pool<RigidBody>& pool, BodyList& list, uint32_t particle, int32_t idBase, const char* message);
  void Step(float dt, bool timed);

  // The stages of a step that belong to the collision, joint and stacking code.
  void CollideOverlappedPairs();
  void CollideTerrain();
  void SolveConstraints();
  void PrepareStacks();
  void SolveRestingContacts();

  SizeInfo sizes_;
  PerformanceReport* report_ = nullptr;
  StageTimers* timers_ = nullptr;

  Vector4 gravity_;
  Vector4 gravityDirection_;
  float gravityMagnitude_ = 0.0f;

  int32_t frame_ = 0;
  float dt_ = 0.0f;
  float inverseDt_ = 0.0f;
  float restThreshold_ = 1.0f;

  Pool<ConstraintSet> constraintSets_;
  Pool<Constraint> constraints_;
  Pool<Controller> controllers_;
  Pool<StackNode> stackNodes_;
  Pool<StackTree> stackTrees_;
  StackTree looseNodes_;
  Pool<Sensor> sensors_;
  Pool<Geometry> geometries_;
  GrowArray<void*> islands_;
  GrowArray<void*> stackQueue_;

  int32_t logLevel_ = 0;

  uint32_t noRestitution_ = 0;
  uint8_t lastIteration_ = 0;

  GrowArray<Contact> jointRows_;
  GrowArray<Contact> restingContacts_;
  ConstraintSet looseSet_;

  Material materials_[kMaterials];

  neAllocatorAbstract* allocator_ = nullptr;
  neAllocatorDefault ownAllocator_;

  int32_t rigidCount_ = 0, animatedCount_ = 0, particleCount_ = 0;
  Pool<RigidBody> rigidPool_;
  Pool<AnimatedBody> animatedPool_;
  Pool<RigidBody> particlePool_;

  BodyList activeRigid_, inactiveRigid_;
  BodyList activeAnimated_, inactiveAnimated_;
  BodyList activeParticles_, inactiveParticles_;

  BroadPhase broadPhase_;
  CollisionTable collisionTable_;

  GrowArray<void*> terrainLeaves_;
  GrowArray<int32_t> terrainCandidates_;

  AnimatedBody worldBody_;
  uint8_t initialised_ = 0;

  CollisionCallback collisionCallback_ = nullptr;
  LogCallback logCallback_ = nullptr;

  int32_t confirmedResting_ = 0;
};

}  // namespace Physics
