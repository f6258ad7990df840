#include <cmath>

#include "editor/Editor.h"
#include "editor/Modules.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Menu.h"
#include "engine/services/input/InputSystem.h"

namespace Editor {

namespace {

constexpr float kNormal[4] = {0.5f, 0.25f, 0.0f, 0.6f};
constexpr float kHighlighted[4] = {0.7f, 0.45f, 0.2f, 0.6f};

float Distance(Math::Vector3 c, float x, float y) {
  const float dx = c.x - x, dy = c.y - y;
  return std::sqrt(dx * dx + dy * dy);
}

// Twelve triangles from the centre, 30 degrees of the rim each.
void DrawDisc(Gfx::GfxEngine* gfx, Math::Vector3 centre, float radius) {
  constexpr float kStep = 3.14159265f / 6.0f;
  for (int32_t k = 0; k < 12; ++k) {
    const float a0 = -kStep * float(k), a1 = -kStep * float(k + 1);
    const Math::Vector3 p0(centre.x - radius * std::sin(a0), centre.y + radius * std::cos(a0), 0.0f);
    const Math::Vector3 p1(centre.x - radius * std::sin(a1), centre.y + radius * std::cos(a1), 0.0f);
    gfx->DrawTriangle(centre, p0, p1);
  }
}

}  // namespace

bool AsteroidModule::AddField(float x, float y) {
  if (!MissionFile::InsideMap(x, y)) return false;
  return Add(NewRecord(Math::Vector3(x, y, 0.0f)));
}

void AsteroidModule::BeginResize(intptr_t index) {
  if (instance == nullptr || index < 0 || index >= instance->count) return;
  instance->resizing = 1;
  instance->picked = int32_t(index);
}

void AsteroidModule::DeleteRecord(intptr_t index) {
  if (instance == nullptr || index < 0 || index >= instance->count) return;
  instance->Delete(int32_t(index));
  instance->picked = -1;
  instance->resizing = 0;
}

void AsteroidModule::Edit(float mouseX, float mouseY, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr) {
    for (int32_t i = 0; i < count; ++i) {
      const MissionFile::AsteroidFieldRecord& f = records[size_t(i)];
      gfx->Colour4v(Distance(f.centre, mouseX, mouseY) <= f.radius || picked == i ? kHighlighted : kNormal);
      DrawDisc(gfx, f.centre, f.radius);
      DrawRecordId(f.id, f.centre, scale);
    }
  }
  if (in == nullptr) return;
  const bool left = in->MouseButtonDown(0) != 0, right = in->MouseButtonDown(1) != 0;
  const bool leftWas = in->MouseButtonWasDown(0) != 0, rightWas = in->MouseButtonWasDown(1) != 0;

  if (placing != 0) {
    if (left && !leftWas) {
      AddField(mouseX, mouseY);
      placing = 0;
      in->SetMouseButtonWasDown(0, 1);
    }
    if (gfx != nullptr) {
      gfx->Colour4v(kHighlighted);
      DrawDisc(gfx, Math::Vector3(mouseX, mouseY, 0.0f), 100.0f);
    }
  }
  if (left || right) {
    if (resizing != 0) {
      // The click that fixes the size picks nothing.
      resizing = 0;
      picked = -1;
      in->SetMouseButtonWasDown(0, 1);
    } else if (picked < 0) {
      if (!in->MouseButtonWasDown(0)) {
        for (int32_t i = 0; i < count; ++i) {
          const MissionFile::AsteroidFieldRecord& f = records[size_t(i)];
          // Only a press that picks is consumed: the modules after this one still see the others.
          if (Distance(f.centre, mouseX, mouseY) < f.radius) {
            picked = i;
            in->SetMouseButtonWasDown(0, 1);
            break;
          }
        }
      }
    } else if (picked < count && left) {
      records[size_t(picked)].centre = Math::Vector3(mouseX, mouseY, 0.0f);
    }
  } else if (resizing != 0) {
    if (picked >= 0 && picked < count) {
      records[size_t(picked)].radius = Distance(records[size_t(picked)].centre, mouseX, mouseY);
    } else {
      resizing = 0;
    }
  } else {
    if (rightWas && picked >= 0 && picked < count) {
      GUI::Menu::Clear();
      GUI::Menu::AddEntry("Size", &AsteroidModule::BeginResize, picked);
      GUI::Menu::AddEntry("Delete", &AsteroidModule::DeleteRecord, picked);
      GUI::Menu::AddEntry("Assign ID", &BeginAssignId, reinterpret_cast<intptr_t>(records[size_t(picked)].id.data()));
      GUI::Menu::Open();
    }
    picked = -1;
  }
  if (gfx != nullptr) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

}  // namespace Editor
