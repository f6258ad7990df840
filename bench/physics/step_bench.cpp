// Stepping a world of free bodies the way a match configures it: zero gravity, one shape per
// body, 1/60 s steps.
#include <benchmark/benchmark.h>

#include "physics/Simulator.h"

namespace {

using namespace Physics;

constexpr int kBodies = 1000;
constexpr int kSteps = 1000;

// The caller owns the returned world and must pass it to Simulator::Destroy. The starting state
// depends only on each body's index, so repeated calls set up the same scene.
Simulator* MakeMatchWorld() {
  SizeInfo sizes;
  sizes[SizeInfo::kRigidBodies] = kBodies;
  sizes[SizeInfo::kAnimatedBodies] = 0;
  sizes[SizeInfo::kOverlappedPairs] = 32768;
  sizes[SizeInfo::kGeometries] = kBodies;
  sizes[8] = 4096;
  const Vector4 gravity{0, 0, 0};
  Simulator* sim = Simulator::Create(&sizes, nullptr, &gravity);
  for (int i = 0; i < kBodies; ++i) {
    RigidBody* b = sim->CreateRigidBody();
    Geometry* g = b->AddGeometry();
    if (i % 2) {
      g->SetSphere(4.0f);
      b->SetInertiaTensor(SphereInertiaTensor(4.0f, 1.0f));
    } else {
      g->SetBoxSize(3.0f, 3.0f, 6.0f);
      b->SetInertiaTensor(BoxInertiaTensor(3.0f, 3.0f, 6.0f, 1.0f));
    }
    b->UpdateBoundingInfo();
    b->SetMass(1.0f);
    // Rows of 40, 50 apart in x and 80 in z: body 41 starts at x = -950, z = -920.
    b->SetPosition({float(i % 40) * 50.0f - 1000.0f, 0.0f, float(i / 40) * 80.0f - 1000.0f, 1.0f});
    // 7 and 11 share no factor, so a velocity pair recurs only after 77 bodies.
    b->SetVelocity({float(i % 7) - 3.0f, 0.0f, float(i % 11) - 5.0f});
    b->SetAngularMomentum({0.0f, 0.1f * float(i % 5), 0.0f});
  }
  return sim;
}

void BM_StepFreeBodies(benchmark::State& state) {
  // Each iteration steps a new world, so none starts from positions the last one left; building
  // and destroying stay untimed.
  for (auto _ : state) {
    state.PauseTiming();
    Simulator* sim = MakeMatchWorld();
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) sim->Advance(1.0f / 60.0f, 1, nullptr);
    state.PauseTiming();
    Simulator::Destroy(sim);
    state.ResumeTiming();
  }
  // Seconds per step, shown by the counter's inverted rate.
  state.counters["per_step"] = benchmark::Counter(double(kSteps) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StepFreeBodies)->Unit(benchmark::kMillisecond);

}  // namespace
