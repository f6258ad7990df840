/*
 * Draws the ship panel round a centre point: hull picture, two component rings, installation
 * gauge, cloak counter, armory grid, launcher row and upgrade strip, with tooltips for what lies
 * under the pointer. Display gathers the viewer's rights and the mouse state into one Viewer, and
 * the drawing helpers read that instead of working it out again. Hit tests sit beside the drawing
 * and use the same cell centres, so a moved cell needs both changed. Clicks act in the launcher
 * row and the upgrade strip, straight on the Ship. Helpers expect blend mode 6, 7 and a white
 * colour on entry and restore what they change.
 */
#include "game/screens/ShipInfo.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/screens/ItemTooltips.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/SoundFx.h"
#include "game/world/GameThread.h"
#include "game/world/ItemTables.h"
#include "game/world/Ship.h"

namespace ShipInfo {

namespace {

// Base codes from this value up stand for destroyed components, so a plain comparison tells them
// from intact ones.
constexpr int8_t kFirstDestroyed = Items::kDestroyedComponent;

// Who looks at the panel, and what they may see and change.
struct Viewer {
  // Null when a bare design is shown; every use of the ship has to allow for that.
  Ship* ship = nullptr;
  bool enemy = false;   // the ship is not of the local team
  bool replay = false;  // a recorded match plays back: everything shows
  bool local = false;   // the ship's team is the local team
  bool own = false;     // and its slot is the local player's
  bool planning = false;
  bool click = false;  // the left button went down this frame
  float mx = 0, my = 0;

  // The common condition of the three tests below. It includes the null check, so they may use the
  // ship once it has passed.
  bool Concealed() const { return enemy && !replay && ship != nullptr; }
  // A component fitted during the match (destroyed ones show: their loss was seen).
  bool ComponentHidden(int32_t kind, int32_t slot, const Items::ItemCode& item) const {
    return Concealed() && ship->HasInstallation(kind, slot) && item.Base() < kFirstDestroyed;
  }
  // A slot counts as changed when its base differs from the one the match started with; a
  // difference in affixes alone hides nothing.
  bool ArmoryHidden(int32_t slot, const Items::ItemCode& item) const {
    return Concealed() && item.Base() != ship->GetStartMissileSlot(slot).Base();
  }
  bool UpgradeHidden(int32_t slot, const Items::ItemCode& item) const {
    return Concealed() && item.Base() != ship->GetDesign().upgrades[slot].Base();
  }
};

// A game thread that does not exist counts as asleep, so panel clicks are not blocked when none is
// running.
bool GameThreadAsleep() { return Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping(); }

// Two passes: the picture in white, then the mask tinted with the team's colour. Without a ship
// the local team's colour is used. The colour goes back to white because it would tint whatever is
// drawn next.
void DrawShipPicture(const Items::ShipDesign& design, const Viewer& v, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->Colour3(1, 1, 1);
  Screens::DrawShipTexture(design.picture, design.size, x, y);
  gfx->Colour3v(Screens::TeamColour(v.ship != nullptr ? v.ship->GetTeam() : Match::LocalTeam.load()));
  Screens::DrawShipTexture(design.mask, design.size, x, y);
  gfx->Colour3(1, 1, 1);
}

// Both rings of one kind's side: the anchor of the outer ring and the step along the side.
struct Side {
  float ax, ay;  // outer anchor offset from the centre
  float ix, iy;  // inner anchor offset
  float stepX, stepY;
};
// Indexed by component kind: top, right, bottom, left. The outer anchors lie 45 from the centre
// and the inner ones 37, so the 8-wide pictures of the two rings just touch at 41.
constexpr Side kSides[4] = {
    {0, -45, 0, -37, 8, 0},
    {45, 0, 37, 0, 0, 8},
    {0, 45, 0, 37, 8, 0},
    {-45, 0, -37, 0, 0, 8},
};

// Draws the rings; returns the hovered component (empty when none).
// A component under the pointer, and what its slot held before it was destroyed (empty when
// that is unknown or not the viewer's to see).
struct HoveredComponent {
  Items::ItemCode item, was;
};

// Each ring is collected side by side and then centred, so hidden or empty slots leave no gap that
// would give them away. The inner ring is tested last and wins where a pointer exactly on the
// shared edge matches both.
HoveredComponent DrawComponentRings(const Items::ShipDesign& design, const Viewer& v, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Items::Tables& tables = Items::Current();
  HoveredComponent hovered;
  for (int ring = 0; ring < 2; ++ring) {
    const bool outer = ring == 0;
    for (int32_t kind = 0; kind < 4; ++kind) {
      Items::ItemCode shown[10], was[10];
      int32_t n = 0;
      for (int32_t slot = 0; slot < 10; ++slot) {
        const Items::ItemCode& item = design.components[kind][slot];
        if (item.IsEmpty() || !Items::IsValidComponent(item) || v.ComponentHidden(kind, slot, item)) continue;
        Items::ComponentSpec spec;
        // Components with a shield effect go to the outer ring, the others to the inner one; each
        // pass skips what belongs to the other.
        if ((Items::ComposeComponent(spec, item).shieldEffect != 0) != outer) continue;
        // A component fitted during the match is another team's secret even once destroyed.
        const bool secret = v.Concealed() && v.ship->HasInstallation(kind, slot);
        // Written at the same index as shown, before n advances, so the two arrays stay paired for
        // the hover result below.
        was[n] = v.ship != nullptr && !secret ? v.ship->GetStartComponent(kind, slot) : Items::ItemCode();
        shown[n++] = item;
      }
      const Side& side = kSides[kind];
      const float ax = x + (outer ? side.ax : side.ix), ay = y + (outer ? side.ay : side.iy);
      for (int32_t i = 0; i < n; ++i) {
        // Centres the row on its anchor: three components get offsets -8, 0 and 8, two get -4 and
        // 4.
        const float offset = float(8 * i) - 4.0f * float(n - 1);
        // Dividing the step by 8 leaves a direction of 0 or 1, since the offset is already in
        // pixels.
        const float cx = ax + side.stepX / 8.0f * offset, cy = ay + side.stepY / 8.0f * offset;
        gfx->DrawTexturedQuad(cx, cy, 4, 4, tables.componentBase[shown[i].Base()].image);
        if (shown[i].b[1] != -1) gfx->DrawTexturedQuad(cx, cy, 4, 4, Screens::art.magicOverlays[0]);
        if (std::fabs(v.mx - cx) <= 4.0f && std::fabs(v.my - cy) <= 4.0f) hovered = {shown[i], was[i]};
      }
    }
  }
  return hovered;
}

// The bar hangs from a fixed top at y - 11 and grows downwards by 4 for each installation: one
// gives a length of 5, four give 17, drawn as 17.5. Nothing is drawn at zero, or for an enemy ship
// outside a replay, since the count would betray hidden fittings.
void DrawGauge(const Viewer& v, float x, float y) {
  const int32_t n = v.ship != nullptr ? v.ship->GetInstallationCount() : 0;
  if (n == 0 || (v.enemy && !v.replay)) return;
  const float L = float(4 * (n - 1) + 5);
  const float G = n >= 4 ? L + 0.5f : L;
  Gfx::GfxEngine::Get()->DrawTexturedQuadUV(x + 27, y - 11 + G / 2, 4, G / 2, Screens::art.shipQuota, 0, 0, 1,
                                             L / 31.0f);
  if (std::fabs(v.mx - (x + 27)) < 7.0f && std::fabs(v.my - (y - 11 + G / 2)) < G / 2 + 2) {
    char title[64];
    std::snprintf(title, sizeof title, "Installed Components\n%i\\5", int(n));
    GUI::ShowTooltip(title, nullptr, "");
  }
}

void DrawCloaking(const Viewer& v, float x, float y) {
  if (v.ship == nullptr || v.ship->GetCloakTurns() <= 0) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->Colour3(0.5f, 0.5f, 0.9f);
  if (GUI::Font* font = Screens::Font(); font != nullptr && font->IsLoaded())
    font->DrawTextF(x - 23, y, 1.0f, true, "%i", int(v.ship->GetCloakTurns()));
  if (std::fabs(v.mx - (x - 23)) < 10.0f && std::fabs(v.my - y) < 10.0f) GUI::ShowTooltip("Cloaking left", nullptr, "");
  gfx->Colour3(1, 1, 1);
}

// A missile picture in an armory or launcher cell: waves are light, added to the screen.
void DrawMissile(const Items::ItemCode& item, const Items::MissileSpec& spec, float cx, float cy) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // The blend mode is chosen by kind for the picture, while the affix emblem is added as light
  // whatever the kind. Mode 6, 7 is restored at the end for the drawing that follows.
  if (spec.kind != 0) gfx->SetBlendMode(1, 1);
  else gfx->SetBlendMode(6, 7);
  gfx->DrawTexturedQuad(cx, cy, 4, 8, spec.image);
  if (item.b[1] != -1) {
    gfx->SetBlendMode(1, 1);
    gfx->DrawTexturedQuad(cx, cy, 4, 8, Screens::art.magicOverlays[1]);
  }
  gfx->SetBlendMode(6, 7);
}

void Mark(float cx, float cy, float hw, float hh, float r, float g, float b, float a) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->Colour4(r, g, b, a);
  gfx->DrawQuad(cx, cy, hw, hh);
  gfx->Colour3(1, 1, 1);
}

void DrawArmory(const Items::ShipDesign& design, const Viewer& v, float x, float y) {
  Ship* ship = v.ship;
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t j = 0; j < 10; ++j) {
      const int32_t k = 10 * r + j;
      const float cx = x + 59 + 8.0f * float(j), cy = y - 24 + 16.0f * float(r);
      const Items::ItemCode& item = design.armory[k];
      if (!item.IsEmpty()) {
        // Skipped without a mark, so a concealed missile looks no different from an unreadable
        // code.
        if (!Items::IsValidMissile(item) || v.ArmoryHidden(k, item)) continue;
        Items::MissileSpec spec;
        Items::ComposeMissile(spec, item);
        DrawMissile(item, spec, cx, cy);
        if (ship == nullptr || !v.local) continue;
        const bool held = ship->HasLauncherEntry(k);
        if (held) Mark(cx, cy, 4, 8, 0, 1, 0, 0.4f);
        // Red marks a missile that no longer fits: with 8 of 10 launchers used, a need of 3 makes
        // 11 and is marked, a need of 2 is not. One already in the launchers is green and exempt,
        // as its need is already counted.
        if (!held && int32_t(ship->GetUsedLaunchers()) + spec.launcherNeed > ship->GetActiveLaunchers())
          Mark(cx, cy, 4, 8, 1, 0, 0, 0.4f);
      } else if (ship != nullptr && v.local && int32_t(ship->GetUsedLaunchers()) >= ship->GetActiveLaunchers()) {
        Mark(cx, cy, 4, 8, 1, 0, 0, 0.4f);
      }
    }
  }
}

// A launcher entry of 0 to 39 is an armory slot and 40 to 44 an upgrade slot plus 40; the rest are
// the ship's special markers. Empty launchers and invalid codes are passed over, so they can be
// neither hovered nor clicked.
void DrawLaunchers(const Viewer& v, float x, float y) {
  Ship* ship = v.ship;
  if (ship == nullptr || !(v.local || v.replay)) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  char title[sizeof Items::MissileSpec::name] = {};
  int32_t hoveredLauncher = -1, hoveredEntry = Ship::kEmpty;
  for (int32_t i = 0; i < 10; ++i) {
    const float cx = x + 59 + 8.0f * float(i), cy = y - 41;
    const int32_t e = ship->GetLauncher(i);
    const char* name = nullptr;
    Items::MissileSpec missile;
    Items::UpgradeSpec upgrade;
    if (e >= 0 && e <= 39) {
      const Items::ItemCode item = ship->GetMissileSlot(e);
      if (!Items::IsValidMissile(item)) continue;
      Items::ComposeMissile(missile, item);
      // The name is read as a C string below, so its last byte is forced to zero in case the text
      // fills the array.
      missile.name[sizeof missile.name - 1] = 0;
      DrawMissile(item, missile, cx, cy);
      name = missile.name;
    } else if (e >= 40 && e <= 44) {
      const Items::ItemCode item = ship->GetUpgradeItem(e - 40);
      if (!Items::IsValidUpgrade(item)) continue;
      Items::ComposeUpgrade(upgrade, item);
      upgrade.name[sizeof upgrade.name - 1] = 0;
      gfx->DrawTexturedQuad(cx, cy, 4, 4, upgrade.image);
      name = upgrade.name;
    } else if (e == Ship::kReserved) {
      gfx->DrawTexturedQuad(cx, cy, 4, 8, Screens::art.timing);
      name = "Timed Slot";
    } else if (e == Ship::kDisabled) {
      gfx->DrawTexturedQuad(cx, cy, 4, 8, Screens::art.disabled);
      name = "Disabled";
    } else if (e == Ship::kSelfDestruct) {
      gfx->DrawTexturedQuad(cx, cy, 4, 8, Screens::art.destructing);
      name = "Self Destruct";
    } else {
      continue;
    }
    // Half-open bounds give a pointer on the border between two cells to the right-hand one alone.
    if (cx - 4 <= v.mx && v.mx < cx + 4 && cy - 8 <= v.my && v.my < cy + 8) {
      // Copied because name may point into the specs, which end with this pass of the loop.
      std::snprintf(title, sizeof title, "%s", name);
      hoveredLauncher = i;
      hoveredEntry = e;
    }
  }
  if (hoveredLauncher < 0) return;
  GUI::ShowTooltip(title, nullptr, "");
  // The click acts after the row is drawn: an order taken out moves the later launchers up.
  if (!v.click || !v.planning || !v.own) return;
  // A click undoes the order it hits. A disabled launcher matches no branch and stays as it is.
  if (hoveredEntry >= 0 && hoveredEntry <= 39) {
    ship->AssignLauncher(0, hoveredEntry);
    SoundFx::Play(SoundFx::panelSounds[SoundFx::kDisarmMissile], 255, 0, nullptr);
  } else if (hoveredEntry >= 40 && hoveredEntry <= 44) {
    ship->ToggleUpgrade(hoveredEntry - 40);
  } else if (hoveredEntry == Ship::kReserved) {
    ship->RemoveLauncher(hoveredLauncher);
  } else if (hoveredEntry == Ship::kSelfDestruct) {
    ship->ToggleSelfDestruct();
  }
}

void DrawUpgrades(const Items::ShipDesign& design, const Viewer& v, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Ship* ship = v.ship;
  Items::ItemCode hovered;
  // Toggling needs the local player's own ship, a fresh press, no replay and a sleeping game
  // thread. With network mode 0 it is allowed outside the planning phase too, unlike the launcher
  // clicks.
  const bool mayToggle = v.own && v.click && !v.replay && GameThreadAsleep() &&
                         (Match::PlanningPhaseNow() || Match::NetworkModeNow() == 0);
  for (int32_t u = 0; u < 5; ++u) {
    const Items::ItemCode& item = design.upgrades[u];
    if (item.IsEmpty() || !Items::IsValidUpgrade(item) || v.UpgradeHidden(u, item)) continue;
    const float cx = x + 63 + 16.0f * float(u), cy = y + 41;
    Items::UpgradeSpec spec;
    Items::ComposeUpgrade(spec, item);
    gfx->DrawTexturedQuad(cx, cy, 8, 8, spec.image);
    // The owner is stored one higher than the team index, with 0 for none: a value of 3 takes the
    // colour of team 2.
    if (spec.ownerTeam > 0) {
      gfx->Colour3v(Screens::TeamColour(spec.ownerTeam - 1));
      gfx->DrawTexturedQuad(cx, cy, 8, 8, spec.mask);
      gfx->Colour3(1, 1, 1);
    }
    if (item.b[1] != -1) gfx->DrawTexturedQuad(cx, cy, 8, 8, Screens::art.magicOverlays[2]);
    if (cx - 8 <= v.mx && v.mx < cx + 8 && cy - 8 <= v.my && v.my < cy + 8) {
      hovered = item;
      // Toggled before the active mark below is drawn, so the mark shows the new state in the same
      // frame.
      if (ship != nullptr && mayToggle) ship->ToggleUpgrade(u);
    }
    if (ship != nullptr && (v.local || v.replay) && ship->IsUpgradeActive(u)) Mark(cx, cy, 7, 7, 1, 1, 1, 0.5f);
  }
  if (!hovered.IsEmpty()) Shop::DescribeUpgrade(&hovered, Shop::kResale);
}

void ShipTooltip(const Viewer& v, float x, float y, bool leftDown) {
  Ship* ship = v.ship;
  // Held back while the left button is down, and shown only strictly inside the 32 x 32 square of
  // the picture.
  if (leftDown || ship == nullptr || !(x - 16 < v.mx && v.mx < x + 16 && y - 16 < v.my && v.my < y + 16)) return;
  // Shared state that the DrawTooltipPicture callback goes with, so it is filled in before
  // ShowTooltip is handed that callback.
  Shop::TooltipPicture.picture = ship->GetGraphic();
  Shop::TooltipPicture.halfWidth = 16;
  Shop::TooltipPicture.halfHeight = 16;
  char shipName[sizeof Items::ShipDesign::name];
  std::snprintf(shipName, sizeof shipName, "%.*s", 31, ship->GetName());
  char title[132];
  const int32_t slot = Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot());
  if (slot >= 0 && slot < Match::kPlayers) {
    const Match::PlayerRecord owner = Match::PlayerCopy(slot);
    // The length is bounded by strnlen, so an owner name that fills its array without a terminator
    // is not read past its end.
    std::snprintf(title, sizeof title, "%.*s's\n%s\n", int(strnlen(owner.name, sizeof owner.name)), owner.name, shipName);
  } else {
    std::snprintf(title, sizeof title, "%s\n", shipName);
  }
  char text[256] = {};
  if (v.local || v.replay) {
    // Converting a float that is not finite or does not fit an int is undefined in C++, so such
    // values show as 0; 312.9 shows as 312.
    auto trunc = [](float f) { return std::isfinite(f) && std::fabs(f) < 2.0e9f ? int(f) : 0; };
    std::snprintf(text, sizeof text, "Mass: %i\nActive Launchers: %i\nTop Speed: %i\nAcceleration: %i\nTurn Rate: %i\n",
                  trunc(ship->GetMass()), int(ship->GetActiveLaunchers()), trunc(ship->GetTopSpeed()),
                  trunc(ship->GetAcceleration()), int(ship->GetTurnRate()));
  }
  GUI::ShowTooltip(title, &Shop::DrawTooltipPicture, text);
}

void MissileTooltip(const Items::ShipDesign& design, const Viewer& v, float x, float y) {
  if (!(x + 55 <= v.mx && v.mx <= x + 135 && y - 32 <= v.my && v.my <= y + 32)) return;
  // Another team's ship answers here only in a replay or when its view flag is set.
  if (v.ship != nullptr && !v.local && !v.replay && v.ship->GetViewFlag() == 0) return;
  // The pointer's offset in the grid picks the cell: 15 across and 37 down give column 1 and row
  // 2, slot 21. The far edges count as inside, where 80 / 8 would give column 10, so both values
  // are clamped.
  int32_t column = int32_t(v.mx - (x + 55)) / 8, row = int32_t(v.my - (y - 32)) / 16;
  column = column < 0 ? 0 : (column > 9 ? 9 : column);
  row = row < 0 ? 0 : (row > 3 ? 3 : row);
  const int32_t k = 10 * row + column;
  const Items::ItemCode& item = design.armory[k];
  if (item.IsEmpty() || v.ArmoryHidden(k, item)) return;
  Shop::DescribeMissile(&item, Shop::kResale);
}

}  // namespace

// Points exactly on the border count as covered.
bool Covers(const Math::Vector3& centre, float x, float y) {
  return centre.x - kReachLeft <= x && x <= centre.x + kReachRight && centre.y - kReachUp <= y && y <= centre.y + kReachDown;
}

// The null check on the graphics engine stands for all the helpers, which fetch it again without
// testing. The design and the ship are separate arguments: pictures come mostly from the design,
// live state such as launchers and cloaking from the ship.
void Display(const Items::ShipDesign& design, Math::Vector3 centre, Ship* ship, uint8_t enemy) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx == nullptr) return;
  const float x = centre.x, y = centre.y;
  Viewer v;
  v.ship = ship;
  v.enemy = enemy != 0;
  v.replay = Match::ReplayPlayback != 0;
  v.local = ship != nullptr && ship->GetTeam() == Match::LocalTeam;
  v.own = v.local && ship->GetTeamSlot() == Match::LocalTeamSlot;
  v.planning = Match::PlanningPhaseNow() &&
               !v.replay && GameThreadAsleep();
  const bool leftDown = in != nullptr && in->MouseButtonDown(0) != 0;
  // True only in the frame the button goes down, so holding it does not toggle an order again and
  // again.
  v.click = leftDown && in->MouseButtonWasDown(0) == 0;
  if (in != nullptr) {
    v.mx = in->MouseX();
    v.my = in->MouseY();
  } else {
    // Far off the screen, so that no cell counts as hovered when there is no input system.
    v.mx = v.my = -10000.0f;
  }
  gfx->SetBlendMode(6, 7);
  DrawShipPicture(design, v, x, y);
  const HoveredComponent hoveredComponent = DrawComponentRings(design, v, x, y);
  DrawGauge(v, x, y);
  DrawCloaking(v, x, y);
  DrawArmory(design, v, x, y);
  DrawLaunchers(v, x, y);
  DrawUpgrades(design, v, x, y);
  ShipTooltip(v, x, y, leftDown);
  MissileTooltip(design, v, x, y);
  // The rings are drawn early, but their description waits until the rest of the panel is done.
  if (!hoveredComponent.item.IsEmpty()) Shop::DescribeFittedComponent(hoveredComponent.item, hoveredComponent.was, Shop::kResale);
  gfx->SetBlendMode(6, 7);
  gfx->Colour3(1, 1, 1);
}

}  // namespace ShipInfo
