#pragma once
#include "physics/Math.h"

namespace Physics {

// Two unit vectors perpendicular to the unit vector n and to each other (t2 = n x t1).
void ContactTangents(const Vector4& n, Vector4* t1, Vector4* t2);

}  // namespace Physics
