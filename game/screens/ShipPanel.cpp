// The battlefield view's ship panel: the selected ship's orders (self-destruct, targeting, a
// blank shot), the portrait and tooltip of a ship the local player may not inspect, the
// armory grid that arms and disarms missiles, the HUD's own presses (minimap, portrait), and
// the status line of the ship under the pointer.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/core/Mutex.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/ItemTooltips.h"
#include "game/screens/ShipDisplay.h"
#include "game/screens/ShipInfo.h"
#include "game/screens/SoundFx.h"
#include "game/world/GameThread.h"
#include "game/world/Events.h"
#include "game/world/Items.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "platform/HostFiles.h"

using namespace BattleViewInternal;

namespace {

constexpr float kPortraitX = 57.0f, kPortraitY = 543.0f;
constexpr float kArmoryW = 80.0f, kArmoryH = 64.0f;

bool EditPhase() { return Match::PlanningPhaseNow(); }

// Appends to a bounded text; what does not fit is cut, and the text stays terminated.
void Append(char* out, int32_t size, const char* format, ...) {
  const size_t used = std::strlen(out);
  if (used + 1 >= size_t(size)) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(out + used, size_t(size) - used, format, args);
  va_end(args);
}

// The event lines draw with the view's font and the rendering engine.
class EventPainter : public Events::Painter {
 public:
  EventPainter(Gfx::GfxEngine& gfx, GUI::Font& font) : gfx_(gfx), font_(font) {}
  float TextHeight(float scale) override { return font_.TextHeight(scale); }
  float TextWidth(float scale, const char* text) override { return font_.TextWidthOfLine(scale, text); }
  void DrawText(float x, float y, float scale, const char* text) override { font_.DrawText(x, y, scale, false, text); }
  void DrawTexture(float x, float y, float hw, float hh, uint32_t texture) override {
    if (texture != 0) gfx_.DrawTexturedQuad(x, y, hw, hh, texture);
  }
  void Colour(float r, float g, float b, float a) override { gfx_.Colour4(r, g, b, a); }
  void Translate(float x, float y) override { gfx_.Translate(x, y, 0.0f); }
  void RotateZ(float degrees) override { gfx_.RotateZ(degrees); }
  void PushMatrix() override { gfx_.PushMatrix(); }
  void PopMatrix() override { gfx_.PopMatrix(); }
  bool ShowExpired() override {
    const Input::InputSystem* in = Input::InputSystem::Get();
    return in != nullptr && in->KeyDown(0x3C) != 0;  // F2
  }
  void DrawGround(float x0, float y0, float x1, float y1, float alpha) override {
    BattleViewInternal::DrawGround(x0, y0, x1, y1, alpha);
  }

 private:
  Gfx::GfxEngine& gfx_;
  GUI::Font& font_;
};

void PlayPanelSound(int32_t which) { SoundFx::Play(SoundFx::panelSounds[which], 255, 0, nullptr); }

// The texture margin that shows a ship of size s at its own scale in a picture of 16, 32, 64
// or 128 pixels.
float PortraitMargin(float s) {
  const float p = s <= 16.0f ? 16.0f : s <= 32.0f ? 32.0f : s <= 64.0f ? 64.0f : 128.0f;
  return (p - s) * 0.5f / p;
}

}  // namespace

int32_t RenderGameThread::ArmorySlotAt(float x, float y) {
  const int32_t column = std::clamp(int32_t(x - kArmoryX) >> 3, 0, 9);
  const int32_t row = std::clamp(int32_t(y - kArmoryY) >> 4, 0, 3);
  return row * 10 + column;
}

bool RenderGameThread::Inspectable(const Ship& ship) const {
  return ship.GetViewFlag() != 0 || ship.GetTeam() == Match::LocalTeam || Match::ReplayPlayback != 0 ||
         (ownShips == 0 && Match::NetworkModeNow() == 0);
}

bool RenderGameThread::OverClickZone() {
  GUI::GuiSet* gui = GUI::theGuiSet;
  if (gui == nullptr) return false;
  for (const auto& page : gui->pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->labels.count; ++i) {
      const GUI::PageLabel& l = page->labels.records[i];
      if (l.hovered != 0 && l.hidden == 0 && Platform::CompareNoCase(l.name, "GUI_CLICK_ZONE") == 0) return true;
    }
  }
  return false;
}

const char* RenderGameThread::StatusText(const Ship& ship, bool inspectable, char* out, int32_t size) {
  if (size <= 0) return "";
  out[0] = 0;
  const Match::PlayerRecord owner = Match::PlayerCopy(Match::FindPlayerSlot(ship.GetTeam(), ship.GetTeamSlot()));
  char ownerName[sizeof owner.name + 1] = {};
  std::memcpy(ownerName, owner.name, sizeof owner.name);
  Append(out, size, "%s's %.31s\n", ownerName, ship.GetName());
  const int32_t invincible = ship.GetInvincibleTurns();
  if (invincible != 0) Append(out, size, "Invincible");
  if (!inspectable) return out;
  if (invincible != 0) Append(out, size, " for %i turns\n", invincible);
  if (ship.GetCloakTurns() != 0) Append(out, size, "Cloaked for %i turns\n", int(ship.GetCloakTurns()));
  if (ship.GetFadeTurns() != 0) {
    // Class 4 ships are phased out for good.
    if (ship.GetShipCollisionClass() == 4) Append(out, size, "Phased out\n");
    else Append(out, size, "Phased out for %i turns\n", int(ship.GetFadeTurns()));
  }
  const int32_t launchers = ship.GetLauncherCount();
  if (launchers == 1) Append(out, size, "1 Active Launcher\n");
  else if (launchers != 0) Append(out, size, "%i Active Launchers\n", launchers);
  return out;
}

// The panel step of the frame: the selected ship's panel, the item-list mark on UPGRADESHIP,
// then the ship display with its belts and the match's event lines.
void RenderGameThread::ShipPanel(float dt) {
  GUI::GuiSet* gui = GUI::theGuiSet;
  if (gui == nullptr) return;
  if (GUI::PageButton* sd = gui->GetCheckBox("SELFDESTRUCT")) sd->enabled = 0;
  Ship* ship = FindShip(view.selectedId);
  shipInfoShown_ = false;
  if (ship != nullptr && !ship->IsDead()) {
    if (Inspectable(*ship)) {
      Math::Vector3 topLeft(0, 0, -1), bottomRight(0, 0, -1);
      gui->GetElementRect("SHIPDISPLAY", &topLeft, &bottomRight);
      if (topLeft.z == 0.0f) {
        shipInfoShown_ = true;
        shipInfoCentre_ = Math::Vector3((topLeft.x + bottomRight.x) * 0.5f, (topLeft.y + bottomRight.y) * 0.5f, 0.0f);
        ShipInfo::Display(ship->BuildCurrentDesign(), shipInfoCentre_, ship, ship->GetTeam() != Match::LocalTeam ? 1 : 0);
      }
      if (IsOwn(ship) && Match::ReplayPlayback == 0 && ownShips > 0) ShipPanelOrders(ship);
    } else {
      DrawPortrait(*ship);
    }
  }
  if (ship == nullptr || IsOwn(ship)) {
    const Match::PlayerRecord local = Match::PlayerCopy(Match::LocalPlayer);
    if (GUI::PageButton* upgrade = gui->GetCheckBox("UPGRADESHIP")) {
      upgrade->checkState = local.componentCount == 0 && local.missileCount == 0 && local.upgradeCount == 0 ? 1 : 0;
    }
  }
  ShipDisplay::Run();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr && normalFont != nullptr) {
    gfx->SetTexturing(true);
    gfx->SetBlendMode(6, 7);
    EventPainter painter(*gfx, *normalFont);
    Events::Area area{kEventLines.x0, kEventLines.y0, kEventLines.x1, kEventLines.y1};
    // Clear of the chat's history while F2 shows it.
    if (painter.ShowExpired()) area.bottom = kChatHistoryTop - 6.0f;
    Events::DrawAll(painter, dt, area);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
}

// The orders of the selected own ship. Self-destruct is hidden unless usable this frame.
void RenderGameThread::ShipPanelOrders(Ship* ship) {
  GUI::GuiSet* gui = GUI::theGuiSet;
  const bool usable = EditPhase() && !ship->CountsOnlyDesignComponents();
  if (GUI::PageButton* sd = gui->GetCheckBox("SELFDESTRUCT")) {
    sd->enabled = usable ? 1 : 0;
    const bool set = ship->IsSelfDestructSet();
    sd->checkState = set ? 1 : 0;
    if (usable && gui->LastClickIs("SELFDESTRUCT")) {
      ship->ToggleSelfDestruct();
      PlayPanelSound(set ? SoundFx::kSdDeactivated : SoundFx::kSdActivated);
    }
  }
  if (!EditPhase() || !Planning()) return;
  if (ship->GetTargeting() > 0 && gui->LastClickIs("TARGETING")) {
    PlayGeneralSound(4);
    targetingMode = 1;
  }
  if (gui->LastClickIs("BLANKSHOT")) {
    PlayGeneralSound(5);
    ship->AssignLauncher(-1, 0);
  }
}

// A ship the local player may not inspect shows only its picture in its team's colours, and
// the shop's description of its design while the pointer rests on it.
void RenderGameThread::DrawPortrait(Ship& ship) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) {
    const float s = ship.GetSize();
    const GameFx::Colour c = TeamColour(ship.GetTeam());
    gfx->SetTexturing(true);
    gfx->SetBlendMode(6, 7);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    if (s == 0.0f || s == 32.0f) {
      if (ship.GetGraphic() != 0) gfx->DrawTexturedQuad(kPortraitX, kPortraitY, 16, 16, ship.GetGraphic());
      gfx->Colour3(c.r, c.g, c.b);
      if (ship.GetMaskTexture() != 0) gfx->DrawTexturedQuad(kPortraitX, kPortraitY, 16, 16, ship.GetMaskTexture());
    } else {
      const float m = PortraitMargin(s);
      if (ship.GetGraphic() != 0)
        gfx->DrawTexturedQuadUV(kPortraitX, kPortraitY, s * 0.5f, s * 0.5f, ship.GetGraphic(), m, m, 1 - m, 1 - m);
      gfx->Colour3(c.r, c.g, c.b);
      if (ship.GetMaskTexture() != 0)
        gfx->DrawTexturedQuadUV(kPortraitX, kPortraitY, s * 0.5f, s * 0.5f, ship.GetMaskTexture(), m, m, 1 - m, 1 - m);
    }
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr || in->MouseButtonDown(0) != 0) return;
  if (std::fabs(in->MouseX() - kPortraitX) < 24.0f && std::fabs(in->MouseY() - kPortraitY) < 24.0f) {
    DescribeShipOf(ship);
  }
}

// Presses on the HUD that move the camera: the minimap centres the view on the point pressed,
// the portrait on the selected ship.
void RenderGameThread::ClickZonePresses(float x, float y) {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr || in->MouseButtonDown(0) == 0) return;
  if (x > minimapX_ && x < minimapX_ + minimapW_ && y > minimapY_ && y < minimapY_ + minimapH_) {
    const float span = Camera::kMapMax - Camera::kMapMin;
    const Math::Vector3 at((x - minimapX_) * span / minimapW_ + Camera::kMapMin,
                           (y - minimapY_) * span / minimapH_ + Camera::kMapMin, 0.0f);
    view.pan = Camera::PanCentredOn(at);
  }
  Ship* ship = FindShip(view.selectedId);
  if (ship != nullptr && !ship->IsDead() && std::fabs(x - kPortraitX) <= 16.0f && std::fabs(y - kPortraitY) <= 16.0f) {
    view.pan = Camera::PanCentredOn(ship->GetPosition());
  }
}

// Arming and disarming the selected own ship's missiles while planning: a left press loads
// or unloads the slot under the pointer, a right press loads every unloaded missile of the
// same base record while launchers are free.
void RenderGameThread::ArmoryGrid(float x, float y) {
  Input::InputSystem* in = Input::InputSystem::Get();
  Ship* ship = FindShip(view.selectedId);
  if (in == nullptr || ship == nullptr || ship->IsDead() || !IsOwn(ship) || Match::ReplayPlayback != 0) return;
  if (!(EditPhase() || Match::NetworkModeNow() == 0) || !Planning()) return;
  if (x < kArmoryX || x > kArmoryX + kArmoryW || y < kArmoryY || y > kArmoryY + kArmoryH) return;
  Kernel::MutexLock phase(Match::GamePhaseLock());
  const bool left = in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0;
  const bool right = in->MouseButtonDown(1) != 0 && in->MouseButtonWasDown(1) == 0;
  const int32_t slot = ArmorySlotAt(x, y);
  const Items::ItemCode item = ship->GetMissileSlot(slot);
  if (item.IsEmpty()) return;
  if (left) {
    if (ship->HasLauncherEntry(slot)) {
      ship->AssignLauncher(0, slot);
      PlayPanelSound(SoundFx::kDisarmMissile);
    } else if (ship->GetUsedLaunchers() <= ship->GetActiveLaunchers()) {
      // The load itself refuses a missile that needs more launchers than are free.
      ship->AssignLauncher(1, slot);
      PlayPanelSound(SoundFx::kArmMissile);
    }
    return;
  }
  if (!right) return;
  int8_t free = int8_t(ship->GetActiveLaunchers() - ship->GetUsedLaunchers());
  Items::MissileSpec spec;
  if (free < Items::ComposeMissile(spec, item).launcherNeed) return;
  PlayPanelSound(SoundFx::kArmMissile);
  // Affixes are not compared: every missile of the same base record is loaded.
  for (int32_t s = 0; s < 40; ++s) {
    const Items::ItemCode other = ship->GetMissileSlot(s);
    if (other.Base() != item.Base() || ship->HasLauncherEntry(s)) continue;
    free = int8_t(free - uint8_t(Items::ComposeMissile(spec, other).launcherNeed));
    ship->AssignLauncher(1, s);
    if (free <= 0) break;
  }
}

// The hovered ship's status as a tooltip title.
void RenderGameThread::StatusTooltip() {
  const Ship* ship = FindShip(view.hoveredId);
  if (ship == nullptr) return;
  static char text[512];
  const bool known = ship->GetViewFlag() != 0 || ship->GetTeam() == Match::LocalTeam || Match::ReplayPlayback != 0;
  StatusText(*ship, known, text, sizeof text);
  GUI::ShowTooltip(text, nullptr, "");
}

// The shop's description of the ship's current design, owned by the player whose team and
// team slot the ship carries.
void RenderGameThread::DescribeShipOf(Ship& ship) {
  const Match::PlayerRecord owner = Match::PlayerCopy(Match::FindPlayerSlot(ship.GetTeam(), ship.GetTeamSlot()));
  Shop::DescribeShip(&owner, ship.BuildCurrentDesign());
}
