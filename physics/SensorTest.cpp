/*
 * Finds where sensor segments enter another body's shapes. TestSensors moves each sensor into a
 * shape's frame, lets TestSensorShape fill the hit fields of a copy, and takes them over only when
 * they beat the hit the sensor already holds. Depth is the length left beyond the hit point, so
 * the deepest hit is the one nearest the start. Nothing here clears a sensor's old hit, so results
 * build up over calls.
 */
#include "physics/SensorTest.h"

#include <cmath>

#include "physics/NarrowPhase.h"
#include "physics/TriangleSet.h"

namespace Physics {

namespace {

void TestBox(Sensor& s, const TConvex& box, const Matrix4& world) {
  const Vector4& p = s.start;
  const Vector4& d = s.extent;
  const float* h = box.shape;
  for (int i = 0; i < 3; ++i) {
    float D, sign;
    if (std::fabs(d[i]) < 1e-6f) {
      if (p[i] >= h[i] || p[i] <= -h[i]) return;  // runs outside the slab
      continue;
    }
    if (d[i] < 0.0f) {
      if (p[i] < h[i]) continue;
      D = p[i] - h[i];
      sign = -1.0f;
    } else {
      if (p[i] > -h[i]) continue;
      D = -h[i] - p[i];
      sign = 1.0f;
    }
    if (std::fabs(d[i]) < D) return;  // ends before the face
    const float t = D / std::fabs(d[i]);
    const Vector4 q = p + d * t;
    const int j = (i + 1) % 3, k = (i + 2) % 3;
    // A miss here rules out this face only; the segment may still enter through a face of a later
    // axis.
    if (-h[j] < q[j] && q[j] < h[j] && -h[k] < q[k] && q[k] < h[k]) {
      s.hitDepth = (1.0f - t) * s.length;
      // The axis comes from the world frame, so the normal is already in world coordinates, while
      // hitPoint stays in the box's until TestSensors converts it.
      s.hitNormal = Vector4{world.col[i].x, world.col[i].y, world.col[i].z} * -sign;
      s.hitPoint = q;
      s.hitMaterial = box.material;
      return;
    }
  }
}

void TestTriangles(Sensor& s, const TConvex& set) {
  const Vector4& p = s.start;
  const Vector4& d = s.extent;
  ForEachCandidate(set.data1, set.data2, set.vertexArray, [&](const PreparedTriangle& tri) {
    const Vector4& N = tri.n;
    const float denom = Dot(N, d);
    if (denom == 0.0f) return;
    const float t = (Dot(N, tri.v[0]) - Dot(N, p)) / denom;
    // Written as a negation so that a t that is not a number is rejected too.
    if (!(t >= 0.0f && t <= 1.0f)) return;
    const Vector4 q = p + d * t;
    for (int k = 0; k < 3; ++k) {
      const Vector4& a = tri.v[k];
      const Vector4& opposite = tri.v[(k + 2) % 3];
      // The point must lie on the same side of each edge as the third corner, which works for
      // either winding; a point on an edge gives 0 and passes.
      if (Dot(Cross(tri.e[k], opposite - a), Cross(tri.e[k], q - a)) < 0.0f) return;
    }
    s.hitDepth = (1.0f - t) * s.length;
    s.hitNormal = denom <= 0.0f ? N : -N;
    s.hitPoint = q;
    s.hitMaterial = tri.material;
  });
}

// The inverse of a rigid frame times another frame.
Matrix4 RelativeFrame(const Matrix4& shape, const Matrix4& owner) {
  const Matrix3 rt = Transpose(shape.Rotation());
  const Vector4 p{shape.col[3].x, shape.col[3].y, shape.col[3].z};
  Matrix4 m;
  for (int c = 0; c < 3; ++c) m.col[c] = rt * owner.col[c];
  m.col[3] = rt * (Vector4{owner.col[3].x, owner.col[3].y, owner.col[3].z} - p);
  m.col[3].w = 1.0f;
  return m;
}

}  // namespace

void TestSensorShape(Sensor& sensor, const TConvex& shape, const Matrix4& shapeWorldFrame) {
  if (shape.kind == kBox) TestBox(sensor, shape, shapeWorldFrame);
  else if (shape.kind == kTriangleSet) TestTriangles(sensor, shape);
}

void TestSensors(Sensor* sensors, const Matrix4& ownerFrame, const CollisionModel& otherModel,
                 const Matrix4& otherFrame, Body* otherBody) {
  if (otherModel.geometryCount == 0 || !otherModel.firstGeometry) return;
  auto testShape = [&](const TConvex& shape, const Matrix4& world) {
    const Matrix4 T = RelativeFrame(world, ownerFrame);
    const Matrix3 rotation = T.Rotation();
    const Vector4 offset{T.col[3].x, T.col[3].y, T.col[3].z};
    for (Sensor* s = sensors; s; s = s->next) {
      Sensor copy = *s;
      copy.start = rotation * s->start + offset;
      copy.extent = rotation * s->extent;
      // Zero stands for no hit, and shape kinds without a test leave it so. A touch at the very
      // end of the segment (t = 1) also has depth 0 and does not count.
      copy.hitDepth = 0.0f;
      TestSensorShape(copy, shape, world);
      if (copy.hitDepth > 0.0f && copy.hitDepth > s->hitDepth) {
        s->hitDepth = copy.hitDepth;
        s->hitMaterial = copy.hitMaterial;
        s->hitNormal = copy.hitNormal;
        s->hitPoint = world.Rotation() * copy.hitPoint + Vector4{world.col[3].x, world.col[3].y, world.col[3].z};
        s->hitBody = otherBody;
      }
    }
  };
  // A lone geometry is tested through the model's enclosing shape, unless it is a triangle set:
  // that one is in world coordinates already and gets the default frame, not the body's.
  if (otherModel.geometryCount == 1) {
    const TConvex& only = otherModel.firstGeometry->kind == kTriangleSet ? *otherModel.firstGeometry
                                                                         : otherModel.enclosing;
    testShape(only, only.kind == kTriangleSet ? Matrix4{} : WorldFrame(otherFrame, only.frame));
    return;
  }
  for (const Geometry* g = otherModel.firstGeometry; g; g = g->nextGeometry)
    testShape(*g, WorldFrame(otherFrame, g->frame));
}

}  // namespace Physics
