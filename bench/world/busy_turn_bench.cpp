// A busy turn of vqsim: 4 players x 5 ships, every squad planned by the computer players,
// set up as `vqsim --ai --players 4 --ships 5` sets it up (collision reports, the mission
// script guest). Each repeat starts the match afresh and times its first turns, the busiest:
// every ship alive, planning at each turn start, the squads closing in.
//
// The figure is milliseconds per turn, median of the repeats. Its peer is the same bench built
// from an earlier commit: bench/run.sh --baseline DIR runs the two alternately.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/Goal.h"
#include "bench/world/SimStartup.h"
#include "engine/core/FileSys.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/ai/AI.h"
#include "game/world/Collision.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"
#include "game/world/LocalMatch.h"
#include "game/world/PlayerTable.h"
#include "game/world/Removal.h"
#include "game/world/ScriptApi.h"
#include "platform/Guest.h"
#include "script/Runtime.h"
#include "script/TextureCache.h"
#include "game/match/Session.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

constexpr int32_t kPlayers = 4;
constexpr int32_t kShips = 5;
constexpr uint32_t kSeed = 2024;
constexpr int kTurns = 8;

GameThread* Setup() {
  static GameThread* const game = BenchWorld::StartSimWorld("busy_turn_bench");
  return game;
}

void StartMatch() {
  if (Match::TurnCounter != -1) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Sim::SoloOptions solo;
  solo.players = kPlayers;
  solo.ships = kShips;
  solo.seed = kSeed;
  std::string error;
  Sim::StartSolo(solo, &error);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t p = 0; p < Match::PlayerCount; ++p) Match::Player(p).squad = 255;
  }
}

void PlayTurn(GameThread*) { Sim::PlayTurn(); }

// Milliseconds per turn over the first turns of one fresh match.
double TimeMatch(GameThread* game) {
  StartMatch();
  int played = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (; played < kTurns && Match::TurnCounter != -1; ++played) PlayTurn(game);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - t0;
  return played > 0 ? took.count() / played : 0.0;
}

std::vector<double> gTurnMs;

void BM_BusyTurn(benchmark::State& state) {
  GameThread* game = Setup();
  for (auto _ : state) {
    const double ms = TimeMatch(game);
    gTurnMs.push_back(ms);
    state.SetIterationTime(ms / 1000.0);
  }
  state.counters["ms_per_turn"] = Bench::Median(gTurnMs);
}
BENCHMARK(BM_BusyTurn)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gTurnMs.empty())
    Bench::PrintFigure("a busy turn of vqsim (4 x 5 ships, computer players)", Bench::Median(gTurnMs), "ms",
                       "half the figure at the commit before the speed work (bench/run.sh --baseline)");
  return 0;
}
