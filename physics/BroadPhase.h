#pragma once
// Finds the body pairs whose world boxes overlap, by sweep and prune: each swept axis keeps the
// boxes' end values in one sorted list, re-sorted by insertion every step; a minimum passing a
// maximum flips the pair's bit for that axis, and a pair with every bit set has an overlap
// record. Bodies join through a pending list that the next update drains, so a body added and
// removed within one step never enters.
#include <cstdint>

#include "physics/Math.h"
#include "physics/PairLookup.h"
#include "physics/Pool.h"

namespace Physics {

class Body;
class CollisionTable;
struct SizeInfo;
struct MessageLog;

// The value of one end of a body's box on one axis. The body writes it whenever its world box
// changes; the broad phase keeps these in one array per axis, two to a body id.
struct AxisEndpoint {
  float value = 0.0f;
};

struct BroadPhaseMember {
  Body* body = nullptr;
  int32_t id = -1;
};

struct OverlapPair {
  Body* a = nullptr;
  Body* b = nullptr;
  // The two bodies' ids and the pair's places in their lists of pairs (pool slot indexes,
  // -1 at an end); [0] is a's list, [1] is b's.
  int32_t id[2] = {-1, -1};
  int32_t next[2] = {-1, -1};
  int32_t prev[2] = {-1, -1};
};

struct TriangleTable;

// The terrain's spatial index. Without a mesh it holds one empty root at the origin; a mesh
// goes into a single leaf around all its triangles (the terrains we meet are small).
class TerrainQuadtree {
 public:
  struct Node {
    Vector4 min, max;
    uint32_t owner[2] = {};  // first triangle and count in the leaf list
    int32_t child[4] = {-1, -1, -1, -1};
  };

  void Init(neAllocatorAbstract* allocator);
  void Release() {
    nodes_.Release();
    leafTriangles_.Release();
  }
  // False (and the tree left empty) when the list cannot be allocated.
  bool Build(const TriangleTable* table, const Vector4* vertices);
  const int32_t* LeafTriangles(const Node& leaf, int32_t* count) const {
    *count = int32_t(leaf.owner[1]);
    return leaf.owner[1] ? &leafTriangles_[int32_t(leaf.owner[0])] : nullptr;
  }
  // Appends every leaf whose box touches the query box.
  void Query(const Vector4& min, const Vector4& max, GrowArray<const Node*>* out, int32_t node = 0,
             int32_t depth = 0) const;
  int32_t NodeCount() const { return nodes_.Count(); }

 private:
  GrowArray<Node> nodes_;
  GrowArray<int32_t> leafTriangles_;
  neAllocatorAbstract* allocator_ = nullptr;
};

class BroadPhase {
 public:
  // The world's sizes, allocator, collision classes and log, all living as long as it.
  void Init(const SizeInfo& sizes, neAllocatorAbstract* allocator, const CollisionTable* classes, MessageLog* log,
            uint32_t axisMask);
  // True; a body that is already a member is left alone.
  bool AddBody(Body* body, Body* hint);
  void RemoveBody(Body* body);
  void Update();
  // Frees everything at once, as the world ends (its bodies go with it).
  void Teardown();

  // The pairs whose boxes overlap on every swept axis, in the order they were made.
  OverlapPair* FirstPair() const { return PairFrom(0); }
  OverlapPair* NextPair(const OverlapPair* p) const { return PairFrom(PlaceOf(p) + 1); }
  int32_t PairCount() const { return pairs_.UsedCount(); }
  // The list by places: 0 to PairPlaces() - 1, an ended pair's place empty (null). Places hold
  // still between updates, and pairs are made only by an update, so a walk by places outside
  // one meets every pair once even when pairs end meanwhile (a collision callback may free a
  // body). Each update closes the list up.
  int32_t PairPlaces() const { return orderEnd_; }
  OverlapPair* PairInPlace(int32_t place) const { return order_[place] >= 0 ? pairs_.At(order_[place]) : nullptr; }
  // The bodies of the pair in a place, read beside the list rather than from the pair's record;
  // only for a place that holds a pair.
  Body* BodyAInPlace(int32_t place) const { return orderBodies_[place].a; }
  Body* BodyBInPlace(int32_t place) const { return orderBodies_[place].b; }
  int32_t PlaceOf(const OverlapPair* p) const { return placeOf_[pairs_.IndexOf(p)]; }
  int32_t MemberCount() const { return members_.UsedCount(); }
  // Pairs that found the pair pool full since the world was made.
  int64_t RefusedPairs() const { return refusedPairs_; }
  const TerrainQuadtree& Terrain() const { return terrain_; }
  TerrainQuadtree& Terrain() { return terrain_; }

 private:
  struct Pending {
    Body* body;
    Body* hint;
  };
  // One place in a sorted axis list: the end's value, copied from the axis's value array at
  // the start of each re-sort, and its key (body id x 2, plus 1 for a maximum). The sweep reads
  // nothing else, so it never touches a body.
  struct SweepEntry {
    float value;
    uint32_t key;
  };
  struct Axis {
    int32_t index = 0;
    AxisEndpoint* ends = nullptr;  // by key
    SweepEntry* sorted = nullptr;
    int32_t count = 0;
    bool ordered = false;  // sorted by value, no NaN among them: places can be searched for
    int64_t passed = 0;    // ends passed in the last sort by moves
  };
  // What the broad phase knows of a body id while it is a member.
  struct IdSlot {
    Body* body = nullptr;
    int32_t firstPair = -1;  // pool slot of the first of its pairs
    int32_t rank = 0;        // its place in the member list, while an update places bodies
    int32_t order = -1;      // its place among the bodies an update places, else -1
    int32_t activeAt = -1;   // its place in the placing sweep's list of open boxes
    uint8_t placed = 0;      // its ends are in the sorted lists
    uint8_t swept = 0;   // the placing sweep: met its minimum (1), done (2), met its maximum first (3)
    uint8_t marked = 0;  // new, and to be marked different
  };

  // Where the pairs of two members stand. An id's ends keep their places in each sorted list
  // (refreshed after each sort, insertion and removal). A member whose box was proper when it
  // came (minimum placed before maximum, no NaN) and met no end of equal value on arrival has
  // axis bits that are exactly the order of the ends: on an axis, two boxes overlap when each
  // one's minimum lies before the other's maximum, and every pass of a minimum over a maximum
  // in a sort is a crossing that flips both the order and the bit. A crossing of two such
  // members matters only when the places show the pair overlapping on the other axes (it may
  // then complete or break a full overlap), and their axis bits are kept nowhere. Any other
  // member is marked different: its pairs' axis bits are kept in a row of its own (a nibble for
  // every id; the lower id's row when both are different), toggled at each crossing.
  // 32 bytes, placed on 32-byte boundaries (so within one line) by Init.
  struct IdPlaces {
    int32_t end[3][2];    // place of the minimum and the maximum on each axis
    uint32_t different;   // the id's pairs keep their axis bits in its row
    int32_t differentAt;  // its place in the list of different members
  };
  static_assert(sizeof(IdPlaces) == 32, "an id's places fill half a line");
  bool IsParticleId(uint32_t id) const { return id >= uint32_t(rigid_ + animated_); }
  bool IsAnimatedId(uint32_t id) const { return id >= uint32_t(rigid_) && id < uint32_t(rigid_ + animated_); }
  // The byte and shift of the kept axis bits of two ids, one of them marked different.
  uint8_t* KeptBits(uint32_t p, uint32_t q, uint32_t* shift) const {
    const bool inP = places_[p].different && (!places_[q].different || p < q);
    const uint32_t row = inP ? p : q, column = inP ? q : p;
    *shift = (column & 1u) * 4u;
    return &rows_[row][column >> 1];
  }
  void MarkDifferent(int32_t id);
  void UnmarkDifferent(int32_t id);

  // The sweep notes the crossings that need a pair's state here and toggles them in the same
  // order afterwards, a batch at a time, fetching each state a few crossings ahead of its toggle.
  struct Crossing {
    uint32_t passed;
    uint32_t moving;  // id x 2, plus 1 when the moving end is a maximum; kKeptCrossing
  };
  // A crossing of a pair with kept bits.
  static constexpr uint32_t kKeptCrossing = 1u << 31;
  static constexpr int32_t kCrossingBatch = 1024;
  void ToggleCrossings(uint8_t bit);
  // A crossing that makes or ends a full overlap of a pair with kept bits.
  void ToggleKept(uint8_t* byte, uint32_t shift, uint32_t p, uint32_t q, uint8_t bit);
  void RefreshPlaces(const Axis& axis);
  // Takes a pair record for (a, b) and links it into both bodies' lists; false when the pool
  // is full (with the message on the first refusal).
  bool MakePair(int32_t a, int32_t b);
  // Out of the list, the lookup and both bodies' lists, back to the pool.
  void EndPair(OverlapPair* pair);
  OverlapPair* FindPair(uint32_t p, uint32_t q) const {
    const int32_t slot = lookup_.Find(p, q);
    return slot >= 0 ? pairs_.At(slot) : nullptr;
  }
  void LinkPair(OverlapPair* pair, int side);
  void UnlinkPair(OverlapPair* pair, int side);
  void Resort(Axis& axis);
  int32_t SortSearched(Axis& axis, uint8_t bit);
  bool SortByRank(Axis& axis, uint8_t bit);
  void SortStepwise(Axis& axis, uint8_t bit, int32_t from);
  bool MoveStepwise(Axis& axis, uint8_t bit, int32_t i);
  // A crossing of the moving end (of id `moving`, a maximum when `kind` is 1) over an end of
  // the other kind of id `passed`. Only crossings that touch a pair's state are kept: those of
  // a pair with a member marked different, and those whose pair overlaps on the other axes by
  // the places (which the sort of this axis does not change). Most crossings on a crowded
  // axis are neither, and end here.
  void NoteCrossing(uint32_t passed, uint32_t moving, uint32_t kind, uint8_t bit) {
    const IdPlaces& a = places_[passed];
    const IdPlaces& b = places_[moving];
    const int j0 = crossOthers_[0], j1 = crossOthers_[1];
    const bool overlap = (a.end[j0][0] < b.end[j0][1]) & (b.end[j0][0] < a.end[j0][1]) &
                         (a.end[j1][0] < b.end[j1][1]) & (b.end[j1][0] < a.end[j1][1]);
    const bool kept = (a.different | b.different) != 0;
    if (!(kept | overlap | crossAlone_)) return;
    crossings_[crossingCount_++] = Crossing{passed, (moving * 2u + kind) | (kept ? kKeptCrossing : 0u)};
    if (crossingCount_ == kCrossingBatch) ToggleCrossings(bit);
  }

  // ---- Placing the bodies that joined since the last update ----
  // In the order they were added, their ends go where one insertion after another would put
  // them (those that can be searched for are merged into the lists in runs), then one sweep
  // finds their pairs, which are made in the order one test after another would make them.
  void PlaceNewBodies();
  // Merges the run of new ends gathered so far into the sorted lists.
  void MergeRun();
  // The ends of one body put in place one at a time (from the list's end, or near a hint);
  // false when an end was not placed by searching an ordered list, or the box is not proper.
  bool InsertEndpoints(Axis& axis, Body* body, Body* hint);
  void RemoveEntry(Axis& axis, uint32_t key);
  // Bodies just placed whose maximum meets another body's minimum on an axis.
  void MarkTies();
  // The pairs of the bodies just placed, each with the members placed before it.
  void FindNewPairs();
  void SweepNewPairs(const Axis& axis);
  // Lists a full overlap of a new body with a member placed before it.
  void AddNewPair(uint32_t p, uint32_t q);
  // A pair lost for want of memory counts, and is told, as one the pool had no room for.
  void RefuseForMemory();
  // The axis bits of two members by their boxes.
  uint8_t BoxBits(uint32_t p, uint32_t q) const;
  void KeepNewBits();

  uint32_t axisMask_ = 0;
  neAllocatorAbstract* allocator_ = nullptr;
  const CollisionTable* classes_ = nullptr;
  MessageLog* log_ = nullptr;
  int32_t rigid_ = 0, animated_ = 0, particles_ = 0, all_ = 0;
  IdSlot* ids_ = nullptr;
  IdPlaces* places_ = nullptr;
  IdPlaces* placesBlock_ = nullptr;  // as allocated, one record longer than places_ needs
  bool placesStale_ = false;  // a body left since the places were refreshed
  uint8_t** rows_ = nullptr;  // by id: the kept axis bits of a different member, kept for reuse
  int32_t* differentIds_ = nullptr;
  int32_t differentCount_ = 0;
  bool rowsRefused_ = false;  // a row could not be allocated (said once)
  PairLookup lookup_;
  uint64_t* rankWork_ = nullptr;  // two halves of 2 (R + A + P) items
  int32_t* rankPlace_ = nullptr;
  int32_t* descents_ = nullptr;  // places of the ends the searched sort moves, by the re-sort
  int32_t descentCount_ = 0;
  SweepEntry* rankList_ = nullptr;
  uint64_t* rankMarks_ = nullptr;  // a bit per place, for each kind; then a bit per word of them
  int32_t* rankCounts_ = nullptr;
  // The places on the other two axes of a body (the minimum and the maximum on the first, then
  // on the second; a column each), beside each of its ends in a sort's new order.
  int32_t* nearBlock_ = nullptr;
  int64_t nearStride_ = 0;
  // The bodies an update places, in order, and the run of them not yet merged into the lists.
  int32_t* newIds_ = nullptr;
  int32_t newCount_ = 0;
  int32_t* runIds_ = nullptr;
  int32_t runCount_ = 0;
  // The placing sweep's open boxes, the new ones and those of members placed before: ids and
  // the boxes on the three axes (an axis not swept spans everything), a column each.
  struct OpenBoxes {
    int32_t* id = nullptr;
    float* min[3] = {};
    float* max[3] = {};
    int32_t count = 0;
  };
  OpenBoxes open_[2];
  int32_t* openIds_ = nullptr;
  float* openBlock_ = nullptr;
  void Open(OpenBoxes& boxes, uint32_t id);
  void Close(OpenBoxes& boxes, uint32_t id);
  void TestOpen(const OpenBoxes& boxes, uint32_t id);
  struct NewPair {
    uint64_t order;  // the later body's place among the new ones, then the other's rank
    uint32_t later, other;
  };
  GrowArray<NewPair> newPairs_;
  GrowArray<int32_t> oddIds_;  // a minimum after its maximum on the swept axis
  GrowArray<Pending> pending_;
  Pool<BroadPhaseMember> members_;
  Pool<OverlapPair> pairs_;
  // The pair list: pool slots in the order the pairs were made, -1 where one ended; closed up
  // at the start of each update, and whenever it is full.
  int32_t* order_ = nullptr;
  int32_t* placeOf_ = nullptr;  // by pool slot: its place in order_
  struct PlacedBodies {
    Body* a;
    Body* b;
  };
  PlacedBodies* orderBodies_ = nullptr;  // by place
  int32_t orderEnd_ = 0;
  int32_t orderCapacity_ = 0;
  OverlapPair* PairFrom(int32_t place) const {
    for (; place < orderEnd_; ++place)
      if (order_[place] >= 0) return pairs_.At(order_[place]);
    return nullptr;
  }
  void CloseUpPairs();
  Axis axes_[3];
  Crossing crossings_[kCrossingBatch];
  int32_t crossingCount_ = 0;
  // The other swept axes of the axis being sorted (a swept axis twice where only two are
  // swept), or none: every crossing then counts.
  int crossOthers_[2] = {0, 0};
  bool crossAlone_ = false;
  TerrainQuadtree terrain_;
  int64_t refusedPairs_ = 0;
};

}  // namespace Physics
