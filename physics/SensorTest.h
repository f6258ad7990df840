#pragma once
#include "physics/Convex.h"
#include "physics/Sensor.h"

namespace Physics {

class Body;

// Tests each sensor of the list against the other model's shapes and keeps each sensor's
// deepest hit; otherBody is null for the terrain.
void TestSensors(Sensor* sensors, const Matrix4& ownerFrame, const CollisionModel& otherModel,
                 const Matrix4& otherFrame, Body* otherBody);
// One segment, already in the shape's frame, against the shape; writes the copy's hit fields.
void TestSensorShape(Sensor& sensor, const TConvex& shape, const Matrix4& shapeWorldFrame);

}  // namespace Physics
