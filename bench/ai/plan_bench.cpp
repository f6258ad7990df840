// The time the computer players take at a turn start: paths and launch plans of 4 squads x
// 5 ships at each difficulty, and the weight learning from the local player's 5 ships. Prints
// the goal line (bench/Goal.h) of level 10 when it ran.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "bench/Goal.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "game/ai/AI.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/ObjectManager.h"
#include "game/world/Removal.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "tools/vqsim/NetPlay.h"
#include "tools/vqsim/Solo.h"

namespace {

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  Math::BuildTrigTables();
  std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  Game::LoadGameDataBytes(bytes, &error);
  Sim::InstallLinks(true);
  Match::InitPlayerTable();
  World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved);
  Game::TheGameThread = new GameThread();
  Game::TheGameThread->Sleep(-1);
  AI::InitLaunchThreshold();
  Sim::SoloOptions solo;
  solo.players = 4;
  solo.ships = 5;
  solo.seed = 7;
  Sim::StartSolo(solo, &error);
  // The players only watch: the computer players plan every squad.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t p = 0; p < Match::PlayerCount; ++p) Match::Player(p).squad = 255;
  }
  // A few turns into the battle, so that ships fly their own planned paths (the squads' first
  // destinations lie far beyond one turn's reach).
  for (int turn = 0; turn < 3; ++turn) Sim::PlayTurn();
}

// Difficulty value 90 - 10 x (level - 1): level 1 tries 2 candidates a ship, level 10 82.
void BM_PlanTurn(benchmark::State& state) {
  Setup();
  AI::Difficulty = float(90 - 10 * (state.range(0) - 1));
  // The locks the turn start holds around the computers' planning.
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (auto _ : state) {
    for (int32_t i = 0; i < Mission::SquadCount; ++i) AI::UpdateShip(Mission::Squads[i].team, Mission::Squads[i].teamSlot);
    for (int32_t i = 0; i < Mission::SquadCount; ++i)
      AI::ChooseLaunchPlan(Mission::Squads[i].team, Mission::Squads[i].teamSlot, false, &AI::Tuning[4], &AI::Tuning[5],
                           false);
  }
  state.counters["candidates/ship"] = double(AI::CandidateCount());
}
BENCHMARK(BM_PlanTurn)->DenseRange(1, 10, 3)->Unit(benchmark::kMillisecond);

void BM_LearnFromLocalShips(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i)
      if (Ship* s = dynamic_cast<Ship*>(list[i]); s != nullptr && s->GetTeam() == 0)
        AI::PlanTurn(s, s->GetCurvePoint(2), 1.0f);
  }
}
BENCHMARK(BM_LearnFromLocalShips)->Unit(benchmark::kMillisecond);

std::map<std::string, double> gMilliseconds;

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) gMilliseconds[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (gMilliseconds.count("BM_PlanTurn/10"))
    Bench::PrintBound("computer player plan, 4 squads of 5, level 10", gMilliseconds["BM_PlanTurn/10"], "ms", 25, 50);
  benchmark::Shutdown();
  return 0;
}
