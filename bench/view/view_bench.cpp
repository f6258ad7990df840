// Drawing time of one battlefield frame (without the yields that end a frame) over a full
// battle: 8 players with 5 ships each, a few turns into the match. Run under a display
// (xvfb-run); for the software renderer's figure set LP_NUM_THREADS=2.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/match/PlayerTable.h"
#include "game/screens/BattleView.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "game/world/Removal.h"
#include "tools/vqsim/MoveGenerator.h"

namespace {

const float kColours[8][3] = {{0.1f, 0.85f, 0.2f}, {0.9f, 0.15f, 0.1f}, {0.15f, 0.35f, 0.95f}, {0.95f, 0.9f, 0.1f},
                              {0.7f, 0.2f, 0.9f},  {0.1f, 0.8f, 0.8f},  {1.0f, 0.55f, 0.1f},  {0.6f, 0.6f, 0.6f}};

RenderGameThread* Setup() {
  static RenderGameThread* view = nullptr;
  if (view != nullptr) return view;
  Window::screenWidth = 800;
  Window::screenHeight = 600;
  Window::pixelFormatRequest[0] = 32;
  Window::pixelFormatRequest[1] = 8;
  Window::pixelFormatRequest[2] = 1;
  Window::instance = true;
  if (!Window::CreateMainWindow("Vorquill", 32, 8)) return nullptr;
  new Gfx::GfxEngine();
  Kernel::RunFrame();
  Math::BuildTrigTables();
  std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  Game::LoadGameDataBytes(bytes, &error);
  Match::InitPlayerTable();
  World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved);
  GameThread* game = new GameThread();
  Game::TheGameThread = game;
  game->Sleep(-1);
  World::StartLocalMatch(8, 5, 7);
  // Three turns so the ships have spread out.
  Sim::MoveGenerator moves(7);
  for (int turn = 0; turn < 3; ++turn) {
    moves.PlanTurn();
    game->Wake();
    while (!game->IsSleeping()) {
      Window::frameSeconds = 0.1f;
      game->Run();
    }
  }
  Match::LocalTeam = 0;
  Match::LocalTeamSlot = 0;
  view = new RenderGameThread();
  view->Sleep(-1);
  view->view.zoom = 0.5f;
  view->view.pan = Camera::PanCentredOn(Math::Vector3(0, 0, 0));
  return view;
}

void BM_ViewFrame(benchmark::State& state) {
  RenderGameThread* view = Setup();
  if (view == nullptr) {
    state.SkipWithError("no display");
    return;
  }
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
BENCHMARK(BM_ViewFrame)->Iterations(600)->Unit(benchmark::kMillisecond);

}  // namespace
