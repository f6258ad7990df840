#include "game/screens/BattleView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/match/TurnWait.h"
#include "game/screens/Backdrop.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/Decals.h"
#include "game/screens/GameParticles.h"
#include "game/screens/OwnRandom.h"
#include "game/screens/SoundFx.h"
#include "game/world/Fx.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "platform/Clock.h"

RenderGameThread* TheRenderGameThread = nullptr;

namespace BattleViewInternal {

GUI::Font* normalFont = nullptr;
GUI::Font* bigFont = nullptr;
GUI::Font* hugeFont = nullptr;
RenderGameThread::Art art;
int32_t sparkKind = -1;

namespace {
// The view's cosmetic draws (sparks, streaks, particles); each view starts the stream anew.
constexpr uint32_t kViewSeed = 0x2545F491u;
Screens::OwnRandom viewRandom(kViewSeed);
}

float ViewRand(float lo, float hi) { return viewRandom.Between(lo, hi); }

int32_t ViewRandInt(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  return lo + int32_t(ViewRand(0.0f, float(hi - lo)));
}

GameFx::Colour TeamColour(int32_t team) { return GameFx::TeamColour(team); }

bool IsOwn(const Ship* ship) {
  return ship->GetTeam() == Match::LocalTeam && ship->GetTeamSlot() == Match::LocalTeamSlot;
}

bool Planning() { return Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping(); }

void PlayGeneralSound(int32_t entry) {
  if (entry < 0 || entry >= Items::kGeneralSounds) return;
  SoundFx::Play(Items::Current().generalSounds[entry], 255, 0, nullptr);
}

Ship* FindShip(uint32_t id) {
  if (id == 0) return nullptr;
  return dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id));
}

}  // namespace BattleViewInternal

using namespace BattleViewInternal;

namespace {

constexpr int32_t kKeyEscape = 0x01;
constexpr int32_t kKeyTab = 0x0F;
constexpr int32_t kKeySpace = 0x39;
constexpr int32_t kKeyUp = 0xC8;
constexpr int32_t kKeyLeft = 0xCB;
constexpr int32_t kKeyRight = 0xCD;
constexpr int32_t kKeyDown = 0xD0;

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

bool SpacePressed() {
  Input::InputSystem* in = Input::InputSystem::Get();
  return in != nullptr && in->KeyPressed(kKeySpace) != 0;
}

}  // namespace

RenderGameThread::RenderGameThread()
    : Kernel::Thread("RenderGameThread", 51, true), mainThread_(std::this_thread::get_id()) {
  TheRenderGameThread = this;
  viewRandom.Seed(kViewSeed);
}

RenderGameThread::~RenderGameThread() {
  if (TheRenderGameThread == this) TheRenderGameThread = nullptr;
}

void RenderGameThread::SetFonts(GUI::Font* normal, GUI::Font* big, GUI::Font* huge) {
  normalFont = normal;
  bigFont = big;
  hugeFont = huge;
}

void RenderGameThread::SetArt(const Art& a) { art = a; }

RenderGameThread::Art& RenderGameThread::ArtInUse() { return art; }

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
  static const char* const kBanners[9] = {"Green Wins",     "Red Wins",    "Blue Wins", "Yellow Wins", "Purple Wins",
                                          "Turquoise Wins", "Orange Wins", "Gray Wins", "Draw"};
  if (winner < 0 || winner > 8) return "";
  return kBanners[winner];
}

float RenderGameThread::ComputePlanningLimit(int32_t own) {
  const uint8_t squadIndex = Match::Player(Match::LocalPlayer).squad;
  if (squadIndex < Mission::SquadCount) {
    const Mission::SquadRecord& squad = Mission::Squads[squadIndex];
    if (squad.arrivalTurn == Match::TurnCounter - 1) return Camera::PlanningLimit(0, true, squad.shipCount);
  }
  return Camera::PlanningLimit(own, false, 0);
}

void RenderGameThread::OnMatchStarted() {
  GameParticles::ResetAll();
  Decals::Scatter(Game::TheGameThread != nullptr ? Game::TheGameThread->GetSeed() : 0);
  // The sparks of invincible ships: short white points that fade. The kind is held for the
  // match, so that no other kind takes its slot.
  sparkKind = Particles::NewKind();
  if (sparkKind >= 0 && sparkKind < Particles::kMaxKinds) {
    Particles::AddKindUse(sparkKind);
    const float start[4] = {1.0f, 1.0f, 0.9f, 1.0f}, end[4] = {0.6f, 0.8f, 1.0f, 0.0f};
    Particles::DefineKind(sparkKind, art.spark, 0.5f, 0.0f, 0.0f, start, end, 4.0f);
  }
  // The motes that gather where reinforcements will appear: blue, brightening to white as
  // they close in. The kind of the last match serves again while it is held.
  const Particles::Kind* held = Particles::GetKind(GameFx::ArrivalKind);
  if (held == nullptr || held->useCount <= 0) {
    GameFx::ArrivalKind = Particles::NewKind();
    Particles::AddKindUse(GameFx::ArrivalKind);
  }
  {
    const float start[4] = {0.0f, 0.0f, 1.0f, 0.5f}, end[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Particles::DefineKind(GameFx::ArrivalKind, GameFx::WarpMoteTexture, GameFx::kArrivalLifetime, GameFx::kArrivalSpeed,
                          2.0f, start, end, 10.0f);
  }
  RenderGameThread* view = TheRenderGameThread;
  if (view == nullptr) return;
  // A new match supersedes an end still waiting for its frame.
  view->endQueued_.store(false);
  view->view.selectedId = 0;
  view->view.hoveredId = 0;
  view->draggedId = 0;
  view->pressMoved_ = false;
  view->targetingMode = 0;
  // The camera opens on the local player's squad, or on the middle of the map without one.
  view->view.pan = Camera::PanCentredOn(Math::Vector3(0.0f, 0.0f, 0.0f));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      const Mission::SquadRecord& s = Mission::Squads[q];
      if (s.team != Match::LocalTeam || s.teamSlot != Match::LocalTeamSlot) continue;
      view->view.pan = Camera::PanCentredOn(s.position);
      break;
    }
  }
  if (view->IsSleeping()) view->Wake();
  // The first turn begins with four seconds of countdown above the planning limit (less what a
  // start this machine woke late to has taken of it).
  const int32_t own = CountOwnShips();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    view->planningLimit = ComputePlanningLimit(own);
  }
  view->planningLeft = Match::PlanningClockAtStart(view->planningLimit + float(Match::TurnWaitFiguresNow().firstTurnExtra));
}

void RenderGameThread::OnTurnCompleted() {
  if (TheRenderGameThread != nullptr)
    TheRenderGameThread->planningLeft = Match::PlanningClockAtStart(TheRenderGameThread->planningLimit);
}

void RenderGameThread::OnMatchEnded(bool statistics) {
  RenderGameThread* view = TheRenderGameThread;
  if (view == nullptr) return;
  view->statisticsQueued_.store(statistics);
  // A client's match ends on the network thread: the hand-over waits for the next frame.
  if (std::this_thread::get_id() != view->mainThread_) {
    view->endQueued_.store(true);
    return;
  }
  view->ApplyMatchEnd();
}

void RenderGameThread::ApplyMatchEnd() {
  endQueued_.store(false);
  if (!IsSleeping()) Sleep(-1);
  if (!statisticsQueued_.load()) return;
  if (Kernel::Thread* stats = Kernel::FindThread("StatsThread")) {
    if (stats->IsSleeping()) stats->Wake();
  }
}

void RenderGameThread::OnWake() {
  chatEntry[0] = 0;
  // A new match's turns are not the last match's.
  saidThisTurn_.clear();
  planningLeft = planningLimit;
  // The blackboards sleep while the view sleeps.
  for (Kernel::Thread* t = Kernel::RunningHead(); t != nullptr; t = t->GetNext()) {
    if (std::strcmp(t->GetName(), "BlackboardThread") == 0 && t->IsSleeping()) t->Wake();
  }
  Backdrop::InitDoorTransition();
  if (GUI::theGuiSet != nullptr) {
    GUI::theGuiSet->SelectPage("InGame");
    if (char* t = GUI::theGuiSet->GetText("TIMER")) t[0] = 0;
    if (char* t = GUI::theGuiSet->GetText("TURNCOUNT")) t[0] = 0;
  }
}

// A client whose host is gone, and ESC for the host or a solo player, end the match.
void RenderGameThread::EndOfMatch() {
  Input::InputSystem* in = Input::InputSystem::Get();
  bool end = false;
  if (Match::ReplayPlayback == 0 && Match::NetworkModeNow() == 1) {
    Network::Network* peer = Match::Peer();
    end = peer == nullptr || !peer->IsPlayerConnected(0);
  }
  if (!end && in != nullptr && in->KeyPressed(kKeyEscape) != 0 && Match::NetworkModeNow() != 1) end = true;
  if (!end || Match::TurnCounter == -1) return;
  Match::SendEndMatch();
  Match::EndMatch();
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

// One streak of light crosses the background at a time. Its draws come from the view's own
// generator: a frame's drawing must never move the game's.
void RenderGameThread::DrawStreak(float dt) {
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  const float zoom = view.zoom;
  if (!streakAlive_) {
    streakCountdown_ -= dt;
    if (streakCountdown_ >= 0.0f) return;
    const int32_t side = ViewRandInt(0, 4);
    float ex = 0, ey = 0, dx = 0, dy = 0;
    switch (side) {
      case 0: ex = float(ViewRandInt(-400, 400)) / zoom, ey = -299.0f / zoom, dx = ViewRand(-1, 1), dy = ViewRand(0.1f, 1); break;
      case 1: ex = float(ViewRandInt(-400, 400)) / zoom, ey = 299.0f / zoom, dx = ViewRand(-1, 1), dy = ViewRand(0.1f, -1); break;
      case 2: ex = 399.0f / zoom, ey = float(ViewRandInt(-300, 300)) / zoom, dx = ViewRand(-1, -0.1f), dy = ViewRand(-1, 1); break;
      default: ex = -399.0f / zoom, ey = float(ViewRandInt(-300, 300)) / zoom, dx = ViewRand(0.1f, 1), dy = ViewRand(-1, 1); break;
    }
    const float len = std::sqrt(dx * dx + dy * dy);
    streakPosition_ = Math::Vector3(2.0f * (ex - sx), 2.0f * (ey - sy), 0.0f);
    streakDirection_ = Math::Vector3(len > 0 ? dx / len : 1.0f, len > 0 ? dy / len : 0.0f, 0.0f);
    streakSpeed_ = ViewRand(300, 900);
    streakAlpha_ = 1.0f;
    streakLength_ = 100.0f;
    streakAlive_ = true;
    return;
  }
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->SetLineWidth(1.0f);
  gfx->SetLineSmooth(true);
  const Math::Vector3 head(0.5f * (streakPosition_.x + sx), 0.5f * (streakPosition_.y + sy), 0.0f);
  const float back = streakLength_ * streakAlpha_;
  const Math::Vector3 tail(0.5f * (streakPosition_.x - streakDirection_.x * back + sx) + ViewRand(-2, 2),
                           0.5f * (streakPosition_.y - streakDirection_.y * back + sy) + ViewRand(-2, 2), 0.0f);
  gfx->Colour4(1.0f, 1.0f, 1.0f, streakAlpha_);
  gfx->DrawLine2Colour(head, tail, 0.0f, 0.0f, 0.0f, 0.0f);
  gfx->SetLineSmooth(false);
  streakPosition_.x += streakDirection_.x * streakSpeed_ * dt;
  streakPosition_.y += streakDirection_.y * streakSpeed_ * dt;
  streakAlpha_ -= 0.1f * dt;
  const float hx = 0.5f * (streakPosition_.x + sx), hy = 0.5f * (streakPosition_.y + sy);
  if (std::fabs(hx) > 400.0f / zoom || std::fabs(hy) > 300.0f / zoom) {
    streakAlive_ = false;
    streakCountdown_ = ViewRand(0.2f, 8.0f);
  }
}

// The engine's particles, advanced at half the frame's pace. Their emitters draw random
// numbers while they are advanced here; they draw from the view's generator for that call,
// so that how often a machine draws frames never changes the turn.
void RenderGameThread::DrawParticles(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->PushMatrix();
  gfx->Translate(view.pan.x + Camera::kOffsetX, view.pan.y + Camera::kOffsetY, 0.0f);
  const Particles::RandomFn gameDraw = Particles::randomDraw;
  Particles::randomDraw = &ViewRand;
  const float frame = Window::frameSeconds;
  Window::frameSeconds = dt * 0.5f;
  Particles::Update();
  Window::frameSeconds = frame;
  Particles::randomDraw = gameDraw;
  const Math::Vector3 centre(-(view.pan.x + Camera::kOffsetX), -(view.pan.y + Camera::kOffsetY), 0.0f);
  Particles::Draw(Math::Vector3(1, 0, 0), Math::Vector3(0, 1, 0), centre, 550.0f / view.zoom);
  gfx->PopMatrix();
}

void RenderGameThread::Run() {
  if (endQueued_.load()) {
    ApplyMatchEnd();
    return;
  }
  const float dt = Window::frameSeconds;
  DrawFrame(dt);
  // The view opens through the dissolve from the screen before it (drawn outside "GamePhase").
  Backdrop::DrawDoorTransition();
  if (dt < 0.02f) Platform::SleepMilliseconds(9);
  Platform::SleepMilliseconds(1);
}

void RenderGameThread::DrawFrame(float dt) {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  SoundFx::SetVolume(64);
  // A replay's next turn: at once, or on SPACE while playback steps. A client's catch-up
  // never waits: the speed setter holds the step mode at 0 in a networked game.
  if (Match::ReplayPlayback != 0 && Planning() && (Game::ReplayStepMode == 0 || SpacePressed())) Match::StartTurn();
  EndOfMatch();
  Controls(dt);
  // Positioned sounds of the turn are heard relative to the middle of this view.
  GameFx::ViewOffset = Math::Vector3(view.pan.x, view.pan.y, 0.0f);
  cycleTimer += dt;
  if (cycleTimer > 4.0f) cycleTimer -= 4.0f;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) {
    PlanningTimer(dt);
    return;
  }
  // Clear (the black of a full-screen opaque quad, without rasterising one), then the world
  // projection: centred, scaled by the zoom, y down, with depth so that raised ships stay
  // above what is drawn later on the plane.
  gfx->SetCulling(false);
  gfx->SetTexturing(false);
  gfx->SetBlendMode(6, 7);
  gfx->ClearColour(0.0f, 0.0f, 0.0f);
  gfx->Begin2D(-400, -300, 400, 300);
  gfx->Scale(view.zoom, view.zoom, 1.0f);
  gfx->SetDepthMode(2, true);
  const Math::Vector3 shift(view.pan.x + Camera::kOffsetX, view.pan.y + Camera::kOffsetY, 0.0f);
  Decals::Draw(shift, view.zoom);
  DrawStreak(dt);
  DrawParticles(dt);
  DrawWorld(dt);
  gfx->End2D();
  counting_ = planningLeft - planningLimit - 1.0f > 0.0f && Match::ReplayPlayback == 0;
  PointerStep();
  gfx->Begin2D(0, 0, 800, 600);
  // The screen layer starts with an empty depth buffer: a step of it that turns the depth
  // test on again (the item belts do) must not find the ships' depth under the panels.
  gfx->ClearDepth();
  gfx->SetDepthMode(0, false);
  gfx->SetBlendMode(6, 7);
  DrawHud(dt);
  if (!counting_) DrawMinimap();
  gfx->SetTexturing(true);
  DrawCountdownAndBanner();
  // The tasks drawn after the view (the tooltips among them) start from texturing off.
  gfx->SetTexturing(false);
  gfx->SetCulling(true);
  gfx->SetDepthMode(2, true);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->End2D();
  PlanningTimer(dt);
}

void RenderGameThread::DrawCountdownAndBanner() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->SetBlendMode(6, 7);
  if (Game::WinnerTeam >= 0 && bigFont != nullptr) {
    const GameFx::Colour c = TeamColour(Game::WinnerTeam);
    if (Game::WinnerTeam == 8) gfx->Colour4(1.0f, 1.0f, 1.0f, 0.7f);
    else gfx->Colour4(c.r * 0.5f + 0.5f, c.g * 0.5f + 0.5f, c.b * 0.5f + 0.5f, 0.7f);
    bigFont->DrawText(400, 300, 1.0f, true, BannerText(Game::WinnerTeam));
  }
  if (Match::ReplayPlayback != 0 || !Planning() || hugeFont == nullptr) return;
  const float excess = planningLeft - planningLimit;
  char text[16];
  CountdownText(excess, Match::TurnCounter, text, sizeof text);
  if (text[0] == 0) return;
  const GameFx::Colour c = TeamColour(Match::LocalTeam);
  if (excess > 1.0f) {
    countdownShown_ = true;
    const float f = excess - std::floor(excess);
    if (f > 0.33f) {
      gfx->Colour4(c.r, c.g, c.b, 0.9f);
      hugeFont->DrawText(400, 300, 0.5f, true, text);
      // Each number's sound plays as the next one shows.
      if (digitZoomed_) {
        PlayGeneralSound(8);
        digitZoomed_ = false;
      }
    } else {
      const float t = 1.0f - f / 0.33f;
      gfx->Colour4(t * c.r + (1 - t), t * c.g + (1 - t), t * c.b + (1 - t), 1 - t);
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
    gfx->Colour4((1 - excess) * c.r + excess, (1 - excess) * c.g + excess, (1 - excess) * c.b + excess, excess + 0.2f);
    hugeFont->DrawText(400, 300, 1.0f, true, text);
    if (countdownShown_) {
      PlayGeneralSound(14);
      countdownShown_ = false;
      digitZoomed_ = false;
    }
  }
}

void RenderGameThread::HandOver(bool spacePressed) {
  // A plan handed over takes no more target picks.
  targetingMode = 0;
  Match::HandOverPlan(Game::ReplayStepMode == 0 || spacePressed);
}

void RenderGameThread::PlanningTimer(float dt) {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  const bool space = SpacePressed();
  if (Match::ReplayPlayback != 0 && Game::ReplayStepMode != 0 && !space) planningLeft = 90.0f;
  planningLeft = Match::PlanningClockAfter(planningLeft, planningLimit, dt, Match::SettingsNow().sandbox != 0);
  if (Match::TurnCounter == -1) return;
  if (Planning() && !(Game::TheGameThread != nullptr && Game::TheGameThread->IsWakeQueued()) &&
      (Match::ReplayPlayback != 0 || planningLeft <= 0.0f || (ownShips == 0 && Match::TurnCounter != 1))) {
    HandOver(space);
  }
  if (!advanceClicked_) return;
  advanceClicked_ = false;
  if (Match::ReplayPlayback == 0 && Match::NetworkModeNow() != 0) {
    if (!Match::PlanningPhaseNow()) return;
    planningLeft = 0.0f;
    HandOver(space);
    return;
  }
  planningLeft = 0.0f;
  targetingMode = 0;
  Match::StartTurn();
}
