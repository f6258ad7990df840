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

// A cache hint. GCC drops __builtin_prefetch of these table addresses, so the instruction is
// written out (x86-64 only, as the whole game is).
inline void Prefetch(const void* p) { asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p))); }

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
  all_ = int32_t(all);
  neAllocatorAbstract* allocator = sim->Allocator();

  // A table too large to allocate leaves the broad phase without pairs rather than without a
  // world; lookups check for it.
  const int64_t bodyEntries = bodies > 0 ? (bodies - 1) * bodies / 2 : 0;
  const int64_t entries = bodyEntries + bodies * particles_;
  particleBase_ = bodyEntries;
  table_ = AllocArray<uint8_t>(allocator, (entries + 1) / 2);
  if (entries > 0 && !table_) sim->Log(1, "Out of memory for the broad phase's pair tables.\n");
  ids_ = AllocArray<IdSlot>(allocator, all);

  pending_.Init(allocator, int32_t(all), 0);
  members_.Init(allocator, int32_t(all));
  pairs_.Init(allocator, sizes[SizeInfo::kOverlappedPairs]);
  for (int k = 0; k < 3; ++k) {
    Axis& axis = axes_[k];
    axis.index = k;
    axis.count = 0;
    if (!(axisMask_ & (1u << k))) continue;
    axis.ends = AllocArray<AxisEndpoint>(allocator, 2 * all);
    axis.sorted = AllocArray<SweepEntry>(allocator, 2 * all);
    if (!axis.ends || !axis.sorted) {
      auto release = [allocator](auto*& p) {
        if (p) allocator->Free(p);
        p = nullptr;
      };
      release(axis.ends);
      release(axis.sorted);
    }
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
  release(table_);
  release(ids_);
  for (Axis& axis : axes_) {
    release(axis.sorted);
    release(axis.ends);
    axis.count = 0;
  }
  pending_.Release();
  members_.Release();
  pairs_.Release();
  terrain_.Release();
}

bool BroadPhase::AddBody(Body* body, Body* hint) {
  if (body->broadPhaseRecord) return true;
  if (body->id < 0 || body->id >= all_ || !ids_) return true;
  // A full pending list drops the addition; the body stays outside until added again.
  if (!pending_.Push(Pending{body, hint})) return true;
  BroadPhaseMember* m = members_.Take();
  if (!m) return true;
  m->body = body;
  m->id = body->id;
  body->broadPhaseRecord = m;
  body->broadPhaseState = kWaiting;
  return true;
}

void BroadPhase::RemoveBody(Body* body) {
  if (!body->broadPhaseRecord) return;
  if (body->broadPhaseState == kWaiting) body->broadPhaseState = kRemovedWhileWaiting;
  const int32_t id = body->id;
  for (Axis& axis : axes_) {
    const int k = axis.index;
    if (body->minEndpoint[k]) {
      RemoveEntry(axis, uint32_t(id) * 2u);
      RemoveEntry(axis, uint32_t(id) * 2u + 1u);
    }
    body->minEndpoint[k] = body->maxEndpoint[k] = nullptr;
  }
  members_.GiveBack(body->broadPhaseRecord);
  body->broadPhaseRecord = nullptr;
  IdSlot& slot = ids_[id];
  while (slot.firstPair >= 0) DropPair(pairs_.At(slot.firstPair));
  slot.placed = 0;
  slot.body = nullptr;
}

void BroadPhase::RemoveEntry(Axis& axis, uint32_t key) {
  for (int32_t i = 0; i < axis.count; ++i) {
    if (axis.sorted[i].key != key) continue;
    for (int32_t j = i + 1; j < axis.count; ++j) axis.sorted[j - 1] = axis.sorted[j];
    --axis.count;
    return;
  }
}

// ---- Pair table -------------------------------------------------------------------------------

int64_t BroadPhase::EntryIndex(int32_t p, int32_t q) const {
  int64_t i = p, j = q;
  if (i > j) {
    const int64_t t = i;
    i = j;
    j = t;
  }
  const int64_t bodies = int64_t(rigid_) + animated_;
  if (i < 0 || i == j || !table_) return -1;
  if (j < bodies) return (j - 1) * j / 2 + i;
  if (i >= bodies || j >= bodies + particles_) return -1;
  return particleBase_ + int64_t(particles_) * i + (j - bodies);
}

void BroadPhase::LinkPair(OverlapPair* pair, int side) {
  IdSlot& slot = ids_[pair->id[side]];
  const int32_t self = pairs_.IndexOf(pair);
  pair->prev[side] = -1;
  pair->next[side] = slot.firstPair;
  if (slot.firstPair >= 0) {
    OverlapPair* head = pairs_.At(slot.firstPair);
    head->prev[head->id[0] == pair->id[side] ? 0 : 1] = self;
  }
  slot.firstPair = self;
  ++slot.pairCount;
}

void BroadPhase::UnlinkPair(OverlapPair* pair, int side) {
  const int32_t id = pair->id[side];
  const int32_t prev = pair->prev[side], next = pair->next[side];
  if (prev >= 0) {
    OverlapPair* p = pairs_.At(prev);
    p->next[p->id[0] == id ? 0 : 1] = next;
  } else {
    ids_[id].firstPair = next;
  }
  if (next >= 0) {
    OverlapPair* n = pairs_.At(next);
    n->prev[n->id[0] == id ? 0 : 1] = prev;
  }
  --ids_[id].pairCount;
}

bool BroadPhase::MakePair(int32_t a, int32_t b) {
  if (pairs_.UsedCount() >= pairs_.Capacity()) {
    // Each refused pair is a collision that will not be seen until the boxes part and meet
    // again, so the first one is always worth a message.
    if (refusedPairs_++ == 0) sim_->Log(1, kPairsFull);
    return false;
  }
  OverlapPair* pair = pairs_.Take();
  if (!pair) return false;
  pair->a = ids_[a].body;
  pair->b = ids_[b].body;
  pair->id[0] = a;
  pair->id[1] = b;
  LinkPair(pair, 0);
  LinkPair(pair, 1);
  return true;
}

// Back to the pool, out of both bodies' lists, and the entry's record bit cleared.
void BroadPhase::DropPair(OverlapPair* pair) {
  UnlinkPair(pair, 0);
  UnlinkPair(pair, 1);
  const int64_t index = EntryIndex(pair->id[0], pair->id[1]);
  if (index >= 0) SetEntry(index, Entry(index) & uint8_t(~kHasPair));
  pairs_.GiveBack(pair);
}

// The record of two ids, searched in the shorter of their two lists.
OverlapPair* BroadPhase::FindPair(int32_t p, int32_t q) {
  const int32_t from = ids_[p].pairCount <= ids_[q].pairCount ? p : q;
  const int32_t other = from == p ? q : p;
  for (int32_t at = ids_[from].firstPair; at >= 0;) {
    OverlapPair* pair = pairs_.At(at);
    const int side = pair->id[0] == from ? 0 : 1;
    if (pair->id[1 - side] == other) return pair;
    at = pair->next[side];
  }
  return nullptr;
}

void BroadPhase::ToggleAxis(int32_t p, int32_t q, uint8_t bit) {
  const int64_t index = EntryIndex(p, q);
  if (index < 0) return;
  const uint8_t entry = Entry(index);
  const uint8_t before = entry & 7u;
  const uint8_t after = uint8_t(before ^ bit);
  if (before != axisMask_) {
    uint8_t next = uint8_t((entry & kHasPair) | after);
    if (after == axisMask_ &&
        sim_->GetCollisionTable()->Get(ids_[p].body->collisionClass, ids_[q].body->collisionClass) != 0 &&
        MakePair(p, q))
      next |= kHasPair;
    SetEntry(index, next);
  } else if (entry & kHasPair) {
    SetEntry(index, after);
    if (OverlapPair* pair = FindPair(p, q)) {
      UnlinkPair(pair, 0);
      UnlinkPair(pair, 1);
      pairs_.GiveBack(pair);
    }
  } else {
    SetEntry(index, after);
  }
}

// ---- Sweep ----------------------------------------------------------------------------------

void BroadPhase::Resort(Axis& axis) {
  SweepEntry* list = axis.sorted;
  const AxisEndpoint* ends = axis.ends;
  const int32_t n = axis.count;
  for (int32_t i = 0; i < n; ++i) list[i].value = ends[list[i].key].value;
  const uint8_t bit = uint8_t(1u << axis.index);
  // Ids from here on are particles, which never pair with each other.
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  for (int32_t i = 1; i < n; ++i) {
    const SweepEntry moving = list[i];
    if (!(list[i - 1].value > moving.value)) continue;
    const uint32_t id = moving.key >> 1, kind = moving.key & 1u;
    const bool particle = particles_ != 0 && id >= firstParticle;
    int32_t j = i;
    while (j > 0 && list[j - 1].value > moving.value) {
      const uint32_t passed = list[j - 1].key;
      const uint32_t passedId = passed >> 1;
      if (passedId == id) {
        // A maximum stops at its own minimum; a minimum passes its own maximum.
        if (kind == 1) break;
      } else if ((passed & 1u) != kind && !(particle && passedId >= firstParticle)) {
        // The toggles do not change the order, so they may wait until the batch is full.
        crossings_[crossingCount_++] = Crossing{passedId, id};
        if (crossingCount_ == kCrossingBatch) ToggleCrossings(bit);
      }
      list[j] = list[j - 1];
      --j;
    }
    list[j] = moving;
  }
  ToggleCrossings(bit);
}

void BroadPhase::ToggleCrossings(uint8_t bit) {
  constexpr int32_t kAhead = 8;
  const int32_t n = crossingCount_;
  auto fetch = [this](const Crossing& c) {
    const int64_t index = EntryIndex(int32_t(c.passed), int32_t(c.moving));
    if (index >= 0) {
      Prefetch(&table_[index >> 1]);
    }
  };
  for (int32_t i = 0; i < n && i < kAhead; ++i) fetch(crossings_[i]);
  for (int32_t i = 0; i < n; ++i) {
    if (i + kAhead < n) fetch(crossings_[i + kAhead]);
    ToggleAxis(int32_t(crossings_[i].passed), int32_t(crossings_[i].moving), bit);
  }
  crossingCount_ = 0;
}

void BroadPhase::InsertEndpoints(Axis& axis, Body* body, Body* hint) {
  const int k = axis.index;
  const uint32_t lo = uint32_t(body->id) * 2u, hi = lo + 1u;
  axis.ends[lo].value = axis.ends[hi].value = 0.0f;
  body->minEndpoint[k] = &axis.ends[lo];
  body->maxEndpoint[k] = &axis.ends[hi];
  RefreshWorldBox(body);

  // A hint body sits where the new one starts, so the search begins at its minimum.
  int32_t start = -1;
  if (hint && hint->minEndpoint[k] && hint->worldMin[k] != 0.0f) {
    const uint32_t hintKey = uint32_t(hint->id) * 2u;
    for (int32_t i = 0; i < axis.count; ++i)
      if (axis.sorted[i].key == hintKey) start = i;
  }

  const AxisEndpoint* ends = axis.ends;
  for (uint32_t key : {lo, hi}) {
    SweepEntry* list = axis.sorted;
    const float value = ends[key].value;
    int32_t at;
    if (start < 0) {
      at = axis.count;
      while (at > 0 && ends[list[at - 1].key].value > value) --at;
    } else {
      at = start;
      while (at > 0 && ends[list[at - 1].key].value > value) --at;
      while (at < axis.count && ends[list[at].key].value < value) ++at;
    }
    for (int32_t i = axis.count; i > at; --i) list[i] = list[i - 1];
    list[at] = SweepEntry{value, key};
    ++axis.count;
    if (start >= at) ++start;
  }
}

void BroadPhase::TestPair(int32_t fresh, int32_t member) {
  const int64_t index = EntryIndex(fresh, member);
  if (index < 0) return;
  uint8_t overlap = 0;
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    const AxisEndpoint* ends = axis.ends;
    const uint32_t f = uint32_t(fresh) * 2u, m = uint32_t(member) * 2u;
    if (ends[f].value < ends[m + 1].value && ends[f + 1].value > ends[m].value)
      overlap = uint8_t(overlap | (1u << axis.index));
  }
  // Any record of the entry went with the body that left before this one came back.
  SetEntry(index, overlap);
  if (overlap != axisMask_) return;
  // Rigid bodies come first, then particles, and an animated body is never A beside a rigid one.
  const bool freshFirst = (!IsAnimatedId(fresh) && !IsParticleId(fresh)) || (IsParticleId(fresh) && IsAnimatedId(member));
  if (freshFirst ? MakePair(fresh, member) : MakePair(member, fresh)) SetEntry(index, overlap | kHasPair);
}

void BroadPhase::Update() {
  for (Axis& axis : axes_)
    if (axis.sorted) Resort(axis);

  for (int32_t i = 0; i < pending_.Count(); ++i) {
    Body* b = pending_[i].body;
    // A body removed and added again within one step is listed twice; it joins once.
    if (b->broadPhaseState != kWaiting || !b->IsLive()) continue;
    b->broadPhaseState = kInBroadPhase;
    const int32_t id = b->id;
    ids_[id].body = b;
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
    ids_[id].placed = 1;
    const bool particle = IsParticleId(id);
    for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m)) {
      const int32_t other = m->id;
      if (other == id || (particle && IsParticleId(other)) || !ids_[other].placed) continue;
      TestPair(id, other);
    }
  }
  pending_.Clear();
}

}  // namespace Physics
