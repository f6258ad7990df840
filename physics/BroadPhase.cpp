#include "physics/BroadPhase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include <emmintrin.h>
#include <x86intrin.h>
#include <cstdlib>
#include <initializer_list>

#include "physics/Body.h"
#include "physics/CollisionTable.h"
#include "physics/MessageLog.h"
#include "physics/SizeInfo.h"
#include "physics/TriangleSet.h"

namespace Physics {
uint64_t gSortStats[3][4];

namespace {

const char kPairsFull[] = "Overlap Pair buffer full. Increase buffer size.\n";

// An array whose every item is written before it is read: its pages are touched only as they
// are used.
template <class T>
T* AllocUninitialised(neAllocatorAbstract* allocator, int64_t count) {
  static_assert(std::is_trivially_copyable_v<T>, "raw memory");
  if (count <= 0 || uint64_t(count) > uint64_t(SIZE_MAX) / sizeof(T)) return nullptr;
  return static_cast<T*>(allocator->Alloc(sizeof(T) * size_t(count), 0));
}

template <class T>
T* AllocArray(neAllocatorAbstract* allocator, int64_t count) {
  T* p = AllocUninitialised<T>(allocator, count);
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

void BroadPhase::Init(const SizeInfo& sizes, neAllocatorAbstract* allocator, const CollisionTable* classes,
                      MessageLog* log, uint32_t axisMask) {
  allocator_ = allocator;
  classes_ = classes;
  log_ = log;
  axisMask_ = axisMask & 7u;
  auto nonNegative = [](int32_t n) { return n > 0 ? n : 0; };
  rigid_ = nonNegative(sizes[SizeInfo::kRigidBodies]);
  animated_ = nonNegative(sizes[SizeInfo::kAnimatedBodies]);
  particles_ = nonNegative(sizes[SizeInfo::kRigidParticles]);
  const int64_t all = int64_t(rigid_) + animated_ + particles_;
  all_ = int32_t(all);

  ids_ = AllocArray<IdSlot>(allocator, all);
  // The allocator promises the heap's 16-byte alignment: a record more leaves room to start
  // the records on a 32-byte boundary.
  placesBlock_ = AllocArray<IdPlaces>(allocator, all > 0 ? all + 1 : 0);
  places_ = placesBlock_ ? reinterpret_cast<IdPlaces*>((reinterpret_cast<uintptr_t>(placesBlock_) + 31) & ~uintptr_t(31))
                         : nullptr;
  rows_ = AllocArray<uint8_t*>(allocator, all);
  differentIds_ = AllocUninitialised<int32_t>(allocator, all);
  differentCount_ = 0;
  rowsRefused_ = false;
  lookup_.Init(allocator);
  // The ordering sort's work arrays, shared by the axes (the placing of new bodies borrows them
  // too).
  rankWork_ = AllocUninitialised<uint64_t>(allocator, 4 * all);
  rankPlace_ = AllocUninitialised<int32_t>(allocator, 2 * all);
  descents_ = AllocUninitialised<int32_t>(allocator, 2 * all);
  rankList_ = AllocUninitialised<SweepEntry>(allocator, 2 * all);
  rankMarks_ = AllocUninitialised<uint64_t>(allocator, 2 * ((2 * all + 63) / 64 + (2 * all + 4095) / 4096));
  rankCounts_ = AllocUninitialised<int32_t>(allocator, 3 * 2048);
  // Four columns, each whole words of places long: a word's places are read together. Past the
  // last end they hold zeros.
  nearStride_ = (2 * all + 63) / 64 * 64;
  nearBlock_ = AllocArray<int32_t>(allocator, 4 * nearStride_);
  newIds_ = AllocUninitialised<int32_t>(allocator, all);
  runIds_ = AllocUninitialised<int32_t>(allocator, all);
  // Two sets of open boxes: an id and six values a box.
  openIds_ = AllocUninitialised<int32_t>(allocator, 2 * all);
  openBlock_ = AllocUninitialised<float>(allocator, 2 * 6 * all);
  if (openIds_ && openBlock_)
    for (int s = 0; s < 2; ++s) {
      float* column = openBlock_ + int64_t(s) * 6 * all;
      open_[s].id = openIds_ + int64_t(s) * all;
      for (int k = 0; k < 3; ++k) {
        open_[s].min[k] = column + k * all;
        open_[s].max[k] = column + (3 + k) * all;
      }
    }
  newPairs_.Init(allocator, 256, -1);
  oddIds_.Init(allocator, 16, -1);
  if (!ids_ || !places_ || !rows_ || !differentIds_ || !rankWork_ || !rankList_ || !newIds_ || !runIds_ ||
      !openIds_ || !openBlock_) {
    // Without its work lists the broad phase takes no members.
    if (ids_) allocator->Free(ids_);
    ids_ = nullptr;
  }

  pending_.Init(allocator, int32_t(all), 0);
  members_.Init(allocator, int32_t(all));
  pairs_.Init(allocator, sizes[SizeInfo::kOverlappedPairs]);
  // Without its list the pool takes no pairs.
  orderEnd_ = 0;
  orderCapacity_ = 2 * pairs_.Capacity();
  order_ = AllocUninitialised<int32_t>(allocator, orderCapacity_);
  placeOf_ = AllocUninitialised<int32_t>(allocator, pairs_.Capacity());
  orderBodies_ = AllocUninitialised<PlacedBodies>(allocator, orderCapacity_);
  if (!order_ || !placeOf_ || !orderBodies_) {
    if (order_) allocator->Free(order_);
    if (placeOf_) allocator->Free(placeOf_);
    if (orderBodies_) allocator->Free(orderBodies_);
    order_ = placeOf_ = nullptr;
    orderBodies_ = nullptr;
    orderCapacity_ = 0;
    pairs_.Release();
  }
  for (int k = 0; k < 3; ++k) {
    Axis& axis = axes_[k];
    axis.index = k;
    axis.count = 0;
    if (!(axisMask_ & (1u << k))) continue;
    axis.ends = AllocArray<AxisEndpoint>(allocator, 2 * all);
    axis.sorted = AllocUninitialised<SweepEntry>(allocator, 2 * all);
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

// Everything goes back whole, nothing one by one.
void BroadPhase::Teardown() {
  neAllocatorAbstract* allocator = allocator_;
  auto release = [allocator](auto*& p) {
    if (p && allocator) allocator->Free(p);
    p = nullptr;
  };
  if (rows_)
    for (int32_t id = 0; id < all_; ++id) release(rows_[id]);
  release(rows_);
  release(differentIds_);
  differentCount_ = 0;
  lookup_.Release();
  release(ids_);
  release(placesBlock_);
  places_ = nullptr;
  release(rankWork_);
  release(rankPlace_);
  release(descents_);
  release(rankList_);
  release(rankMarks_);
  release(rankCounts_);
  release(nearBlock_);
  release(newIds_);
  release(runIds_);
  release(openIds_);
  release(openBlock_);
  for (OpenBoxes& boxes : open_) boxes = OpenBoxes{};
  newPairs_.Release();
  oddIds_.Release();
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
  release(orderBodies_);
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
  while (slot.firstPair >= 0) EndPair(pairs_.At(slot.firstPair));
  if (slot.placed && places_[id].different) UnmarkDifferent(id);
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

// Into the list of different members, with a row for its kept bits (kept from an earlier stay
// of the id). Without a row the member stays as it was: its pairs then follow the order of the
// ends, which differs only where ends of equal value met.
void BroadPhase::MarkDifferent(int32_t id) {
  if (!rows_[id]) {
    rows_[id] = AllocUninitialised<uint8_t>(allocator_, (int64_t(all_) + 1) / 2);
    if (!rows_[id]) {
      if (!rowsRefused_) log_->Log(1, "Out of memory for the broad phase's pair tables.\n");
      rowsRefused_ = true;
      return;
    }
  }
  places_[id].different = 1;
  places_[id].differentAt = differentCount_;
  differentIds_[differentCount_++] = id;
}

void BroadPhase::UnmarkDifferent(int32_t id) {
  const int32_t at = places_[id].differentAt;
  const int32_t last = differentIds_[--differentCount_];
  differentIds_[at] = last;
  places_[last].differentAt = at;
  places_[id].different = 0;
}

// ---- Pairs ------------------------------------------------------------------------------------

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
}

bool BroadPhase::MakePair(int32_t a, int32_t b) {
  if (pairs_.UsedCount() >= pairs_.Capacity()) {
    // Each refused pair is a collision that will not be seen until the boxes part and meet
    // again, so the first one is always worth a message.
    if (refusedPairs_++ == 0) log_->Log(1, kPairsFull);
    return false;
  }
  OverlapPair* pair = pairs_.Take(false);
  if (!pair) return false;
  const int32_t slot = pairs_.IndexOf(pair);
  // A lookup that cannot grow refuses the pair as a full pool does.
  if (!lookup_.Insert(uint32_t(a), uint32_t(b), slot)) {
    pairs_.GiveBack(pair);
    RefuseForMemory();
    return false;
  }
  // Pairs made and ended within one update can fill the list's room (twice the pool's size).
  if (orderEnd_ == orderCapacity_) CloseUpPairs();
  pair->a = ids_[a].body;
  pair->b = ids_[b].body;
  placeOf_[slot] = orderEnd_;
  orderBodies_[orderEnd_] = PlacedBodies{pair->a, pair->b};
  order_[orderEnd_++] = slot;
  pair->id[0] = a;
  pair->id[1] = b;
  LinkPair(pair, 0);
  LinkPair(pair, 1);
  return true;
}

// Out of the list (its place left empty), the lookup and both bodies' lists, back to the pool.
void BroadPhase::EndPair(OverlapPair* pair) {
  UnlinkPair(pair, 0);
  UnlinkPair(pair, 1);
  lookup_.Erase(uint32_t(pair->id[0]), uint32_t(pair->id[1]));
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
    orderBodies_[kept] = orderBodies_[place];
    order_[kept++] = slot;
  }
  orderEnd_ = kept;
}

// A toggle of a pair with kept bits that makes or ends a full overlap; the others only flip the
// bit (ToggleCrossings).
void BroadPhase::ToggleKept(uint8_t* byte, uint32_t shift, uint32_t p, uint32_t q, uint8_t bit) {
  const uint8_t before = uint8_t(*byte >> shift) & 7u;
  const uint8_t after = uint8_t(before ^ bit);
  *byte = uint8_t((*byte & ~(15u << shift)) | (uint32_t(after) << shift));
  if (before != axisMask_) {
    if (after == axisMask_ &&
        classes_->Get(ids_[p].body->collisionClass, ids_[q].body->collisionClass) != 0)
      MakePair(int32_t(p), int32_t(q));
  } else if (OverlapPair* pair = FindPair(p, q)) {
    EndPair(pair);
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
  const uint64_t t0 = __rdtsc();
  const int64_t before = axis.passed;
  static const char* force = getenv("VQ_SORT");
  bool rank = force ? force[0] == 'r' : axis.passed > 4 * int64_t(n);
  if (numbers && rank && SortByRank(axis, bit)) {
    axis.ordered = true;
    gSortStats[axis.index][0] += __rdtsc() - t0; gSortStats[axis.index][1]++;
  } else {
    axis.passed = 0;
    const int32_t searched = numbers ? SortSearched(axis, bit) : 1;
    SortStepwise(axis, bit, searched);
    // The list is in order of its values when the searched sort went to the end.
    axis.ordered = numbers && searched == n;
    gSortStats[axis.index][2] += __rdtsc() - t0; gSortStats[axis.index][3]++;
  }
  (void)before;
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

namespace {

// Of the 64 places of word w, those whose boxes overlap `mine` on both other axes (by places:
// columns of minima and maxima on the first, then on the second), four at a time.
uint64_t NearWord(int32_t* const near[4], int32_t w, const int32_t mine[4]) {
  const __m128i min0 = _mm_set1_epi32(mine[0]), max0 = _mm_set1_epi32(mine[1]);
  const __m128i min1 = _mm_set1_epi32(mine[2]), max1 = _mm_set1_epi32(mine[3]);
  uint64_t mask = 0;
  for (int c = 0; c < 16; ++c) {
    const int32_t at = w * 64 + c * 4;
    auto load = [at](const int32_t* column) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + at)); };
    const __m128i first = _mm_and_si128(_mm_cmplt_epi32(load(near[0]), max0), _mm_cmplt_epi32(min0, load(near[1])));
    const __m128i second = _mm_and_si128(_mm_cmplt_epi32(load(near[2]), max1), _mm_cmplt_epi32(min1, load(near[3])));
    mask |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(first, second)))) << (c * 4);
  }
  return mask;
}

// Words with this many passed ends or more are tested whole.
constexpr uint32_t kDenseWord = 16;

// The number of set bits (the build assumes no instruction for it).
uint32_t Count(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ull;
  x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0full;
  return uint32_t((x * 0x0101010101010101ull) >> 56);
}

// The same for the places of a few bits, one at a time.
uint64_t NearBits(int32_t* const near[4], int32_t w, uint64_t bits, const int32_t mine[4]) {
  uint64_t mask = 0;
  for (; bits; bits &= bits - 1) {
    const int b = __builtin_ctzll(bits);
    const int32_t at = w * 64 + b;
    const bool overlap = (near[0][at] < mine[1]) & (mine[0] < near[1][at]) & (near[2][at] < mine[3]) & (mine[2] < near[3][at]);
    mask |= uint64_t(overlap) << b;
  }
  return mask;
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

  // The other axes' places of each end's body, by the end's new place, so that the crossings
  // below read them beside the moving end rather than at random. A member marked different
  // spans everything there: its crossings are all kept.
  const bool filter = ids_ && nearBlock_ && !crossAlone_;
  const int k = axis.index, j0 = crossOthers_[0], j1 = crossOthers_[1];
  int32_t* near[4] = {};
  if (filter) {
    for (int c = 0; c < 4; ++c) near[c] = nearBlock_ + int64_t(c) * nearStride_;
    for (int32_t id = 0; id < all_; ++id) {
      if (!ids_[id].placed) continue;
      const IdPlaces& own = places_[id];
      const bool all = own.different != 0;
      for (const int32_t at : {place[own.end[k][0]], place[own.end[k][1]]}) {
        near[0][at] = all ? INT32_MIN : own.end[j0][0];
        near[1][at] = all ? INT32_MAX : own.end[j0][1];
        near[2][at] = all ? INT32_MIN : own.end[j1][0];
        near[3][at] = all ? INT32_MAX : own.end[j1][1];
      }
    }
  }

  // Crossings, in the order the insertion sort meets them.
  const int32_t words = (n + 63) / 64, summaries = (words + 63) / 64;
  uint64_t* marked[2] = {rankMarks_, rankMarks_ + words};
  // A bit per word of marks that has one: a scan passes over runs of empty words at once (an end
  // that went far marks a place high above those that follow).
  uint64_t* summary[2] = {rankMarks_ + 2 * words, rankMarks_ + 2 * words + summaries};
  for (int32_t w = 0; w < 2 * (words + summaries); ++w) rankMarks_[w] = 0;
  int32_t highest[2] = {-1, -1};
  const uint32_t firstParticle = uint32_t(rigid_ + animated_);
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t key = list[i].key, kind = key & 1u, id = key >> 1;
    const int32_t p = place[i];
    back += std::max(i - p, 0);
    if (highest[kind ^ 1u] > p) {
      const bool particle = particles_ != 0 && id >= firstParticle;
      const uint64_t* other = marked[kind ^ 1u];
      const uint64_t* otherSummary = summary[kind ^ 1u];
      const int32_t mine[4] = {filter ? near[0][p] : 0, filter ? near[1][p] : 0, filter ? near[2][p] : 0,
                               filter ? near[3][p] : 0};
      for (int32_t w = highest[kind ^ 1u] >> 6; w >= (p >> 6); --w) {
        // The highest word at or below w that has marks.
        const uint64_t live = otherSummary[w >> 6] & (~uint64_t(0) >> (63 - (w & 63)));
        if (!live) {
          w &= ~63;
          continue;
        }
        w = (w & ~63) + 63 - __builtin_clzll(live);
        if (w < (p >> 6)) break;
        uint64_t bits = other[w];
        if (w == (p >> 6)) bits &= ~uint64_t(0) << (p & 63) << 1;  // above p only
        // Apart on another axis (the usual case): nothing to note. Where many ends were passed
        // the word's places are tested together.
        if (filter) bits &= Count(bits) >= kDenseWord ? NearWord(near, w, mine) : NearBits(near, w, bits, mine);
        while (bits) {
          const int b = 63 - __builtin_clzll(bits);
          bits ^= uint64_t(1) << b;
          const uint32_t passedId = ordered[w * 64 + b].key >> 1;
          if (passedId == id || (particle && passedId >= firstParticle)) continue;
          NoteCrossing(passedId, id, kind, bit);
        }
      }
    }
    marked[kind][p >> 6] |= uint64_t(1) << (p & 63);
    summary[kind][p >> 12] |= uint64_t(1) << ((p >> 6) & 63);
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
  // Each pair's state fetched a few toggles ahead: its kept bits, or its place in the lookup.
  auto fetch = [this](const Crossing& c) {
    const uint32_t moving = (c.moving & ~kKeptCrossing) >> 1;
    uint32_t shift;
    if (c.moving & kKeptCrossing) Prefetch(KeptBits(c.passed, moving, &shift));
    else if (const void* bucket = lookup_.Bucket(c.passed, moving)) Prefetch(bucket);
  };
  constexpr int32_t kAhead = 8;
  for (int32_t t = 0; t < count && t < kAhead; ++t) fetch(crossings_[t]);
  for (int32_t t = 0; t < count; ++t) {
    if (t + kAhead < count) fetch(crossings_[t + kAhead]);
    const Crossing& c = crossings_[t];
    const uint32_t moving = (c.moving & ~kKeptCrossing) >> 1;
    if (c.moving & kKeptCrossing) {
      uint32_t shift;
      uint8_t* byte = KeptBits(c.passed, moving, &shift);
      // Most crossings neither complete nor break a full overlap: the bit alone flips.
      const uint32_t before = (uint32_t(*byte) >> shift) & 7u;
      if (before != mask && (before ^ bit) != mask) {
        *byte = uint8_t(*byte ^ (uint32_t(bit) << shift));
        continue;
      }
      ToggleKept(byte, shift, c.passed, moving, bit);
      continue;
    }
    // Overlapping on the other axes: a minimum passing a maximum completes the overlap, a
    // maximum passing a minimum breaks it.
    if ((c.moving & 1u) == 0) {
      if (classes_->Get(ids_[c.passed].body->collisionClass, ids_[moving].body->collisionClass) != 0)
        MakePair(int32_t(c.passed), int32_t(moving));
    } else if (OverlapPair* pair = FindPair(c.passed, moving)) {
      EndPair(pair);
    }
  }
}

bool BroadPhase::InsertEndpoints(Axis& axis, Body* body, Body* hint) {
  const int k = axis.index;
  const uint32_t lo = uint32_t(body->id) * 2u, hi = lo + 1u;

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

// ---- Placing new bodies -------------------------------------------------------------------------

void BroadPhase::PlaceNewBodies() {
  int32_t rank = 0;
  for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m)) ids_[m->id].rank = rank++;
  newCount_ = runCount_ = 0;
  for (int32_t i = 0; i < pending_.Count(); ++i) {
    Body* b = pending_[i].body;
    Body* hint = pending_[i].hint;
    // A body removed and added again within one step is listed twice; it joins once.
    if (b->broadPhaseState != kWaiting || !b->IsLive()) continue;
    b->broadPhaseState = kInBroadPhase;
    const int32_t id = b->id;
    ids_[id].body = b;
    bool swept = false;
    for (Axis& axis : axes_) {
      const int k = axis.index;
      b->minEndpoint[k] = b->maxEndpoint[k] = nullptr;
      if (!axis.sorted) continue;
      axis.ends[2 * id].value = axis.ends[2 * id + 1].value = 0.0f;
      b->minEndpoint[k] = &axis.ends[2 * id];
      b->maxEndpoint[k] = &axis.ends[2 * id + 1];
      swept = true;
    }
    RefreshWorldBox(b);
    if (!swept) continue;
    // A hint is looked for in the lists, where the run gathered so far is not yet.
    if (hint) MergeRun();
    bool searched = true, proper = true;
    for (const Axis& axis : axes_) {
      if (!axis.sorted) continue;
      const int k = axis.index;
      const float lo = axis.ends[2 * id].value, hi = axis.ends[2 * id + 1].value;
      const bool hinted = hint && hint->minEndpoint[k] && hint->worldMin[k] != 0.0f;
      searched &= !hinted && axis.ordered && lo == lo && hi == hi;
      proper &= lo <= hi;
    }
    if (searched) {
      runIds_[runCount_++] = id;
    } else {
      MergeRun();
      for (Axis& axis : axes_)
        if (axis.sorted) InsertEndpoints(axis, b, hint);
      proper = false;
    }
    ids_[id].placed = 1;
    ids_[id].order = newCount_;
    ids_[id].marked = proper ? 0 : 1;
    newIds_[newCount_++] = id;
  }
  MergeRun();
  if (newCount_ == 0) return;
  for (const Axis& axis : axes_)
    if (axis.sorted) RefreshPlaces(axis);

  MarkTies();
  for (int32_t t = 0; t < newCount_; ++t) {
    const int32_t id = newIds_[t];
    places_[id].different = 0;
    if (ids_[id].marked) MarkDifferent(id);
    ids_[id].marked = 0;
  }
  FindNewPairs();
  KeepNewBits();
  // Each new body's pairs in turn, with the members before it in the order of the member list.
  NewPair* found = newPairs_.Count() > 0 ? &newPairs_[0] : nullptr;
  std::sort(found, found + newPairs_.Count(), [](const NewPair& a, const NewPair& b) { return a.order < b.order; });
  for (int32_t f = 0; f < newPairs_.Count(); ++f) {
    const uint32_t later = found[f].later, other = found[f].other;
    // Rigid bodies come first, then particles, and an animated body is never A beside a rigid one.
    const bool laterFirst = (!IsAnimatedId(later) && !IsParticleId(later)) || (IsParticleId(later) && IsAnimatedId(other));
    if (laterFirst) MakePair(int32_t(later), int32_t(other));
    else MakePair(int32_t(other), int32_t(later));
  }
  newPairs_.Clear();
  for (int32_t t = 0; t < newCount_; ++t) ids_[newIds_[t]].order = -1;
  newCount_ = 0;
}

// The run's ends on each axis, in order of value (the earlier end first where values are
// equal), merged into the list from its back, an old end of equal value staying before a new
// one: the places that inserting them one after another would give.
void BroadPhase::MergeRun() {
  if (runCount_ == 0) return;
  const int32_t m = 2 * runCount_;
  for (Axis& axis : axes_) {
    if (!axis.sorted) continue;
    uint64_t* items = rankWork_;
    for (int32_t j = 0; j < runCount_; ++j) {
      const uint32_t key = uint32_t(runIds_[j]) * 2u;
      items[2 * j] = uint64_t(OrderKey(axis.ends[key].value)) << 32 | uint32_t(2 * j);
      items[2 * j + 1] = uint64_t(OrderKey(axis.ends[key + 1].value)) << 32 | uint32_t(2 * j + 1);
    }
    std::sort(items, items + m);
    SweepEntry* list = axis.sorted;
    int32_t i = axis.count - 1, w = axis.count + m - 1;
    for (int32_t j = m - 1; j >= 0; --j) {
      const uint32_t seq = uint32_t(items[j]);
      const uint32_t key = uint32_t(runIds_[seq >> 1]) * 2u + (seq & 1u);
      const float value = axis.ends[key].value;
      while (i >= 0 && list[i].value > value) list[w--] = list[i--];
      list[w--] = SweepEntry{value, key};
    }
    axis.count += m;
  }
  runCount_ = 0;
}

// A new body whose maximum equals another body's minimum on an axis sits after it there, as if
// the two overlapped, where its bits say they do not: its pairs keep their bits. Every such
// body is found (and a few more: where the other came later, the order would have been right).
void BroadPhase::MarkTies() {
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    const SweepEntry* list = axis.sorted;
    if (!axis.ordered) {
      // Equal values may lie apart.
      for (int32_t t = 0; t < newCount_; ++t) ids_[newIds_[t]].marked = 1;
      continue;
    }
    for (int32_t s = 0; s < axis.count;) {
      const float value = list[s].value;
      int32_t e = s + 1;
      while (e < axis.count && list[e].value == value) ++e;
      if (e - s > 1) {
        int32_t minima = 0;
        for (int32_t q = s; q < e; ++q) minima += int32_t(~list[q].key & 1u);
        for (int32_t q = s; q < e; ++q) {
          const uint32_t key = list[q].key;
          if (!(key & 1u) || ids_[key >> 1].order < 0) continue;
          const int32_t own = axis.ends[key - 1].value == value ? 1 : 0;
          if (minima > own) ids_[key >> 1].marked = 1;
        }
      }
      s = e;
    }
  }
}

// The axis bits of two members by their boxes now.
uint8_t BroadPhase::BoxBits(uint32_t p, uint32_t q) const {
  uint32_t bits = 0;
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    const AxisEndpoint* ends = axis.ends;
    const bool overlap = ends[2 * p].value < ends[2 * q + 1].value && ends[2 * p + 1].value > ends[2 * q].value;
    bits |= uint32_t(overlap) << axis.index;
  }
  return uint8_t(bits);
}

void BroadPhase::AddNewPair(uint32_t p, uint32_t q) {
  const bool pLater = ids_[p].order > ids_[q].order;
  const uint32_t later = pLater ? p : q, other = pLater ? q : p;
  // A pair the list has no room for is refused as one the pool has no room for.
  if (!newPairs_.Push(NewPair{uint64_t(uint32_t(ids_[later].order)) << 32 | uint32_t(ids_[other].rank), later, other}))
    RefuseForMemory();
}

void BroadPhase::RefuseForMemory() {
  if (refusedPairs_++ == 0) log_->Log(1, kPairsFull);
}

// Every full overlap of a new body with a member placed before it. One sweep along the axis on
// which the new boxes are thinnest against its spread finds them; a box whose minimum lies after
// its maximum there (and every box, when no axis is ordered) is tested against all the others.
void BroadPhase::FindNewPairs() {
  newPairs_.Clear();
  oddIds_.Clear();
  const Axis* best = nullptr;
  double bestSpread = 0.0;
  for (const Axis& axis : axes_) {
    if (!axis.sorted || !axis.ordered || axis.count < 2) continue;
    double extent = 0.0;
    for (int32_t t = 0; t < newCount_; ++t) {
      const uint32_t key = uint32_t(newIds_[t]) * 2u;
      extent += double(axis.ends[key + 1].value) - double(axis.ends[key].value);
    }
    const double range = double(axis.sorted[axis.count - 1].value) - double(axis.sorted[0].value);
    const double spread = range > 0.0 && std::isfinite(range) && std::isfinite(extent) ? range / (extent + 1e-30) : 0.0;
    if (!best || spread > bestSpread) {
      best = &axis;
      bestSpread = spread;
    }
  }
  if (best) {
    SweepNewPairs(*best);
  } else {
    for (int32_t t = 0; t < newCount_; ++t) {
      ids_[newIds_[t]].swept = 3;
      if (!oddIds_.Push(newIds_[t])) RefuseForMemory();
    }
  }
  for (int32_t t = 0; t < oddIds_.Count(); ++t) {
    const uint32_t odd = uint32_t(oddIds_[t]);
    for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m)) {
      const uint32_t other = uint32_t(m->id);
      const IdSlot& slot = ids_[other];
      // Two odd boxes are tested once; two old ones were paired before.
      if (other == odd || !slot.placed || (slot.swept == 3 && other < odd)) continue;
      if (slot.order < 0 && ids_[odd].order < 0) continue;
      if (IsParticleId(odd) && IsParticleId(other)) continue;
      if (BoxBits(odd, other) == axisMask_) AddNewPair(odd, other);
    }
  }
  for (int32_t t = 0; t < oddIds_.Count(); ++t) ids_[oddIds_[t]].swept = 0;
}

// Along the sorted list: at each minimum, the box is tested against the open boxes (a new box
// against all, an old one against the new ones), then opened; at its maximum it closes. Every
// pair that overlaps on this axis meets here: the one whose minimum comes second finds the
// other open.
void BroadPhase::SweepNewPairs(const Axis& axis) {
  const SweepEntry* list = axis.sorted;
  OpenBoxes& fresh = open_[0];
  OpenBoxes& old = open_[1];
  fresh.count = old.count = 0;
  for (int32_t q = 0; q < axis.count; ++q) {
    const uint32_t key = list[q].key, id = key >> 1;
    IdSlot& slot = ids_[id];
    if (!(key & 1u)) {
      if (slot.swept) continue;
      slot.swept = 1;
      const bool isNew = slot.order >= 0;
      TestOpen(fresh, id);
      if (isNew) TestOpen(old, id);
      Open(isNew ? fresh : old, id);
    } else if (slot.swept == 1) {
      Close(slot.order >= 0 ? fresh : old, id);
      slot.swept = 2;
    } else if (slot.swept == 0) {
      slot.swept = 3;
      if (!oddIds_.Push(int32_t(id))) RefuseForMemory();
    }
  }
  for (int32_t q = 0; q < axis.count; ++q)
    if (ids_[list[q].key >> 1].swept != 3) ids_[list[q].key >> 1].swept = 0;
}

void BroadPhase::Open(OpenBoxes& boxes, uint32_t id) {
  const int32_t at = boxes.count++;
  boxes.id[at] = int32_t(id);
  for (int k = 0; k < 3; ++k) {
    boxes.min[k][at] = -INFINITY;
    boxes.max[k][at] = INFINITY;
  }
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    boxes.min[axis.index][at] = axis.ends[2 * id].value;
    boxes.max[axis.index][at] = axis.ends[2 * id + 1].value;
  }
  ids_[id].activeAt = at;
}

void BroadPhase::Close(OpenBoxes& boxes, uint32_t id) {
  const int32_t at = ids_[id].activeAt, last = --boxes.count;
  if (at != last) {
    const int32_t moved = boxes.id[last];
    boxes.id[at] = moved;
    for (int k = 0; k < 3; ++k) {
      boxes.min[k][at] = boxes.min[k][last];
      boxes.max[k][at] = boxes.max[k][last];
    }
    ids_[moved].activeAt = at;
  }
  ids_[id].activeAt = -1;
}

// The box of `id` against every open box, four at a time: strictly overlapping on all three
// axes (one that is not swept spans everything).
void BroadPhase::TestOpen(const OpenBoxes& boxes, uint32_t id) {
  if (boxes.count == 0) return;
  float lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = -INFINITY;
    hi[k] = INFINITY;
  }
  for (const Axis& axis : axes_) {
    if (!axis.sorted) continue;
    lo[axis.index] = axis.ends[2 * id].value;
    hi[axis.index] = axis.ends[2 * id + 1].value;
  }
  const bool particle = IsParticleId(id);
  auto found = [&](int32_t j) {
    const uint32_t other = uint32_t(boxes.id[j]);
    if (!(particle && IsParticleId(other))) AddNewPair(id, other);
  };
  const __m128 l0 = _mm_set1_ps(lo[0]), l1 = _mm_set1_ps(lo[1]), l2 = _mm_set1_ps(lo[2]);
  const __m128 h0 = _mm_set1_ps(hi[0]), h1 = _mm_set1_ps(hi[1]), h2 = _mm_set1_ps(hi[2]);
  int32_t j = 0;
  for (; j + 4 <= boxes.count; j += 4) {
    const __m128 a = _mm_and_ps(_mm_cmplt_ps(l0, _mm_loadu_ps(&boxes.max[0][j])),
                                _mm_cmpgt_ps(h0, _mm_loadu_ps(&boxes.min[0][j])));
    const __m128 b = _mm_and_ps(_mm_cmplt_ps(l1, _mm_loadu_ps(&boxes.max[1][j])),
                                _mm_cmpgt_ps(h1, _mm_loadu_ps(&boxes.min[1][j])));
    const __m128 c = _mm_and_ps(_mm_cmplt_ps(l2, _mm_loadu_ps(&boxes.max[2][j])),
                                _mm_cmpgt_ps(h2, _mm_loadu_ps(&boxes.min[2][j])));
    for (unsigned mask = unsigned(_mm_movemask_ps(_mm_and_ps(_mm_and_ps(a, b), c))); mask; mask &= mask - 1)
      found(j + __builtin_ctz(mask));
  }
  for (; j < boxes.count; ++j) {
    bool overlap = true;
    for (int k = 0; k < 3; ++k) overlap &= lo[k] < boxes.max[k][j] && hi[k] > boxes.min[k][j];
    if (overlap) found(j);
  }
}

// The kept bits of the pairs of new bodies with a different member: a new different body's
// with every member placed, a new proper body's with the different members already there.
void BroadPhase::KeepNewBits() {
  auto keep = [this](uint32_t p, uint32_t q) {
    if (IsParticleId(p) && IsParticleId(q)) return;
    uint32_t shift;
    uint8_t* byte = KeptBits(p, q, &shift);
    *byte = uint8_t((*byte & ~(15u << shift)) | (uint32_t(BoxBits(p, q)) << shift));
  };
  for (int32_t t = 0; t < newCount_; ++t) {
    const uint32_t id = uint32_t(newIds_[t]);
    if (!places_[id].different) continue;
    for (BroadPhaseMember* m = members_.First(); m; m = members_.Next(m))
      if (uint32_t(m->id) != id && ids_[m->id].placed) keep(id, uint32_t(m->id));
  }
  for (int32_t d = 0; d < differentCount_; ++d) {
    const uint32_t different = uint32_t(differentIds_[d]);
    if (ids_[different].order >= 0) continue;
    for (int32_t t = 0; t < newCount_; ++t) {
      const uint32_t id = uint32_t(newIds_[t]);
      if (!places_[id].different) keep(id, different);
    }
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
  PlaceNewBodies();
  pending_.Clear();
}

}  // namespace Physics
