// The wait room's squad box (the local squad's ships in formation, selection and drag), the
// ship view (the selected slot's design) and the ship scroller (every offered design and
// "Random").
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/ShipInfo.h"
#include "game/screens/WaitRoom.h"
#include "game/world/ItemTables.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"

namespace WaitRoom {

namespace {

int32_t selectedSlot = -1;
// Counted in slots of 40 units, with fractions: 1.5 puts the strip's left edge halfway through the
// second shown entry.
float scrollerPosition = 0.0f;

// True only in the frame where the button goes down, so holding it does not repeat the click.
bool FreshClick(const Input::InputSystem& in, int8_t button) {
  return in.MouseButtonDown(button) != 0 && in.MouseButtonWasDown(button) == 0;
}

// Base picture in white, then the mask in the team's colour, both with the alpha.
void DrawDesign(const Items::ShipDesign& d, const float* team, float alpha, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->Colour4(1, 1, 1, alpha);
  Screens::DrawShipTexture(d.picture, d.size, x, y);
  gfx->Colour4(team[0], team[1], team[2], alpha);
  Screens::DrawShipTexture(d.mask, d.size, x, y);
  // Back to opaque white, so that the next picture drawn does not inherit the team's tint or the
  // fade.
  gfx->Colour4(1, 1, 1, 1);
}

// A design with size 0 counts as 32 units, which also keeps the divisions by the size below away
// from zero.
float SizeOf(const Items::ShipDesign& d) { return d.size == 0.0f ? 32.0f : d.size; }

// A design in a 32 x 32 slot of the scroller: a bigger ship is drawn smaller, so that no
// picture spills over its neighbours or out of the strip.
void DrawDesignInSlot(const Items::ShipDesign& d, const float* team, float alpha, float x, float y) {
  const float size = SizeOf(d);
  if (size <= 32.0f) {
    DrawDesign(d, team, alpha, x, y);
    return;
  }
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  gfx->PushMatrix();
  // The move comes before the scaling and the design is drawn at 0, 0, so it shrinks about the
  // slot's centre. A ship of size 64 is scaled by 0.5 and fills exactly 32 units.
  gfx->Translate(x, y, 0);
  gfx->Scale(32.0f / size, 32.0f / size, 1.0f);
  DrawDesign(d, team, alpha, 0, 0);
  gfx->PopMatrix();
}

// The mission tables are under "PlayerData": the network thread installs a map and writes the
// squads' edits while the box draws and edits the record.
Mission::SquadRecord* LocalSquad() VQ_REQUIRES(Match::PlayerDataLock()) {
  // Null means no squad to show: no local player, an index at or past kComputer, squad 255, or a
  // number the loaded mission does not have. The result points into the shared table, so the
  // caller must keep the lock for as long as it uses it.
  if (Match::LocalPlayer < 0 || Match::LocalPlayer >= Match::kComputer) return nullptr;
  const uint8_t squad = Match::PlayerTable[Match::LocalPlayer].squad;
  if (squad == 255 || squad >= Mission::SquadCount) return nullptr;
  return &Mission::Squads[squad];
}

// Returns the entry clicked in this frame: a design's table index, designs for "Random", or -1 for
// none. It changes no squad itself; DrawSquadBox decides whether the choice is stored.
int32_t DrawShipScroller(GUI::RectList& layout, int32_t current, const float* team) {
  GUI::gRect* rect = layout.FindByName("ShipScroller");
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (rect == nullptr || in == nullptr) return -1;
  const Items::Tables& t = Items::Current();
  const int32_t designs = t.designCount < Items::kDesigns ? t.designCount : Items::kDesigns;
  const Math::Vector3 R = rect->GetCentre(), S = rect->GetSize();
  // The 40 units taken off leave 20 at each end for the arrows.
  const float W = S.x - 40.0f;
  const float left = R.x - W / 2;
  // 1.
  int32_t result = -1;
  gfx->PushMatrix();
  gfx->Translate(left, R.y - S.y / 2, 0);
  // 2. Hidden designs take no slot; "Random" comes after the last design.
  const int32_t first = int32_t(scrollerPosition);
  // Rounding up includes the slot that is partly in view. With W 200 and position 1.5, first is 1
  // and end is 7, so slots 1 to 6 are drawn.
  const int32_t end = int32_t(std::ceil(W / 40.0f + scrollerPosition));
  int32_t item = 0;
  for (int32_t shown = 0; item <= designs; ++item) {
    // item is the table index and k the place on the strip. They drift apart after a skipped
    // design, so drawing uses k while the marker and the result use item.
    if (item < designs && t.designs[item].randomDesign != 0) continue;
    const int32_t k = shown++;
    if (k < first) continue;
    if (k >= end) break;
    // 3.
    const float x = float(k) * 40.0f - scrollerPosition * 40.0f;
    float alpha = 1.0f;
    // Slots fade as they cross either end: x = -10 gives 0.5 on the left, and x = W - 30 gives 0.5
    // on the right.
    if (x < 0) alpha = 1.0f + x / 20.0f;
    else if (x > W - 40.0f) alpha = 1.0f - (x - W + 40.0f) / 20.0f;
    // 4-5.
    if (item == designs) {
      gfx->Colour4(1, 1, 1, alpha);
      gfx->DrawTexturedQuad(x + 16, 16, 16, 16, Screens::art.randomShip);
    } else {
      DrawDesignInSlot(t.designs[item], team, alpha, x + 16, 16);
    }
    if (item == current) {
      gfx->Colour3(1, 1, 1);
      gfx->DrawTexturedQuad(x + 16, 16, 16, 16, Screens::art.selectorColour);
    }
    // 6.
    const float mx = in->MouseX(), my = in->MouseY();
    // The mouse is in screen coordinates while x is relative to the strip, so left is added back.
    // The last two tests keep the part of a slot beyond the strip's ends from reacting.
    if (std::fabs(mx - (x + 16 + left)) < 16 && std::fabs(my - R.y) < 16 && mx > left && mx < R.x + W / 2) {
      GUI::ShowTooltip(item == designs ? "Random" : t.designs[item].name, nullptr, nullptr);
      if (FreshClick(*in, 0)) result = item;
    }
  }
  // 7.
  gfx->PopMatrix();
  gfx->Colour3(1, 1, 1);
  gfx->DrawTexturedQuad(R.x + W / 2 + 10, R.y, 8, 16, Screens::art.shipArrow);
  // The negative half sizes turn the same arrow picture round for the left end.
  gfx->DrawTexturedQuad(R.x - W / 2 - 12, R.y, -8, -16, Screens::art.shipArrow);
  // 8. Hovering the arrows scrolls two slots a second.
  const float mx = in->MouseX(), my = in->MouseY();
  if (my > R.y - S.y / 2 && my < R.y + S.y / 2) {
    if (mx > left - 22 && mx < left - 2) {
      scrollerPosition -= 2.0f * Window::frameSeconds;
      if (scrollerPosition < 0) scrollerPosition = 0;
    } else if (mx > R.x + W / 2 && mx < R.x + W / 2 + 20) {
      scrollerPosition += 2.0f * Window::frameSeconds;
      const float last = float(designs) - std::ceil(W / 40.0f);
      // When there are fewer designs than slots in the strip, last is negative and the position is
      // held at 0.
      if (scrollerPosition > last) scrollerPosition = last < 0 ? 0 : last;
    }
  }
  return result;
}

// An index of -1 means no slot is selected: only the hint is drawn and the scroller is left out,
// so no design can be picked without a slot to receive it. A null design leaves the details blank
// but still offers the scroller.
int32_t DrawShipView(GUI::RectList& layout, int32_t index, const Items::ShipDesign* design, const float* team) {
  GUI::gRect* view = layout.FindByName("ShipView");
  GUI::gRect* box = layout.FindByName("SquadBox");
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (view == nullptr) return -1;
  const Math::Vector3 R = view->GetCentre(), S = view->GetSize();
  // 1.
  if (index == -1) {
    gfx->Colour3(1, 0.5f, 0.5f);
    Screens::DrawCentred(box != nullptr ? box->GetCentre().x : R.x, R.y,
                         "To view a ship's configuration,\nselect it in the above squad-box");
    gfx->Colour3(1, 1, 1);
    return -1;
  }
  // 2-3.
  const float x = R.x - S.x / 2 + kShipViewPicture, y = R.y - S.y / 2 + kShipViewPicture;
  if (design != nullptr) {
    ShipInfo::Display(*design, Math::Vector3(x, y, 0), nullptr, 0);
  }
  // 4.
  return DrawShipScroller(layout, index, team);
}

}  // namespace

// Both are references to the state itself, so a caller can write them. A slot past the squad's
// ships is dropped by the next DrawSquadBox that finds a squad.
int32_t& SelectedSlot() { return selectedSlot; }
float& ScrollerPosition() { return scrollerPosition; }

// Works in one pass under the player data lock, which must last to the end because q points into
// the shared table. The ship view goes first and may rename the selected slot, so the formation
// below already shows the new design. Clicks in the formation are read last, so a new selection
// reaches the ship view in the next frame.
void DrawSquadBox(GUI::RectList& layout) {
  GUI::gRect* rect = layout.FindByName("SquadBox");
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (rect == nullptr || in == nullptr) return;
  const Math::Vector3 R = rect->GetCentre(), S = rect->GetSize();
  const Math::Vector3 H = Math::Vector3::Scale(S, 0.5f);
  // 1.
  Screens::DrawBox(Math::Vector3::Subtract(R, H), Math::Vector3::Add(R, H), 0.3f, 0.3f, 0.8f);
  gfx->Colour3(1, 1, 1);
  // 2.
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::SquadRecord* q = LocalSquad();
  if (q == nullptr) {
    gfx->Colour3(1, 0.5f, 0.5f);
    Screens::DrawCentred(R.x, R.y, "Please select a squad.  Click the minimap\nto the right of this.");
    gfx->Colour3(1, 1, 1);
    return;
  }
  // 3.
  const bool readyClient = Match::NetworkModeNow() == 1 && Match::WaitFlagOf(Match::LocalPlayer) == 1;
  // This guards both the change of design and the dragging; selecting a ship to look at it stays
  // possible.
  const bool mayEdit = Match::SettingsNow().squadEdits != 0 && !readyClient;
  const float* team = Screens::TeamColour(q->team);
  const Items::Tables& t = Items::Current();
  const int32_t designs = t.designCount < Items::kDesigns ? t.designCount : Items::kDesigns;
  // The count is clamped so that the loop and the selected slot stay within the record's arrays.
  const int32_t ships = q->shipCount < 0 ? 0 : q->shipCount > Mission::kMaxSquadShips ? Mission::kMaxSquadShips : q->shipCount;
  // The selection outlives the frame while the squad can change under it, so it is checked before
  // it indexes designNames.
  if (selectedSlot >= ships) selectedSlot = -1;
  // 4.
  int32_t chosen = -1;
  if (selectedSlot < 0) {
    chosen = DrawShipView(layout, -1, nullptr, team);
  } else if (std::strcmp(q->designNames[selectedSlot], "Random") == 0) {
    Items::ShipDesign random = {};
    std::snprintf(random.name, sizeof random.name, "Random");
    random.picture = random.mask = Screens::art.randomShip;
    // Every component, armory and upgrade entry of the blank record stays empty.
    chosen = DrawShipView(layout, designs, &random, team);
  } else {
    const int32_t d = Mission::FindDesignByName(q->designNames[selectedSlot]);
    chosen = DrawShipView(layout, d, d < designs ? &t.designs[d] : nullptr, team);
  }
  // The record stores the design's name, not its index. The loop below looks the name up again in
  // this same frame.
  if (chosen != -1 && mayEdit && selectedSlot >= 0) {
    std::snprintf(q->designNames[selectedSlot], sizeof q->designNames[selectedSlot], "%s",
                  chosen >= designs ? "Random" : t.designs[chosen].name);
  }
  // 5.
  const float k = H.x / (2 * World::kFormationSpacing + 20);
  // From here on, drawing is in formation units about the box's centre. k comes from the width
  // alone and serves both axes, so the formation keeps its proportions: the half width H.x covers
  // 2 * kFormationSpacing + 20 units.
  gfx->PushMatrix();
  gfx->Translate(R.x, R.y, 0);
  gfx->Scale(k, k, 1);
  // 6.
  const float mx = (in->MouseX() - R.x) / k, my = (in->MouseY() - R.y) / k;
  // The margin of 16 formation units, scaled to the screen, keeps a dragged 32-unit ship wholly
  // within the box.
  const bool inside = std::fabs(in->MouseX() - R.x) < H.x - 16 * k && std::fabs(in->MouseY() - R.y) < H.y - 16 * k;
  // 7.
  if (FreshClick(*in, 0) && inside) selectedSlot = -1;
  const bool drag = inside && mayEdit;
  // 8.
  for (int32_t i = 0; i < ships; ++i) {
    const bool random = std::strcmp(q->designNames[i], "Random") == 0;
    const int32_t d = Mission::FindDesignByName(q->designNames[i]);
    const Items::ShipDesign* design = d < designs ? &t.designs[d] : nullptr;
    // g counts the ships beyond the first, so g + 1 pictures are drawn for the slot; an unresolved
    // or random design has none extra.
    const int32_t g = design != nullptr && !random ? design->wingCount : 0;
    const float size = design != nullptr && !random ? SizeOf(*design) : 32.0f;
    const float px = q->offsets[i][0], py = q->offsets[i][1];
    if (i == selectedSlot) {
      gfx->Colour4(1, 1, 1, 0.4f);
      gfx->DrawQuad(px, py, float(g + 1) * 16, 16);
    }
    gfx->Colour3(1, 1, 1);
    if (random) {
      gfx->DrawTexturedQuad(px, py, 16, 16, Screens::art.randomShip);
    } else if (design != nullptr) {
      const float L = (size + 8) * float(g);
      // The row is centred on the slot's offset. With g = 2 and size 32, L is 80 and the pictures
      // stand at px + 40, px and px - 40.
      for (int32_t j = 0; j <= g; ++j) DrawDesign(*design, team, 1.0f, g > 0 ? px + L / 2 - float(j) * (size + 8) : px, py);
    }
    const float dx = mx - px, dy = my - py;
    // The hit area is a circle of half the ship's size around the slot's offset, whatever the
    // length of the wing's row.
    const bool near = dx * dx + dy * dy <= size * size / 4;
    // Either button selects. A left click inside the box has already cleared the selection above,
    // so empty space deselects, while a click on the scroller outside keeps the slot it is to
    // change. Where ships overlap, the later one wins.
    if ((FreshClick(*in, 0) || FreshClick(*in, 1)) && near) {
      selectedSlot = i;
    } else if (selectedSlot >= 0 && in->MouseButtonDown(1) != 0 && in->MouseButtonWasDown(1) != 0 && drag) {
      // The right button's first frame selects and the following ones drag, so the ship under the
      // pointer is the one that moves. Its centre snaps to the pointer, already converted to
      // formation units, and is written straight into the shared record.
      q->offsets[selectedSlot][0] = mx;
      q->offsets[selectedSlot][1] = my;
    }
  }
  // 9.
  gfx->PopMatrix();
  gfx->Colour3(1, 1, 1);
}

}  // namespace WaitRoom
