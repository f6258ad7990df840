#include <cmath>

#include "editor/EditorState.h"
#include "editor/Modules.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Menu.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"

namespace Editor {

namespace {

constexpr float kWormholeRadius = 32.0f;

bool Within(const MissionFile::WormholeRecord& w, float x, float y) {
  const float dx = w.position.x - x, dy = w.position.y - y;
  return std::sqrt(dx * dx + dy * dy) <= kWormholeRadius;
}

// Added light, so overlapping wormholes brighten each other.
void DrawPicture(Gfx::GfxEngine* gfx, const WormholeModule& m, float x, float y) {
  gfx->SetBlendMode(6, 1);
  gfx->DrawTexturedQuadUV(x, y, kWormholeRadius, kWormholeRadius, m.picture, 0.0f, 0.0f, m.pictureS, m.pictureT);
  gfx->SetBlendMode(6, 7);
}

}  // namespace

bool WormholeModule::AddWormhole(float x, float y) {
  if (!MissionFile::InsideMap(x, y)) return false;
  return Add(NewRecord(Math::Vector3(x, y, 0.0f)));
}

void WormholeModule::DeleteRecord(intptr_t index) {
  if (instance == nullptr || index < 0 || index >= instance->count) return;
  instance->Delete(int32_t(index));
  // The pop-up's target may have been the moved last record: forget it.
  instance->linkTarget = -1;
}

void WormholeModule::OpenLinkMenu(intptr_t index) {
  if (instance == nullptr || index < 0 || index >= instance->count) return;
  instance->linkTarget = int32_t(index);
  GUI::Menu::Clear();
  static const char* const kLabels[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};
  for (int32_t g = 0; g < 8; ++g) GUI::Menu::AddEntry(kLabels[g], &WormholeModule::SetLinkGroup, g);
  GUI::Menu::Open();
}

void WormholeModule::SetLinkGroup(intptr_t group) {
  if (instance == nullptr || group < 0 || group > 7) return;
  const int32_t k = instance->linkTarget;
  if (k < 0 || k >= instance->count) return;
  instance->records[size_t(k)].group = int32_t(group);
}

void WormholeModule::Edit(float mouseX, float mouseY, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr && picture == 0) {
    int32_t w = 0, h = 0;
    picture = GUI::LoadImageTexture("Anomalies\\WormHole.bmp", &w, &h);
    if (picture != 0 && w > 0 && h > 0) pictureS = 64.0f / float(w), pictureT = 64.0f / float(h);
  }

  if (gfx != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      const MissionFile::WormholeRecord& w = records[size_t(i)];
      // A group outside 0..7 can only come from a file; it is drawn grey, never used as an index.
      const float* c = w.group >= 0 && w.group < 8 ? kTeamColours[w.group] : kTeamColours[7];
      const float lift = Within(w, mouseX, mouseY) || picked == i ? 0.2f : 0.0f;
      gfx->Colour4(c[0] + lift, c[1] + lift, c[2] + lift, 1.0f);
      DrawPicture(gfx, *this, w.position.x, w.position.y);
      DrawRecordId(w.id, w.position, scale);
    }
  }
  if (in == nullptr) return;
  const bool left = in->MouseButtonDown(0) != 0, right = in->MouseButtonDown(1) != 0;
  const bool leftWas = in->MouseButtonWasDown(0) != 0, rightWas = in->MouseButtonWasDown(1) != 0;

  if (placing != 0) {
    if (left && !leftWas) {
      AddWormhole(mouseX, mouseY);
      placing = 0;
      in->SetMouseButtonWasDown(0, 1);
    }
    if (gfx != nullptr) {
      gfx->Colour4(kTeamColours[0][0], kTeamColours[0][1], kTeamColours[0][2], 0.6f);
      DrawPicture(gfx, *this, mouseX, mouseY);
    }
  }
  if (!left && !right) {
    if (rightWas && picked >= 0 && picked < count) {
      GUI::Menu::Clear();
      GUI::Menu::AddEntry("Change Links", &WormholeModule::OpenLinkMenu, picked);
      GUI::Menu::AddEntry("Delete", &WormholeModule::DeleteRecord, picked);
      GUI::Menu::AddEntry("Assign ID", &BeginAssignId, reinterpret_cast<intptr_t>(records[size_t(picked)].id.data()));
      GUI::Menu::Open();
    }
    picked = -1;
  } else if (picked < 0 && !leftWas) {
    for (int32_t i = 0; i < count; ++i) {
      if (Within(records[size_t(i)], mouseX, mouseY)) {
        picked = i;
        in->SetMouseButtonWasDown(0, 1);
        break;
      }
    }
  } else if (picked >= 0 && picked < count && left) {
    records[size_t(picked)].position = Math::Vector3(mouseX, mouseY, 0.0f);
  }
  if (gfx != nullptr) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace Editor
