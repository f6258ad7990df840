#pragma once
// The narrow phase: whether two collision models touch, with the one deepest contact of all
// their shape pairs.
#include "physics/Contact.h"
#include "physics/Convex.h"

namespace Physics {

// frameA and frameB are the bodies' world frames. A model whose only geometry is a triangle
// set takes no frame.
void CollideModels(Contact& out, const CollisionModel& a, const Matrix4& frameA, const CollisionModel& b,
                   const Matrix4& frameB);
// The shape test for the two kinds; the frames are the geometries' world frames.
void CollideGeometries(Contact& out, const TConvex& a, const Matrix4& frameA, const TConvex& b,
                       const Matrix4& frameB);

// A geometry's local frame taken into its body's world frame.
Matrix4 WorldFrame(const Matrix4& body, const Matrix4& local);

}  // namespace Physics
