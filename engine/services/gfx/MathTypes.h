#pragma once

// The two value types the engine's interface takes, until the engine's math module lands.
namespace Math {

struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  Vector3() = default;
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

// Sixteen floats, column-major like the OpenGL matrix stack: element (r, c) at r + 4c.
struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

}  // namespace Math
