#pragma once
// Convex polyhedra for the separating-axis test: kind-8 shapes, a box seen as one, and a single
// triangle seen as a flat one with a front and a back face.
#include <cstdint>

#include "physics/Contact.h"
#include "physics/Convex.h"

namespace Physics {

struct PolyhedronEdge {
  uint8_t face[2];    // the two faces that share the edge
  uint8_t vertex[2];  // its two ends
};

// The block a kind-8 geometry points at (its first data word), in its own frame. Every face is
// a triangle: three neighbours, three vertices and three edges each; each vertex lists the
// edges that meet there, ended by 255.
struct PolyhedronShape {
  int32_t faceCount = 0;
  int32_t vertexCount = 0;
  int32_t edgeCount = 0;
  const Vector4* planes = nullptr;  // unit normal and offset (w): n . x = w on the face
  const Vector4* vertices = nullptr;
  const uint8_t* faceNeighbours = nullptr;  // 3 per face
  const uint8_t* faceVertices = nullptr;    // 3 per face
  const uint8_t* faceEdges = nullptr;       // 3 per face
  const uint8_t* const* vertexEdges = nullptr;
  const PolyhedronEdge* edges = nullptr;
};

// Box or kind 8 (A) against kind 8 (B); writes the points, normal, depth and valid flag.
void CollideVertexSets(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);
// Kind 8 (A) against each candidate triangle of a set; the deepest wins.
void CollideVertexSetTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set);

}  // namespace Physics
