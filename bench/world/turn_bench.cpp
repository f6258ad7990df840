// Simulated turns per second for 4 players x 5 ships headless, and the cost of one step
// split into the physics advance and the game's own work.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/Removal.h"
#include "tools/vqsim/MoveGenerator.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

// One match of 4 x 5 ships, set up once for all benchmarks.
GameThread* Setup() {
  static GameThread* game = nullptr;
  if (game != nullptr) return game;
  Math::BuildTrigTables();
  std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  Game::LoadGameDataBytes(bytes, &error);
  Sim::InstallLinks(false);
  Match::InitPlayerTable();
  World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved);
  game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  Sim::SoloOptions solo;
  solo.players = 4;
  solo.ships = 5;
  solo.seed = 7;
  Sim::StartSolo(solo, &error);
  return game;
}

void PlayTurn(GameThread*, Sim::MoveGenerator& moves) {
  moves.PlanTurn();
  Sim::PlayTurn();
}

void BM_TurnsPerSecond(benchmark::State& state) {
  GameThread* game = Setup();
  Sim::MoveGenerator moves(7);
  for (auto _ : state) PlayTurn(game, moves);
  state.counters["turns/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurnsPerSecond)->Unit(benchmark::kMicrosecond);

// The physics advance of one step over the match's bodies.
void BM_StepPhysics(benchmark::State& state) {
  Setup();
  Physics::Simulator* world = Manager::TheObjectManager.Simulator();
  for (auto _ : state) world->Advance(0.01f, 1, nullptr);
}
BENCHMARK(BM_StepPhysics)->Unit(benchmark::kMicrosecond);

// The game's own work of one step: ships along their paths, launchers, arrivals.
void BM_StepGame(benchmark::State& state) {
  GameThread* game = Setup();
  Sim::MoveGenerator moves(7);
  moves.PlanTurn();
  game->Wake();
  Window::frameSeconds = 0.01f;
  for (auto _ : state) game->Step();
  game->Sleep(-1);
}
BENCHMARK(BM_StepGame)->Unit(benchmark::kMicrosecond);

}  // namespace
