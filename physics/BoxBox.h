#pragma once
// Working records of the box tests: a box placed in the world, and the best axis found so far
// with its contact points. The triangle and cylinder tests reuse both.
#include <cstdint>

#include "physics/Convex.h"

namespace Physics {

struct BoxContact {
  Vector4 pointA, pointB;
  Vector4 normal;
  Vector4 edgeA[2], edgeB[2];
  float depth = 100000.0f;
  uint8_t found = 0;
  uint8_t edgeContact = 0;

  // Moves an edge-edge finding into result: its closest points when they lie on both edges,
  // and its depth in every case.
  void SetEdgeContact(BoxContact& result) const;
  // Closest points of the lines through edge A and edge B: parameters s and t, the points, their
  // distance in depth and found = both parameters in [0, 1). False (nothing written but the flag)
  // for a degenerate edge or parallel lines.
  bool ClosestSegmentPoints(float* s, float* t);
};

struct OrientedBox {
  const TConvex* geometry = nullptr;
  const Matrix4* frame = nullptr;
  Vector4 scaled[3];  // the world axes times the half sizes
  uint8_t cornersValid = 0;
  Vector4 corners[8];

  OrientedBox(const TConvex& g, const Matrix4& f);
  Vector4 Position() const { return {frame->col[3].x, frame->col[3].y, frame->col[3].z}; }
  Vector4 Axis(int i) const { return {frame->col[i].x, frame->col[i].y, frame->col[i].z}; }
  float Half(int i) const { return geometry->shape[i]; }

  bool Collide(BoxContact& result, const OrientedBox& other) const;
  bool TestFaceAxis(BoxContact& result, const OrientedBox& other, int k) const;
  bool TestEdgeAxis(BoxContact& edge, const OrientedBox& other, int i, int j) const;
  void ComputeCorners();
};

}  // namespace Physics
