#pragma once
// Small helpers for physics tests: a world that is destroyed with the test, and a log
// callback that keeps what it was told.
#include <memory>
#include <string>
#include <vector>

#include "physics/Simulator.h"

namespace PhysicsTest {

struct WorldDeleter {
  void operator()(Physics::Simulator* s) const { Physics::Simulator::Destroy(s); }
};
using World = std::unique_ptr<Physics::Simulator, WorldDeleter>;

inline World MakeWorld(Physics::Vector4 gravity = {}, Physics::SizeInfo sizes = {},
                       neAllocatorAbstract* allocator = nullptr) {
  return World(Physics::Simulator::Create(&sizes, allocator, &gravity));
}

inline std::vector<std::string>& LogLines() {
  static std::vector<std::string> lines;
  return lines;
}
inline void CaptureLog(const char* message) { LogLines().push_back(message); }

// A rigid body with one geometry, shaped by the caller, bounding data refreshed.
template <class Shape>
Physics::RigidBody* AddShapedBody(Physics::Simulator* sim, Shape shape) {
  Physics::RigidBody* b = sim->CreateRigidBody();
  if (!b) return nullptr;
  Physics::Geometry* g = b->AddGeometry();
  if (!g) return nullptr;
  shape(g);
  b->UpdateBoundingInfo();
  return b;
}

}  // namespace PhysicsTest
