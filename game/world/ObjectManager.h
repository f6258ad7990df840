#pragma once
// The object manager: owns the physics world, gives every game object its id and body,
// keeps the objects sorted by id, steps the world in fixed steps and deletes removed
// objects between steps. Main thread, except where "Obj_Action" says otherwise.
#include <cstdint>
#include <memory>

#include "engine/core/Mutex.h"
#include "engine/core/Vector3.h"
#include "physics/Simulator.h"

namespace Manager {

class BasicObj;

// "Obj_Action": held by every change of the object list and by the whole world step.
Kernel::Mutex& ObjActionLock();

class ObjectManager {
 public:
  // The game's collision rule: object A, object B, contact point, normal from A towards B.
  using CollisionCallback = void (*)(BasicObj* a, BasicObj* b, const Math::Vector3& point,
                                     const Math::Vector3& normal);
  using ObjectCallback = void (*)(BasicObj* object);
  using StepCallback = void (*)();
  using StopCallback = bool (*)();

  ObjectManager();
  ~ObjectManager();
  ObjectManager(const ObjectManager&) = delete;
  ObjectManager& operator=(const ObjectManager&) = delete;

  // Configuration, read by Init.
  void SetRigidBodyCount(int32_t n) { rigidCount_ = n; }
  void SetAnimatedBodyCount(int32_t n) { animatedCount_ = n; }
  void SetSizeEntry3(int32_t n) { sizeEntry3_ = n; }
  void SetGravity(float x, float y, float z) { gravity_ = Math::Vector3(x, y, z); }
  void SetObjectCallback(ObjectCallback callback) { removalCallback_ = callback; }

  // Creates the world. A second Init tears the first world down with every object in it.
  bool Init();
  // Deletes every object and the world (process exit, and tests between scenes).
  void Shutdown();

  void SetCollisionCallback(CollisionCallback callback);
  void SetMaterial(int32_t index, float first, float second);
  // Responses outside 0..3 change nothing.
  void SetCollisionResponse(int32_t classA, int32_t classB, int32_t response);
  // The physics world's callback: turns a contact report into the game's collision call.
  static void CollisionGlue(Physics::CollisionInfo* info);

  // Objects register themselves through BasicObj; these keep the list sorted by id.
  void AddObject(BasicObj* object);
  void RegisterWithId(BasicObj* object, uint32_t id);
  void RemoveFromList(BasicObj* object);
  BasicObj* FindById(uint32_t id) const;
  BasicObj* const* GetObjects(int32_t* count) const {
    if (count) *count = count_;
    return objects_.get();
  }
  int32_t Count() const { return count_; }
  // Changes with every change of the list (an object added, removed or placed by its id),
  // every step of the world and every move or resize of an object between steps: what was
  // read of the objects' places holds while it stands.
  uint64_t Generation() const { return generation_; }
  void Touch() { ++generation_; }
  // Changes with every change of the list alone: the objects in it and their order.
  uint64_t ListGeneration() const { return listGeneration_; }
  void SetNextId(uint32_t id) { nextId_ = id == 0 ? 1 : id; }
  uint32_t NextId() const { return nextId_; }

  // Advances the world by whole steps of the step length; the rest waits for the next call.
  void Step(float seconds, StepCallback step, StopCallback stop);
  // Queues the object for deletion at the first step whose countdown allows it.
  void RemoveObject(BasicObj* object, uint32_t reason);
  bool IsQueued(const BasicObj* object) const;
  int32_t QueuedCount() const { return queueCount_; }
  // Deletes every object without OnRemove or the removal callback, and puts a new physics
  // world with the same configuration in place of the old one (match start).
  void RemoveAll();

  void SetStepLength(float seconds) { stepLength_ = seconds; }
  float StepLength() const { return stepLength_; }
  float Accumulator() const { return accumulator_; }
  int32_t Capacity() const { return capacity_; }

  // Replication (a match's replicated-world setting). The factory makes the object of a create
  // message (none for a kind it does not know); the before-send callback runs before each
  // sending pass; the filter answers whether a player gets an object's state.
  using Factory = BasicObj* (*)(uint8_t kind, const uint8_t* data, uint32_t length);
  using BeforeSend = void (*)();
  using SendFilter = bool (*)(BasicObj* object, uint8_t player);
  void SetNetMode(uint8_t on, Factory factory, BeforeSend beforeSend, SendFilter filter);
  bool NetModeOn() const { return netOn_ != 0; }
  // Every payload of the match that begins with 0xFE (network service thread). A packet
  // shorter than its kind needs, or with replication off, changes nothing.
  void OnGamePacket(uint8_t player, const uint8_t* bytes, uint32_t length);
  // The round-robin sending pass after the steps of a frame of `realSeconds`.
  void SendingPass(float realSeconds);
  int32_t SendBudget() const { return sendBudget_; }
  int32_t HostCursor() const { return hostCursor_; }

  Physics::Simulator* Simulator() const { return simulator_; }
  Physics::RigidBody* CreateRigidBody();
  Physics::AnimatedBody* CreateAnimatedBody();
  void FreeBody(Physics::Body* body);

 private:
  void AdvanceWorld();
  // A world of these sizes and gravity with the manager's callbacks; null when it cannot be
  // made.
  Physics::Simulator* NewWorld(const Physics::SizeInfo& sizes, const Physics::Vector4& gravity) const;
  // An empty world in place of the present one, of its sizes and gravity, with its materials
  // and collision responses. The present one stays when no other can be made.
  void RenewWorld();
  void Steps(float seconds, StepCallback step, StopCallback stop);
  // Tells the other machines the object is gone (a replicated match's host or offline).
  void SendRemove(uint32_t id, uint32_t reason);

  Physics::Simulator* simulator_ = nullptr;
  int32_t rigidCount_ = 10;
  int32_t animatedCount_ = 10;
  int32_t geometryCount_ = 20;
  int32_t particleCount_ = 0;
  int32_t sizeEntry3_ = 20;
  int32_t constraintCount_ = 20;
  int32_t sizeEntry9_ = 20;
  int32_t sizeEntry10_ = 0;
  int32_t sizeEntry11_ = 0;
  Math::Vector3 gravity_{0.0f, -9.8f, 0.0f};
  float stepLength_ = 1.0f / 60.0f;
  float accumulator_ = 0.0f;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
  uint64_t generation_ = 0;
  uint64_t listGeneration_ = 0;
  std::unique_ptr<BasicObj*[]> objects_;
  ObjectCallback removalCallback_ = nullptr;
  int32_t queueCount_ = 0;
  std::unique_ptr<BasicObj*[]> queue_;
  uint32_t nextId_ = 1;
  // Replication switches, and the sending state kept for the whole run.
  uint8_t netOn_ = 0;
  int32_t refusedStates_ = 0;  // states of objects this client refused since replication went on
  Factory factory_ = nullptr;
  BeforeSend beforeSend_ = nullptr;
  SendFilter sendFilter_ = nullptr;
  float sendTimer_ = 0.0f;
  int32_t sendBudget_ = 0;
  int32_t hostCursor_ = 0;
  int32_t clientCursor_ = 0;
};

// The one manager of the game.
extern ObjectManager TheObjectManager;

}  // namespace Manager

namespace Game {
// Simulated seconds: one step length per step, 0 after RemoveAll.
extern double WorldClock;
}  // namespace Game
