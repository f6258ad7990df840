// Drawing time of one battlefield frame (without the yields that end a frame) over a full
// battle in the running game: its start-up and art, a built mission with asteroid fields,
// barriers and wormholes, eight players of five ships each, a few turns in so that ships
// have spread, missiles fly and trails glow. Run under a display (xvfb-run); for the
// software renderer's figure set LP_NUM_THREADS=2. Prints the median and the 95th
// percentile of the frames, at zoom 0.5 (the whole battle in view) and at zoom 1.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/services/gfx/GfxEngine.h"
#include "game/world/PlayerTable.h"
#include "game/world/MissionLoad.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "support/SoloMatch.h"
#include "tools/vqsim/MoveGenerator.h"

namespace {

RenderGameThread* Setup() {
  static std::unique_ptr<SoloMatch> match;
  if (match != nullptr) return match->ok() ? match->view() : nullptr;
  match = std::make_unique<SoloMatch>("Crossfire.mis", 7);
  if (!match->ok()) return nullptr;
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  // Eight squads of five: the mission's four, and four more across from them.
  static const char* const kDesigns[5] = {"Fighter", "Frigate", "Scout", "Destroyer", "Phantom"};
  const int32_t given = Mission::SquadCount;
  for (int32_t q = 0; q < given && Mission::SquadCount < 8; ++q) {
    Mission::SquadRecord copy = Mission::Squads[q];
    copy.position = Math::Vector3(-copy.position.y, copy.position.x, 0.0f);
    copy.direction = Math::Vector3(-copy.direction.y, copy.direction.x, 0.0f);
    *Mission::AppendSquad() = copy;
  }
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    Mission::SquadRecord& s = Mission::Squads[q];
    s.team = q;
    s.arrivalTurn = 0;
    s.unpickable = 0;
    s.linkedSquad = -1;
    s.shipCount = 5;
    for (int k = 0; k < 5; ++k) {
      std::memset(s.designNames[k], 0, sizeof s.designNames[k]);
      std::strcpy(s.designNames[k], kDesigns[k]);
      s.offsets[k][0] = float(k - 2) * 50.0f;
      s.offsets[k][1] = float(k % 2) * 40.0f;
    }
  }
  World::StartMissionMatch(8, 7);
  GameThread* game = Game::TheGameThread;
  Sim::MoveGenerator moves(7);
  for (int turn = 0; turn < 3; ++turn) {
    moves.PlanTurn();
    game->Wake();
    for (int i = 0; i < 1000 && !game->IsSleeping(); ++i) match->Frame(100);
  }
  RenderGameThread* view = match->view();
  if (view->IsSleeping()) view->Wake();
  view->view.zoom = 0.5f;
  view->view.pan = Camera::PanCentredOn(Math::Vector3(0, 0, 0));
  return view;
}

void BM_ViewFrame(benchmark::State& state) {
  RenderGameThread* view = Setup();
  if (view == nullptr) {
    state.SkipWithError("no display or no game folder");
    return;
  }
  view->view.zoom = state.range(0) == 1 ? 1.0f : 0.5f;
  std::vector<double> ms;
  for (auto _ : state) {
    view->planningLeft = 30.0f;  // keeps the turn from starting while frames are measured
    const auto start = std::chrono::steady_clock::now();
    view->DrawFrame(1.0f / 60.0f);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Gfx::GfxEngine::Get()->EndFrame();
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(BM_ViewFrame)->Arg(2)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

// The same centred on one of the local player's ships, selected, its launchers loaded from its
// armory in turn (the selected ship's launch previews are drawn on top of the battle).
void BM_ViewFrameWithPreviews(benchmark::State& state) {
  RenderGameThread* view = Setup();
  if (view == nullptr) {
    state.SkipWithError("no display or no game folder");
    return;
  }
  Ship* own = nullptr;
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count && own == nullptr; ++i) {
    Ship* s = dynamic_cast<Ship*>(objects[i]);
    if (s != nullptr && !s->IsDead() && s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot) own = s;
  }
  if (own == nullptr) {
    state.SkipWithError("no own ship left");
    return;
  }
  int8_t saved[10];
  for (int i = 0, slot = 0; i < 10; ++i) {
    saved[i] = own->GetLauncher(i);
    while (slot < 40 && own->GetMissileSlot(slot).IsEmpty()) ++slot;
    own->SetLauncher(i, slot < 40 ? int8_t(slot++) : int8_t(Ship::kEmpty));
  }
  const uint8_t sandbox = Match::Settings.sandbox;
  Match::Settings.sandbox = 1;
  view->view.selectedId = own->GetId();
  view->view.zoom = state.range(0) == 1 ? 1.0f : 0.5f;
  const Math::Vector3 pan = view->view.pan;
  view->view.pan = Camera::PanCentredOn(own->GetPosition());
  std::vector<double> ms;
  for (auto _ : state) {
    view->planningLeft = 30.0f;
    const auto start = std::chrono::steady_clock::now();
    view->DrawFrame(1.0f / 60.0f);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Gfx::GfxEngine::Get()->EndFrame();
  }
  view->view.selectedId = 0;
  view->view.pan = pan;
  Match::Settings.sandbox = sandbox;
  for (int i = 0; i < 10; ++i) own->SetLauncher(i, saved[i]);
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  }
}
BENCHMARK(BM_ViewFrameWithPreviews)->Arg(2)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
