// The battlefield world of the view's frame: the own-ship pass, the ship bodies with their
// cloak and shading, the ships' overlays, missiles, pick-ups and the warp-in previews, then
// the game's own effect rings. Runs in the world projection with "Obj_Action" held.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/Matrix4.h"
#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Particles.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/GameParticles.h"
#include "game/screens/PodMarks.h"
#include "game/world/Collision.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Items.h"
#include "game/world/Missile.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Wormholes.h"
#include "platform/HostFiles.h"

using namespace BattleViewInternal;

namespace {

// Engine codes (see GfxEngine.h).
constexpr int32_t kOne = 1, kSrcAlpha = 6, kOneMinusSrcAlpha = 7;

}  // namespace

void BattleViewInternal::Glow(Gfx::GfxEngine* gfx) {
  gfx->SetBlendMode(kSrcAlpha, kOne);
  gfx->SetDepthMode(2, false);
}

void BattleViewInternal::Standard(Gfx::GfxEngine* gfx) {
  gfx->SetBlendMode(kSrcAlpha, kOneMinusSrcAlpha);
  gfx->SetDepthMode(2, true);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
}

namespace {

constexpr int32_t kStencilEqual = 3, kStencilAlways = 6;
constexpr int32_t kKeep = 0, kIncrement = 1, kZero = 3;

// Ship textures are squares of 16, 32, 64 or 128 texels with the ship centred and `size`
// texels wide; the inset keeps the quad on the ship. (The four tiers hold for every ship
// picture; the warp-in previews use the same rule.)
float TextureInset(float size) {
  for (float tier : {16.0f, 32.0f, 64.0f}) {
    if (size <= tier) return (tier - size) / 2.0f / tier;
  }
  return (128.0f - size) / 2.0f / 128.0f;
}

bool InView(float x, float y, float radius) { return x * x + y * y <= radius * radius; }

// The point of the segment a-b nearest to p (in the plane).
Math::Vector3 NearestOnSegment(const Math::Vector3& a, const Math::Vector3& b, const Math::Vector3& p) {
  const float dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
  if (!(length > 0.0f)) return a;
  const float t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0f, 1.0f);
  return Math::Vector3(a.x + t * dx, a.y + t * dy, 0.0f);
}

Math::Matrix4 Transposed(const Math::Matrix4& r) {
  Math::Matrix4 t;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) t.m[row + 4 * col] = r.m[col + 4 * row];
  return t;
}

// The hovered armory cell's missile: its aim modifier widens or narrows the selected ship's
// arc (0 when the pointer is not over the grid or the cell is empty).
int32_t HoveredAim(Ship* selected) {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr || selected == nullptr) return 0;
  const float mx = in->MouseX(), my = in->MouseY();
  if (mx < kArmoryX || mx > kArmoryX + 80.0f || my < kArmoryY || my > kArmoryY + 64.0f) return 0;
  const Items::ItemCode item = selected->GetMissileSlot(RenderGameThread::ArmorySlotAt(mx, my));
  if (item.IsEmpty()) return 0;
  Items::MissileSpec spec;
  Items::ComposeMissile(spec, item);
  return spec.aim;
}

// The map features draw themselves in world coordinates: shifted here by the view.
template <typename DrawFn>
void InWorldFrame(Gfx::GfxEngine* gfx, float sx, float sy, DrawFn draw) {
  gfx->PushMatrix();
  gfx->Translate(sx, sy, 0.0f);
  draw();
  gfx->PopMatrix();
  Standard(gfx);
}

// A capture-the-pod base: its team's platform added to the screen, and four pairs of dots
// sweeping round it in the view's four-second cycle.
void DrawBase(Mission::CTP::Base* base, float cycle, float sx, float sy) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Math::Vector3 p = base->GetPosition();
  const GameFx::Colour c = TeamColour(base->GetBaseIndex());
  gfx->PushMatrix();
  gfx->Translate(p.x + sx, p.y + sy, 0.0f);
  gfx->MultMatrix(base->GetRotation());
  gfx->SetBlendMode(kOne, kOne);
  gfx->Colour3(c.r, c.g, c.b);
  if (art.base != 0) gfx->DrawTexturedQuad(0, 0, 64, 64, art.base);
  gfx->Colour3(0.1f, 0.1f, 0.1f);
  if (art.baseBorder != 0) gfx->DrawTexturedQuad(0, 0, 64, 64, art.baseBorder);
  const int32_t step = cycle >= 0.0f && cycle < 4.0f ? int32_t(cycle / 0.5f) + 1 : 0;
  const float head = 45.0f * float(step);
  const float f = (head - 90.0f * cycle) / 45.0f;
  const float grey[4] = {0.8f * f + 0.4f * (1 - f), 0.1f * f + 0.8f * (1 - f), 0.2f * f + 0.1f * (1 - f),
                         0.4f * f + 0.2f * (1 - f)};
  for (int k = 0; k < 4; ++k) {
    const float a = (head + 45.0f * float(k)) * 0.017453293f;
    const float x = -60.0f * std::sin(a), y = 60.0f * std::cos(a);
    gfx->Colour3(grey[k], grey[k], grey[k]);
    if (art.baseBorder != 0) {
      gfx->DrawTexturedQuad(x, y, 4, 4, art.baseBorder);
      gfx->DrawTexturedQuad(-x, -y, 4, 4, art.baseBorder);
    }
  }
  Standard(gfx);
  gfx->PopMatrix();
}

// A spawn gate: its team's glow and the sparkles falling through it, then the gate with its
// team ring. The gate shows at its spawn point, 8 ahead of the body that stands behind it.
// The sparkles move by the view's own draws.
void DrawSpawn(Mission::CTP::Spawn* spawn, float sx, float sy, float dt) VQ_REQUIRES(Match::PlayerDataLock()) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Math::Vector3 p = Math::Vector3::Add(spawn->GetPosition(), Math::Vector3::Scale(spawn->GetFacing(), 8.0f));
  const GameFx::Colour c = TeamColour(spawn->GetBaseIndex());
  gfx->PushMatrix();
  gfx->Translate(p.x + sx, p.y + sy, 0.0f);
  gfx->MultMatrix(spawn->GetRotation());
  gfx->SetBlendMode(kSrcAlpha, kOne);
  gfx->Colour3(c.r, c.g, c.b);
  if (art.spawnGlow != 0) gfx->DrawTexturedQuad(0, -3, 16, 16, art.spawnGlow);
  spawn->DrawEffect(dt, &ViewRand);
  Standard(gfx);
  if (art.spawn != 0) gfx->DrawTexturedQuad(0, 0, 16, 16, art.spawn);
  gfx->Colour3(c.r, c.g, c.b);
  if (art.spawnMask != 0) gfx->DrawTexturedQuad(0, 0, 16, 16, art.spawnMask);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->PopMatrix();
}

}  // namespace

void BattleViewInternal::DrawReach(const Math::Vector3& at, float radius, GameFx::Colour c, float sx, float sy) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (art.ring == 0) return;
  Glow(gfx);
  gfx->Colour4(c.r, c.g, c.b, 0.9f);
  gfx->DrawTexturedQuad(at.x + sx, at.y + sy, radius, radius, art.ring);
  Standard(gfx);
}

// The ship the pods' and bases' reaches are drawn for: the selected own ship, else the first
// of the player's own ships.
Ship* RenderGameThread::ReachShip() {
  Ship* selected = FindShip(view.selectedId);
  if (selected != nullptr && !selected->IsDead() && IsOwn(selected)) return selected;
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* ship = Manager::As<Ship>(objects[i]);
    if (ship != nullptr && !ship->IsDead() && IsOwn(ship)) return ship;
  }
  return nullptr;
}

void RenderGameThread::DrawPodReach(Upgrade* pod, float sx, float sy) {
  if (Mission::GameType != 1) return;
  const Items::UpgradeSpec& spec = pod->GetSpec();
  if (spec.missionCritical == 0) return;
  Ship* ship = ReachShip();
  if (ship == nullptr) return;
  const int32_t owner = spec.ownerTeam - 1;
  const Math::Vector3 p = pod->GetPosition();
  // A pod the team takes, or its own lying away from home, which a touch sends back.
  const bool takes = PodMarks::MayTake(*ship, *pod);
  if (!takes && !Game::MayPickUp(ship->GetTeam(), spec)) {
    if (owner != ship->GetTeam() || owner < 0 || owner >= 8) return;
    const Math::Vector3 home = Mission::PodHomes[owner];
    if (p.x == home.x && p.y == home.y && p.z == home.z) return;
  }
  const bool mayTouch = takes || owner == ship->GetTeam();
  const float reach = PodMarks::TakeReach(*ship);
  GameFx::Colour c = owner >= 0 && owner < 8 ? TeamColour(owner) : GameFx::Colour{1.0f, 1.0f, 1.0f, 1.0f};
  if (!mayTouch) c = GameFx::Colour{0.4f, 0.4f, 0.4f, 1.0f};
  else if (Planning() && PodMarks::PlanPasses(*ship, p, reach)) c = GameFx::Colour{1.0f, 1.0f, 1.0f, 1.0f};
  DrawReach(p, reach, c, sx, sy);
}

void RenderGameThread::DrawScoringReach(Mission::CTP::Base* base, float sx, float sy) {
  if (Mission::GameType != 1) return;
  Ship* ship = ReachShip();
  if (ship == nullptr || ship->GetTeam() != base->GetBaseIndex() || !PodMarks::Carries(*ship)) return;
  const Math::Vector3 p = base->GetPosition();
  const float reach = PodMarks::ScoreReach(*ship);
  GameFx::Colour c = TeamColour(base->GetBaseIndex());
  if (Planning() && PodMarks::PlanPasses(*ship, p, reach)) c = GameFx::Colour{1.0f, 1.0f, 1.0f, 1.0f};
  DrawReach(p, reach, c, sx, sy);
}

// Step 11 of the frame: the local team's ships count and reveal.
void RenderGameThread::OwnShipPass() {
  view.hoveredId = 0;
  reveal.Clear();
  ownShips = 0;
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(objects[i]);
    if (ship == nullptr || ship->GetTeam() != Match::LocalTeam) continue;
    if (ship->GetTeamSlot() == Match::LocalTeamSlot) ++ownShips;
    // More scanners than the list holds: the rest reveal nothing this frame.
    reveal.Add(ship->GetPosition(), float(ship->GetScanRange()));
  }
}

void RenderGameThread::DrawWorld(float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // The objects, then the map's tables (the squads that arrive, the spawns' facings).
  Manager::ObjActionLock().Lock();
  Match::PlayerDataLock().Lock();
  OwnShipPass();
  planningLimit = ComputePlanningLimit(ownShips);
  if (planningLeft > planningLimit && Match::TurnCounter != 1) planningLeft = planningLimit;
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  const bool planning = Planning();
  for (int32_t i = 0; i < count; ++i) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    Ship* ship = dynamic_cast<Ship*>(objects[i]);
    if (ship == nullptr) {
      DrawOtherObject(objects[i], dt);
      continue;
    }
    if (ship->IsDead()) continue;
    // The idle pulse of own ships: counts down until the player selects the ship; the
    // turn's processing sets it back to 0.
    if (IsOwn(ship)) {
      float t = ship->GetIdlePulse();
      if (!planning) {
        t = 0.0f;
      } else if (t <= 10.0f) {
        if (ship->GetId() != view.selectedId) {
          if (t > 0.0f) t = 0.0f;
          t -= dt;
        } else if (t <= 0.0f) {
          t = 0.5f;
        } else {
          t -= dt;
          if (t <= 0.0f) t = 1e20f;
        }
      }
      ship->SetIdlePulse(t);
    }
    if (!DrawShipBody(ship, dt)) continue;
    DrawShipOverlays(ship, dt);
  }
  if (planning) DrawWarpInPreviews();
  Match::PlayerDataLock().Unlock();
  Manager::ObjActionLock().Unlock();
  Waves::DrawAll(view.zoom);
  GameParticles::Draw(Math::Vector3(view.pan.x + Camera::kOffsetX, view.pan.y + Camera::kOffsetY, 0.0f), view.zoom, dt);
  Standard(gfx);
  // Last, over every ship's picture and the trails: a reach however small stays in sight.
  DrawDraggedReach();
}

// The ship's body: the sprite through the stencil with its team colour and shading. Leaves
// the ship's frame pushed (and answers true) when the ship is drawn.
bool RenderGameThread::DrawShipBody(Ship* ship, float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  const Math::Vector3 p = ship->GetPosition();
  const Math::Vector3 d = ship->GetCurvePoint(2);
  const float px = p.x + sx, py = p.y + sy, dx = d.x + sx, dy = d.y + sy;
  const float nearest = std::min(px * px + py * py, dx * dx + dy * dy);
  if (nearest >= 550.0f * 550.0f / (view.zoom * view.zoom)) return false;

  const Items::ShipDesign& design = ship->GetDesign();
  gfx->PushMatrix();
  gfx->Translate(px, py, design.collisionClass != 0 ? 5.0f : 10.0f);
  gfx->MultMatrix(ship->GetRotation());

  // Alpha through the cloak's fade, with t the turn's time left.
  float a = 1.0f;
  const bool running = !Planning();
  const float t = Game::TheGameThread != nullptr ? Game::TheGameThread->GetTurnTimeLeft() : 1.0f;
  if (ship->GetCloakTurns() != 0 && ship->GetCloakElapsed() == 0 && t > 0.7f && running) a = (t - 0.7f) / 0.3f;
  else if (ship->GetCloakTurns() == 1 && t < 0.3f && running) a = 1.0f - t / 0.3f;
  else if (ship->GetCloakTurns() != 0) a = 0.0f;

  // Reveal: a scanner of the local team within range uncloaks the ship for this player.
  int16_t cloaked = ship->GetCloakTurns();
  uint8_t revealed = 0;
  if (reveal.Reveals(p)) cloaked = 0, revealed = 1;
  ship->SetSeenCloak(cloaked);
  ship->SetRevealed(revealed);

  const bool sameTeam = ship->GetTeam() == Match::LocalTeam;
  if (cloaked == 0 || sameTeam || Match::ReplayPlayback != 0) {
    Input::InputSystem* in = Input::InputSystem::Get();
    if (in != nullptr) {
      const float half = view.zoom * ship->GetSize() / 2.0f;
      if (std::fabs(in->MouseX() - (400.0f + view.zoom * px)) <= half &&
          std::fabs(in->MouseY() - (300.0f + view.zoom * py)) <= half)
        view.hoveredId = ship->GetId();
    }
    a = std::max(a, 0.6f);
  }

  // The silhouette into the stencil: cleared round the ship, then set where the sprite's
  // texels are drawn.
  gfx->SetTexturing(false);
  gfx->SetStencilTest(true, kStencilAlways, 0, 0);
  gfx->SetStencilOp(kKeep, kKeep, kZero);
  gfx->SetColourMask(false, false, false, false);
  gfx->SetDepthMode(2, false);
  gfx->DrawQuad(0, 0, 40, 40);
  gfx->SetColourMask(true, true, true, true);
  gfx->SetDepthMode(2, true);
  gfx->SetStencilTest(true, kStencilAlways, 0, 1);
  gfx->SetStencilOp(kKeep, kKeep, kIncrement);
  gfx->Colour4(1.0f, 1.0f, 1.0f, a);
  const float s = ship->GetSize();
  const float e = TextureInset(s), f = 1.0f - e;
  gfx->DrawTexturedQuadUV(0, 0, s / 2.0f, s / 2.0f, design.picture, e, e, f, f);
  // The team's colour over the mask's areas.
  const GameFx::Colour c = TeamColour(ship->GetTeam());
  gfx->Colour4(c.r, c.g, c.b, a);
  gfx->SetStencilTest(false, 0, 0, 0);
  gfx->DrawTexturedQuadUV(0, 0, s / 2.0f, s / 2.0f, design.mask, e, e, f, f);
  // The shading stays fixed to the screen while the ship turns, only over its silhouette.
  gfx->PushMatrix();
  gfx->MultMatrix(Transposed(ship->GetRotation()));
  gfx->SetStencilTest(true, kStencilEqual, 1, 1);
  gfx->SetStencilOp(kKeep, kKeep, kKeep);
  gfx->Colour4(1.0f, 1.0f, 1.0f, a);
  if (art.shading != 0) gfx->DrawTexturedQuad(0, 0, 25, 25, art.shading);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->SetStencilTest(false, 0, 0, 0);
  gfx->PopMatrix();

  // Sparks round an invincible ship, 10 to 30 a second whatever the frame rate.
  if (ship->GetInvincibleTurns() != 0 && (ship->GetCloakTurns() == 0 || sameTeam || revealed != 0) && sparkKind >= 0) {
    sparkCarry_ += ViewRand(1.0f, 3.0f) * (dt / 0.1f);
    // A spawned particle draws a number of its own: from the view's generator too.
    const Particles::RandomFn gameDraw = Particles::randomDraw;
    Particles::randomDraw = &ViewRand;
    while (sparkCarry_ > 1.0f) {
      const float r = ViewRand(0.0f, 30.0f), angle = ViewRand(0.0f, 360.0f) * 0.017453293f;
      Particles::Spawn(p.x - std::sin(angle) * r, p.y + std::cos(angle) * r, p.z, 0, 0, 0, sparkKind);
      sparkCarry_ -= 1.0f;
    }
    Particles::randomDraw = gameDraw;
  }
  return true;
}

// Steps of the world drawing that run in the ship's frame, then the selection badge, the
// planning overlays and the launch previews.
void RenderGameThread::DrawShipOverlays(Ship* ship, float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const GameFx::Colour c = TeamColour(ship->GetTeam());
  Ship* selected = FindShip(view.selectedId);
  const bool planning = Planning();

  // 1. Idle pulse: a ring grows out of the ship once a second until the player selects it.
  const float idle = ship->GetIdlePulse();
  if (IsOwn(ship) && idle <= 10.0f && ship != selected && planning && art.ring != 0) {
    Glow(gfx);
    float t = -idle;
    while (t > 1.0f) t -= 1.0f;
    gfx->Colour4(c.r, c.g, c.b, 1.4f - t);
    gfx->Translate(0, 0, -5);
    gfx->DrawTexturedQuad(0, 0, 32.0f * t, 32.0f * t, art.ring);
    gfx->Translate(0, 0, 5);
    Standard(gfx);
  }
  const bool seesSelected = selected != nullptr && (selected->GetTeam() == Match::LocalTeam || Match::ReplayPlayback != 0);
  // 2. Target sign on the selected ship's target.
  if (seesSelected && selected->GetTargetId() == ship->GetId() &&
      (ship->GetSeenCloak() == 0 || ship->GetTeam() == selected->GetTeam()) && art.target != 0) {
    gfx->SetBlendMode(kOne, kOne);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->DrawTexturedQuad(0, 0, 16, 16, art.target);
    Standard(gfx);
  }
  // 3-5. The selected ship's scanner range and aiming arc.
  const bool showsRange = ship == selected && (ship->GetTeam() == Match::LocalTeam || ship->GetViewFlag() != 0 ||
                                               Match::ReplayPlayback != 0);
  if (showsRange && ship->GetScanRange() > 0 && art.scanner != 0) {
    gfx->PushMatrix();
    scannerSpin_ = std::fmod(scannerSpin_ + 180.0f * dt, 360.0f);
    gfx->RotateZ(scannerSpin_);
    Glow(gfx);
    gfx->Colour4(0.2f, 0.2f, 1.0f, 0.7f);
    const float h = float(ship->GetScanRange()) * 0.5f;
    gfx->DrawTexturedQuad(0, 0, h, h, art.scanner);
    Standard(gfx);
    gfx->PopMatrix();
  }
  const int32_t aim = ship == selected ? HoveredAim(selected) : 0;
  // The wedges lie over each other on the ship's forward axis: a wider value shows brighter,
  // not wider. (A value past 75 x 64 degrees is drawn as its first 64 wedges.)
  float wedges[64];
  const int32_t wedgeCount = showsRange ? Camera::ArcWedges(ship->GetTargeting(), aim, wedges, 64) : 0;
  if (wedgeCount > 0) {
    gfx->Colour4(1.0f, 0.0f, 0.0f, 0.7f);
    gfx->SetLineSmooth(false);
    gfx->SetLineWidth(1.0f);
    for (int32_t k = 0; k < wedgeCount; ++k) {
      const float wedge = wedges[k];
      gfx->PushMatrix();
      gfx->RotateZ(-wedge / 2.0f);
      const Math::Vector3 rim(0, -50, 0), centre(0, 0, 0);
      if (wedge < 359.0f) gfx->DrawLine(rim, centre);
      gfx->SetBlendMode(kSrcAlpha, kOne);
      gfx->SetDepthMode(0, false);
      for (float swept = 0.0f; swept < wedge; swept += 10.0f) {
        const float step = std::min(10.0f, wedge - swept);
        const float rad = step * 0.017453293f;
        const Math::Vector3 turned(50.0f * std::sin(rad), -50.0f * std::cos(rad), 0.0f);
        gfx->DrawTexturedTriangle(centre, 0.0f, 0.99f, turned, 0.0f, 0.0f, rim, 1.0f, 0.0f, art.gradient);
        gfx->RotateZ(step);
      }
      gfx->SetBlendMode(kSrcAlpha, kOneMinusSrcAlpha);
      gfx->SetDepthMode(2, true);
      if (wedge < 359.0f) gfx->DrawLine(rim, centre);
      gfx->PopMatrix();
    }
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  // 6. The ship's frame ends.
  gfx->PopMatrix();

  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  const Math::Vector3 p = ship->GetPosition();
  // 7. The selection badge; a cloaked enemy loses the selection in a live match.
  if (ship == selected) {
    if (Match::ReplayPlayback == 0 && ship->GetTeam() != Match::LocalTeam && ship->GetSeenCloak() != 0) view.selectedId = 0;
    gfx->SetDepthMode(0, false);
    selectionPulse_ += dt;
    if (selectionPulse_ > 0.8f) selectionPulse_ -= 0.8f;
    float s = selectionPulse_ / 0.4f;
    if (s > 1.0f) s = 2.0f - s;
    gfx->PushMatrix();
    gfx->Translate(p.x + sx, p.y + sy, 0.0f);
    gfx->Colour4(c.r, c.g, c.b, s);
    if (art.selectorColour != 0) gfx->DrawTexturedQuad(0, 0, 16, 16, art.selectorColour);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    if (art.selectorBorder != 0) gfx->DrawTexturedQuad(0, 0, 16, 16, art.selectorBorder);
    gfx->PopMatrix();
    gfx->SetDepthMode(2, true);
  }
  // 8. Where the ship is going, and where the selected ship's launchers fire.
  DrawPlanningOverlays(ship);
  if (ship == selected) DrawLaunchPreviews(ship);
}

void RenderGameThread::DrawOtherObject(Manager::BasicObj* object, float dt) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  const Math::Vector3 p = object->GetPosition();
  // Bases are large: they stay until farther out.
  if (Mission::CTP::Base* base = dynamic_cast<Mission::CTP::Base*>(object)) {
    if (InView(p.x + sx, p.y + sy, 650.0f / view.zoom)) {
      DrawBase(base, cycleTimer, sx, sy);
      DrawScoringReach(base, sx, sy);
    }
    return;
  }
  // Walls are long: a wall is culled by the point of it nearest the middle of the view, so
  // one whose middle lies off screen still shows where it crosses the view.
  if (Barriers::Barrier* barrier = dynamic_cast<Barriers::Barrier*>(object)) {
    const Math::Vector3 near = NearestOnSegment(barrier->GetEnd1(), barrier->GetEnd2(), Math::Vector3(-sx, -sy, 0.0f));
    if (InView(near.x + sx, near.y + sy, 550.0f / view.zoom)) InWorldFrame(gfx, sx, sy, [&] { Barriers::Draw(*barrier); });
    return;
  }
  if (!InView(p.x + sx, p.y + sy, 550.0f / view.zoom)) return;
  if (Asteroids::Asteroid* rock = dynamic_cast<Asteroids::Asteroid*>(object)) {
    InWorldFrame(gfx, sx, sy, [&] { Asteroids::Draw(*rock); });
    return;
  }
  if (Wormholes::Wormhole* hole = dynamic_cast<Wormholes::Wormhole*>(object)) {
    InWorldFrame(gfx, sx, sy, [&] { Wormholes::Draw(*hole); });
    return;
  }
  if (Mission::CTP::Spawn* spawn = dynamic_cast<Mission::CTP::Spawn*>(object)) {
    DrawSpawn(spawn, sx, sy, dt);
    return;
  }
  if (Missile* missile = dynamic_cast<Missile*>(object)) {
    // A missile waiting for its launch time is not out yet.
    if (missile->IsSpent() || missile->GetLaunchDelay() > 0.0f) return;
    const uint32_t picture = missile->GetSpec().image;
    if (picture == 0) return;
    gfx->PushMatrix();
    gfx->Translate(p.x + sx, p.y + sy, 2.0f);
    gfx->MultMatrix(missile->GetRotation());
    gfx->RotateZ(missile->GetSpin());
    gfx->DrawTexturedQuad(0, 0, 4, 8, picture);
    gfx->PopMatrix();
    return;
  }
  if (Upgrade* pickup = dynamic_cast<Upgrade*>(object)) {
    const Items::ItemCode item = pickup->GetItem();
    if (item.IsEmpty()) return;
    const Items::UpgradeSpec& base = Items::Current().upgradeBase[item.Base()];
    gfx->PushMatrix();
    gfx->Translate(p.x + sx, p.y + sy, 0.0f);
    gfx->RotateZ(pickup->GetSpinAngle());
    if (base.image != 0) gfx->DrawTexturedQuad(0, 0, 8, 8, base.image);
    if (base.ownerTeam > 0 && base.mask != 0) {
      const GameFx::Colour c = TeamColour(base.ownerTeam - 1);
      gfx->Colour3(c.r, c.g, c.b);
      gfx->DrawTexturedQuad(0, 0, 8, 8, base.mask);
    }
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->PopMatrix();
    DrawPodReach(pickup, sx, sy);
  }
}

// The local team's squads that arrive this turn, drawn half clear where they will appear.
void RenderGameThread::DrawWarpInPreviews() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  const Items::Tables& tables = Items::Current();
  Input::InputSystem* in = Input::InputSystem::Get();
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& squad = Mission::Squads[q];
    if (squad.arrivalTurn != Match::TurnCounter || squad.team != Match::LocalTeam) continue;
    if (!InView(squad.position.x + sx, squad.position.y + sy, 550.0f / view.zoom)) continue;
    const GameFx::Colour c = TeamColour(squad.team);
    // The squad's frame faces its direction (its Y axis is minus the direction).
    const float len = std::sqrt(squad.direction.x * squad.direction.x + squad.direction.y * squad.direction.y);
    const float fx = len > 0 ? squad.direction.x / len : 0.0f, fy = len > 0 ? squad.direction.y / len : -1.0f;
    const float angle = std::atan2(fx, -fy) * 57.29578f;
    gfx->PushMatrix();
    gfx->Translate(squad.position.x + sx, squad.position.y + sy, 0.0f);
    gfx->RotateZ(angle);
    const int32_t ships = std::clamp(squad.shipCount, 0, Mission::kMaxSquadShips);
    for (int32_t j = 0; j < ships; ++j) {
      const float ox = squad.offsets[j][0], oy = squad.offsets[j][1];
      gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
      char name[33] = {};
      std::memcpy(name, squad.designNames[j], 32);
      if (Platform::CompareNoCase(name, "Random") == 0) {
        if (art.randomShip != 0) gfx->DrawTexturedQuad(ox, oy, 16, 16, art.randomShip);
      } else {
        int32_t index = 0;
        for (int32_t k = 0; k < tables.designCount && k < Items::kDesigns; ++k) {
          if (std::strncmp(tables.designs[k].name, name, 32) == 0) {
            index = k;
            break;
          }
        }
        const Items::ShipDesign& design = tables.designs[index];
        const float size = design.size == 0.0f ? 32.0f : design.size;
        const int32_t n = design.wingCount;
        const float w = (size + 8.0f) * float(n);
        for (int32_t k = 0; k <= n; ++k) {
          const float x = ox + (n > 0 ? -w / 2.0f + float(k) * w / float(n) : 0.0f);
          const float e = TextureInset(size), f = 1.0f - e;
          gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
          gfx->DrawTexturedQuadUV(x, oy, size / 2.0f, size / 2.0f, design.picture, e, e, f, f);
          gfx->Colour4(c.r, c.g, c.b, 0.5f);
          gfx->DrawTexturedQuadUV(x, oy, size / 2.0f, size / 2.0f, design.mask, e, e, f, f);
        }
      }
      // At zoom 1 the world point plus the pan is its screen point; at 0.5 the test uses
      // the true screen point instead.
      if (in != nullptr) {
        const float rad = angle * 0.017453293f;
        const float wx = squad.position.x + std::cos(rad) * ox - std::sin(rad) * oy;
        const float wy = squad.position.y + std::sin(rad) * ox + std::cos(rad) * oy;
        float px = 0, py = 0;
        Camera::WorldToScreen(view, Math::Vector3(wx, wy, 0), &px, &py);
        if (std::fabs(in->MouseX() - px) <= 16.0f && std::fabs(in->MouseY() - py) <= 16.0f)
          GUI::ShowTooltip("Allied ship set to warp in", nullptr, "");
      }
    }
    gfx->PopMatrix();
  }
  gfx->Colour3(1.0f, 1.0f, 1.0f);
}
