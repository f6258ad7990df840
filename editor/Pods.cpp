/*
 * Draws the pod layout on the map every time Edit runs, and lets the mouse move its points and
 * turn its spawns. A left press on a point stores its flat index in dragged, and a right press on
 * a spawn stores one in turned. Point and Facing translate these indices back into the layout
 * arrays, and -1 means that nothing is held. Drawing and picking come first and the held point is
 * changed afterwards, so a move shows on the next call.
 */
#include <cmath>

#include "editor/EditorState.h"
#include "editor/Modules.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/KeyedTexture.h"

namespace Editor {

namespace {

constexpr int32_t kOne = 1, kSourceAlpha = 6, kOneMinusSourceAlpha = 7;
// A flat index is base * kRow + column, with the base itself in column 0 and its spawns from
// column 1 on.
constexpr int32_t kRow = 1 + MissionFile::kMaxSpawns;  // points per base: the base and its spawns

// Counts above the array size are cut to it, so the loops in Edit stay inside the layout. A
// negative count passes through and makes the loop run zero times.
int32_t Bases(const MissionFile::PodLayout& l) {
  return l.baseCount > MissionFile::kMaxBases ? MissionFile::kMaxBases : l.baseCount;
}
int32_t Spawns(const MissionFile::PodLayout& l) {
  return l.spawnsPerBase > MissionFile::kMaxSpawns ? MissionFile::kMaxSpawns : l.spawnsPerBase;
}

}  // namespace

// Returns null outside the table, which includes the idle value -1, so Edit can pass dragged or
// turned without testing it first.
Math::Vector3* CTPModule::Point(int32_t k) {
  if (k < 0 || k >= MissionFile::kMaxBases * kRow) return nullptr;
  return &layout.points[size_t(k / kRow)][size_t(k % kRow)];
}

// Column 0 is refused as well, because a base has a position but no direction to turn.
Math::Vector3* CTPModule::Facing(int32_t k) {
  if (k < 0 || k >= MissionFile::kMaxBases * kRow || k % kRow == 0) return nullptr;
  return &layout.facings[size_t(k / kRow)][size_t(k % kRow)];
}

void CTPModule::LoadTextures() {
  // Set before loading, so Edit asks for the textures once even if one of them fails to load.
  texturesLoaded = true;
  baseTexture = Gfx::LoadTexture("Misc\\Base.bmp", nullptr, nullptr, 20, false);
  baseBorderTexture = Gfx::LoadTexture("Misc\\BaseBorder.bmp", nullptr, nullptr, 20, false);
  spawnTexture = Gfx::LoadKeyedTexture("Misc\\Spawn.bmp", nullptr, nullptr);
  spawnMask = Gfx::LoadMaskTexture("Misc\\Spawn.bmp", nullptr, nullptr);
  spawnGradient = Gfx::LoadTexture("Misc\\SpawnGradient.bmp", nullptr, nullptr, 20, false);
}

void CTPModule::Edit(float mouseX, float mouseY, float) {
  if (!MissionFile::HasPods(gameType)) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr && !texturesLoaded) LoadTextures();
  const bool left = in != nullptr && in->MouseButtonDown(0) != 0;
  const bool right = in != nullptr && in->MouseButtonDown(1) != 0;
  // True on the call where the button goes down, not while it is held.
  auto fresh = [in](int8_t b) { return in != nullptr && in->MouseButtonDown(b) != 0 && in->MouseButtonWasDown(b) == 0; };
  auto colour = [gfx](int32_t team) {
    if (gfx != nullptr) gfx->Colour4(kTeamColours[team][0], kTeamColours[team][1], kTeamColours[team][2], 1.0f);
  };
  auto white = [gfx] {
    if (gfx != nullptr) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
  };

  // 1. Bases (in "Capture the Pod" only) and their spawns, in the team colour of the base.
  for (int32_t b = 0; b < Bases(layout); ++b) {
    const Math::Vector3 base = layout.points[size_t(b)][0];
    if (gameType == MissionFile::kCaptureThePod) {
      if (gfx != nullptr) gfx->SetBlendMode(kOne, kOne);
      colour(b);
      if (std::fabs(base.x - mouseX) < 64.0f && std::fabs(base.y - mouseY) < 64.0f) {
        white();
        if (fresh(0) && dragged == -1) {
          dragged = b * kRow;
          // Marks the press as used, so a spawn lying under the same mouse position does not see
          // it as fresh.
          in->SetMouseButtonWasDown(0, 1);
        }
      }
      if (gfx != nullptr) {
        gfx->DrawTexturedQuad(base.x, base.y, 64.0f, 64.0f, baseTexture);
        gfx->SetBlendMode(kSourceAlpha, kOneMinusSourceAlpha);
      }
    }
    for (int32_t s = 1; s <= Spawns(layout); ++s) {
      const int32_t k = b * kRow + s;
      const Math::Vector3 p = layout.points[size_t(b)][size_t(s)];
      if (gfx != nullptr) {
        gfx->PushMatrix();
        gfx->Translate(p.x, p.y, 0.0f);
        gfx->MultMatrix(LookAtMatrix(layout.facings[size_t(b)][size_t(s)]));
        gfx->SetBlendMode(kOne, kOne);
      }
      colour(b);
      if (std::fabs(p.x - mouseX) < 16.0f && std::fabs(p.y - mouseY) < 16.0f) {
        white();
        // While a point is held, dragged is not -1, so passing over another spawn cannot swap the
        // held one.
        if (fresh(0) && dragged == -1) {
          dragged = k;
          in->SetMouseButtonWasDown(0, 1);
        }
        if (fresh(1) && turned == -1) {
          turned = k;
          in->SetMouseButtonWasDown(0, 1);
        }
      }
      if (gfx != nullptr) {
        gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, spawnGradient);
        gfx->SetBlendMode(kSourceAlpha, kOneMinusSourceAlpha);
        white();
        gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, spawnTexture);
        // The hover colour therefore reaches just the gradient: the mask is put back to the team
        // colour here.
        colour(b);
        gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, spawnMask);
        white();
        gfx->PopMatrix();
      }
    }
  }
  if (gfx != nullptr) gfx->SetBlendMode(kSourceAlpha, kOneMinusSourceAlpha);
  if (const Math::Vector3* p = Point(turned); p != nullptr && gfx != nullptr) {
    white();
    gfx->DrawLine(*p, Math::Vector3(mouseX, mouseY, 0.0f));
  }

  // 2. Dragging.
  if (Math::Vector3* p = Point(dragged); p != nullptr && left) *p = Math::Vector3(mouseX, mouseY, 0.0f);
  else dragged = -1;
  // 3. Turning: toward the mouse; with the mouse on the spawn itself it faces up the map.
  if (Math::Vector3* f = Facing(turned); f != nullptr && right) {
    // Facing gave a non-null result, so turned is in Point's range too and the dereference is
    // valid.
    const Math::Vector3 p = *Point(turned);
    const float dx = mouseX - p.x, dy = mouseY - p.y;
    // Within 0.1 units of the spawn the direction is too short to normalize reliably, so a fixed
    // one is used.
    if (dx * dx + dy * dy < 0.01f) *f = Math::Vector3(0.0f, -1.0f, 0.0f);
    else *f = Math::Vector3::Normalized(Math::Vector3(dx, dy, 0.0f));
  } else {
    turned = -1;
  }
  white();
}

}  // namespace Editor
