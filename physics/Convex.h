#pragma once
// Collision shapes: one primitive placed in its body's frame, and the body's collision model
// (the box that encloses all of a body's shapes, tested first by the narrow phase).
#include <cstdint>

#include "physics/Math.h"

namespace Physics {

enum ConvexKind : int32_t {
  kTriangle = 2,     // one triangle; shape words are vertex indices
  kBox = 3,          // shape: half sizes
  kSphere = 4,       // shape: radius, radius squared
  kCylinder = 5,     // shape: radius, radius squared, half height; a capsule along local Y
  kTriangleSet = 6,  // world-space candidate triangles of a mesh
  kVertexSet = 7,    // vertices grown by the envelope
  kPolyhedron = 8,
};

class TConvex {
 public:
  // Box half sizes; sphere (r, r^2, -); cylinder (r, r^2, h/2).
  float shape[3] = {0.5f, 0.5f, 0.5f};
  // Kinds 6-8: the referenced data and, for 7 and 8, the vertex count.
  //  6: data1 = candidate list, data2 = triangle table.
  //  7: data1 = vertex array (Vector4 per vertex).
  //  8: data1 = polyhedron block for the shape tests; data2 = plain vertex array read by
  //     the bounding operations.
  const void* data1 = nullptr;
  const void* data2 = nullptr;
  int32_t vertexCount = 0;

  Matrix4 frame;  // in the parent (body) frame
  float boundingRadius = 0.0f;
  float envelope = 0.0f;
  int32_t kind = kBox;
  int32_t material = 0;
  int32_t reserved = 0;
  Vector4 inertiaDiagonal;  // of the body this shape becomes if it breaks off
  Vector4 breakAxis;
  float mass = 1.0f;
  float breakThreshold = 0.0f;
  float splitFactor = 0.5f;
  float value = 0.0f;
  int32_t breakMode = 0;
  const Vector4* vertexArray = nullptr;  // kinds 2 and 6

  void SetDefaults();
  void SetBoxSize(float sizeX, float sizeY, float sizeZ);
  void SetTriangleSet(const void* candidateList, const void* triangleTable, const Vector4* vertices);
  void SetFrame(const Matrix4& m) { frame = m; }

  // Axis-aligned box of the shape in the parent frame; kinds without bounds write nothing.
  void GetBounds(Vector4& min, Vector4& max) const;
  // How far from the parent's origin the shape reaches.
  float GetExtend() const;
};

// A shape attached to a body, with the links of the body's list.
class Geometry : public TConvex {
 public:
  void SetBoxSize(float x, float y, float z) { TConvex::SetBoxSize(x, y, z); }
  void SetSphere(float diameter);
  void SetCylinder(float diameter, float height);

  Geometry* nextGeometry = nullptr;
  Geometry* prevGeometry = nullptr;
  uint8_t inUse = 0;
};

class CollisionModel {
 public:
  // What every step reads first; the enclosing shape is read only for bodies of several shapes.
  Geometry* firstGeometry = nullptr;
  int32_t geometryCount = 0;
  float largestExtent = 0.0f;
  TConvex enclosing;  // a box in body space around every geometry (or the single box itself)

  void Rebuild();
};

// The diagonal of the body-space inertia (w not set).
Vector4 BoxInertiaTensor(float x, float y, float z, float mass);
Vector4 SphereInertiaTensor(float diameter, float mass);
Vector4 CylinderInertiaTensor(float diameter, float height, float mass);

}  // namespace Physics
