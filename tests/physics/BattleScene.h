#pragma once
// The game's colliding scene, shared by the tests and the benchmark: 1,000 spheres and boxes in
// a closed square of the game's plane (a thin slab: collisions tip bodies out of it), zero
// gravity, 1/60 s steps, pools as a match sizes them. The benchmarks also make it larger: more
// bodies on a wider square at the same density, or more bodies in the same square.
// The walls are the game's job, not the world's: a body that leaves the square has its velocity
// turned back, as a match would do between steps.
#include <cstdint>
#include <vector>

#include "physics/Simulator.h"

namespace PhysicsTest {

struct BattleScene {
  static constexpr int kBodies = 1000;
  static constexpr float kStep = 1.0f / 60.0f;
  static constexpr float kHalfWidth = 80.0f;
  static constexpr int kColumns = 32;
  static constexpr float kSpeed = 40.0f;
  static constexpr float kDepth = 2.0f;  // how far a body may stray out of the plane

  Physics::Simulator* sim = nullptr;
  std::vector<Physics::RigidBody*> bodies;
  float halfWidth = kHalfWidth;

  static Physics::SizeInfo MatchSizes(int count = kBodies, int32_t pairs = 32768) {
    Physics::SizeInfo sizes;
    const int32_t match[12] = {count, 0, 0, 0, pairs, count, 20, 100, 4096, 20, 0, 0};
    for (int i = 0; i < 12; ++i) sizes[i] = match[i];
    return sizes;
  }

  // Body i of the scene: odd ones are spheres (ships, asteroids), even ones boxes (missiles,
  // barriers), on a jittered grid, moving in the plane and spinning about the plane's normal.
  // count bodies, `columns` to a row, in the square of the given half width; the default is the
  // 1,000-body scene.
  explicit BattleScene(int count = kBodies, float half = kHalfWidth, int columns = kColumns) : halfWidth(half) {
    // The pair pool grows with the bodies and with how densely they are packed.
    const float packing = (kHalfWidth / float(kColumns)) / (half / float(columns));
    const Physics::SizeInfo sizes = MatchSizes(count, int32_t(32768.0f * float(count) / kBodies * packing * packing));
    const Physics::Vector4 gravity{0.0f, 0.0f, 0.0f};
    sim = Physics::Simulator::Create(&sizes, nullptr, &gravity);
    uint32_t seed = 12345u;
    auto next = [&seed]() {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) * (1.0f / 16777216.0f);
    };
    for (int i = 0; i < count; ++i) {
      Physics::RigidBody* b = sim->CreateRigidBody();
      Physics::Geometry* g = b->AddGeometry();
      const float mass = 1.0f + 2.0f * next();
      if (i % 2) {
        const float d = 3.0f + 3.0f * next();
        g->SetSphere(d);
        b->SetInertiaTensor(Physics::SphereInertiaTensor(d, mass));
      } else {
        const float x = 2.0f + 4.0f * next(), y = 1.0f + 2.0f * next(), z = 2.0f;
        g->SetBoxSize(x, y, z);
        b->SetInertiaTensor(Physics::BoxInertiaTensor(x, y, z, mass));
      }
      g->material = i % 3;
      b->UpdateBoundingInfo();
      b->SetMass(mass);
      const float cell = 2.0f * half / float(columns);
      const float px = -half + cell * (float(i % columns) + 0.5f) + (next() - 0.5f) * 4.0f;
      const float py = -half + cell * (float(i / columns) + 0.5f) + (next() - 0.5f) * 4.0f;
      b->SetPosition({px, py, 0.0f, 1.0f});
      b->SetVelocity({(next() - 0.5f) * kSpeed, (next() - 0.5f) * kSpeed, 0.0f});
      b->SetAngularMomentum({0.0f, 0.0f, (next() - 0.5f) * 2.0f * mass});
      b->SetCollisionClass(i % 4 == 0 ? 1 : 0);
      bodies.push_back(b);
    }
    for (int m = 0; m < 3; ++m) sim->SetMaterial(m, 0.05f + 0.05f * float(m), 1.0f);
    sim->GetCollisionTable()->Fill(3);
  }
  ~BattleScene() { Physics::Simulator::Destroy(sim); }
  BattleScene(const BattleScene&) = delete;
  BattleScene& operator=(const BattleScene&) = delete;

  void KeepInside() {
    for (Physics::RigidBody* b : bodies) {
      Physics::Vector4 v = b->GetVelocity();
      const Physics::Vector4& p = b->GetPosition();
      bool turned = false;
      for (int k = 0; k < 3; ++k) {
        const float limit = k == 2 ? kDepth : halfWidth;
        if ((p[k] > limit && v[k] > 0.0f) || (p[k] < -limit && v[k] < 0.0f)) {
          v[k] = -v[k];
          turned = true;
        }
      }
      if (turned) b->SetVelocity(v);
    }
  }

  void Step(Physics::PerformanceReport* report = nullptr) {
    KeepInside();
    sim->Advance(kStep, 1, report);
  }
};

}  // namespace PhysicsTest
