#pragma once
// The quadratic curve on which planned ship paths lie.
#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"

namespace Geometry {

// (1 - t)^2 start + 2t(1 - t) control + t^2 end.
Math::Vector3 QuadraticBezier(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end,
                              float t);
// The sum of the 20 chords between the curve's points at t = 0, 1/20, ..., 1.
// The rotation that faces an object along d in the map's plane: Z axis (0, 0, 1), Y axis -d,
// X axis -d x (0, 0, 1); no translation.
Math::Matrix4 LookAt(const Math::Vector3& d);
float CurveLength(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end);

}  // namespace Geometry
