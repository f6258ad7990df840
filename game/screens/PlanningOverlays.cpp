// The planning overlays of the battlefield view: each ship's planned path or one-turn motion,
// the envelope and final heading of the ship whose destination is being dragged, and the
// launch previews of the selected ship. Drawn in world coordinates from the same path points,
// envelope and launch times that the pointer orders and the previews compute; nothing here
// changes the turn's state.
#include <algorithm>
#include <cmath>

#include "engine/core/Mutex.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/PlayerTable.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/LaunchPreviews.h"
#include "game/screens/PointerOrders.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

using namespace BattleViewInternal;
using Math::Vector3;

namespace {

constexpr int32_t kLinesMode = 4;

// One call for a run of line segments given as vertex pairs (and, when given, a colour per
// vertex).
void DrawSegments(Gfx::GfxEngine* gfx, const float* xyz, const float* rgba, const uint32_t* indices, int32_t count) {
  gfx->SetVertexArray(xyz);
  if (rgba != nullptr) gfx->SetColourArray(rgba, 4);
  gfx->SetIndexArray(indices);
  gfx->DrawIndexed(kLinesMode, count);
  gfx->ClearIndexArray();
  if (rgba != nullptr) gfx->DisableColourArray();
  gfx->DisableVertexArray();
}

void Put(float* xyz, int32_t k, const Vector3& p, float sx, float sy) {
  xyz[3 * k + 0] = p.x + sx;
  xyz[3 * k + 1] = p.y + sy;
  xyz[3 * k + 2] = 0.0f;
}

// Pixels between a ship's picture and the ring that marks a reach lying within it.
constexpr float kReachMarkGap = 5.0f;

// The angle about Z that turns the frame's forward axis (-Y) onto d.
float FacingDegrees(const Vector3& d) { return std::atan2(d.x, -d.y) * 57.29578f; }

}  // namespace

void RenderGameThread::DrawPlanningOverlays(Ship* ship) {
  if (!Planning() || Match::ReplayPlayback != 0 || ship->GetDriftTurns() != 0) return;
  const bool localTeam = ship->GetTeam() == Match::LocalTeam;
  // What an enemy's cloak hides stays hidden: its motion too.
  if (!localTeam && ship->GetSeenCloak() != 0) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  gfx->SetDepthMode(0, false);
  const GameFx::Colour c = IsOwn(ship) ? GameFx::Colour{1.0f, 1.0f, 1.0f, 1.0f} : TeamColour(ship->GetTeam());
  gfx->Colour3(c.r, c.g, c.b);
  gfx->SetLineWidth(1.0f);
  if (localTeam) {
    // The plan: the points the pointer is tested against, joined.
    Vector3 points[PointerOrders::kPathPoints];
    PointerOrders::PathPoints(*ship, points);
    float xyz[PointerOrders::kPathPoints * 3];
    uint32_t indices[(PointerOrders::kPathPoints - 1) * 2];
    for (int32_t k = 0; k < PointerOrders::kPathPoints; ++k) Put(xyz, k, points[k], sx, sy);
    for (int32_t k = 0; k + 1 < PointerOrders::kPathPoints; ++k) indices[2 * k] = uint32_t(k), indices[2 * k + 1] = uint32_t(k + 1);
    DrawSegments(gfx, xyz, nullptr, indices, (PointerOrders::kPathPoints - 1) * 2);
    const Vector3 end = ship->GetCurvePoint(2);
    if (art.cursor != 0) gfx->DrawTexturedQuad(end.x + sx, end.y + sy, 8, 8, art.cursor);
  } else {
    // Another team's plan is its own: only where its present motion takes it in one turn.
    const Vector3 p = ship->GetPosition(), v = ship->GetVelocity();
    const Vector3 end(p.x + v.x, p.y + v.y, 0.0f);
    gfx->DrawLine(Vector3(p.x + sx, p.y + sy, 0.0f), Vector3(end.x + sx, end.y + sy, 0.0f));
    if (art.cursor != 0) gfx->DrawTexturedQuad(end.x + sx, end.y + sy, 8, 8, art.cursor);
  }
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->SetDepthMode(2, true);
}

// The dragged ship's reach and the heading it arrives with, drawn after the whole field.
void RenderGameThread::DrawDraggedReach() {
  if (draggedId == 0 || !Planning() || Match::ReplayPlayback != 0) return;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  const Ship* ship = FindShip(draggedId);
  if (ship == nullptr || ship->IsDead() || ship->GetDriftTurns() != 0) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  gfx->SetDepthMode(0, false);
  gfx->SetLineWidth(1.0f);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  // The destinations it can reach this turn, as a closed ring.
  Vector3 corners[PointerOrders::kEnvelopeCorners];
  PointerOrders::EnvelopeCorners(*ship, corners);
  float xyz[PointerOrders::kEnvelopeCorners * 3];
  uint32_t indices[PointerOrders::kEnvelopeCorners * 2];
  const Vector3 p = ship->GetPosition();
  float farthest = 0.0f;
  for (int32_t k = 0; k < PointerOrders::kEnvelopeCorners; ++k) {
    Put(xyz, k, corners[k], sx, sy);
    indices[2 * k] = uint32_t(k);
    indices[2 * k + 1] = uint32_t((k + 1) % PointerOrders::kEnvelopeCorners);
    farthest = std::max(farthest, std::hypot(corners[k].x - p.x, corners[k].y - p.y));
  }
  DrawSegments(gfx, xyz, nullptr, indices, PointerOrders::kEnvelopeCorners * 2);
  // A reach that lies within the ship's picture (a damaged drive's) is marked by a ring just
  // round the picture, the reach's own outline drawn inside it.
  const float edge = ship->GetSize() * 0.5f + kReachMarkGap / view.zoom;
  if (farthest < edge) {
    DrawReach(p, edge, GameFx::Colour{1.0f, 1.0f, 1.0f, 1.0f}, sx, sy);
    gfx->SetDepthMode(0, false);
  }
  // The heading it arrives with: ten dashes fading out ahead of the destination.
  const Vector3 a = ship->GetCurvePoint(2), d = PointerOrders::FinalHeading(*ship);
  float dash[20 * 3], rgba[20 * 4];
  uint32_t dashIndices[20];
  for (int32_t k = 0; k < 20; ++k) {
    const float along = float(k / 2) * 10.0f + (k % 2 == 0 ? 0.0f : 10.0f);
    Put(dash, k, Vector3(a.x + d.x * along, a.y + d.y * along, 0.0f), sx, sy);
    const float alpha = (90.0f - float(k / 2) * 10.0f) / 90.0f;
    rgba[4 * k + 0] = 1.0f, rgba[4 * k + 1] = 0.0f, rgba[4 * k + 2] = 0.0f, rgba[4 * k + 3] = alpha;
    dashIndices[k] = uint32_t(k);
  }
  DrawSegments(gfx, dash, rgba, dashIndices, 20);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->SetDepthMode(2, true);
}

void RenderGameThread::DrawLaunchPreviews(Ship* ship) {
  const bool shown = (ship->GetTeam() == Match::LocalTeam && Match::SettingsNow().sandbox != 0) || Match::ReplayPlayback != 0;
  if (!shown) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const GameThread* turn = Game::TheGameThread;
  // While the players plan the turn task sleeps with a full turn left and no tick pending.
  const float start = turn != nullptr && !Planning() ? LaunchPreviews::LaunchStart(turn->GetTurnTimeLeft(), turn->GetTenthTimer())
                                                     : 0.0f;
  LaunchPreviews::Preview previews[LaunchPreviews::kLaunchers];
  LaunchPreviews::Compute(*ship, start, previews);
  const float sx = view.pan.x + Camera::kOffsetX, sy = view.pan.y + Camera::kOffsetY;
  gfx->PushMatrix();
  gfx->Translate(sx, sy, (ship->GetDesign().collisionClass != 0 ? 5.0f : 10.0f) + 10.0f);
  for (const LaunchPreviews::Preview& p : previews) {
    if (p.kind == LaunchPreviews::Preview::kSelfDestruct) {
      Glow(gfx);
      gfx->Colour4(1.0f, 0.0f, 0.0f, 0.5f);
      if (art.ring != 0) gfx->DrawTexturedQuad(p.point.x, p.point.y, p.radius, p.radius, art.ring);
      Standard(gfx);
      continue;
    }
    if (p.kind != LaunchPreviews::Preview::kMissile) continue;
    gfx->PushMatrix();
    gfx->Translate(p.point.x, p.point.y, 0.0f);
    gfx->RotateZ(FacingDegrees(p.heading));
    if (p.burst) {
      Glow(gfx);
      gfx->Colour3(0.7f, 0.7f, 0.0f);
      if (art.ring != 0) gfx->DrawTexturedQuad(0.0f, -p.burstAt, p.burstRadius, p.burstRadius, art.ring);
      Standard(gfx);
    }
    const Vector3 origin(0.0f, 0.0f, 0.0f);
    if (!p.ring) {
      gfx->Colour3(0.7f, 0.7f, 0.7f);
      gfx->SetLineWidth(1.0f);
      gfx->SetLineSmooth(false);
      if (p.spread <= 0.0f) {
        gfx->DrawLine(origin, Vector3(0.0f, -p.reach, 0.0f));
      } else {
        const float half = p.spread / 2.0f * 0.017453293f;
        const float x = p.reach * std::sin(half), y = -p.reach * std::cos(half);
        gfx->DrawLine(origin, Vector3(-x, y, 0.0f));
        gfx->DrawLine(origin, Vector3(x, y, 0.0f));
      }
    } else {
      Glow(gfx);
      gfx->Colour3(0.7f, 0.7f, 0.7f);
      const float r = std::fabs(p.reach);
      if (art.ring != 0) gfx->DrawTexturedQuad(0.0f, 0.0f, r, r, art.ring);
    }
    Standard(gfx);
    if (p.missileKind == 0) {
      if (art.ring != 0) gfx->DrawTexturedQuad(0.0f, 0.0f, 10.0f, 10.0f, art.ring);
      gfx->Colour4(1.0f, 1.0f, 1.0f, 0.9f);
      if (p.picture != 0) gfx->DrawTexturedQuad(0.0f, 0.0f, 4.0f, 8.0f, p.picture);
    } else if (p.missileKind == 2) {
      Glow(gfx);
      gfx->Colour4(1.0f, 1.0f, 1.0f, 0.9f);
      if (p.picture != 0) gfx->DrawTexturedQuad(0.0f, -p.reach / 2.0f, 16.0f, std::fabs(p.reach) / 2.0f, p.picture);
    }
    Standard(gfx);
    gfx->PopMatrix();
  }
  gfx->PopMatrix();
}
