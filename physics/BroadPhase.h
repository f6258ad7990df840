#pragma once
// Finds the body pairs whose world boxes overlap, by sweep and prune: each swept axis keeps the
// boxes' end values in one sorted list, re-sorted by insertion every step; a minimum passing a
// maximum flips the pair's bit for that axis, and a pair with every bit set has an overlap
// record. Bodies join through a pending list that the next update drains, so a body added and
// removed within one step never enters.
#include <cstdint>

#include "physics/Math.h"
#include "physics/Pool.h"

namespace Physics {

class Body;
class Simulator;

struct AxisEndpoint {
  uint8_t kind = 0;  // 0 minimum, 1 maximum
  float value = 0.0f;
  Body* body = nullptr;
};

struct BroadPhaseMember {
  Body* body = nullptr;
};

struct OverlapPair {
  Body* a = nullptr;
  Body* b = nullptr;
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
  void Init(Simulator* sim, uint32_t axisMask);
  // True; a body that is already a member is left alone.
  bool AddBody(Body* body, Body* hint);
  void RemoveBody(Body* body);
  void Update();
  void Teardown();

  // The pairs whose boxes overlap on every swept axis.
  OverlapPair* FirstPair() const { return pairs_.First(); }
  OverlapPair* NextPair(const OverlapPair* p) const { return pairs_.Next(p); }
  int32_t PairCount() const { return pairs_.UsedCount(); }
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
  // One place in a sorted axis list. The value is copied from the endpoint at the start of each
  // re-sort so the sort reads one compact array.
  struct SweepEntry {
    float value;
    AxisEndpoint* endpoint;
  };
  struct Axis {
    int32_t index = 0;
    Pool<AxisEndpoint> endpoints;
    SweepEntry* sorted = nullptr;
    int32_t count = 0;
  };

  // The pair-table slot of two bodies; -1 for two particles (never tested together).
  int64_t EntryIndex(const Body* p, const Body* q, bool* particleTable) const;
  uint8_t* Bits(const Body* p, const Body* q, OverlapPair*** pair);
  void ToggleAxis(Body* p, Body* q, uint8_t bit);
  OverlapPair* MakePair(Body* a, Body* b);
  void Resort(Axis& axis);
  void InsertEndpoints(Axis& axis, Body* body, Body* hint);
  void RemoveEntry(Axis& axis, const AxisEndpoint* endpoint);
  void TestPair(Body* fresh, Body* member);

  uint32_t axisMask_ = 0;
  Simulator* sim_ = nullptr;
  int32_t rigid_ = 0, animated_ = 0, particles_ = 0;
  uint8_t* bodyBits_ = nullptr;
  OverlapPair** bodyPairs_ = nullptr;
  uint8_t* particleBits_ = nullptr;
  OverlapPair** particlePairs_ = nullptr;
  GrowArray<Pending> pending_;
  Pool<BroadPhaseMember> members_;
  Pool<OverlapPair> pairs_;
  Axis axes_[3];
  TerrainQuadtree terrain_;
  int64_t refusedPairs_ = 0;
};

}  // namespace Physics
