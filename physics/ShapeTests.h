#pragma once
// The shape-pair tests. Each fills one contact: a point on each surface (the point of A deepest
// inside B and the point of B deepest inside A), a unit normal from B towards A and a depth
// (> 0 overlaps), or clears the valid flag. Frames are world frames: three unit axes and the
// position; a triangle set is in world coordinates and takes no frame.
#include "physics/Contact.h"
#include "physics/Convex.h"

namespace Physics {

void CollideSphereSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);
void CollideBoxSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);
void CollideBoxBox(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);

void CollideCylinderSphere(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);
void CollideBoxCylinder(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);
void CollideCylinderCylinder(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);

void CollideSphereTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set);
void CollideBoxTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set);
void CollideCylinderTriangles(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& set);
void CollideBoxKind2(Contact& c, const TConvex& a, const Matrix4& fa, const TConvex& b, const Matrix4& fb);

// The closest points of the segment p0-p1 and a box, all in the box's coordinates.
void ClosestPointsSegmentBox(const Vector4& p0, const Vector4& p1, const Vector4& halfSizes, Vector4* onSegment,
                             Vector4* onBox);

}  // namespace Physics
