#include "physics/BroadPhase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <emmintrin.h>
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
  tableBodies_ = table_ ? uint32_t(bodies) : 0u;
  ids_ = AllocArray<IdSlot>(allocator, all);
  // The allocator promises the heap's 16-byte alignment: a record more leaves room to start
  // the records on a 32-byte boundary.
  placesBlock_ = AllocArray<IdPlaces>(allocator, all > 0 ? all + 1 : 0);
  places_ = placesBlock_ ? reinterpret_cast<IdPlaces*>((reinterpret_cast<uintptr_t>(placesBlock_) + 31) & ~uintptr_t(31))
                         : nullptr;
  // The ordering sort's work arrays, shared by the axes.
  rankWork_ = AllocArray<uint64_t>(allocator, 4 * all);
  rankPlace_ = AllocArray<int32_t>(allocator, 2 * all);
  descents_ = AllocArray<int32_t>(allocator, 2 * all);
  rankList_ = AllocArray<SweepEntry>(allocator, 2 * all);
  rankMarks_ = AllocArray<uint64_t>(allocator, 2 * ((2 * all + 63) / 64));
  rankCounts_ = AllocArray<int32_t>(allocator, 3 * 2048);
  placed_ = AllocArray<PlacedBox>(allocator, all);
  overlapping_ = AllocArray<int32_t>(allocator, all);
  if (!placed_ || !overlapping_ || !places_) {
    // Without its work lists the broad phase takes no members.
    for (void* p : {static_cast<void*>(ids_), static_cast<void*>(placed_), static_cast<void*>(overlapping_),
                    static_cast<void*>(placesBlock_)})
      if (p) allocator->Free(p);
    ids_ = nullptr;
    placed_ = nullptr;
    overlapping_ = nullptr;
    places_ = placesBlock_ = nullptr;
  }

  pending_.Init(allocator, int32_t(all), 0);
  members_.Init(allocator, int32_t(all));
  pairs_.Init(allocator, sizes[SizeInfo::kOverlappedPairs]);
  // Without its list the pool takes no pairs.
  orderEnd_ = 0;
  orderCapacity_ = 2 * pairs_.Capacity();
  order_ = AllocArray<int32_t>(allocator, orderCapacity_);
  placeOf_ = AllocArray<int32_t>(allocator, pairs_.Capacity());
  if (!order_ || !placeOf_) {
    if (order_) allocator->Free(order_);
    if (placeOf_) allocator->Free(placeOf_);
    order_ = placeOf_ = nullptr;
    orderCapacity_ = 0;
    pairs_.Release();
  }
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
  tableBodies_ = 0;
  release(ids_);
  release(placesBlock_);
  places_ = nullptr;
  release(placed_);
  release(rankWork_);
  release(rankPlace_);
  release(descents_);
  release(rankList_);
  release(rankMarks_);
  release(rankCounts_);
  release(overlapping_);
  for (Axis& axis : axes_) {
    release(axis.sorted);
    release(axis.ends);
    axis.count = 0;
  }
  pending_.Release();
  members_.Release();
  pairs_.Release();
  release(order_);
  release(placeOf_);
  orderEnd_ = orderCapacity_ = 0;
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
      placesStale_ = true;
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

int64_t BroadPhase::EntryIndexSlow(int32_t p, int32_t q) const {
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
  OverlapPair* pair = pairs_.Take(false);
  if (!pair) return false;
  // Pairs made and ended within one update can fill the list's room (twice the pool's size).
  if (orderEnd_ == orderCapacity_) CloseUpPairs();
  const int32_t slot = pairs_.IndexOf(pair);
  placeOf_[slot] = orderEnd_;
  order_[orderEnd_++] = slot;
  pair->a = ids_[a].body;
  pair->b = ids_[b].body;
  pair->id[0] = a;
  pair->id[1] = b;
  LinkPair(pair, 0);
  LinkPair(pair, 1);
  return true;
}

// Out of the list (its place left empty) and back to the pool.
void BroadPhase::EndPair(OverlapPair* pair) {
  order_[PlaceOf(pair)] = -1;
  pairs_.GiveBack(pair);
}

// The list without its empty places, the pairs in their order.
void BroadPhase::CloseUpPairs() {
  int32_t kept = 0;
  for (int32_t place = 0; place < orderEnd_; ++place) {
    const int32_t slot = order_[place];
    if (slot < 0) continue;
    placeOf_[slot] = kept;
    order_[kept++] = slot;
  }
  orderEnd_ = kept;
}

// Back to the pool, out of both bodies' lists, and the entry's record bit cleared.
void BroadPhase::DropPair(OverlapPair* pair) {
  UnlinkPair(pair, 0);
  UnlinkPair(pair, 1);
  const int64_t index = EntryIndex(pair->id[0], pair->id[1]);
  if (index >= 0) SetEntry(index, Entry(index) & uint8_t(~kHasPair));
  EndPair(pair);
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

// A toggle that makes or ends a full overlap; the others only flip the bit (ToggleCrossings).
void BroadPhase::ToggleAxis(int64_t index, int32_t p, int32_t q, uint8_t bit) {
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
      EndPair(pair);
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
  bool numbers = true;
  // The ends below a greater value before them: the ones a sort moves.
  float greatest = -INFINITY;
  int32_t descents = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float v = ends[list[i].key].value;
    list[i].value = v;
    numbers &= v == v;
    if (descents_) {
      descents_[descents] = i;
      descents += int32_t(greatest > v);
      greatest = std::max(greatest, v);
    }
  }
  descentCount_ = descents;
  const uint8_t bit = uint8_t(1u << axis.index);
  int otherCount = 0;
  for (int k = 0; k < 3; ++k)
    if ((axisMask_ & ~uint32_t(bit)) & (1u << k)) crossOthers_[otherCount++] = k;
  if (otherCount == 1) crossOthers_[1] = crossOthers_[0];
  crossAlone_ = otherCount == 0;
  // Without a NaN the part already sorted is in order, so where an end lands can be searched
  // for, and the ends it passes are moved in one block. On an axis where the bodies overlap
  // (the plane's normal) an end passes dozens of others a step, nearly all of its own kind:
  // there, while the ends passed last time were many, the order is found at once instead.
  if (numbers && axis.passed > 4 * int64_t(n) && SortByRank(axis, bit)) {
    axis.ordered = true;
  } else {
    axis.passed = 0;
    const int32_t searched = numbers ? SortSearched(axis, bit) : 1;
    SortStepwise(axis, bit, searched);
    // The list is in order of its values when the searched sort went to the end.
    axis.ordered = numbers && searched == n;
  }
  ToggleCrossings(bit);
  RefreshPlaces(axis);
}

void BroadPhase::RefreshPlaces(const Axis& axis) {
  const int k = axis.index;
  const SweepEntry* list = axis.sorted;
  for (int32_t q = 0; q < axis.count; ++q) {
    const uint32_t key = list[q].key;
    places_[key >> 1].end[k][key & 1u] = q;
  }
}

namespace {

// An order-keeping unsigned key of a float that is not a NaN; both zeros are one value.
uint32_t OrderKey(float v) {
  uint32_t u;
  std::memcpy(&u, &v, sizeof u);
  if (v == 0.0f) u = 0;
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

}  // namespace

// The insertion sort's result and crossings without its moves. With no NaN and no box whose
// minimum lies above its maximum, the sort leaves the ends in order of value, equal values in
// their old order: that order comes from a radix sort of (key, old place). An end crosses the
// ends of the other kind that stood before it and end up after it, met from the nearest back:
// taking the ends in their old order and marking each one's new place, those are the marked
// places of the other kind above its own, from the top down. False (nothing done) for a box
// whose minimum lies above its maximum.
bool BroadPhase::SortByRank(Axis& axis, uint8_t bit) {
  if (!rankWork_ || !rankPlace_ || !rankList_ || !rankMarks_ || !rankCounts_) return false;
  SweepEntry* list = axis.sorted;
  const AxisEndpoint* ends = axis.ends;
  const int32_t n = axis.count;
  // Every id's pair of ends, whether in the list or not (those outside hold the values they
  // last had), in id order.
  bool boxes = true;
  for (int32_t i = 0; i < all_; ++i) boxes &= !(ends[2 * i].value > ends[2 * i + 1].value);
  if (!boxes) return false;

  // Three stable passes of 11, 11 and 10 bits over (key, old place).
  uint64_t* from = rankWork_;
  uint64_t* to = rankWork_ + 2 * int64_t(all_);
  // The three digits' counts in one reading of the keys.
  int32_t* counts[3] = {rankCounts_, rankCounts_ + 2048, rankCounts_ + 4096};
  for (int32_t d = 0; d < 3 * 2048; ++d) rankCounts_[d] = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t item = uint64_t(OrderKey(list[i].value)) << 32 | uint32_t(i);
    from[i] = item;
    ++counts[0][(item >> 32) & 2047u];
    ++counts[1][(item >> 43) & 2047u];
    ++counts[2][(item >> 54) & 1023u];
  }
  for (int pass = 0; pass < 3; ++pass) {
    const int shift = 32 + 11 * pass;
    const uint64_t digits = pass == 2 ? 1023u : 2047u;
    int32_t* count = counts[pass];
    // A digit that every key shares leaves the order as it is.
    if (n > 0 && count[(from[0] >> shift) & digits] == n) continue;
    int32_t sum = 0;
    for (uint64_t d = 0; d <= digits; ++d) {
      const int32_t c = count[d];
      count[d] = sum;
      sum += c;
    }
    for (int32_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & digits]++] = from[i];
    std::swap(from, to);
  }
  int32_t* place = rankPlace_;  // new place by old place
  for (int32_t q = 0; q < n; ++q) place[uint32_t(from[q])] = q;
  // The new list, written into the spare array, which becomes the axis's (the old list is the
  // next spare); the crossings read the passed ends' keys from it.
  SweepEntry* ordered = rankList_;
  for (int32_t q = 0; q < n; ++q) ordered[q] = list[uint32_t(from[q])];
  // How far the ends went back, which stands for how many the moves would have passed.
  int64_t back = 0;

  // Crossings, in the order the insertion sort meets them.
  const int32_t words = (n + 63) / 64;
  uint64_t* marked[2] = {rankMarks_, rankMarks_ + words};
  for (int32_t w = 0; w < 2 * words; ++w) rankMarks_[w] = 0;
  int32_t highest[2] = {-1, -1};
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t key = list[i].key, kind = key & 1u, id = key >> 1;
    const int32_t p = place[i];
    back += std::max(i - p, 0);
    if (highest[kind ^ 1u] > p) {
      const bool particle = particles_ != 0 && id >= firstParticle;
      const uint64_t* other = marked[kind ^ 1u];
      for (int32_t w = highest[kind ^ 1u] >> 6; w >= (p >> 6); --w) {
        uint64_t bits = other[w];
        if (w == (p >> 6)) bits &= ~uint64_t(0) << (p & 63) << 1;  // above p only
        while (bits) {
          const int b = 63 - __builtin_clzll(bits);
          bits ^= uint64_t(1) << b;
          const uint32_t passedId = ordered[w * 64 + b].key >> 1;
          if (passedId != id && !(particle && passedId >= firstParticle)) NoteCrossing(passedId, id, kind, bit);
        }
      }
    }
    marked[kind][p >> 6] |= uint64_t(1) << (p & 63);
    highest[kind] = std::max(highest[kind], p);
  }

  axis.passed = 2 * back;
  rankList_ = list;
  axis.sorted = ordered;
  return true;
}

// The ends from `from` on, each moved back one place at a time: right whatever the values.
void BroadPhase::SortStepwise(Axis& axis, uint8_t bit, int32_t from) {
  for (int32_t i = from; i < axis.count; ++i) MoveStepwise(axis, bit, i);
}

// Moves the end at i back over every greater value before it, noting its crossings; false
// when a maximum stopped at its own minimum with greater values still before it.
bool BroadPhase::MoveStepwise(Axis& axis, uint8_t bit, int32_t i) {
  SweepEntry* list = axis.sorted;
  const SweepEntry moving = list[i];
  if (!(list[i - 1].value > moving.value)) return true;
  // Ids from here on are particles, which never pair with each other.
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  const uint32_t id = moving.key >> 1, kind = moving.key & 1u;
  const bool particle = particles_ != 0 && id >= firstParticle;
  int32_t j = i;
  while (j > 0 && list[j - 1].value > moving.value) {
    const uint32_t passed = list[j - 1].key;
    const uint32_t passedId = passed >> 1;
    if (passedId == id) {
      // A maximum stops at its own minimum; a minimum passes its own maximum.
      if (kind == 1) {
        list[j] = moving;
        return false;
      }
    } else if ((passed & 1u) != kind && !(particle && passedId >= firstParticle)) {
      // The toggles do not change the order, so they may wait until the batch is full.
      NoteCrossing(passedId, id, kind, bit);
    }
    list[j] = list[j - 1];
    --j;
  }
  list[j] = moving;
  return true;
}

// The same sort while the sorted part stays in order: the passed ends are the greater values
// just before the moving one, read four at a time from the nearest back (their values against
// the moving value, their keys' kind bits against its kind, in sign bits), noting crossings as
// they come, then moved up as one block. Returns where a stepwise sort must take over: the end
// of the list, or the end after one whose move left the sorted part out of order (a maximum
// held back by its own minimum, which only a box whose minimum lies above its maximum does).
int32_t BroadPhase::SortSearched(Axis& axis, uint8_t bit) {
  SweepEntry* list = axis.sorted;
  const int32_t n = axis.count;
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  // Only the ends listed by the re-sort move: while the part before an end is sorted its last
  // value is the greatest before the end.
  const bool listed = descents_ != nullptr;
  const int32_t steps = listed ? descentCount_ : n;
  for (int32_t s = listed ? 0 : 1; s < steps; ++s) {
    const int32_t i = listed ? descents_[s] : s;
    const SweepEntry moving = list[i];
    const float v = moving.value;
    if (!(list[i - 1].value > v)) continue;
    const uint32_t id = moving.key >> 1, kind = moving.key & 1u;
    const bool particle = particles_ != 0 && id >= firstParticle;
    bool heldBack = false;
    // A passed end of the other kind; false where a maximum meets its own minimum.
    auto cross = [&](uint32_t passed) {
      const uint32_t passedId = passed >> 1;
      if (passedId == id) return kind == 0;
      if (!(particle && passedId >= firstParticle)) NoteCrossing(passedId, id, kind, bit);
      return true;
    };
    // The ends from top to i - 1 are passed, and have moved up one place each. Most moves are
    // short and go one end at a time; past four ends a move goes on a block of four at a time,
    // each block read, found all passed and written back one place up at once.
    int32_t top = i;
    // A maximum stops at its own minimum (a minimum passes its own maximum).
    const uint32_t stopKey = kind == 1 ? moving.key ^ 1u : ~0u;
    // One end at a time while it is passed, down to `stop` (at most four places): the passed
    // ends of the other kind are gathered without a branch on their kind, then noted in order.
    auto single = [&](int32_t stop) {
      uint32_t gathered[4];
      uint32_t count = 0;
      while (top > stop && list[top - 1].value > v) {
        const uint32_t passed = list[top - 1].key;
        if (passed == stopKey) {
          heldBack = true;
          break;
        }
        gathered[count] = passed;
        count += (passed ^ kind) & 1u;
        list[top] = list[top - 1];
        --top;
      }
      for (uint32_t g = 0; g < count; ++g) {
        const uint32_t passedId = gathered[g] >> 1;
        if (passedId != id && !(particle && passedId >= firstParticle)) NoteCrossing(passedId, id, kind, bit);
      }
    };
    const int32_t near = i > 4 ? i - 4 : 0;
    single(near);
    if (!heldBack && top == near && top > 0 && list[top - 1].value > v) {
      const __m128 value = _mm_set1_ps(v);
      const __m128i kinds = _mm_set1_epi32(int32_t(kind));
      while (top >= 4) {
        const __m128 low = _mm_loadu_ps(&list[top - 4].value);
        const __m128 high = _mm_loadu_ps(&list[top - 2].value);
        const int greater = _mm_movemask_ps(_mm_cmpgt_ps(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)), value));
        const __m128i keys = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
        const int other = greater & _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(_mm_xor_si128(keys, kinds), 31)));
        // The greater values are a run of upper lanes: the sorted part rises.
        int32_t passed = 4 - __builtin_ctz(unsigned(greater) | 16u);
        // Each crossing lane from the top, found by its bit rather than by a test of every lane.
        for (unsigned crossing = unsigned(other); crossing;) {
          const int t = 31 - __builtin_clz(crossing);
          crossing ^= 1u << t;
          if (!cross(list[top - 4 + t].key)) {
            heldBack = true;
            passed = 3 - t;
            break;
          }
        }
        if (passed == 4) {
          _mm_storeu_ps(&list[top - 3].value, low);
          _mm_storeu_ps(&list[top - 1].value, high);
          top -= 4;
          continue;
        }
        // Up to three passed ends of this block, one place up each.
        switch (passed) {
          case 3:
            list[top] = list[top - 1];
            --top;
            [[fallthrough]];
          case 2:
            list[top] = list[top - 1];
            --top;
            [[fallthrough]];
          case 1:
            list[top] = list[top - 1];
            --top;
            break;
          default:
            break;
        }
        break;
      }
      if (top < 4 && !heldBack) single(0);
    }
    list[top] = moving;
    axis.passed += i - top;
    if (heldBack) return i + 1;
  }
  return n;
}

void BroadPhase::ToggleCrossings(uint8_t bit) {
  const int32_t count = crossingCount_;
  crossingCount_ = 0;
  const uint32_t mask = axisMask_;
  // Each entry fetched a few toggles ahead.
  constexpr int32_t kAhead = 8;
  for (int32_t t = 0; t < count && t < kAhead; ++t) Prefetch(&table_[crossings_[t].index >> 1]);
  for (int32_t t = 0; t < count; ++t) {
    if (t + kAhead < count) Prefetch(&table_[crossings_[t + kAhead].index >> 1]);
    const Crossing& c = crossings_[t];
    const uint32_t moving = c.moving >> 1;
    const uint32_t shift = uint32_t(c.index & 1) * 4u;
    uint8_t& byte = table_[c.index >> 1];
    if (places_[c.passed].different | places_[moving].different) {
      // Most crossings neither complete nor break a full overlap: the bit alone flips.
      const uint32_t before = (uint32_t(byte) >> shift) & 7u;
      if (before != mask && (before ^ bit) != mask) {
        byte = uint8_t(byte ^ (uint32_t(bit) << shift));
        continue;
      }
      ToggleAxis(c.index, int32_t(c.passed), int32_t(moving), bit);
      continue;
    }
    // Overlapping on the other axes: a minimum passing a maximum completes the overlap, a
    // maximum passing a minimum breaks it.
    if ((c.moving & 1u) == 0) {
      if (sim_->GetCollisionTable()->Get(ids_[c.passed].body->collisionClass, ids_[moving].body->collisionClass) != 0 &&
          MakePair(int32_t(c.passed), int32_t(moving)))
        byte = uint8_t(byte | (kHasPair << shift));
    } else if ((byte >> shift) & kHasPair) {
      byte = uint8_t(byte & ~(kHasPair << shift));
      if (OverlapPair* pair = FindPair(int32_t(c.passed), int32_t(moving))) {
        UnlinkPair(pair, 0);
        UnlinkPair(pair, 1);
        EndPair(pair);
      }
    }
  }
}

bool BroadPhase::InsertEndpoints(Axis& axis, Body* body, Body* hint) {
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
  // Proper: both ends placed by searching, the minimum not above the maximum.
  bool proper = ends[lo].value <= ends[hi].value;
  for (uint32_t key : {lo, hi}) {
    SweepEntry* list = axis.sorted;
    const float value = ends[key].value;
    int32_t at;
    const bool searched = start < 0 && axis.ordered && value == value;
    proper &= searched;
    if (searched) {
      // The list holds the current values in order (nothing has moved since the sort), so the
      // place after the last value not above this one is found by halving.
      int32_t below = -1, above = axis.count;
      while (above - below > 1) {
        const int32_t mid = below + (above - below) / 2;
        if (list[mid].value > value) above = mid;
        else below = mid;
      }
      at = above;
    } else if (start < 0) {
      at = axis.count;
      while (at > 0 && ends[list[at - 1].key].value > value) --at;
    } else {
      at = start;
      while (at > 0 && ends[list[at - 1].key].value > value) --at;
      while (at < axis.count && ends[list[at].key].value < value) ++at;
    }
    std::memmove(&list[at + 1], &list[at], sizeof(SweepEntry) * size_t(axis.count - at));
    list[at] = SweepEntry{value, key};
    ++axis.count;
    if (start >= at) ++start;
    if (!(value == value)) axis.ordered = false;
  }
  return proper;
}

// Entries and pairs of a body just placed against every placed member: three axis bits from
// the boxes, and a pair where all are set, made in the order of the member list.
bool BroadPhase::TestAgainstPlaced(int32_t fresh) {
  // An axis that is not swept compares with NaN, which sets no bit.
  constexpr float kNone = __builtin_nanf("");
  float freshMin[3] = {kNone, kNone, kNone}, freshMax[3] = {kNone, kNone, kNone};
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    freshMin[axis.index] = axis.ends[2 * fresh].value;
    freshMax[axis.index] = axis.ends[2 * fresh + 1].value;
  }
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  const bool particle = uint32_t(fresh) >= firstParticle;
  // The entry's row of the fresh body, when both are bodies with a table (see EntryIndex).
  const bool freshRow = uint32_t(fresh) < tableBodies_;
  const int64_t freshBase = freshRow ? int64_t((uint64_t(fresh) - 1u) * uint64_t(fresh) / 2u) : 0;
  int32_t full = 0;
  bool tie = false;
  // When the placed members are the ids below the fresh one, in order (a world filled at its
  // start), their entries are the fresh body's row of the table, filled a byte at a time from
  // the first whole byte on.
  bool row = freshRow && placedInOrder_ && placedCount_ == fresh && axisMask_ == 7u && axes_[0].sorted &&
             axes_[1].sorted && axes_[2].sorted;
  for (int32_t t = 0; t < placedCount_; ++t) {
    if (row && ((freshBase + t) & 1) == 0) {
      row = false;
      t = TestRow(freshBase, t, fresh, freshMin, freshMax, &full, &tie);
      if (t == placedCount_) break;
    }
    const PlacedBox& m = placed_[t];
    // An unswept axis's fresh maximum is a NaN, equal to nothing.
    tie |= (freshMax[0] == m.min[0]) | (freshMax[1] == m.min[1]) | (freshMax[2] == m.min[2]);
    int64_t index;
    if (freshRow && m.rowBase >= 0) {
      index = m.id < fresh ? freshBase + m.id : m.rowBase + fresh;
    } else {
      if (particle && uint32_t(m.id) >= firstParticle) continue;
      index = EntryIndex(fresh, m.id);
      if (index < 0) continue;
    }
    const uint32_t overlap = uint32_t(freshMin[0] < m.max[0] && freshMax[0] > m.min[0]) |
                             uint32_t(freshMin[1] < m.max[1] && freshMax[1] > m.min[1]) << 1 |
                             uint32_t(freshMin[2] < m.max[2] && freshMax[2] > m.min[2]) << 2;
    // Any record of the entry went with the body that left before this one came back.
    SetEntry(index, uint8_t(overlap));
    if (overlap == axisMask_) overlapping_[full++] = t;
  }
  // The members of a full overlap by their place in the member list.
  for (int32_t a = 1; a < full; ++a) {
    const int32_t t = overlapping_[a];
    int32_t b = a;
    for (; b > 0 && placed_[overlapping_[b - 1]].rank > placed_[t].rank; --b) overlapping_[b] = overlapping_[b - 1];
    overlapping_[b] = t;
  }
  for (int32_t a = 0; a < full; ++a) {
    const int32_t member = placed_[overlapping_[a]].id;
    // Rigid bodies come first, then particles, and an animated body is never A beside a rigid one.
    const bool freshFirst =
        (!IsAnimatedId(fresh) && !IsParticleId(fresh)) || (IsParticleId(fresh) && IsAnimatedId(member));
    if (freshFirst ? MakePair(fresh, member) : MakePair(member, fresh))
      SetEntry(EntryIndex(fresh, member), uint8_t(axisMask_ | kHasPair));
  }
  return tie;
}

namespace {

// Members t to t + 3 against the fresh box on one axis, from the axis's values by id: bit 4k
// is set when member t + k overlaps.
inline __attribute__((always_inline)) uint32_t RowOverlap(const AxisEndpoint* ends, int32_t t, __m128 freshMin, __m128 freshMax) {
  const float* values = &ends[2 * t].value;
  const __m128 a = _mm_loadu_ps(values), b = _mm_loadu_ps(values + 4);  // min, max, min, max
  // Lanes 0 and 2: the member's minimum below the fresh maximum; lanes 1 and 3: its maximum
  // above the fresh minimum.
  const uint32_t ma = uint32_t(_mm_movemask_ps(_mm_cmplt_ps(a, freshMax))) & (uint32_t(_mm_movemask_ps(_mm_cmplt_ps(freshMin, a))) >> 1);
  const uint32_t mb = uint32_t(_mm_movemask_ps(_mm_cmplt_ps(b, freshMax))) & (uint32_t(_mm_movemask_ps(_mm_cmplt_ps(freshMin, b))) >> 1);
  return (ma & 1u) | (ma & 4u) << 2 | (mb & 1u) << 8 | (mb & 4u) << 10;
}

// Whether a minimum of members t to t + 3 equals the fresh maximum on one axis.
inline __attribute__((always_inline)) bool RowTie(const AxisEndpoint* ends, int32_t t, __m128 freshMax) {
  const float* values = &ends[2 * t].value;
  const __m128 a = _mm_loadu_ps(values), b = _mm_loadu_ps(values + 4);
  return ((_mm_movemask_ps(_mm_cmpeq_ps(a, freshMax)) | _mm_movemask_ps(_mm_cmpeq_ps(b, freshMax))) & 5) != 0;
}

}  // namespace

// The entries of the placed ids from `from` (where a byte of the row starts) to `end`, four at
// a time, full overlaps listed by place; returns the first id left (fewer than four remain).
int32_t BroadPhase::TestRow(int64_t base, int32_t from, int32_t end, const float freshMin[3], const float freshMax[3],
                            int32_t* full, bool* tie) {
  const __m128 lo[3] = {_mm_set1_ps(freshMin[0]), _mm_set1_ps(freshMin[1]), _mm_set1_ps(freshMin[2])};
  const __m128 hi[3] = {_mm_set1_ps(freshMax[0]), _mm_set1_ps(freshMax[1]), _mm_set1_ps(freshMax[2])};
  int32_t t = from;
  for (; t + 4 <= end; t += 4) {
    // A nibble a member: its three axis bits.
    const uint32_t bits = RowOverlap(axes_[0].ends, t, lo[0], hi[0]) | RowOverlap(axes_[1].ends, t, lo[1], hi[1]) << 1 |
                          RowOverlap(axes_[2].ends, t, lo[2], hi[2]) << 2;
    *tie = *tie || RowTie(axes_[0].ends, t, hi[0]) || RowTie(axes_[1].ends, t, hi[1]) || RowTie(axes_[2].ends, t, hi[2]);
    uint8_t* bytes = &table_[(base + t) >> 1];
    bytes[0] = uint8_t(bits);
    bytes[1] = uint8_t(bits >> 8);
    if (bits & (bits >> 1) & (bits >> 2) & 0x1111u)
      for (int k = 0; k < 4; ++k)
        if (((bits >> (4 * k)) & 7u) == 7u) overlapping_[(*full)++] = t + k;
  }
  return t;
}

// A placed member's box, for the tests of bodies placed after it in this update.
void BroadPhase::AddPlaced(int32_t id, int32_t rank) {
  placedInOrder_ = placedInOrder_ && id == placedCount_;
  PlacedBox& m = placed_[placedCount_++];
  m.id = id;
  m.rank = rank;
  m.rowBase = uint32_t(id) < tableBodies_ ? int64_t((uint64_t(id) - 1u) * uint64_t(id) / 2u) : -1;
  for (int k = 0; k < 3; ++k) m.min[k] = m.max[k] = 0.0f;
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    m.min[axis.index] = axis.ends[2 * id].value;
    m.max[axis.index] = axis.ends[2 * id + 1].value;
  }
}

void BroadPhase::Update() {
  // The pairs that ended since the last update leave no gaps in the walks of the next step.
  if (orderEnd_ > pairs_.UsedCount()) CloseUpPairs();
  // Bodies that left moved the ends after theirs down the lists.
  if (placesStale_)
    for (const Axis& axis : axes_)
      if (axis.sorted) RefreshPlaces(axis);
  placesStale_ = false;
  for (Axis& axis : axes_)
    if (axis.sorted) Resort(axis);

  if (pending_.Count() == 0) return;
  // The members placed so far with their boxes; each body placed below joins them.
  placedCount_ = 0;
  placedInOrder_ = true;
  int32_t rank = 0;
  for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m)) {
    ids_[m->id].rank = rank;
    if (ids_[m->id].placed) AddPlaced(m->id, rank);
    ++rank;
  }
  bool inserted = false;
  for (int32_t i = 0; i < pending_.Count(); ++i) {
    Body* b = pending_[i].body;
    // A body removed and added again within one step is listed twice; it joins once.
    if (b->broadPhaseState != kWaiting || !b->IsLive()) continue;
    b->broadPhaseState = kInBroadPhase;
    const int32_t id = b->id;
    ids_[id].body = b;
    bool placed = false, proper = true;
    for (Axis& axis : axes_) {
      const int k = axis.index;
      b->minEndpoint[k] = b->maxEndpoint[k] = nullptr;
      if (axis.sorted) proper &= InsertEndpoints(axis, b, pending_[i].hint);
      placed |= b->minEndpoint[k] != nullptr;
    }
    if (!placed) {
      RefreshWorldBox(b);
      continue;
    }
    ids_[id].placed = 1;
    inserted = true;
    const bool tie = TestAgainstPlaced(id);
    places_[id].different = proper && !tie ? 0u : 1u;
    AddPlaced(id, ids_[id].rank);
  }
  pending_.Clear();
  if (inserted)
    for (const Axis& axis : axes_)
      if (axis.sorted) RefreshPlaces(axis);
}

}  // namespace Physics
