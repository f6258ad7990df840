#pragma once
// The data behind a triangle-set shape: the candidate triangles near one body, picked from a
// mesh whose vertices are in world coordinates.
#include <cstdint>

#include "physics/Math.h"

namespace Physics {

enum TriangleKind : int32_t { kGeneralTriangle = 0, kHeightFieldTriangle = 1 };

struct Triangle {
  int32_t vertex[3] = {-1, -1, -1};
  int32_t material = 0;
  int32_t kind = kGeneralTriangle;
  int32_t user = 0;  // the owner's word
};

struct TriangleTable {
  const Triangle* triangles = nullptr;
  int32_t count = 0;
  int32_t vertexCount = 0;  // of the vertex array that goes with the table
};

struct TriangleIndexList {
  const int32_t* indices = nullptr;
  int32_t count = 0;
};

// A candidate triangle ready for the tests: vertices, edges, unit normal (zero for a sliver)
// and plane offset.
struct PreparedTriangle {
  Vector4 v[3];
  Vector4 e[3];  // v1 - v0, v2 - v1, v0 - v2
  Vector4 n;
  float d = 0.0f;
  int32_t material = 0;
  int32_t kind = 0;
};

// Calls f(prepared) for each candidate whose indices are in range, in list order.
template <class F>
void ForEachCandidate(const void* candidates, const void* table, const Vector4* vertices, F f) {
  const auto* list = static_cast<const TriangleIndexList*>(candidates);
  const auto* tris = static_cast<const TriangleTable*>(table);
  if (!list || !tris || !vertices || !list->indices || !tris->triangles) return;
  for (int32_t i = 0; i < list->count; ++i) {
    const int32_t index = list->indices[i];
    if (index < 0 || index >= tris->count) continue;
    const Triangle& t = tris->triangles[index];
    bool inRange = true;
    for (int32_t v : t.vertex) inRange &= v >= 0 && v < tris->vertexCount;
    if (!inRange) continue;
    PreparedTriangle p;
    for (int k = 0; k < 3; ++k) p.v[k] = vertices[t.vertex[k]];
    p.e[0] = p.v[1] - p.v[0];
    p.e[1] = p.v[2] - p.v[1];
    p.e[2] = p.v[0] - p.v[2];
    const Vector4 c = Cross(p.e[0], p.e[1]);
    const float sq = LengthSquared(c);
    p.n = sq < kZeroSquared ? Vector4{} : c * (1.0f / std::sqrt(sq));
    p.d = Dot(p.n, p.v[0]);
    p.material = t.material;
    p.kind = t.kind;
    f(p);
  }
}

}  // namespace Physics
