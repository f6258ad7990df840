#pragma once
// The quadratic curve on which planned ship paths lie.
#include "engine/core/Matrix4.h"
#include "engine/core/Vector3.h"

namespace Geometry {

// (1 - t)^2 start + 2t(1 - t) control + t^2 end. Defined here: the planners sample their
// paths with it in their innermost loops.
inline Math::Vector3 QuadraticBezier(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end,
                                     float t) {
  const float u = 1.0f - t;
  const float a = u * u, b = 2.0f * t * u, c = t * t;
  return Math::Vector3(a * start.x + b * control.x + c * end.x, a * start.y + b * control.y + c * end.y,
                       a * start.z + b * control.z + c * end.z);
}
// The rotation that faces an object along d in the map's plane: Z axis (0, 0, 1), Y axis -d,
// X axis -d x (0, 0, 1); no translation.
Math::Matrix4 LookAt(const Math::Vector3& d);

// The sum of the 20 chords between the curve's points at t = 0, 1/20, ..., 1.
float CurveLength(const Math::Vector3& start, const Math::Vector3& control, const Math::Vector3& end);

// CurveLength of curves that share their start and control and differ in their ends (a
// destination being fitted): the start's and the control's shares of the chord points are
// summed once.
class CurveLengths {
 public:
  CurveLengths(const Math::Vector3& start, const Math::Vector3& control);
  float To(const Math::Vector3& end) const;
  // Bounds that To(end) surely lies within, at the cost of three roots: the straight line
  // from the start and the control polygon, widened far beyond the rounding of the chords.
  void Bounds(const Math::Vector3& end, double* low, double* high) const;

 private:
  static constexpr int kChords = 20;
  Math::Vector3 start_;
  Math::Vector3 control_;
  // Of the chord point i + 1: (1 - t)^2 start + 2t(1 - t) control, and t^2.
  Math::Vector3 shared_[kChords];
  float endWeight_[kChords];
};

}  // namespace Geometry
