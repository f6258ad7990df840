#include "game/screens/BattleView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "engine/core/Mutex.h"

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Decals.h"
#include "game/screens/GameParticles.h"
#include "game/screens/SoundFx.h"
#include "game/world/GameThread.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "platform/Clock.h"

RenderGameThread* TheRenderGameThread = nullptr;

namespace {

GUI::Font* normalFont = nullptr;
GUI::Font* bigFont = nullptr;
GUI::Font* hugeFont = nullptr;
const float (*teamColours)[3] = nullptr;

constexpr int32_t kKeyEscape = 0x01;
constexpr int32_t kKeyTab = 0x0F;
constexpr int32_t kKeyUp = 0xC8;
constexpr int32_t kKeyLeft = 0xCB;
constexpr int32_t kKeyRight = 0xCD;
constexpr int32_t kKeyDown = 0xD0;

// Minimap rectangle of the HUD page.
constexpr float kMiniX = 652.0f;
constexpr float kMiniY = 452.0f;
constexpr float kMiniSize = 140.0f;

const float* TeamColour(int32_t team) {
  static const float kWhite[3] = {1.0f, 1.0f, 1.0f};
  if (teamColours == nullptr || team < 0 || team >= 8) return kWhite;
  return teamColours[team];
}

bool IsOwn(const Ship* ship) {
  return ship->GetTeam() == Match::LocalTeam && ship->GetTeamSlot() == Match::LocalTeamSlot;
}

// A ship counts as cloaked for the local player when it is an enemy with cloak turns left
// that no scanner of the local team reaches, in a live match.
bool HiddenFromLocal(const Ship* ship, const Camera::RevealList& reveal) {
  if (Match::ReplayPlayback != 0 || ship->GetTeam() == Match::LocalTeam) return false;
  if (ship->GetCloakTurns() <= 0) return false;
  return !reveal.Reveals(ship->GetPosition());
}

int32_t CountOwnShips() {
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0, own = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship != nullptr && IsOwn(ship)) ++own;
  }
  return own;
}

}  // namespace

RenderGameThread::RenderGameThread() : Kernel::Thread("RenderGameThread", 51, true) { TheRenderGameThread = this; }

void RenderGameThread::SetFonts(GUI::Font* normal, GUI::Font* big, GUI::Font* huge) {
  normalFont = normal;
  bigFont = big;
  hugeFont = huge;
}

void RenderGameThread::SetTeamColours(const float (*colours)[3]) { teamColours = colours; }

const char* RenderGameThread::CountdownText(float excess, int32_t turn, char* buffer, int32_t size) {
  if (size <= 0) return "";
  buffer[0] = 0;
  if (excess > 1.0f) {
    std::snprintf(buffer, static_cast<size_t>(size), "%i", static_cast<int>(std::floor(excess)));
  } else if (excess >= 0.0f && excess < 1.0f && turn == 1) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", "Fight!");
  }
  return buffer;
}

const char* RenderGameThread::BannerText(int32_t winner) {
  static const char* const kBanners[9] = {"Green Wins",  "Red Wins",    "Blue Wins", "Yellow Wins", "Purple Wins",
                                          "Turquoise Wins", "Orange Wins", "Gray Wins", "Draw"};
  if (winner < 0 || winner > 8) return "";
  return kBanners[winner];
}

void RenderGameThread::OnMatchStarted() {
  GameParticles::ResetAll();
  Decals::Scatter();
  RenderGameThread* view = TheRenderGameThread;
  if (view == nullptr) return;
  view->view.selectedId = 0;
  view->view.hoveredId = 0;
  // The camera opens on the local player's squad.
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& s = Mission::Squads[q];
    if (s.team != Match::LocalTeam || s.teamSlot != Match::LocalTeamSlot) continue;
    view->view.pan = Camera::PanCentredOn(s.position);
    break;
  }
  if (view->IsSleeping()) view->Wake();
  // The first turn begins with four seconds of countdown above the planning limit.
  view->planningLimit = Camera::PlanningLimit(CountOwnShips(), false, 0);
  view->planningLeft = view->planningLimit + 4.0f;
}

void RenderGameThread::OnTurnCompleted() {
  if (TheRenderGameThread != nullptr) TheRenderGameThread->planningLeft = TheRenderGameThread->planningLimit;
}

void RenderGameThread::OnMatchEnded() {
  if (TheRenderGameThread != nullptr && !TheRenderGameThread->IsSleeping()) TheRenderGameThread->Sleep(-1);
  if (Kernel::Thread* stats = Kernel::FindThread("StatsThread")) {
    if (stats->IsSleeping()) stats->Wake();
  }
}

void RenderGameThread::InstallMatchHooks() {
  Match::Hooks.matchStarted = &OnMatchStarted;
  Match::Hooks.turnCompleted = &OnTurnCompleted;
  Match::Hooks.matchEnded = &OnMatchEnded;
}

void RenderGameThread::OnWake() {
  chatEntry[0] = 0;
  planningLeft = planningLimit;
  if (GUI::theGuiSet != nullptr) {
    GUI::theGuiSet->SelectPage("InGame");
    if (char* t = GUI::theGuiSet->GetText("TIMER")) t[0] = 0;
    if (char* t = GUI::theGuiSet->GetText("TURNCOUNT")) t[0] = 0;
  }
}

void RenderGameThread::Controls(float dt) {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return;
  if (in->MouseButtonDown(2) != 0 && in->MouseButtonWasDown(2) == 0) view.zoom = Camera::ToggledZoom(view.zoom);
  SoundFx::UpdateListener();
  Camera::ApplyArrowKeys(view, in->KeyDown(kKeyLeft) != 0, in->KeyDown(kKeyRight) != 0, in->KeyDown(kKeyUp) != 0,
                         in->KeyDown(kKeyDown) != 0, dt);
  Camera::ClampToBounds(view);
  if (in->KeyPressed(kKeyTab) == 0) return;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  uint32_t own[256];
  int32_t owned = 0;
  for (int32_t i = 0; i < count && owned < 256; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship != nullptr && IsOwn(ship)) own[owned++] = ship->GetId();
  }
  view.selectedId = Camera::NextOwnShip(own, owned, view.selectedId);
  if (view.selectedId == 0) return;
  if (Manager::BasicObj* chosen = Manager::TheObjectManager.FindById(view.selectedId)) {
    view.pan = Camera::PanCentredOn(chosen->GetPosition());
  }
}

// A fixed star field in three depths, scrolled slower than the world for depth.
void RenderGameThread::DrawStars() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  static float stars[3][160][2];
  static bool made = false;
  if (!made) {
    uint32_t s = 0x9E3779B9u;
    for (auto& layer : stars) {
      for (auto& star : layer) {
        s = s * 1664525u + 1013904223u;
        star[0] = static_cast<float>(s >> 8) / 16777216.0f * 800.0f;
        s = s * 1664525u + 1013904223u;
        star[1] = static_cast<float>(s >> 8) / 16777216.0f * 600.0f;
      }
    }
    made = true;
  }
  static const float kDepth[3] = {0.1f, 0.2f, 0.35f};
  static const float kShade[3] = {0.35f, 0.55f, 0.85f};
  // Every star is a small quad of its layer's size; one call draws each layer.
  constexpr int kStars = 3 * 160;
  static float vertices[kStars * 4 * 3];
  static uint32_t indices[kStars * 6];
  static bool indexed = false;
  if (!indexed) {
    for (uint32_t i = 0; i < kStars; ++i) {
      const uint32_t q[6] = {0, 1, 2, 0, 2, 3};
      for (int k = 0; k < 6; ++k) indices[i * 6 + k] = i * 4 + q[k];
    }
    indexed = true;
  }
  for (int layer = 0; layer < 3; ++layer) {
    const float h = 0.5f * static_cast<float>(layer + 1);
    for (int i = 0; i < 160; ++i) {
      const float x = std::fmod(stars[layer][i][0] + view.pan.x * kDepth[layer] + 8000.0f, 800.0f);
      const float y = std::fmod(stars[layer][i][1] + view.pan.y * kDepth[layer] + 6000.0f, 600.0f);
      float* v = vertices + (layer * 160 + i) * 12;
      const float corner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
      for (int c = 0; c < 4; ++c) {
        v[c * 3 + 0] = x + corner[c][0];
        v[c * 3 + 1] = y + corner[c][1];
        v[c * 3 + 2] = 0.0f;
      }
    }
  }
  gfx->SetTexturing(false);
  gfx->SetVertexArray(vertices);
  for (int layer = 0; layer < 3; ++layer) {
    gfx->Colour3(kShade[layer], kShade[layer], std::min(1.0f, kShade[layer] * 1.1f));
    gfx->SetIndexArray(indices + layer * 160 * 6);
    gfx->DrawIndexed(1, 160 * 6);
  }
  gfx->ClearIndexArray();
  gfx->DisableVertexArray();
}

void RenderGameThread::DrawWorld(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  reveal.Clear();
  view.hoveredId = 0;
  ownShips = 0;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship == nullptr || ship->GetTeam() != Match::LocalTeam) continue;
    if (ship->GetTeamSlot() == Match::LocalTeamSlot) ++ownShips;
    reveal.Add(ship->GetPosition(), static_cast<float>(ship->GetScanRange()));
  }
  planningLimit = Camera::PlanningLimit(ownShips, false, 0);
  if (planningLeft > planningLimit && Match::TurnCounter != 1) planningLeft = planningLimit;
  (void)dt;

  Input::InputSystem* in = Input::InputSystem::Get();
  const float mx = in != nullptr ? in->MouseX() : -1.0f;
  const float my = in != nullptr ? in->MouseY() : -1.0f;
  gfx->SetTexturing(false);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship == nullptr) {
      DrawObject(objects[i]);
      continue;
    }
    if (ship->IsDead()) continue;
    if (HiddenFromLocal(ship, reveal)) continue;
    float sx = 0.0f, sy = 0.0f;
    Camera::WorldToScreen(view, ship->GetPosition(), &sx, &sy);
    const float half = 0.5f * ship->GetSize() * view.zoom;
    if (sx + half < 0.0f || sx - half > 800.0f || sy + half < 0.0f || sy - half > 600.0f) continue;
    if (std::fabs(mx - sx) <= half && std::fabs(my - sy) <= half) view.hoveredId = ship->GetId();
    const float* c = TeamColour(ship->GetTeam());
    const bool cloaked = ship->GetCloakTurns() > 0;
    gfx->Colour4(c[0], c[1], c[2], cloaked ? 0.4f : 1.0f);
    // Hull: the body's forward axis (-Y) gives the nose.
    const Math::Matrix4 r = ship->GetRotation();
    const float fx = -r.m[4], fy = -r.m[5];
    const float lx = r.m[0], ly = r.m[1];
    float tri[9] = {sx + fx * half, sy + fy * half, 0.0f,
                    sx - fx * half * 0.7f + lx * half * 0.8f, sy - fy * half * 0.7f + ly * half * 0.8f, 0.0f,
                    sx - fx * half * 0.7f - lx * half * 0.8f, sy - fy * half * 0.7f - ly * half * 0.8f, 0.0f};
    static const uint32_t kTri[3] = {0, 1, 2};
    gfx->SetVertexArray(tri);
    gfx->SetIndexArray(kTri);
    gfx->DrawIndexed(1, 3);  // triangles
    gfx->ClearIndexArray();
    gfx->DisableVertexArray();
    if (ship->GetId() == view.selectedId) {
      gfx->Colour3(1.0f, 1.0f, 1.0f);
      const float h = half + 4.0f;
      gfx->DrawLine(Math::Vector3(sx - h, sy - h, 0), Math::Vector3(sx + h, sy - h, 0));
      gfx->DrawLine(Math::Vector3(sx + h, sy - h, 0), Math::Vector3(sx + h, sy + h, 0));
      gfx->DrawLine(Math::Vector3(sx + h, sy + h, 0), Math::Vector3(sx - h, sy + h, 0));
      gfx->DrawLine(Math::Vector3(sx - h, sy + h, 0), Math::Vector3(sx - h, sy - h, 0));
    }
  }
}

// Objects other than ships: missiles as bright points until their art lands.
void RenderGameThread::DrawObject(const Manager::BasicObj* object) {
  if (dynamic_cast<const Missile*>(object) == nullptr) return;
  float sx = 0.0f, sy = 0.0f;
  Camera::WorldToScreen(view, object->GetPosition(), &sx, &sy);
  if (sx < -4.0f || sx > 804.0f || sy < -4.0f || sy > 604.0f) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->Colour3(1.0f, 0.95f, 0.7f);
  const float h = std::max(1.0f, 2.0f * view.zoom);
  gfx->DrawQuad(sx, sy, h, h);
}

void RenderGameThread::SelectByClick() {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr || view.hoveredId == 0) return;
  if (in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0) view.selectedId = view.hoveredId;
}

void RenderGameThread::DrawMinimap() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->SetTexturing(false);
  gfx->Colour4(0.05f, 0.08f, 0.15f, 0.85f);
  gfx->DrawQuad(kMiniX + kMiniSize / 2, kMiniY + kMiniSize / 2, kMiniSize / 2, kMiniSize / 2);
  const float scale = kMiniSize / (Camera::kMapMax - Camera::kMapMin);
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship == nullptr || ship->IsDead() || HiddenFromLocal(ship, reveal)) continue;
    const Math::Vector3 p = ship->GetPosition();
    const float x = kMiniX + (p.x - Camera::kMapMin) * scale;
    const float y = kMiniY + (p.y - Camera::kMapMin) * scale;
    if (x < kMiniX || x > kMiniX + kMiniSize || y < kMiniY || y > kMiniY + kMiniSize) continue;
    const float* c = TeamColour(ship->GetTeam());
    gfx->Colour3(c[0], c[1], c[2]);
    gfx->DrawQuad(x, y, 1.5f, 1.5f);
  }
  // The visible part of the world.
  const float cx = -(view.pan.x + Camera::kOffsetX), cy = -(view.pan.y + Camera::kOffsetY);
  const float x0 = kMiniX + (cx - 400.0f / view.zoom - Camera::kMapMin) * scale;
  const float x1 = kMiniX + (cx + 400.0f / view.zoom - Camera::kMapMin) * scale;
  const float y0 = kMiniY + (cy - 300.0f / view.zoom - Camera::kMapMin) * scale;
  const float y1 = kMiniY + (cy + 300.0f / view.zoom - Camera::kMapMin) * scale;
  gfx->Colour3(0.8f, 0.8f, 0.8f);
  gfx->DrawLine(Math::Vector3(x0, y0, 0), Math::Vector3(x1, y0, 0));
  gfx->DrawLine(Math::Vector3(x1, y0, 0), Math::Vector3(x1, y1, 0));
  gfx->DrawLine(Math::Vector3(x1, y1, 0), Math::Vector3(x0, y1, 0));
  gfx->DrawLine(Math::Vector3(x0, y1, 0), Math::Vector3(x0, y0, 0));
}

void RenderGameThread::DrawHud() {
  if (GUI::theGuiSet != nullptr) {
    GUI::theGuiSet->SelectPage("InGame");
    if (char* t = GUI::theGuiSet->GetText("TIMER")) {
      std::snprintf(t, 16, "%i", static_cast<int>(planningLeft > 0.0f ? std::ceil(planningLeft) : 0.0f));
    }
    if (char* t = GUI::theGuiSet->GetText("TURNCOUNT")) std::snprintf(t, 16, "%i", static_cast<int>(Match::TurnCounter));
    GUI::theGuiSet->Run(false);
  }
  DrawMinimap();
}

void RenderGameThread::DrawCountdownAndBanner() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (Game::WinnerTeam >= 0 && bigFont != nullptr) {
    const float* c = TeamColour(Game::WinnerTeam);
    if (Game::WinnerTeam == 8) gfx->Colour4(1.0f, 1.0f, 1.0f, 0.7f);
    else gfx->Colour4(c[0] * 0.5f + 0.5f, c[1] * 0.5f + 0.5f, c[2] * 0.5f + 0.5f, 0.7f);
    bigFont->DrawText(400, 200, 1.0f, true, BannerText(Game::WinnerTeam));
  }
  const bool planning = Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping();
  if (Match::ReplayPlayback != 0 || !planning || hugeFont == nullptr) return;
  const float excess = planningLeft - planningLimit;
  char text[16];
  CountdownText(excess, Match::TurnCounter, text, sizeof text);
  if (text[0] == 0) return;
  const float* c = TeamColour(Match::LocalTeam);
  if (excess > 1.0f) {
    countdownShown_ = true;
    const float f = excess - std::floor(excess);
    if (f > 0.33f) {
      gfx->Colour4(c[0], c[1], c[2], 0.9f);
      hugeFont->DrawText(400, 300, 0.5f, true, text);
      digitZoomed_ = false;
    } else {
      const float t = 1.0f - f / 0.33f;
      gfx->Colour4(t * c[0] + (1 - t), t * c[1] + (1 - t), t * c[2] + (1 - t), 1 - t);
      gfx->PushMatrix();
      gfx->Translate(400, 300, 0);
      const float s = 0.5f + 0.8f * t * t;
      gfx->Scale(s, s, s);
      gfx->Translate(-400, -300, 0);
      hugeFont->DrawText(400, 300, 1.0f, true, text);
      gfx->PopMatrix();
      digitZoomed_ = true;
    }
  } else {
    gfx->Colour4((1 - excess) * c[0] + excess, (1 - excess) * c[1] + excess, (1 - excess) * c[2] + excess, excess + 0.2f);
    hugeFont->DrawText(400, 300, 1.0f, true, text);
    countdownShown_ = false;
    digitZoomed_ = false;
  }
}

void RenderGameThread::PlanningTimer(float dt) {
  const bool planning = Game::TheGameThread != nullptr && Game::TheGameThread->IsSleeping();
  if (planningLeft > 0.0f) planningLeft -= dt;
  if (!planning) return;
  if (Match::ReplayPlayback != 0 || planningLeft <= 0.0f || (ownShips == 0 && Match::TurnCounter != 1)) {
    // Solo hand-over: the turn task wakes and plays the turn.
    if (Match::NetworkMode == 0) Game::TheGameThread->Wake();
  }
}

void RenderGameThread::Run() {
  const float dt = Window::frameSeconds;
  DrawFrame(dt);
  if (dt < 0.02f) Platform::SleepMilliseconds(9);
  Platform::SleepMilliseconds(1);
}

void RenderGameThread::DrawFrame(float dt) {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  SoundFx::SetVolume(64);
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in != nullptr && in->KeyPressed(kKeyEscape) != 0 && Match::NetworkMode != 1) {
    // The match ends: the view sleeps until the next match wakes it.
    Sleep(-1);
  }
  Controls(dt);
  cycleTimer += dt;
  if (cycleTimer > 4.0f) cycleTimer -= 4.0f;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->SetDepthMode(0, false);
    gfx->SetCulling(false);
    gfx->SetTexturing(false);
    gfx->Colour3(0.0f, 0.0f, 0.0f);
    gfx->DrawQuad(400, 300, 400, 300);
    DrawStars();
    DrawWorld(dt);
    SelectByClick();
    const bool counting = planningLeft - planningLimit - 1.0f > 0.0f && Match::ReplayPlayback == 0;
    if (!counting) DrawHud();
    gfx->SetTexturing(true);
    DrawCountdownAndBanner();
    gfx->SetCulling(true);
    gfx->SetDepthMode(2, true);
    gfx->End2D();
  }
  PlanningTimer(dt);
}
