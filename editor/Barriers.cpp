/*
 * Draws, picks, places and edits barriers, each a line between two end points with flags for what
 * it hits. Edit runs once a frame in map units: it draws the barriers, then takes the mouse
 * through placing, picking, dragging or opening the pop-up menu. The menu's callbacks are static
 * and act on the module through instance. "Edit" in that menu sets panelIndex and selects the
 * module, and Panel then changes that record in place. Any change to the order of the records must
 * keep panelIndex and picked in step.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/EditorState.h"
#include "editor/Modules.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/BracketTextBox.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Menu.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace Editor {

namespace {

// These index both kTextureNames and the loaded textures, so the two lists must keep the same
// order.
enum { kNorm, kShip, kMissile, kPhased, kTeam };
const char* const kTextureNames[5] = {"Barriers\\BorderNorm.bmp", "Barriers\\BorderShip.bmp",
                                      "Barriers\\BorderMissile.bmp", "Barriers\\BorderPhased.bmp",
                                      "Barriers\\BorderTeam.bmp"};

// A strip of the given width along a to b, the texture repeated every 32 units.
void DrawStrip(Gfx::GfxEngine* gfx, Math::Vector3 a, Math::Vector3 b, float width, uint32_t texture) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A strip of no length has no direction, and the divisions below would give NaN corners.
  if (length <= 0.0f) return;
  // This is the line's perpendicular, half the width long. From (0, 0) to (64, 0) at width 32 it
  // is (0, 16), so the corners lie 16 units to either side, and t is 2, two repeats of the
  // texture.
  const float nx = -dy / length * width * 0.5f, ny = dx / length * width * 0.5f;
  const float t = length / 32.0f;
  const Math::Vector3 a0(a.x + nx, a.y + ny, 0.0f), a1(a.x - nx, a.y - ny, 0.0f);
  const Math::Vector3 b0(b.x + nx, b.y + ny, 0.0f), b1(b.x - nx, b.y - ny, 0.0f);
  gfx->DrawTexturedTriangle(a0, 0.0f, 0.0f, a1, 1.0f, 0.0f, b1, 1.0f, t, texture);
  gfx->DrawTexturedTriangle(a0, 0.0f, 0.0f, b1, 1.0f, t, b0, 0.0f, t, texture);
}

// A number box's text: an empty box reads 0; text that is not one whole finite number
// ("1e39", "inf", "nan", "12abc") is refused, since the game refuses a mission that holds it,
// and the field keeps its value.
bool ReadNumber(const char* text, float& value) {
  if (*text == '\0') {
    value = 0.0f;
    return true;
  }
  char* end = nullptr;
  // The value is overwritten even when the text is then refused, so callers parse into a local and
  // copy it only on true.
  value = std::strtof(text, &end);
  while (end != text && (*end == ' ' || *end == '\t')) ++end;
  // Text with no number leaves end at its start, "12abc" leaves it at the "a", and "1e39"
  // overflows to infinity and fails the last test.
  return end != text && *end == '\0' && std::isfinite(value);
}

// Damage is a whole number the record's signed byte holds.
bool ReadDamage(const char* text, int8_t& damage) {
  float value = 0.0f;
  // The range is tested before the cast, because converting a float that int8_t cannot hold is
  // undefined. "-128" passes; "2.5" and "128" do not.
  if (!ReadNumber(text, value) || value != std::floor(value) || value < -128.0f || value > 127.0f) return false;
  damage = int8_t(value);
  return true;
}

}  // namespace

void BarrierModule::Reset() {
  RecordModule::Reset();
  // The panel would otherwise show a slot past the count.
  panelIndex = -1;
}

bool BarrierModule::AddBarrier(float x1, float y1, float x2, float y2) {
  if (!MissionFile::InsideMap(x1, y1) || !MissionFile::InsideMap(x2, y2)) return false;
  const float dx = x2 - x1, dy = y2 - y1;
  // The shortest barrier is as long as the strip is wide: (0, 0) to (20, 20) is about 28.3 units
  // and is refused.
  if (std::sqrt(dx * dx + dy * dy) < 32.0f) return false;
  return Add(NewRecord(Math::Vector3(x1, y1, 0.0f), Math::Vector3(x2, y2, 0.0f)));
}

void BarrierModule::DeleteRecord(intptr_t index) {
  BarrierModule* m = instance;
  if (m == nullptr || index < 0 || index >= m->count) return;
  // Taken before Delete lowers the count, as the index of the record that moves into the freed
  // slot. With five barriers and the panel on 4, deleting 1 puts the panel on 1.
  const int32_t last = m->count - 1;
  m->Delete(int32_t(index));
  // The panel follows its barrier into the freed slot, and closes when its barrier is gone.
  if (m->panelIndex == int32_t(index)) m->panelIndex = -1;
  else if (m->panelIndex == last) m->panelIndex = int32_t(index);
  // The old index may now name another barrier, so a drag must not go on with it.
  m->picked = -1;
}

// Both steps are needed: panelIndex chooses the barrier, and the editing screen calls Panel only
// for the selected module.
void BarrierModule::BeginEdit(intptr_t index) {
  if (instance == nullptr || index < 0 || index >= instance->count) return;
  instance->panelIndex = int32_t(index);
  SelectModule(instance);
}

// Splits the point's offset from the start into t, the distance along the line, and a cross
// product, the distance across it. For a barrier from (0, 0) to (100, 0), the point (40, 10) has t
// 40 and lies 10 across, a hit; (40, 16) misses. The limit of 16 is half the width drawn.
bool BarrierModule::Hit(int32_t index, float x, float y) const {
  const MissionFile::BarrierRecord& r = records[size_t(index)];
  const float dx = r.to.x - r.from.x, dy = r.to.y - r.from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length <= 0.0f) return false;
  const float ux = dx / length, uy = dy / length;
  const float px = x - r.from.x, py = y - r.from.y;
  const float t = px * ux + py * uy;
  return t >= 0.0f && t <= length && std::fabs(px * uy - py * ux) < 16.0f;
}

void BarrierModule::Edit(float mouseX, float mouseY, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr && !texturesLoaded) {
    // Set before the loading, so the pictures are asked for once and not again each frame.
    texturesLoaded = true;
    for (int32_t i = 0; i < 5; ++i) {
      int32_t w = 0, h = 0;
      textures[i] = GUI::LoadImageTexture(kTextureNames[i], &w, &h);
    }
  }
  if (gfx != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      const MissionFile::BarrierRecord& r = records[size_t(i)];
      // Red for the barrier under the mouse or picked goes before yellow for the one in the panel.
      // The colour is set anew for each barrier because the team strip below leaves its own colour
      // current.
      if (Hit(i, mouseX, mouseY) || picked == i) gfx->Colour4(1.0f, 0.0f, 0.0f, 1.0f);
      else if (i == panelIndex && IsSelectedModule(this)) gfx->Colour4(1.0f, 1.0f, 0.0f, 1.0f);
      else gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
      DrawStrip(gfx, r.from, r.to, 32.0f, textures[kNorm]);
      if (r.hitsShips != 0) DrawStrip(gfx, r.from, r.to, 32.0f, textures[kShip]);
      if (r.hitsMissiles != 0) DrawStrip(gfx, r.from, r.to, 32.0f, textures[kMissile]);
      if (r.hitsPhased != 0) DrawStrip(gfx, r.from, r.to, 32.0f, textures[kPhased]);
      // The test also keeps the index inside the team colours; a barrier with any other team
      // value, such as the panel's -1, gets no team strip.
      if (r.team >= 0 && r.team <= 7) {
        const float* c = kTeamColours[r.team];
        gfx->Colour4(c[0], c[1], c[2], 1.0f);
        DrawStrip(gfx, r.from, r.to, 32.0f, textures[kTeam]);
      }
      DrawRecordId(r.id, Math::Vector3::Scale(Math::Vector3::Add(r.from, r.to), 0.5f), scale);
    }
  }
  if (in == nullptr) return;
  const bool left = in->MouseButtonDown(0) != 0, right = in->MouseButtonDown(1) != 0;
  const bool rightWas = in->MouseButtonWasDown(1) != 0;

  // A placing value of 1 waits for the first point; 2 means chainStart holds one, and each further
  // click adds a barrier from it.
  if (placing != 0) {
    if (left && in->MouseButtonWasDown(0) == 0) {
      if (placing == 2) AddBarrier(chainStart.x, chainStart.y, mouseX, mouseY);
      // The click starts the next barrier even if this one was refused. Clicks at A, B and C ask
      // for the barriers A to B and B to C, until a right press ends the chain.
      chainStart = Math::Vector3(mouseX, mouseY, 0.0f);
      placing = 2;
      // Marks the press as used, so that neither the picking below nor a module run later takes
      // the same click.
      in->SetMouseButtonWasDown(0, 1);
    }
    if (right && !rightWas) placing = 0;
    if (gfx != nullptr && placing != 0) {
      gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
      if (placing == 1) {
        gfx->DrawQuad(mouseX, mouseY, 16.0f, 16.0f);
      } else {
        DrawStrip(gfx, chainStart, Math::Vector3(mouseX, mouseY, 0.0f), 16.0f, textures[kNorm]);
      }
    }
  }
  if (!left && !right) {
    // The menu opens when the right button is let go over a picked barrier. The entries carry the
    // index themselves, since picked is cleared right after.
    if (rightWas && picked >= 0 && picked < count) {
      GUI::Menu::Clear();
      GUI::Menu::AddEntry("Delete", &BarrierModule::DeleteRecord, picked);
      GUI::Menu::AddEntry("Edit", &BarrierModule::BeginEdit, picked);
      // This entry carries the address of the id inside the record, not an index.
      GUI::Menu::AddEntry("Assign ID", &BeginAssignId, reinterpret_cast<intptr_t>(records[size_t(picked)].id.data()));
      GUI::Menu::Open();
    }
    picked = -1;
  } else if (picked < 0) {
    // Only the left button's earlier state is tested, so a right press picks as well, which the
    // menu above relies on. Where barriers overlap, the lowest index wins.
    if (in->MouseButtonWasDown(0) == 0) {
      for (int32_t i = 0; i < count; ++i) {
        if (Hit(i, mouseX, mouseY)) {
          picked = i;
          in->SetMouseButtonWasDown(0, 1);
          break;
        }
      }
    }
  } else if (picked < count && left && placing == 0) {
    MissionFile::BarrierRecord& r = records[size_t(picked)];
    // The shift brings the midpoint to the mouse and moves both ends alike, so length and angle
    // stay. Ends (0, 0) and (100, 0) with the mouse at (70, 20) shift by (20, 20), to (20, 20) and
    // (120, 20).
    const float sx = mouseX - (r.from.x + r.to.x) * 0.5f, sy = mouseY - (r.from.y + r.to.y) * 0.5f;
    r.from.AddInPlace(sx, sy, 0.0f);
    r.to.AddInPlace(sx, sy, 0.0f);
  }
  if (gfx != nullptr) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

void BarrierModule::Panel(Math::Vector3 position) {
  if (panelIndex < 0 || panelIndex >= count) return;
  MissionFile::BarrierRecord& r = records[size_t(panelIndex)];
  const float x = position.x + 60.0f, y = position.y;
  auto button = [&](float dy, const char* label, const float* colour) {
    const bool clicked = GUI::DoButton(x, y + dy, 0.0f, wideButtonSkin, nullptr, true, false);
    if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) {
      if (colour != nullptr) gfx->Colour4(colour[0], colour[1], colour[2], 1.0f);
      else gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (textFont != nullptr) textFont->DrawText(x, y + dy, 1.0f, true, label);
    return clicked;
  };
  if (button(20.0f, r.hitsShips != 0 ? "Hits Ships: ON" : "Hits Ships: OFF", nullptr)) r.hitsShips = r.hitsShips != 0 ? 0 : 1;
  if (button(60.0f, r.hitsMissiles != 0 ? "Hits Missl: ON" : "Hits Missl: OFF", nullptr)) {
    r.hitsMissiles = r.hitsMissiles != 0 ? 0 : 1;
  }
  if (button(100.0f, r.hitsPhased != 0 ? "Hits Phased: ON" : "Hits Phased: OFF", nullptr)) {
    r.hitsPhased = r.hitsPhased != 0 ? 0 : 1;
  }
  const bool teamKnown = r.team >= 0 && r.team <= 7;
  if (button(140.0f, teamKnown ? "Allows This Color" : "Blocks all", teamKnown ? kTeamColours[r.team] : nullptr)) {
    // Each click steps the team on: from -1 to 0, up to 7, then back to -1, shown as "Blocks all".
    r.team = int8_t(teamKnown && r.team < 7 ? r.team + 1 : teamKnown ? -1 : 0);
  }
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);

  // Four number rows sharing one edit buffer: a box shows its field until clicked, then edits
  // the buffer, which is parsed into the field when the edit ends; Tab goes to the next row.
  static const char* const kLabels[4] = {"Bounce Force: ", "Spinning: ", "SpinOffset: ", "Damage: "};
  // Rows 0 to 2 write through these pointers into the record; row 3 is the damage byte, which
  // needs its own parsing.
  float* floats[3] = {&r.bounce, &r.spinning, &r.spinOffset};
  for (int32_t i = 0; i < 4; ++i) {
    const float rowY = position.y + 180.0f + 16.0f * float(i);
    if (textFont == nullptr) break;
    textFont->DrawText(position.x, rowY, 1.0f, false, kLabels[i]);
    const float boxX = position.x + textFont->TextWidth(1.0f, kLabels[i]);
    if (focus_[i] == 0) {
      char shown[20] = {};
      if (i < 3) std::snprintf(shown, sizeof shown, "%1.2f", double(*floats[i]));
      else std::snprintf(shown, sizeof shown, "%i", int(r.damage));
      if (GUI::DoTextBox(textFont, boxX, rowY, 0.0f, textBoxSkin, 0, nullptr, shown, sizeof shown, false) != 0) {
        focus_[i] = 1;
        // An edit starts blank, and since an empty box reads 0, leaving it without typing stores
        // 0.
        edit_[0] = 0;
      }
      continue;
    }
    uint8_t leave = 0;
    focus_[i] = GUI::DoTextBox(textFont, boxX, rowY, 0.0f, textBoxSkin, focus_[i], &leave, edit_, sizeof edit_, false);
    if (focus_[i] != 0) continue;
    float value = 0.0f;
    if (i < 3 && ReadNumber(edit_, value)) *floats[i] = value;
    if (i == 3) ReadDamage(edit_, r.damage);
    edit_[0] = 0;
    // The buffer is already cleared, so the next row starts blank; from the last row, (3 + 1) % 4
    // leads back to the first.
    if (leave == 2) focus_[(i + 1) % 4] = 2;
  }
}

}  // namespace Editor
