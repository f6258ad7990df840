#pragma once
// The quadratic curve on which planned ship paths lie.
#include "engine/core/Vector3.h"

namespace Geometry {

// (1 - t)^2 start + 2t(1 - t) control + t^2 end.
Math::Vector3 QuadraticBezier(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end,
                              float t);
// The sum of the 20 chords between the curve's points at t = 0, 1/20, ..., 1.
float CurveLength(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end);

}  // namespace Geometry
