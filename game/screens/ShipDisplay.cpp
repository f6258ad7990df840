#include "game/screens/ShipDisplay.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/ItemTooltips.h"
#include "game/screens/ScreenArt.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

using namespace BattleViewInternal;

namespace ShipDisplay {
namespace {

enum Kind { kComponent = 0, kMissile = 1, kUpgrade = 2 };
constexpr const char* kBelts[3] = {"COMPONENT_BELT", "MISSILE_BELT", "UPGRADE_BELT"};
constexpr float kSlide = 0.25f;

Art art;
int32_t picked = -1;
int32_t hovered = -1;
int32_t scroll = 0;
float timer = 0.0f;

// Items are picked up only while a drop can be taken: in planning, in a live match not yet
// decided.
bool EditPhase() { return Match::PlanningPhaseNow() && Match::ChangesOpen(); }

// The local player's list in its three sections: where each starts and how many it holds.
// Counts that would run past the 120 places are cut there.
struct Sections {
  int32_t start[3] = {};
  int32_t count[3] = {};
  int32_t total = 0;

  explicit Sections(const Match::PlayerRecord& r) {
    const int32_t counts[3] = {r.componentCount, r.missileCount, r.upgradeCount};
    for (int k = 0; k < 3; ++k) {
      start[k] = total;
      count[k] = std::clamp(counts[k], 0, Match::kItemPlaces - total);
      total += count[k];
    }
  }
  // The section of a list index, -1 outside the list.
  int32_t KindOf(int32_t index) const {
    for (int k = 0; k < 3; ++k)
      if (index >= start[k] && index < start[k] + count[k]) return k;
    return -1;
  }
};

uint32_t PictureOf(int32_t kind, const Items::ItemCode& item, float* hw, float* hh, bool* glow) {
  const Items::Tables& t = Items::Current();
  const int32_t b = item.Base();
  *glow = false;
  // A code the loaded tables do not hold (a damaged list) shows no picture.
  switch (kind) {
    case kComponent: *hw = *hh = 4.0f; return Items::IsValidComponent(item) ? t.componentBase[b].image : 0;
    case kMissile:
      *hw = 4.0f, *hh = 8.0f;
      if (!Items::IsValidMissile(item)) return 0;
      *glow = t.missileBase[b].kind != 0;
      return t.missileBase[b].image;
    default: *hw = *hh = 8.0f; return Items::IsValidUpgrade(item) ? t.upgradeBase[b].image : 0;
  }
}

// An item's picture and, with a first affix, its kind's emblem over it; glowing missiles add
// their light.
void DrawItem(Gfx::GfxEngine* gfx, int32_t kind, const Items::ItemCode& item, float x, float y, float alpha) {
  if (gfx == nullptr || item.IsEmpty()) return;
  float hw = 0, hh = 0;
  bool glow = false;
  const uint32_t picture = PictureOf(kind, item, &hw, &hh, &glow);
  gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
  if (glow) gfx->SetBlendMode(1, 1);
  if (picture != 0) gfx->DrawTexturedQuad(x, y, hw, hh, picture);
  gfx->SetBlendMode(6, 7);
  const uint32_t emblem = Screens::art.magicOverlays[kind];
  if (item.b[1] != -1 && emblem != 0) gfx->DrawTexturedQuad(x, y, hw, hh, emblem);
}

struct Belt {
  float left = 0, top = 0, right = 0, bottom = 0;
  int32_t cells = 0;
  float gap = 0;
};

Belt BeltOf(GUI::GuiSet& gui, const char* name) {
  Belt belt;
  if (gui.GetLabel(name) == nullptr) return belt;
  Math::Vector3 a, b;
  gui.GetElementRect(name, &a, &b);
  belt.left = a.x, belt.top = a.y, belt.right = b.x, belt.bottom = b.y;
  const float w = b.x - a.x;
  belt.cells = w > 0.0f ? int32_t(w / 26.0f) : 0;
  if (belt.cells > 0) belt.gap = (w - 16.0f * float(belt.cells)) / float(belt.cells);
  return belt;
}

// Fits the carried item (list index i) to the ship at a slot code: it lands at the start of
// the turn of the player's next move, on every machine alike; until then the item and the
// slot wait.
void Equip(Ship& ship, int32_t i, int32_t slotCode) {
  Match::SendEquipItem(ship.GetId(), i, slotCode);
  // No other control may take this release for its own.
  if (Input::InputSystem* in = Input::InputSystem::Get()) in->SetMouseButtonWasDown(0, 0);
  picked = -1;
}

// A slot that an equip waiting takes counts as full.
bool Waits(const Ship& ship, int32_t kind, int32_t slotCode) { return Match::EquipWaitsAt(ship.GetId(), kind + 1, slotCode); }

// The drop zones round the ship display's centre (sx, sy) for the carried item.
void DropZones(Gfx::GfxEngine* gfx, Ship& ship, int32_t kind, float sx, float sy, float mx, float my, bool release) {
  const float dx = mx - sx, dy = my - sy;
  if (kind == kComponent) {
    if (std::fabs(dx) >= 64.0f || std::fabs(dy) >= 64.0f) return;
    int32_t side = 0;
    if (std::fabs(dy) < std::fabs(dx)) side = dx > 0.0f ? 1 : 3;
    else side = dy > 0.0f ? 2 : 0;
    // The triangle from the centre to the two corners of the 128 x 128 square on that side.
    static const float kCorners[4][4] = {{-64, -64, 64, -64}, {64, -64, 64, 64}, {-64, 64, 64, 64}, {-64, -64, -64, 64}};
    const float* c = kCorners[side];
    if (gfx != nullptr && art.sideHighlight != 0) {
      gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
      gfx->DrawTexturedTriangle(Math::Vector3(sx, sy, 0), 0.5f, 0.5f, Math::Vector3(sx + c[0], sy + c[1], 0),
                                (c[0] + 64) / 128, (c[1] + 64) / 128, Math::Vector3(sx + c[2], sy + c[3], 0),
                                (c[2] + 64) / 128, (c[3] + 64) / 128, art.sideHighlight);
    }
    if (!release) return;
    for (int32_t slot = 0; slot < 10; ++slot) {
      if (ship.GetComponentSpec(side, slot) != nullptr || Waits(ship, kind, side * 10 + slot)) continue;
      // A ship keeps 20 installations at most, those of the equips still waiting counted.
      if (ship.GetInstallationCount() + Match::ComponentEquipsWaitingOn(ship.GetId()) >= 20) return;
      Equip(ship, picked, side * 10 + slot);
      return;
    }
    return;
  }
  if (std::fabs(dx - 95.0f) >= 40.0f) return;
  if (kind == kMissile) {
    if (std::fabs(dy) >= 32.0f) return;
    const int32_t column = std::clamp(int32_t((dx - 55.0f) / 8.0f), 0, 9);
    const int32_t row = std::clamp(int32_t((dy + 32.0f) / 16.0f), 0, 3);
    const int32_t slot = row * 10 + column;
    if (!ship.GetMissileSlot(slot).IsEmpty() || Waits(ship, kind, slot)) return;
    if (gfx != nullptr) {
      gfx->SetTexturing(false);
      gfx->Colour4(0.5f, 1.0f, 0.5f, 0.5f);
      gfx->DrawQuad(sx + 59.0f + 8.0f * float(column), sy - 24.0f + 16.0f * float(row), 4.0f, 8.0f);
      gfx->SetTexturing(true);
    }
    if (release) Equip(ship, picked, slot);
    return;
  }
  if (std::fabs(dy - 41.0f) >= 40.0f) return;
  const int32_t slot = std::clamp(int32_t((dx - 55.0f) / 16.0f), 0, 4);
  if (!ship.GetUpgradeItem(slot).IsEmpty() || Waits(ship, kind, slot)) return;
  if (gfx != nullptr) {
    gfx->SetTexturing(false);
    gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
    gfx->DrawQuad(sx + 63.0f + 16.0f * float(slot), sy + 41.0f, 8.0f, 8.0f);
    gfx->SetTexturing(true);
  }
  if (release) Equip(ship, picked, slot);
}

// The shop's description of a belt item, prices in mode 0.
void DescribeItem(int32_t kind, const Items::ItemCode& item) {
  if (kind == kComponent) Shop::DescribeComponent(&item, Shop::kResale);
  else if (kind == kMissile) Shop::DescribeMissile(&item, Shop::kResale);
  else if (kind == kUpgrade) Shop::DescribeUpgrade(&item, Shop::kResale);
}

}  // namespace

void SetArt(const Art& a) { art = a; }
int32_t PickedItem() { return picked; }
int32_t HoveredItem() { return hovered; }

void Run() {
  GUI::GuiSet* gui = GUI::theGuiSet;
  hovered = -1;
  if (gui == nullptr || gui->GetLabel("MISSILE_BELT") == nullptr) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  const float dt = Window::frameSeconds;
  if (gfx != nullptr) {
    gfx->SetDepthMode(0, false);
    gfx->SetTexturing(true);
    gfx->SetBlendMode(6, 7);
  }
  // 2. A running slide, one item per quarter second.
  float fraction = 0.0f;
  if (timer > 0.0f) {
    timer -= dt;
    if (timer <= 0.0f) scroll = std::max(0, scroll - 1), timer = 0.0f;
    else fraction = (kSlide - timer) / kSlide;
  } else if (timer < 0.0f) {
    timer += dt;
    if (timer >= 0.0f) ++scroll, timer = 0.0f;
    else fraction = -(kSlide + timer) / kSlide;
  }
  const float mx = in != nullptr ? in->MouseX() : -1000.0f, my = in != nullptr ? in->MouseY() : -1000.0f;
  const bool down = in != nullptr && in->MouseButtonDown(0) != 0;
  const bool wasDown = in != nullptr && in->MouseButtonWasDown(0) != 0;
  // 3. The carried item lasts while the button is held, and only while plans may change.
  const bool edit = EditPhase();
  if ((!down && !wasDown) || !edit) picked = -1;
  const Match::PlayerRecord me = Match::PlayerCopy(Match::LocalPlayer);
  const Sections list(me);
  if (picked >= list.total) picked = -1;
  // 4. A list that shrank pulls the belts back, one step a frame.
  Belt belts[3];
  int32_t fewestCells = 0, longest = 0;
  for (int k = 0; k < 3; ++k) {
    belts[k] = BeltOf(*gui, kBelts[k]);
    fewestCells = k == 0 ? belts[k].cells : std::min(fewestCells, belts[k].cells);
    longest = std::max(longest, list.count[k]);
  }
  if (scroll > longest - fewestCells && scroll != 0) --scroll;
  // 5. The belts.
  for (int k = 0; k < 3; ++k) {
    const Belt& belt = belts[k];
    const float slide = fraction * (16.0f + belt.gap);
    const float y = std::floor((belt.top + belt.bottom) * 0.5f);
    for (int32_t i = 0; i < belt.cells && scroll + i < list.count[k]; ++i) {
      const int32_t index = list.start[k] + scroll + i;
      float x = belt.left + 8.0f + belt.gap * 0.5f + float(i) * (16.0f + belt.gap) + slide;
      if (timer == 0.0f) x = std::floor(x);
      float a = 1.0f;
      if ((i == 0 && timer < 0.0f) || (i == belt.cells - 1 && timer > 0.0f)) a = std::fabs(timer) / kSlide;
      // An item whose equip waits for the turn's start is shown faint and cannot be taken.
      const bool waits = Match::EquipWaits(index);
      DrawItem(gfx, k, me.items[index], x, y, waits ? 0.25f * a * a : a * a);
      if (a != 1.0f || std::fabs(mx - x) >= 12.0f || std::fabs(my - y) >= 8.0f) continue;
      hovered = index;
      if (i == belt.cells - 1 && timer == 0.0f && scroll < list.count[k] - belt.cells) timer = -kSlide;
      if (i == 0 && timer == 0.0f && scroll > 0) timer = kSlide;
      if (down && !wasDown && edit && !waits) picked = index;
    }
  }
  // 6. The hovered item's description.
  if (hovered >= 0) DescribeItem(list.KindOf(hovered), me.items[hovered]);
  Ship* ship = TheRenderGameThread != nullptr ? FindShip(TheRenderGameThread->view.selectedId) : nullptr;
  if (ship == nullptr) {
    if (gfx != nullptr) gfx->SetDepthMode(2, true);
    return;
  }
  // 7. The drop zones of the carried item's kind. Items are fitted only to the local
  // player's own ships, and never while a replay plays.
  const int32_t kind = list.KindOf(picked);
  if (kind >= 0 && !ship->IsDead() && IsOwn(ship) && Match::ReplayPlayback == 0) {
    Math::Vector3 a, b;
    gui->GetElementRect("SHIPDISPLAY", &a, &b);
    if (gui->GetLabel("SHIPDISPLAY") != nullptr) {
      DropZones(gfx, *ship, kind, (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, mx, my, !down && wasDown);
    }
  }
  // 8. The carried item at the pointer.
  const int32_t carried = list.KindOf(picked);
  if (carried >= 0) DrawItem(gfx, carried, Match::PlayerCopy(Match::LocalPlayer).items[picked], mx, my, 1.0f);
  if (gfx != nullptr) {
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->SetDepthMode(2, true);
  }
}

}  // namespace ShipDisplay
