#include "physics/BroadPhase.h"

#include <cmath>
#include <initializer_list>

#include "physics/Body.h"
#include "physics/Simulator.h"
#include "physics/TriangleSet.h"

namespace Physics {

namespace {

const char kPairsFull[] = "Overlap Pair buffer full. Increase buffer size.\n";

template <class T>
T* AllocArray(neAllocatorAbstract* allocator, int64_t count) {
  if (count <= 0 || uint64_t(count) > uint64_t(SIZE_MAX) / sizeof(T)) return nullptr;
  T* p = static_cast<T*>(allocator->Alloc(sizeof(T) * size_t(count), 0));
  if (p)
    for (int64_t i = 0; i < count; ++i) p[i] = T{};
  return p;
}

bool BothParticles(const Body* p, const Body* q) { return p->IsParticle() && q->IsParticle(); }

void RefreshWorldBox(Body* b) {
  if (RigidBody* r = b->AsRigid()) r->UpdateWorldBox();
  else static_cast<AnimatedBody*>(b)->UpdateWorldBounds();
}

}  // namespace

// ---- Terrain index ----------------------------------------------------------------------------

void TerrainQuadtree::Init(neAllocatorAbstract* allocator) {
  allocator_ = allocator;
  nodes_.Init(allocator, 1, -1);
  nodes_.Push(Node{});
  leafTriangles_.Init(allocator, 0, -1);
}

bool TerrainQuadtree::Build(const TriangleTable* table, const Vector4* vertices) {
  Init(allocator_);
  if (!table || !vertices || table->count <= 0) return true;
  Node& root = nodes_[0];
  root.min = Vector4{1e30f, 1e30f, 1e30f};
  root.max = Vector4{-1e30f, -1e30f, -1e30f};
  for (int32_t i = 0; i < table->count; ++i) {
    const Triangle& t = table->triangles[i];
    bool inRange = true;
    for (int32_t v : t.vertex) inRange &= v >= 0 && v < table->vertexCount;
    if (!inRange) continue;
    if (!leafTriangles_.Push(i)) {
      Init(allocator_);
      return false;
    }
    for (int32_t v : t.vertex)
      for (int k = 0; k < 3; ++k) {
        root.min[k] = std::fmin(root.min[k], vertices[v][k]);
        root.max[k] = std::fmax(root.max[k], vertices[v][k]);
      }
  }
  root.owner[0] = 0;
  root.owner[1] = uint32_t(leafTriangles_.Count());
  if (root.owner[1] == 0) root = Node{};
  return true;
}

void TerrainQuadtree::Query(const Vector4& min, const Vector4& max, GrowArray<const Node*>* out, int32_t node,
                            int32_t depth) const {
  if (node < 0 || node >= nodes_.Count()) return;
  const Node& n = nodes_[node];
  for (int k : {1, 0, 2})
    if (n.max[k] < min[k] || max[k] < n.min[k]) return;
  bool leaf = true;
  for (int32_t c : n.child) {
    if (c < 0) continue;
    leaf = false;
    Query(min, max, out, c, depth + 1);
  }
  if (leaf) out->Push(&n);
}

// ---- Membership ------------------------------------------------------------------------------

void BroadPhase::Init(Simulator* sim, uint32_t axisMask) {
  sim_ = sim;
  axisMask_ = axisMask & 7u;
  const SizeInfo& sizes = sim->Sizes();
  auto nonNegative = [](int32_t n) { return n > 0 ? n : 0; };
  rigid_ = nonNegative(sizes[SizeInfo::kRigidBodies]);
  animated_ = nonNegative(sizes[SizeInfo::kAnimatedBodies]);
  particles_ = nonNegative(sizes[SizeInfo::kRigidParticles]);
  const int64_t bodies = int64_t(rigid_) + animated_;
  const int64_t all = bodies + particles_;
  neAllocatorAbstract* allocator = sim->Allocator();

  // A table too large to allocate leaves the broad phase without pairs rather than without a
  // world; lookups check for it.
  const int64_t bodyEntries = (bodies - 1) * bodies / 2;
  bodyBits_ = AllocArray<uint8_t>(allocator, bodyEntries);
  bodyPairs_ = AllocArray<OverlapPair*>(allocator, bodyEntries);
  particleBits_ = AllocArray<uint8_t>(allocator, bodies * particles_);
  particlePairs_ = AllocArray<OverlapPair*>(allocator, bodies * particles_);
  if ((bodyEntries > 0 && (!bodyBits_ || !bodyPairs_)) ||
      (bodies * particles_ > 0 && (!particleBits_ || !particlePairs_)))
    sim->Log(1, "Out of memory for the broad phase's pair tables.\n");

  pending_.Init(allocator, int32_t(all), 0);
  members_.Init(allocator, int32_t(all));
  pairs_.Init(allocator, sizes[SizeInfo::kOverlappedPairs]);
  for (int k = 0; k < 3; ++k) {
    Axis& axis = axes_[k];
    axis.index = k;
    axis.count = 0;
    if (!(axisMask_ & (1u << k))) continue;
    axis.endpoints.Init(allocator, int32_t(2 * all));
    axis.sorted = AllocArray<SweepEntry>(allocator, 2 * all);
  }
  terrain_.Init(allocator);
  refusedPairs_ = 0;
}

void BroadPhase::Teardown() {
  neAllocatorAbstract* allocator = sim_ ? sim_->Allocator() : nullptr;
  auto release = [allocator](auto*& p) {
    if (p && allocator) allocator->Free(p);
    p = nullptr;
  };
  release(bodyBits_);
  release(bodyPairs_);
  release(particleBits_);
  release(particlePairs_);
  for (Axis& axis : axes_) {
    release(axis.sorted);
    axis.endpoints.Release();
    axis.count = 0;
  }
  pending_.Release();
  members_.Release();
  pairs_.Release();
  terrain_.Release();
}

bool BroadPhase::AddBody(Body* body, Body* hint) {
  if (body->broadPhaseRecord) return true;
  // A full pending list drops the addition; the body stays outside until added again.
  if (!pending_.Push(Pending{body, hint})) return true;
  BroadPhaseMember* m = members_.Take();
  if (!m) return true;
  m->body = body;
  body->broadPhaseRecord = m;
  body->broadPhaseState = kWaiting;
  return true;
}

void BroadPhase::RemoveBody(Body* body) {
  if (!body->broadPhaseRecord) return;
  if (body->broadPhaseState == kWaiting) body->broadPhaseState = kRemovedWhileWaiting;
  for (Axis& axis : axes_) {
    const int k = axis.index;
    for (AxisEndpoint* e : {body->minEndpoint[k], body->maxEndpoint[k]}) {
      if (!e) continue;
      RemoveEntry(axis, e);
      axis.endpoints.GiveBack(e);
    }
    body->minEndpoint[k] = body->maxEndpoint[k] = nullptr;
  }
  members_.GiveBack(body->broadPhaseRecord);
  body->broadPhaseRecord = nullptr;
  for (OverlapPair* p = pairs_.First(); p;) {
    OverlapPair* next = pairs_.Next(p);
    if (p->a == body || p->b == body) {
      OverlapPair** slot = nullptr;
      if (Bits(p->a, p->b, &slot) && *slot == p) *slot = nullptr;
      pairs_.GiveBack(p);
    }
    p = next;
  }
}

void BroadPhase::RemoveEntry(Axis& axis, const AxisEndpoint* endpoint) {
  for (int32_t i = 0; i < axis.count; ++i) {
    if (axis.sorted[i].endpoint != endpoint) continue;
    for (int32_t j = i + 1; j < axis.count; ++j) axis.sorted[j - 1] = axis.sorted[j];
    --axis.count;
    return;
  }
}

// ---- Pair table -------------------------------------------------------------------------------

int64_t BroadPhase::EntryIndex(const Body* p, const Body* q, bool* particleTable) const {
  int64_t i = p->id, j = q->id;
  if (i > j) {
    const int64_t t = i;
    i = j;
    j = t;
  }
  const int64_t bodies = int64_t(rigid_) + animated_;
  if (i < 0 || i == j) return -1;
  if (j < bodies) {
    *particleTable = false;
    return (j - 1) * j / 2 + i;
  }
  if (i >= bodies || j >= bodies + particles_) return -1;
  *particleTable = true;
  return int64_t(particles_) * i + (j - bodies);
}

uint8_t* BroadPhase::Bits(const Body* p, const Body* q, OverlapPair*** pair) {
  bool particleTable = false;
  const int64_t index = EntryIndex(p, q, &particleTable);
  if (index < 0) return nullptr;
  uint8_t* bits = particleTable ? particleBits_ : bodyBits_;
  OverlapPair** pairs = particleTable ? particlePairs_ : bodyPairs_;
  if (!bits || !pairs) return nullptr;
  *pair = &pairs[index];
  return &bits[index];
}

OverlapPair* BroadPhase::MakePair(Body* a, Body* b) {
  if (pairs_.UsedCount() >= pairs_.Capacity()) {
    // Each refused pair is a collision that will not be seen until the boxes part and meet
    // again, so the first one is always worth a message.
    if (refusedPairs_++ == 0) sim_->Log(1, kPairsFull);
    return nullptr;
  }
  OverlapPair* pair = pairs_.Take();
  if (!pair) return nullptr;
  pair->a = a;
  pair->b = b;
  return pair;
}

void BroadPhase::ToggleAxis(Body* p, Body* q, uint8_t bit) {
  OverlapPair** pair = nullptr;
  uint8_t* bits = Bits(p, q, &pair);
  if (!bits) return;
  const uint8_t before = *bits;
  const uint8_t after = uint8_t(before ^ bit);
  *bits = after;
  if (before != axisMask_) {
    if (after == axisMask_ && sim_->GetCollisionTable()->Get(p->collisionClass, q->collisionClass) != 0)
      *pair = MakePair(p, q);
  } else if (*pair) {
    pairs_.GiveBack(*pair);
    *pair = nullptr;
  }
}

// ---- Sweep ----------------------------------------------------------------------------------

void BroadPhase::Resort(Axis& axis) {
  SweepEntry* list = axis.sorted;
  const int32_t n = axis.count;
  for (int32_t i = 0; i < n; ++i) list[i].value = list[i].endpoint->value;
  const uint8_t bit = uint8_t(1u << axis.index);
  for (int32_t i = 1; i < n; ++i) {
    const SweepEntry moving = list[i];
    const AxisEndpoint* e = moving.endpoint;
    int32_t j = i;
    while (j > 0 && list[j - 1].value > moving.value) {
      const AxisEndpoint* passed = list[j - 1].endpoint;
      if (e->kind == 1 && passed->body == e->body) break;
      if (passed->kind != e->kind && passed->body != e->body && (particles_ == 0 || !BothParticles(passed->body, e->body)))
        ToggleAxis(passed->body, e->body, bit);
      list[j] = list[j - 1];
      --j;
    }
    list[j] = moving;
  }
}

void BroadPhase::InsertEndpoints(Axis& axis, Body* body, Body* hint) {
  const int k = axis.index;
  AxisEndpoint* lo = axis.endpoints.Take(false);
  AxisEndpoint* hi = axis.endpoints.Take(false);
  if (!lo || !hi) {
    if (lo) axis.endpoints.GiveBack(lo);
    if (hi) axis.endpoints.GiveBack(hi);
    return;
  }
  *lo = AxisEndpoint{0, 0.0f, body};
  *hi = AxisEndpoint{1, 0.0f, body};
  body->minEndpoint[k] = lo;
  body->maxEndpoint[k] = hi;
  RefreshWorldBox(body);

  // A hint body sits where the new one starts, so the search begins at its minimum.
  int32_t start = -1;
  if (hint && hint->minEndpoint[k] && hint->worldMin[k] != 0.0f)
    for (int32_t i = 0; i < axis.count; ++i)
      if (axis.sorted[i].endpoint == hint->minEndpoint[k]) start = i;

  for (AxisEndpoint* e : {lo, hi}) {
    SweepEntry* list = axis.sorted;
    int32_t at;
    if (start < 0) {
      at = axis.count;
      while (at > 0 && list[at - 1].endpoint->value > e->value) --at;
    } else {
      at = start;
      while (at > 0 && list[at - 1].endpoint->value > e->value) --at;
      while (at < axis.count && list[at].endpoint->value < e->value) ++at;
    }
    for (int32_t i = axis.count; i > at; --i) list[i] = list[i - 1];
    list[at] = SweepEntry{e->value, e};
    ++axis.count;
    if (start >= at) ++start;
  }
}

void BroadPhase::TestPair(Body* fresh, Body* member) {
  OverlapPair** pair = nullptr;
  uint8_t* bits = Bits(fresh, member, &pair);
  if (!bits) return;
  uint8_t overlap = 0;
  for (int k = 0; k < 3; ++k)
    if (fresh->minEndpoint[k] && member->minEndpoint[k] && fresh->minEndpoint[k]->value < member->maxEndpoint[k]->value &&
        fresh->maxEndpoint[k]->value > member->minEndpoint[k]->value)
      overlap = uint8_t(overlap | (1u << k));
  *bits = overlap;
  if (overlap != axisMask_) {
    *pair = nullptr;
    return;
  }
  // Rigid bodies come first, then particles, and an animated body is never A beside a rigid one.
  const bool freshFirst = (fresh->isRigid && !fresh->IsParticle()) || (fresh->IsParticle() && !member->isRigid);
  *pair = freshFirst ? MakePair(fresh, member) : MakePair(member, fresh);
}

void BroadPhase::Update() {
  for (Axis& axis : axes_)
    if (axis.sorted) Resort(axis);

  for (int32_t i = 0; i < pending_.Count(); ++i) {
    Body* b = pending_[i].body;
    // A body removed and added again within one step is listed twice; it joins once.
    if (b->broadPhaseState != kWaiting || !b->IsLive()) continue;
    b->broadPhaseState = kInBroadPhase;
    bool placed = false;
    for (Axis& axis : axes_) {
      const int k = axis.index;
      b->minEndpoint[k] = b->maxEndpoint[k] = nullptr;
      if (axis.sorted) InsertEndpoints(axis, b, pending_[i].hint);
      placed |= b->minEndpoint[k] != nullptr;
    }
    if (!placed) {
      RefreshWorldBox(b);
      continue;
    }
    for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m)) {
      Body* other = m->body;
      if (other == b || BothParticles(b, other)) continue;
      bool hasEndpoints = false;
      for (int k = 0; k < 3; ++k) hasEndpoints |= other->minEndpoint[k] != nullptr;
      if (hasEndpoints) TestPair(b, other);
    }
  }
  pending_.Clear();
}

}  // namespace Physics
