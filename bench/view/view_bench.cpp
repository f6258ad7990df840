// Drawing time of one battlefield frame (without the yields that end a frame) over a full
// battle in the running game: its start-up and art, a built mission with asteroid fields,
// barriers and wormholes, players of five ships each, a few turns in so that ships have
// spread, missiles fly and trails glow. Run under a display (xvfb-run); for the software
// renderer's figure set LP_NUM_THREADS=2. Prints the median, the 95th and the 99th
// percentile of the frames, at zoom 0.5 (the whole battle in view) and at zoom 1. The first
// benchmark is four players in the middle of a turn with every effect at once: each ship's
// exhaust, and a wave weapon fired by every ship (rings and beams).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "game/world/ItemTables.h"
#include "game/world/PlayerTable.h"
#include "game/world/Wave.h"
#include "game/world/MissionLoad.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "support/SoloMatch.h"
#include "tools/vqsim/MoveGenerator.h"

namespace {

// Made on first use, so that it goes before the game's own statics at exit.
std::unique_ptr<SoloMatch>& TheMatch() {
  static std::unique_ptr<SoloMatch> match;
  return match;
}

// A battle of `squads` players (4 or 8) of five ships each, three turns in.
RenderGameThread* Setup(int32_t squads = 8) {
  static int32_t built = 0;
  std::unique_ptr<SoloMatch>& match = TheMatch();
  if (match == nullptr) match = std::make_unique<SoloMatch>("Crossfire.mis", 7);
  if (!match->ok()) return nullptr;
  if (built == squads) return match->view();
  built = squads;
  if (Match::TurnCounter != -1) {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  // The mission's four squads, and for eight four more across from them.
  static const char* const kDesigns[5] = {"Fighter", "Frigate", "Scout", "Destroyer", "Phantom"};
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    if (Mission::SquadCount > 4) Mission::SquadCount = 4;
    const int32_t given = Mission::SquadCount;
    for (int32_t q = 0; q < given && Mission::SquadCount < squads; ++q) {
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
  }
  // One player a squad, started as the wait room starts a match.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = int8_t(squads);
    for (int32_t p = 0; p < squads; ++p) Match::PlayerTable[p].squad = uint8_t(p);
  }
  Match::StartGameFromWaitRoom(7);
  GameThread* game = Game::TheGameThread;
  Sim::MoveGenerator moves(7);
  for (int turn = 0; turn < 3; ++turn) {
    moves.PlanTurn();
    Match::HandOverPlan();
    for (int i = 0; i < 1000 && !game->IsSleeping(); ++i) match->Frame(100);
  }
  RenderGameThread* view = match->view();
  if (view->IsSleeping()) view->Wake();
  view->view.zoom = 0.5f;
  view->view.pan = Camera::PanCentredOn(Math::Vector3(0, 0, 0));
  return view;
}

void Report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) return;
  state.counters["median_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

int32_t MissileBase(const char* name) {
  const Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < t.missileCount; ++i)
    if (std::strcmp(t.missileBase[i].name, name) == 0) return i;
  return 0;
}

// Four players in the middle of a turn with every effect drawn: every ship fired a wave
// weapon at the turn's start (an Ion Pulse, or a Beam Lance from every third ship), the
// rings have grown, the beams burn, and every ship's exhaust streams behind it.
void BM_BattleEffects(benchmark::State& state) {
  RenderGameThread* view = Setup(4);
  if (view == nullptr) {
    state.SkipWithError("no display or no game folder");
    return;
  }
  GameThread* game = Game::TheGameThread;
  if (game->IsSleeping()) {
    const int32_t pulse = MissileBase("Ion Pulse"), lance = MissileBase("Beam Lance");
    int32_t count = 0, n = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* s = dynamic_cast<Ship*>(objects[i]);
      if (s == nullptr || s->IsDead()) continue;
      for (int k = 0; k < 10; ++k) s->SetLauncher(k, Ship::kEmpty);
      s->SetMissileSlot(0, Items::ItemCode(int8_t(n++ % 3 == 2 ? lance : pulse)), false);
      s->SetLauncher(0, 0);
    }
    game->Wake();
    for (int i = 0; i < 200 && Game::StepsThisTurn < 24 && !game->IsSleeping(); ++i) TheMatch()->Frame(20);
  }
  view->view.zoom = 0.5f;
  view->view.pan = Camera::PanCentredOn(Math::Vector3(0, 0, 0));
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    view->DrawFrame(1.0f / 60.0f);
    glFinish();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Gfx::GfxEngine::Get()->EndFrame();
  }
  state.counters["waves"] = Waves::Count();
  state.counters["particles"] = Particles::CountLive();
  Report(state, ms);
  // Against the frame budget of 60 frames a second: below 1 keeps it.
  if (!ms.empty()) state.counters["p99_per_16.7ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / 16.7;
  // The rest of the turn, so that the next battle starts from a planning phase.
  for (int i = 0; i < 2000 && !game->IsSleeping(); ++i) TheMatch()->Frame(20);
}
BENCHMARK(BM_BattleEffects)->Iterations(600)->Unit(benchmark::kMillisecond);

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
  Report(state, ms);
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
  const uint8_t sandbox = Match::SettingsNow().sandbox;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 1;
  }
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
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = sandbox;
  }
  for (int i = 0; i < 10; ++i) own->SetLauncher(i, saved[i]);
  Report(state, ms);
}
BENCHMARK(BM_ViewFrameWithPreviews)->Arg(2)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
