#include "game/world/ObjectManager.h"

#include <cmath>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "game/world/BasicObj.h"
#include "game/world/Links.h"

namespace Game {
double WorldClock = 0.0;
}  // namespace Game

namespace Manager {

namespace {

// Defined before the manager so that it outlives it: the manager destroys the world, with
// the memory the allocator handed out, at process exit.
neAllocatorDefault gameAllocator;
ObjectManager::CollisionCallback gameCollision = nullptr;
// Off while RemoveAll steps the world: the objects being emptied out must not collide into
// the game's rules (damage, scoring, script events) on their way out.
bool collisionsOn = true;

Physics::Vector4 ToWorld(const Math::Vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

// The simulator's own messages (a full pair pool, pool exhaustion) would otherwise go nowhere.
void PhysicsLog(const char* message) { Console::Print(message); }

}  // namespace

ObjectManager TheObjectManager;

Kernel::Mutex& ObjActionLock() {
  // Never destroyed: objects deleted during static destruction still take it.
  static Kernel::Mutex* lock = new Kernel::Mutex("Obj_Action", Kernel::LockRank::kObjects);
  return *lock;
}

ObjectManager::ObjectManager() = default;

ObjectManager::~ObjectManager() { Shutdown(); }

bool ObjectManager::Init() {
  Kernel::MutexLock hold(ObjActionLock());
  Shutdown();
  stepLength_ = 1.0f / 60.0f;
  accumulator_ = 0.0f;
  if (geometryCount_ < rigidCount_ + animatedCount_) geometryCount_ = rigidCount_ + animatedCount_;

  Physics::SizeInfo sizes;
  const int64_t bodies = int64_t(rigidCount_) + animatedCount_;
  int64_t pairs = bodies * (bodies + 1) / 2;
  if (pairs > 32768) pairs = 32768;
  sizes[0] = rigidCount_;
  sizes[1] = animatedCount_;
  sizes[2] = particleCount_;
  sizes[3] = sizeEntry3_;
  sizes[4] = int32_t(pairs);
  sizes[5] = geometryCount_;
  sizes[6] = constraintCount_;
  sizes[8] = 4096;
  sizes[9] = sizeEntry9_;
  sizes[10] = sizeEntry10_;
  sizes[11] = sizeEntry11_;
  simulator_ = NewWorld(sizes, ToWorld(gravity_));
  if (simulator_ == nullptr) return false;

  capacity_ = int32_t(bodies > 0 ? bodies : 0);
  objects_.reset(new BasicObj*[size_t(capacity_) + 1]());
  queue_.reset(new BasicObj*[size_t(capacity_) + 1]());
  count_ = 0;
  queueCount_ = 0;
  nextId_ = 1;
  ++generation_;
  ++listGeneration_;
  return true;
}

Physics::Simulator* ObjectManager::NewWorld(const Physics::SizeInfo& sizes, const Physics::Vector4& gravity) const {
  Physics::Simulator* world = Physics::Simulator::Create(&sizes, &gameAllocator, &gravity);
  if (world == nullptr) return nullptr;
  world->SetLogCallback(&PhysicsLog);
  world->SetLogLevel(1);
  if (gameCollision != nullptr) world->SetCollisionCallback(&CollisionGlue);
  return world;
}

void ObjectManager::RenewWorld() {
  if (simulator_ == nullptr) return;
  Physics::Simulator* fresh = NewWorld(simulator_->Sizes(), simulator_->Gravity());
  if (fresh == nullptr) {
    Console::Print("The physics world could not be made anew: the match goes on in the old one\n");
    return;
  }
  *fresh->GetCollisionTable() = *simulator_->GetCollisionTable();
  for (int32_t m = 0; m < Physics::Simulator::kMaterials; ++m) {
    float friction = 0.0f, restitution = 0.0f;
    if (simulator_->GetMaterial(m, &friction, &restitution, nullptr)) fresh->SetMaterial(m, friction, restitution);
  }
  Physics::Simulator::Destroy(simulator_);
  simulator_ = fresh;
}

void ObjectManager::Shutdown() {
  Kernel::MutexLock hold(ObjActionLock());
  while (count_ > 0) delete objects_[size_t(count_) - 1];
  queueCount_ = 0;
  if (simulator_ != nullptr) Physics::Simulator::Destroy(simulator_);
  simulator_ = nullptr;
  objects_.reset();
  queue_.reset();
  capacity_ = 0;
}

void ObjectManager::SetCollisionCallback(CollisionCallback callback) {
  gameCollision = callback;
  if (simulator_ != nullptr) simulator_->SetCollisionCallback(&CollisionGlue);
}

void ObjectManager::SetMaterial(int32_t index, float first, float second) {
  if (simulator_ != nullptr) simulator_->SetMaterial(index, second, first);
}

void ObjectManager::SetCollisionResponse(int32_t classA, int32_t classB, int32_t response) {
  if (simulator_ == nullptr || response < 0 || response > 3) return;
  simulator_->GetCollisionTable()->Set(classA, classB, uint32_t(response));
}

void ObjectManager::CollisionGlue(Physics::CollisionInfo* info) {
  if (info == nullptr || gameCollision == nullptr || !collisionsOn) return;
  auto owner = [](Physics::Body* body, int32_t kind) -> BasicObj* {
    if (body == nullptr || (kind != 1 && kind != 2)) return nullptr;
    return reinterpret_cast<BasicObj*>(body->GetUserData());
  };
  BasicObj* a = owner(info->bodyA, info->kindA);
  BasicObj* b = owner(info->bodyB, info->kindB);
  // Every game rule names both objects; a contact with anything else is not the game's.
  if (a == nullptr || b == nullptr) return;
  const Math::Vector3 point((info->worldPointA.x + info->worldPointB.x) * 0.5f,
                            (info->worldPointA.y + info->worldPointB.y) * 0.5f,
                            (info->worldPointA.z + info->worldPointB.z) * 0.5f);
  Math::Vector3 normal(info->normal.x, info->normal.y, info->normal.z);
  const Math::Vector3 apart = Math::Vector3::Subtract(a->GetPosition(), b->GetPosition());
  if (Math::Vector3::Dot(apart, normal) >= 0.0) normal = Math::Vector3::Negate(normal);
  gameCollision(a, b, point, normal);
}

void ObjectManager::AddObject(BasicObj* object) {
  Kernel::MutexLock hold(ObjActionLock());
  object->id_ = nextId_++;
  if (count_ >= capacity_) {
    // No room (the physics pool ran out first): the object lives outside the list, and
    // leaving it behind costs nothing.
    object->manager_ = nullptr;
    return;
  }
  object->index_ = uint32_t(count_);
  objects_[size_t(count_++)] = object;
  ++generation_;
  ++listGeneration_;
}

void ObjectManager::RegisterWithId(BasicObj* object, uint32_t id) {
  Kernel::MutexLock hold(ObjActionLock());
  object->id_ = id;
  if (object->manager_ != this) return;
  int32_t at = int32_t(object->index_);
  for (int32_t i = at; i + 1 < count_; ++i) {
    objects_[size_t(i)] = objects_[size_t(i) + 1];
    objects_[size_t(i)]->index_ = uint32_t(i);
  }
  --count_;
  int32_t place = count_;
  for (int32_t i = 0; i < count_; ++i) {
    if (objects_[size_t(i)]->id_ > id) {
      place = i;
      break;
    }
  }
  for (int32_t i = count_; i > place; --i) {
    objects_[size_t(i)] = objects_[size_t(i) - 1];
    objects_[size_t(i)]->index_ = uint32_t(i);
  }
  objects_[size_t(place)] = object;
  object->index_ = uint32_t(place);
  ++count_;
  ++generation_;
  ++listGeneration_;
}

void ObjectManager::RemoveFromList(BasicObj* object) {
  Kernel::MutexLock hold(ObjActionLock());
  const int32_t at = int32_t(object->index_);
  if (at >= count_ || objects_[size_t(at)] != object) return;
  for (int32_t i = at; i + 1 < count_; ++i) {
    objects_[size_t(i)] = objects_[size_t(i) + 1];
    objects_[size_t(i)]->index_ = uint32_t(i);
  }
  objects_[size_t(--count_)] = nullptr;
  ++generation_;
  ++listGeneration_;
  // A queued object that is deleted some other way must not be deleted again.
  for (int32_t i = 0; i < queueCount_; ++i)
    if (queue_[size_t(i)] == object) queue_[size_t(i)] = nullptr;
}

BasicObj* ObjectManager::FindById(uint32_t id) const {
  int32_t low = 0, high = count_ - 1;
  while (low <= high) {
    const int32_t middle = (low + high) / 2;
    const uint32_t at = objects_[size_t(middle)]->id_;
    if (at == id) return objects_[size_t(middle)];
    if (at > id) high = middle - 1;
    else low = middle + 1;
  }
  return nullptr;
}

void ObjectManager::AdvanceWorld() {
  ++generation_;
  if (simulator_ != nullptr) simulator_->Advance(stepLength_, 1, nullptr);
}

void ObjectManager::Step(float seconds, StepCallback step, StopCallback stop) {
  Kernel::MutexLock hold(ObjActionLock());
  Steps(seconds, step, stop);
  // The frame's real time, which the steps replace only while they run.
  if (netOn_) SendingPass(Window::frameSeconds);
}

void ObjectManager::Steps(float seconds, StepCallback step, StopCallback stop) {
  accumulator_ += seconds;
  if (!(stepLength_ > 0.0f) || !(accumulator_ >= stepLength_)) return;
  const int64_t n = int64_t(std::floor(accumulator_ / stepLength_));
  accumulator_ -= float(n) * stepLength_;
  for (int64_t k = 0; k < n; ++k) {
    const float realFrame = Window::frameSeconds;
    Window::frameSeconds = stepLength_;
    if (stop != nullptr && !stop()) {
      Window::frameSeconds = realFrame;
      break;
    }
    for (int32_t i = 0; i < count_; ++i)
      if (objects_[size_t(i)]->countdown_ > 0) --objects_[size_t(i)]->countdown_;
    AdvanceWorld();
    if (step != nullptr) step();

    for (int32_t i = 0; i < queueCount_; ++i) {
      BasicObj* object = queue_[size_t(i)];
      if (object == nullptr || object->countdown_ != 0) continue;
      if (removalCallback_ != nullptr) removalCallback_(object);
      // The callback may have deleted it already, which clears the slot.
      if (queue_[size_t(i)] == object) {
        queue_[size_t(i)] = nullptr;
        delete object;
      }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < queueCount_; ++i)
      if (queue_[size_t(i)] != nullptr) queue_[size_t(kept++)] = queue_[size_t(i)];
    queueCount_ = kept;

    Window::frameSeconds = realFrame;
    Game::WorldClock += double(stepLength_);
  }
}

bool ObjectManager::IsQueued(const BasicObj* object) const {
  for (int32_t i = 0; i < queueCount_; ++i)
    if (queue_[size_t(i)] == object) return true;
  return false;
}

void ObjectManager::RemoveObject(BasicObj* object, uint32_t reason) {
  Kernel::MutexLock hold(ObjActionLock());
  if (object == nullptr || object->manager_ != this || IsQueued(object)) return;
  if (netOn_ && World::ToMatch().HostsOrOffline()) SendRemove(object->id_, reason);
  object->OnRemove(reason);
  if (queueCount_ >= capacity_) return;
  queue_[size_t(queueCount_++)] = object;
}

void ObjectManager::RemoveAll() {
  Kernel::MutexLock hold(ObjActionLock());
  collisionsOn = false;
  while (count_ > 0) {
    for (int32_t i = 0; i < count_; ++i) objects_[size_t(i)]->countdown_ = 0;
    AdvanceWorld();
    for (int32_t i = 0; i < count_;) {
      BasicObj* object = objects_[size_t(i)];
      if (object->countdown_ == 0) delete object;
      else ++i;
    }
  }
  count_ = 0;
  queueCount_ = 0;
  ++generation_;
  ++listGeneration_;
  // The next match starts in a world as new as a fresh machine's: the old one counts the
  // steps it has taken and hands out its bodies' places (and with them the order contacts are
  // met in) from what came before, which a joiner and a replay never saw.
  RenewWorld();
  // One step of the empty world, as every match start has taken: the step count each match
  // begins at, recordings of earlier builds included.
  AdvanceWorld();
  collisionsOn = true;
  Game::WorldClock = 0.0;
}

Physics::RigidBody* ObjectManager::CreateRigidBody() {
  return simulator_ != nullptr ? simulator_->CreateRigidBody() : nullptr;
}

Physics::AnimatedBody* ObjectManager::CreateAnimatedBody() {
  return simulator_ != nullptr ? simulator_->CreateAnimatedBody() : nullptr;
}

void ObjectManager::FreeBody(Physics::Body* body) {
  if (simulator_ != nullptr && body != nullptr) simulator_->FreeBody(body);
}

}  // namespace Manager
