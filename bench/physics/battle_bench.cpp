// The game's colliding scene: 1,000 spheres and boxes in a closed square, zero gravity, about a
// tenth of them touching each step. Prints microseconds per step, with the broad phase, the
// narrow phase (the pair stage, contact response included) and the other stages apart, from
// the simulator's own stage timing. Also at 4,000 bodies: in a square twice as wide (the same
// density) and in the same square.
#include <benchmark/benchmark.h>

#include "tests/physics/BattleScene.h"

namespace {

using namespace Physics;

constexpr int kWarmSteps = 60;
constexpr int kSteps = 600;

void BM_BattleScene(benchmark::State& state) {
  double total = 0.0, stage[kStageCount] = {};
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // range(0): bodies; range(1): 1 for a square twice as wide (the same density); more bodies
    // than the scene's own take twice the columns either way.
    const int count = int(state.range(0));
    const int wide = int(state.range(1)) + 1;
    const int columns = (count > PhysicsTest::BattleScene::kBodies ? 2 : 1) * PhysicsTest::BattleScene::kColumns;
    PhysicsTest::BattleScene scene(count, float(wide) * PhysicsTest::BattleScene::kHalfWidth, columns);
    for (int i = 0; i < kWarmSteps; ++i) scene.Step();
    state.ResumeTiming();
    PerformanceReport report;
    for (int i = 0; i < kSteps; ++i) {
      scene.Step(&report);
      const StageTimers* t = scene.sim->Timers();
      total += report.result;
      if (t)
        for (int k = 0; k < kStageCount; ++k) stage[k] += t->slots[k];
    }
    steps += kSteps;
  }
  const double perStep = 1e6 / double(steps);
  state.counters["us_per_step"] = total * perStep;
  state.counters["broad_us"] = stage[kStageBroadPhase] * perStep;
  state.counters["narrow_us"] = stage[kStagePairs] * perStep;
  state.counters["terrain_us"] = (stage[kStageTerrain] + stage[kStageTerrainInner]) * perStep;
  state.counters["velocity_us"] = stage[kStageVelocity] * perStep;
  state.counters["stacks_us"] = (stage[kStageSolver] + stage[kStageStackInner]) * perStep;
  state.counters["position_us"] = stage[kStagePosition] * perStep;
}
BENCHMARK(BM_BattleScene)
    ->Args({1000, 0})
    ->Args({4000, 1})
    ->Args({4000, 0})
    ->ArgNames({"bodies", "wide"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
