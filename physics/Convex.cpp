/*
 * Gives collision shapes their dimensions, computes body-space inertia diagonals from size and
 * mass, and derives the bounds that a body's collision model needs. Full sizes and diameters come
 * in, but the shape words hold halves, which the bounding code reads back by kind. A rebuild walks
 * the body's geometry list, asks each shape for its reach and its box, and merges the answers. It
 * reads the current sizes and frames and nothing here triggers it, so it has to run after shapes
 * are changed.
 */
#include "physics/Convex.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace Physics {

namespace {

// Frame-free bounds of a vertex list, as the vertex-based kinds keep them.
void VertexBounds(const Vector4* v, int32_t count, float scale, Vector4& min, Vector4& max) {
  // The limits start inverted so that the first vertex replaces both. A null or empty list leaves
  // them inverted, which widens nothing when boxes are merged.
  Vector4 lo{1000000.0f, 1000000.0f, 1000000.0f}, hi{-1000000.0f, -1000000.0f, -1000000.0f};
  for (int32_t i = 0; v && i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[i][k]);
      hi[k] = std::max(hi[k], v[i][k]);
    }
  min = lo * scale;
  max = hi * scale;
}

float LargestVertexLength(const Vector4* v, int32_t count) {
  float best = 0.0f;
  for (int32_t i = 0; v && i < count; ++i) best = std::max(best, Length(v[i]));
  return best;
}

}  // namespace

// The longest edge stands for all three, giving equal inertia about every axis: edges 1, 2, 3 with
// mass 1 give 2 * 9 / 3 = 6 on each.
Vector4 BoxInertiaTensor(float x, float y, float z, float mass) {
  const float largest = std::max(x, std::max(y, z));
  const float s = largest * largest;
  const float d = (s + s) * mass * (1.0f / 3.0f);
  return {d, d, d};
}

Vector4 SphereInertiaTensor(float diameter, float mass) {
  const float r = diameter * 0.5f;
  const float d = r * r * mass * 0.4f;
  return {d, d, d};
}

// A solid cylinder about its local Y axis: diameter 2, height 6 and mass 4 give 12 + 1 = 13 across
// and 2 about the axis.
Vector4 CylinderInertiaTensor(float diameter, float height, float mass) {
  const float r = diameter * 0.5f;
  const float across = height * height * mass / 12.0f + r * r * mass * 0.25f;
  return {across, r * r * mass * 0.5f, across};
}

void TConvex::SetDefaults() {
  SetBoxSize(1.0f, 1.0f, 1.0f);
  boundingRadius = std::sqrt(0.75f);
  frame = Matrix4{};
  envelope = 0.0f;
  material = 0;
  reserved = 0;
  inertiaDiagonal = BoxInertiaTensor(1.0f, 1.0f, 1.0f, 1.0f);
  breakAxis = Vector4{};
  mass = 1.0f;
  breakThreshold = 0.0f;
  splitFactor = 0.5f;
  value = 0.0f;
  breakMode = 0;
}

void TConvex::SetBoxSize(float sizeX, float sizeY, float sizeZ) {
  kind = kBox;
  shape[0] = sizeX * 0.5f;
  shape[1] = sizeY * 0.5f;
  shape[2] = sizeZ * 0.5f;
  boundingRadius = Length(Vector4{shape[0], shape[1], shape[2]});
  envelope = 0.0f;
}

// Only the pointers are stored, so the caller's data must outlive their use here.
void TConvex::SetTriangleSet(const void* candidateList, const void* triangleTable, const Vector4* vertices) {
  kind = kTriangleSet;
  data1 = candidateList;
  data2 = triangleTable;
  vertexArray = vertices;
}

void Geometry::SetSphere(float diameter) {
  kind = kSphere;
  shape[0] = diameter * 0.5f;
  shape[1] = shape[0] * shape[0];
}

void Geometry::SetCylinder(float diameter, float height) {
  kind = kCylinder;
  shape[0] = diameter * 0.5f;
  shape[1] = shape[0] * shape[0];
  shape[2] = height * 0.5f;
}

void TConvex::GetBounds(Vector4& min, Vector4& max) const {
  const Vector4& p = frame.col[3];
  const Vector4& X = frame.col[0];
  const Vector4& Y = frame.col[1];
  const Vector4& Z = frame.col[2];
  switch (kind) {
    case kBox:
      for (int i = 0; i < 3; ++i) {
        // Each half size is projected on the parent axis. Half sizes 1, 2, 3 turned 90 degrees
        // about Z reach 2, 1, 3.
        const float e = std::fabs(X[i]) * shape[0] + std::fabs(Y[i]) * shape[1] + std::fabs(Z[i]) * shape[2];
        min[i] = p[i] - e;
        max[i] = p[i] + e;
      }
      break;
    case kSphere:
      for (int i = 0; i < 3; ++i) {
        min[i] = p[i] - shape[0];
        max[i] = p[i] + shape[0];
      }
      break;
    case kCylinder:
      for (int i = 0; i < 3; ++i) {
        // The round caps add the radius to the half height along Y. For a tilted capsule this may
        // exceed the exact reach but never falls short, as long as the frame's axes are
        // orthonormal.
        const float e = (std::fabs(X[i]) + std::fabs(Z[i])) * shape[0] + std::fabs(Y[i]) * (shape[0] + shape[2]);
        min[i] = p[i] - e;
        max[i] = p[i] + e;
      }
      break;
    case kVertexSet:
      // The frame is not applied: vertices count as already placed in the parent's frame.
      VertexBounds(static_cast<const Vector4*>(data1), vertexCount, envelope + 2.0f, min, max);
      break;
    case kPolyhedron:
      VertexBounds(static_cast<const Vector4*>(data2), vertexCount, 2.0f, min, max);
      break;
    default:
      break;  // triangles have no bounds of their own
  }
}

float TConvex::GetExtend() const {
  const float offset = Length(frame.col[3]);
  switch (kind) {
    case kBox:
      return Length(Vector4{shape[0], shape[1], shape[2]}) + offset;
    case kSphere:
      return shape[0] + offset;
    case kCylinder:
      // The farthest cap point plus the frame's offset, an upper bound in whatever direction the
      // offset lies.
      return shape[0] + shape[2] + offset;
    case kVertexSet:
      return (envelope + 1.0f) * LargestVertexLength(static_cast<const Vector4*>(data1), vertexCount);
    case kPolyhedron:
      return LargestVertexLength(static_cast<const Vector4*>(data2), vertexCount);
    default:
      Core::Log("TConvex::GetExtend - error: unrecongised primitive type\n");
      return 0.0f;
  }
}

void CollisionModel::Rebuild() {
  largestExtent = 0.0f;
  if (geometryCount == 0) return;
  for (Geometry* g = firstGeometry; g; g = g->nextGeometry) largestExtent = std::max(largestExtent, g->GetExtend());

  // A lone box is copied with its frame, so it keeps its rotation and a tight fit.
  if (geometryCount == 1 && firstGeometry->kind == kBox) {
    enclosing = static_cast<const TConvex&>(*firstGeometry);
    return;
  }

  Vector4 lo{1000000.0f, 1000000.0f, 1000000.0f}, hi{-1000000.0f, -1000000.0f, -1000000.0f};
  for (Geometry* g = firstGeometry; g; g = g->nextGeometry) {
    // A shape without bounds leaves its box at the starting values, which widen nothing.
    Vector4 gMin{1000000.0f, 1000000.0f, 1000000.0f}, gMax{-1000000.0f, -1000000.0f, -1000000.0f};
    g->GetBounds(gMin, gMax);
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], gMin[k]);
      hi[k] = std::max(hi[k], gMax[k]);
    }
  }
  // Resets any rotation left by an earlier single-box copy, since the merged box is aligned to the
  // body's axes.
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) enclosing.frame.col[c][r] = c == r ? 1.0f : 0.0f;
  // Limits -1 and 3 give half size 2 and centre 1.
  for (int k = 0; k < 3; ++k) {
    enclosing.shape[k] = (hi[k] - lo[k]) * 0.5f;
    enclosing.frame.col[3][k] = lo[k] + enclosing.shape[k];
  }
}

}  // namespace Physics
