#pragma once
// Small helpers for physics tests: a world that is destroyed with the test, a log callback
// that keeps what it was told, and an allocator that keeps account of its blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "physics/Convex.h"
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

// Tracks every block so a test can see that the world gives back all it took.
class TrackingAllocator : public neAllocatorAbstract {
 public:
  void* Alloc(size_t size, int32_t flags) override {
    EXPECT_EQ(flags, 0);
    if (failAll) return nullptr;
    void* p = std::malloc(size);
    live[p] = size;
    ++calls;
    return p;
  }
  void Free(void* p) override {
    EXPECT_EQ(live.count(p), 1u) << "freed a block it was not given";
    live.erase(p);
    std::free(p);
  }
  std::map<void*, size_t> live;
  int calls = 0;
  bool failAll = false;
};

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

// A box of the given sizes at a place, of a kind: 0 a rigid body, 1 an animated body (holding
// still where it is put), 2 a rigid particle. A rigid one of a positive mass takes a box's
// inertia for it; with none it keeps the inertia it was made with.
inline Physics::Body* PlacedBox(Physics::Simulator* sim, int kind, const Physics::Vector4& size,
                                const Physics::Vector4& at, float mass = 0.0f) {
  Physics::Body* b = kind == 1 ? static_cast<Physics::Body*>(sim->CreateAnimatedBody())
                               : (kind == 2 ? sim->CreateRigidParticle() : sim->CreateRigidBody());
  if (!b) return nullptr;
  b->AddGeometry()->SetBoxSize(size.x, size.y, size.z);
  b->UpdateBoundingInfo();
  if (Physics::RigidBody* r = b->AsRigid()) {
    if (mass > 0.0f) r->SetInertiaTensor(Physics::BoxInertiaTensor(size.x, size.y, size.z, mass));
    r->SetPosition(at);
  } else {
    static_cast<Physics::AnimatedBody*>(b)->SetPosition(at);
  }
  return b;
}

}  // namespace PhysicsTest
