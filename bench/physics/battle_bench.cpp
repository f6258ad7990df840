// The game's colliding scene: 1,000 spheres and boxes in a closed square, zero gravity, about a
// tenth of them touching each step. Prints microseconds per step, with the broad phase and the
// narrow phase (the pair stage) apart, from the simulator's own stage timing.
#include <benchmark/benchmark.h>

#include "tests/physics/BattleScene.h"

namespace {

using namespace Physics;

constexpr int kWarmSteps = 60;
constexpr int kSteps = 600;

void BM_BattleScene(benchmark::State& state) {
  double total = 0.0, broad = 0.0, narrow = 0.0, solver = 0.0;
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    PhysicsTest::BattleScene scene;
    for (int i = 0; i < kWarmSteps; ++i) scene.Step();
    state.ResumeTiming();
    PerformanceReport report;
    for (int i = 0; i < kSteps; ++i) {
      scene.Step(&report);
      const StageTimers* t = scene.sim->Timers();
      total += report.result;
      if (t) {
        broad += t->slots[kStageBroadPhase];
        narrow += t->slots[kStagePairs];
        solver += t->slots[kStageSolver];
      }
    }
    steps += kSteps;
  }
  const double perStep = 1e6 / double(steps);
  state.counters["us_per_step"] = total * perStep;
  state.counters["broad_us"] = broad * perStep;
  state.counters["narrow_us"] = narrow * perStep;
  state.counters["solver_us"] = solver * perStep;
}
BENCHMARK(BM_BattleScene)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
