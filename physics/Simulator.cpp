/*
 * Sets up and ends the physics world, and hands out and takes back its bodies and their
 * attachments. Init sizes the pools from capped counts; creating a body takes a record from the
 * pool of its kind, constructs it and appends it to that kind's active list. MoveToList shifts
 * bodies between the active and inactive lists, and FreeBody detaches a body from whatever refers
 * to it before its record goes back. Running out of records gives null, not an allocation.
 */
#include "physics/Simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <new>

namespace Physics {

namespace {

// 16,777,216. With rigid bodies and particles both at the cap, the tree pool asks for 33,554,532
// records and the id table for 67,109,082, still well inside int32_t.
constexpr int32_t kMaxBodiesPerKind = 1 << 24;

}  // namespace

// The body must be in no list, since its links are overwritten. Counting the change makes
// orderedAt_ differ from changes_, so ForEach no longer trusts the array.
void BodyList::Append(Body* b) {
  ++changes_;
  b->listNext = nullptr;
  b->listPrev = tail;
  if (tail) tail->listNext = b;
  else head = b;
  tail = b;
  ++count;
}

// The body must be in this very list: one with null links is taken for the only member, and head
// and tail both become null.
void BodyList::Remove(Body* b) {
  ++changes_;
  if (b->listPrev) b->listPrev->listNext = b->listNext;
  else head = b->listNext;
  if (b->listNext) b->listNext->listPrev = b->listPrev;
  else tail = b->listPrev;
  b->listNext = b->listPrev = nullptr;
  --count;
}

// The old array is released before allocator_ is replaced, because it has to go back to the
// allocator it came from. If the allocation fails, capacity_ stays 0 and passes walk the links.
void BodyList::InitOrder(neAllocatorAbstract* allocator, int32_t capacity) {
  ReleaseOrder();
  allocator_ = allocator;
  if (capacity <= 0) return;
  order_ = static_cast<Body**>(allocator->Alloc(sizeof(Body*) * size_t(capacity), 0));
  if (order_) capacity_ = capacity;
}

void BodyList::ReleaseOrder() {
  if (order_) allocator_->Free(order_);
  order_ = nullptr;
  capacity_ = ordered_ = 0;
  // One less than changes_ can never equal it, even when the unsigned value wraps, so the array
  // counts as out of date.
  orderedAt_ = changes_ - 1u;
}

// Leaves the array out of date (so that passes walk the links) when it has no room.
void BodyList::Reorder() {
  if (!order_ || count > capacity_) return;
  int32_t n = 0;
  for (Body* b = head; b; b = b->listNext) {
    if (n == capacity_) return;
    order_[n++] = b;
  }
  ordered_ = n;
  // Stamped only after a complete fill; the early returns leave the old stamp, which ForEach
  // checks again after calling this.
  orderedAt_ = changes_;
}

// Init reports nothing back, so a non-null result says only that the object itself was allocated;
// a pool or table may still have come out empty.
Simulator* Simulator::Create(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity) {
  Simulator* sim = new (std::nothrow) Simulator();
  if (!sim) return nullptr;
  sim->Init(sizes, allocator, gravity);
  return sim;
}

void Simulator::Destroy(Simulator* sim) {
  if (!sim) return;
  sim->Teardown();
  delete sim;
}

// The order matters: the allocator is chosen before anything draws on it, and the body counts are
// clamped before the pools, the lists and the broad phase are sized from them.
void Simulator::Init(const SizeInfo* sizes, neAllocatorAbstract* allocator, const Vector4* gravity) {
  collisionTable_.Fill(1);

  if (sizes) sizes_ = *sizes;
  allocator_ = allocator ? allocator : &ownAllocator_;

  initialised_ = 1;
  gravity_ = gravity ? *gravity : Vector4{};
  if (gravity) gravity_.w = gravity->w;
  const float g2 = LengthSquared(gravity_);
  const float g = std::sqrt(g2);
  // Gravity too small to normalise gets a zero direction, which avoids dividing by zero. For (0,
  // -10, 0), g2 is 100, g is 10 and the direction is (0, -1, 0).
  gravityDirection_ = (g2 < kZeroSquared || g == 0.0f) ? Vector4{} : gravity_ * (1.0f / g);
  gravityMagnitude_ = std::isfinite(g) ? g : 0.0f;

  // Negative counts make empty pools; absurd ones are capped so that the sums of counts that
  // size other pools (bodies plus particles, and so on) stay in range.
  auto bodyCount = [](int32_t n) { return std::clamp(n, 0, kMaxBodiesPerKind); };
  rigidCount_ = bodyCount(sizes_[SizeInfo::kRigidBodies]);
  animatedCount_ = bodyCount(sizes_[SizeInfo::kAnimatedBodies]);
  particleCount_ = bodyCount(sizes_[SizeInfo::kRigidParticles]);
  // The clamped counts are written back because the broad phase below, and callers of Sizes(),
  // read them from sizes_.
  sizes_[SizeInfo::kRigidBodies] = rigidCount_;
  sizes_[SizeInfo::kAnimatedBodies] = animatedCount_;
  sizes_[SizeInfo::kRigidParticles] = particleCount_;
  rigidPool_.Init(allocator_, rigidCount_);
  animatedPool_.Init(allocator_, animatedCount_);
  particlePool_.Init(allocator_, particleCount_);
  // Each list gets room for its whole pool, as the bodies of one kind may all be active or all
  // inactive at once.
  for (BodyList* list : {&activeRigid_, &inactiveRigid_}) list->InitOrder(allocator_, rigidCount_);
  for (BodyList* list : {&activeAnimated_, &inactiveAnimated_}) list->InitOrder(allocator_, animatedCount_);
  for (BodyList* list : {&activeParticles_, &inactiveParticles_}) list->InitOrder(allocator_, particleCount_);
  broadPhase_.Init(sizes_, allocator_, &collisionTable_, &log_, 7);
  frame_ = 0;
  // The loose nodes are kept in a tree record outside the pool, marked by looseList and reached
  // through a fixed id, so TreeOf can find it like other trees.
  looseNodes_ = StackTree{};
  looseNodes_.simulator = this;
  looseNodes_.looseList = 1;
  looseNodes_.id = kLooseTreeId;
  worldBody_.rotation = Matrix3::Identity();
  worldBody_.position = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  worldBody_.simulator = this;
  terrainGeometry_.SetDefaults();
  terrainTable_ = nullptr;
  terrainVertices_ = nullptr;

  for (Material& m : materials_) m = Material{};

  terrainLeaves_.Init(allocator_, 100, 100);
  terrainCandidates_.Init(allocator_, 200, 200);
  constraints_.Init(allocator_, sizes_[SizeInfo::kConstraints]);
  constraintSets_.Init(allocator_, sizes_[SizeInfo::kConstraintSets]);
  stackNodes_.Init(allocator_, rigidCount_ + particleCount_);
  stackTrees_.Init(allocator_, rigidCount_ + particleCount_ + 100);
  // More than two ids for each tree, since ids of merged trees stay taken as forwarders until a
  // renumbering. With 100 rigid bodies and 50 particles there are 250 trees and 2 * 251 + 16 = 518
  // ids.
  treeIdCapacity_ = 2 * (stackTrees_.Capacity() + 1) + 16;
  treeIds_ = static_cast<TreeId*>(allocator_->Alloc(sizeof(TreeId) * size_t(treeIdCapacity_), 0));
  // Without a table the capacity of 0 makes NewTreeId fail, and so TakeStackTree returns null.
  if (!treeIds_) treeIdCapacity_ = 0;
  // Handing out starts after the loose list's id, which is never given to a pooled tree here.
  treeIdCount_ = kLooseTreeId + 1;
  if (treeIds_) treeIds_[kLooseTreeId] = TreeId{-1, &looseNodes_};
  controllers_.Init(allocator_, sizes_[SizeInfo::kControllers]);
  sensors_.Init(allocator_, sizes_[SizeInfo::kSensors]);
  geometries_.Init(allocator_, sizes_[SizeInfo::kGeometries]);
  islands_.Init(allocator_, 1000, 100);
  stackQueue_.Init(allocator_, 1000, 100);
  jointRows_.Init(allocator_, 100, 100);
  restingContacts_.Init(allocator_, 100, 100);
  looseBodies_.Init(allocator_, 100, -1);
  treeWork_.Init(allocator_, 100, -1);
  nodeWork_.Init(allocator_, 100, -1);
  looseSet_.Reset();

  log_.level = 0;
  confirmedResting_ = 0;
  restThreshold_ = 1.0f;
  timers_ = StageTimers::Create();
  if (timers_) timers_->Calibrate();
}

// The world ends whole: its pools, lists and tables go back at once, and with them every body
// and what it held, with no body taken out of the world one by one.
void Simulator::Teardown() {
  for (BodyList* list : {&activeRigid_, &inactiveRigid_, &activeAnimated_, &inactiveAnimated_, &activeParticles_,
                         &inactiveParticles_}) {
    // The links are dropped without being followed, as the bodies they run through go away with
    // the pools below.
    list->head = list->tail = nullptr;
    list->count = 0;
    list->ReleaseOrder();
  }
  broadPhase_.Teardown();

  delete timers_;
  timers_ = nullptr;
  terrainLeaves_.Release();
  terrainCandidates_.Release();

  particlePool_.Release();
  animatedPool_.Release();
  rigidPool_.Release();
  jointRows_.Release();
  restingContacts_.Release();
  looseBodies_.Release();
  treeWork_.Release();
  nodeWork_.Release();
  islands_.Release();
  stackQueue_.Release();
  geometries_.Release();
  sensors_.Release();
  stackTrees_.Release();
  if (treeIds_) allocator_->Free(treeIds_);
  treeIds_ = nullptr;
  treeIdCount_ = treeIdCapacity_ = 0;
  stackNodes_.Release();
  controllers_.Release();
  constraints_.Release();
  constraintSets_.Release();
}

// Valid indices are 0 to 255. Setting a material also puts its third value back to 0.
bool Simulator::SetMaterial(int32_t index, float friction, float restitution) {
  if (index < 0 || index >= kMaterials) return false;
  materials_[index].friction = friction;
  materials_[index].restitution = restitution;
  materials_[index].third = 0.0f;
  return true;
}

// Null outputs are skipped, and a bad index leaves the outputs unwritten.
bool Simulator::GetMaterial(int32_t index, float* friction, float* restitution, float* third) const {
  if (index < 0 || index >= kMaterials) return false;
  if (friction) *friction = materials_[index].friction;
  if (restitution) *restitution = materials_[index].restitution;
  if (third) *third = materials_[index].third;
  return true;
}

CollisionCallback Simulator::SetCollisionCallback(CollisionCallback callback) {
  CollisionCallback previous = collisionCallback_;
  collisionCallback_ = callback;
  return previous;
}

void Simulator::Log(int32_t level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  log_.VLog(level, format, args);
  va_end(args);
}

// A body whose place or turn is no longer a number is a fault of the code that moved it: said
// once, with the first body's id, so that the fault is seen and a world full of such bodies
// does not fill the log; the rest are only counted.
void Simulator::NoteParkedBox(const Body* body) {
  if (parkedBoxes_++ == 0)
    Log(1, "Body %d is no longer a number: it is parked out of the pair search, and any more such are only counted.\n",
        int(body->id));
}

RigidBody* Simulator::TakeRigid(Pool<RigidBody>& pool, BodyList& list, uint32_t particle, int32_t idBase,
                                const char* message) {
  RigidBody* b = pool.Take(false);
  if (!b) {
    Log(1, "%s", message);
    return nullptr;
  }
  // Construction has to come before Append and the assignments below, or it would wipe the links
  // and fields they set in the reused record.
  new (b) RigidBody();
  list.Append(b);
  b->isParticle = particle;
  // Ids follow the pool slots: rigid bodies first, then animated bodies, then particles. With 100
  // rigid and 20 animated bodies, the particle at index 3 gets id 123. A slot's next body gets the
  // same id again.
  b->id = idBase + pool.IndexOf(b);
  b->model.geometryCount = 0;
  b->model.enclosing.SetBoxSize(1.0f, 1.0f, 1.0f);
  b->model.enclosing.SetDefaults();
  b->simulator = this;
  return b;
}

RigidBody* Simulator::CreateRigidBody() {
  return TakeRigid(rigidPool_, activeRigid_, 0, 0, "Run out of RigidBodies. Increase 'rigidBodiesCount'.\n");
}

RigidBody* Simulator::CreateRigidParticle() {
  return TakeRigid(particlePool_, activeParticles_, 1, rigidCount_ + animatedCount_,
                   "Run out of RigidBodies. Increase 'rigidParticleCount'.\n");
}

// Unlike the rigid kinds, an empty pool here gives null without a log message.
AnimatedBody* Simulator::CreateAnimatedBody() {
  AnimatedBody* b = animatedPool_.Take(false);
  if (!b) return nullptr;
  new (b) AnimatedBody();
  activeAnimated_.Append(b);
  b->id = rigidCount_ + animatedPool_.IndexOf(b);
  b->model.enclosing.SetBoxSize(1.0f, 1.0f, 1.0f);
  b->model.enclosing.SetDefaults();
  b->rotation = Matrix3::Identity();
  b->position = Vector4{0.0f, 0.0f, 0.0f, 1.0f};
  b->moved = 0;
  b->simulator = this;
  return b;
}

// The body's kind picks the pool that must know the record, and this is checked before anything is
// unlinked, so a refused body leaves the world as it was.
void Simulator::FreeBody(Body* body) {
  if (!body) return;
  const bool particle = body->isRigid && static_cast<RigidBody*>(body)->isParticle;
  if (body->isRigid && !particle) {
    if (!rigidPool_.IsLiveRecord(body)) return Log(1, "Trying to Free invalid RigidBody.\n");
  } else if (particle) {
    if (!particlePool_.IsLiveRecord(body)) return Log(1, "Trying to Free invalid RigidParticle.\n");
  } else if (!animatedPool_.IsLiveRecord(body)) {
    return Log(1, "Trying to Free invalid AnimatedBody.\n");
  }

  RemoveFromWorld(body);
  // The flag must agree with the list the body is in, because Remove adjusts the head, tail and
  // count of the list picked by it.
  const bool active = body->active != 0;
  if (!body->isRigid) {
    (active ? activeAnimated_ : inactiveAnimated_).Remove(body);
    animatedPool_.GiveBack(body);
  } else if (particle) {
    (active ? activeParticles_ : inactiveParticles_).Remove(body);
    particlePool_.GiveBack(body);
  } else {
    (active ? activeRigid_ : inactiveRigid_).Remove(body);
    rigidPool_.GiveBack(body);
  }
}

// Clears each link between the body and the rest of the world, but leaves the body in its list and
// pool; FreeBody does that part afterwards.
void Simulator::RemoveFromWorld(Body* body) {
  RigidBody* rigid = body->AsRigid();
  if (rigid) {
    for (Controller* c = rigid->controllers; c;) {
      // The successor is read first, as a record given back may no longer hold its links. The
      // sensor and geometry loops below do the same.
      Controller* next = c->next;
      controllers_.GiveBack(c);
      c = next;
    }
    rigid->controllers = nullptr;
  }

  if (ConstraintSet* set = body->constraintSet) {
    if (body->setPrev) body->setPrev->setNext = body->setNext;
    else set->firstBody = body->setNext;
    if (body->setNext) body->setNext->setPrev = body->setPrev;
    else set->lastBody = body->setPrev;
    body->setNext = body->setPrev = nullptr;
    body->constraintSet = nullptr;
    // The set lives only as long as it has bodies; the last one to leave gives it back.
    if (--set->bodyCount <= 0) constraintSets_.GiveBack(set);
  }

  // Each constraint leaves both of its bodies' lists and its set.
  while (ConstraintLink* link = body->constraintHead) {
    Constraint* c = link->owner;
    // The constraint is unlinked from both bodies, since the other one would otherwise keep a link
    // into a returned record. Taking it off this body's list also moves constraintHead on, which
    // is what ends the outer loop.
    for (Body* b : {c->bodyA, c->bodyB}) {
      if (!b) continue;
      ConstraintLink* l = b == c->bodyA ? &c->linkA : &c->linkB;
      if (l->prev) l->prev->next = l->next;
      else if (b->constraintHead == l) b->constraintHead = l->next;
      if (l->next) l->next->prev = l->prev;
      else if (b->constraintTail == l) b->constraintTail = l->prev;
      l->next = l->prev = nullptr;
      --b->constraintCount;
    }
    // The owning set is found by searching the sets in use. The break leaves only the inner loop,
    // so the remaining sets are still looked through.
    for (ConstraintSet* set = constraintSets_.First(); set; set = constraintSets_.Next(set)) {
      for (Constraint* k = set->firstConstraint; k; k = k->next) {
        if (k != c) continue;
        if (c->prev) c->prev->next = c->next;
        else set->firstConstraint = c->next;
        if (c->next) c->next->prev = c->prev;
        else set->lastConstraint = c->prev;
        break;
      }
    }
    constraints_.GiveBack(c);
  }
  body->constraintTail = nullptr;
  body->constraintCount = 0;

  for (Sensor* s = body->sensors; s;) {
    Sensor* next = s->next;
    sensors_.GiveBack(s);
    s = next;
  }
  body->sensors = nullptr;

  for (Geometry* g = body->model.firstGeometry; g;) {
    Geometry* next = g->nextGeometry;
    geometries_.GiveBack(g);
    g = next;
  }
  body->model.firstGeometry = nullptr;
  body->model.geometryCount = 0;
  // The cursor may point at one of the geometries just given back.
  body->geometryCursor = nullptr;

  broadPhase_.RemoveBody(body);

  if (rigid) {
    if (StackNode* node = rigid->stackNode) {
      // The node leaves its tree before it goes back to the pool, or the tree would stay linked to
      // a record that can be handed out again.
      if (StackTree* tree = TreeOf(node)) tree->Remove(node);
      stackNodes_.GiveBack(node);
      rigid->stackNode = nullptr;
    }
    // Support contacts are released in both directions: those held by this body, then those on its
    // supportedHead list. The second loop relies on Release to unlink the head, or it would not
    // end.
    for (SupportContact& s : rigid->supports)
      if (s.kind != kSupportFree || s.other) s.Release();
    rigid->supportCount = 0;
  }
  while (SupportContact* s = body->supportedHead) s->Release();
}

ConstraintSet* Simulator::TakeConstraintSet() {
  ConstraintSet* set = constraintSets_.Take();
  if (!set) return nullptr;
  set->Reset();
  return set;
}

// With a node, the tree starts with it as the only member. The node must have left its former
// tree, since its links are overwritten without being unhooked.
StackTree* Simulator::TakeStackTree(StackNode* node) {
  StackTree* tree = stackTrees_.Take();
  if (!tree) return nullptr;
  tree->simulator = this;
  tree->Clear();
  tree->looseList = 0;
  tree->id = -1;
  // A tree without an id could not be found from its nodes, so it goes straight back to the pool.
  if (!NewTreeId(tree)) {
    stackTrees_.GiveBack(tree);
    return nullptr;
  }
  if (node) {
    node->next = node->prev = nullptr;
    tree->first = tree->last = node;
    tree->count = 1;
    // The node keeps the tree's id and not its address, so after a merge the old id can lead on to
    // the new tree without visiting the nodes.
    node->tree = tree->id;
  }
  return tree;
}

uint32_t Simulator::BodyIsLive(const Body* body) const {
  if (!body->isRigid) return animatedPool_.InUse(static_cast<const AnimatedBody*>(body)) ? 1 : 0;
  const RigidBody* r = static_cast<const RigidBody*>(body);
  return (r->isParticle ? particlePool_.InUse(r) : rigidPool_.InUse(r)) ? 1 : 0;
}

// The source is taken to be the opposite list, so the body must not already be in the one asked
// for. The body's active flag is not changed here; the caller has to keep it in step, as FreeBody
// goes by it.
void Simulator::MoveToList(Body* body, bool active) {
  BodyList* from;
  BodyList* to;
  if (!body->isRigid) {
    from = active ? &inactiveAnimated_ : &activeAnimated_;
    to = active ? &activeAnimated_ : &inactiveAnimated_;
  } else if (static_cast<RigidBody*>(body)->isParticle) {
    from = active ? &inactiveParticles_ : &activeParticles_;
    to = active ? &activeParticles_ : &inactiveParticles_;
  } else {
    from = active ? &inactiveRigid_ : &activeRigid_;
    to = active ? &activeRigid_ : &inactiveRigid_;
  }
  // Remove comes first because both lists use the same pair of links.
  from->Remove(body);
  to->Append(body);
}

Geometry* Simulator::TakeGeometry() {
  Geometry* g = geometries_.Take();
  if (!g) Log(1, "Run out of Geometries. Increase 'geometriesCount'.\n");
  return g;
}

}  // namespace Physics
