#pragma once
// A vector in a byte format: three little-endian floats, x, y, z.
#include "engine/core/ByteStream.h"
#include "engine/core/Vector3.h"

namespace Core {

inline Math::Vector3 ReadVector(ByteReader& in) {
  const float x = in.f32();
  const float y = in.f32();
  const float z = in.f32();
  return Math::Vector3(x, y, z);
}

inline void WriteVector(ByteWriter& out, const Math::Vector3& v) {
  out.f32(v.x);
  out.f32(v.y);
  out.f32(v.z);
}

}  // namespace Core
