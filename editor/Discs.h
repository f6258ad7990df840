#pragma once
#include <cmath>

#include "editor/EditorState.h"
#include "editor/Module.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Menu.h"
#include "engine/services/input/InputSystem.h"

// The editing of round map areas (asteroid fields, trigger zones): drawn as discs, placed by
// a click, picked by a press inside, dragged with the left button, sized with "Size" until
// the next press, and offered "Size", "Delete" and "Assign ID" on a right click.
namespace Editor {

inline float DistanceTo(Math::Vector3 c, float x, float y) {
  const float dx = c.x - x, dy = c.y - y;
  return std::sqrt(dx * dx + dy * dy);
}

// Twelve triangles from the centre, 30 degrees of the rim each.
inline void DrawDisc(Gfx::GfxEngine* gfx, Math::Vector3 centre, float radius) {
  constexpr float kStep = 3.14159265f / 6.0f;
  for (int32_t k = 0; k < 12; ++k) {
    const float a0 = -kStep * float(k), a1 = -kStep * float(k + 1);
    const Math::Vector3 p0(centre.x - radius * std::sin(a0), centre.y + radius * std::cos(a0), 0.0f);
    const Math::Vector3 p1(centre.x - radius * std::sin(a1), centre.y + radius * std::cos(a1), 0.0f);
    gfx->DrawTriangle(centre, p0, p1);
  }
}

// Area gives, for the module's record type: Centre, Radius, SetRadius, Round (drawn and
// pickable), Add(module, x, y), and the colours kNormal and kHighlighted.
template <class Area, class M>
void EditDiscs(M& m, float mouseX, float mouseY, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr) {
    for (int32_t i = 0; i < m.count; ++i) {
      const auto& r = m.records[size_t(i)];
      if (Area::Round(r)) {
        const bool lit = DistanceTo(Area::Centre(r), mouseX, mouseY) <= Area::Radius(r) || m.picked == i;
        gfx->Colour4v(lit ? Area::kHighlighted : Area::kNormal);
        DrawDisc(gfx, Area::Centre(r), Area::Radius(r));
      }
      DrawRecordId(r.id, Area::Centre(r), scale);
    }
  }
  if (in == nullptr) return;
  const bool left = in->MouseButtonDown(0) != 0, right = in->MouseButtonDown(1) != 0;
  const bool rightWas = in->MouseButtonWasDown(1) != 0;

  if (m.placing != 0) {
    if (left && in->MouseButtonWasDown(0) == 0) {
      Area::Add(m, mouseX, mouseY);
      m.placing = 0;
      in->SetMouseButtonWasDown(0, 1);
    }
    if (gfx != nullptr) {
      gfx->Colour4v(Area::kHighlighted);
      DrawDisc(gfx, Math::Vector3(mouseX, mouseY, 0.0f), 100.0f);
    }
  }
  if (left || right) {
    if (m.resizing != 0) {
      // The click that fixes the size picks nothing.
      m.resizing = 0;
      m.picked = -1;
      in->SetMouseButtonWasDown(0, 1);
    } else if (m.picked < 0) {
      if (in->MouseButtonWasDown(0) == 0) {
        for (int32_t i = 0; i < m.count; ++i) {
          const auto& r = m.records[size_t(i)];
          // Only a press that picks is consumed: the modules after this one still see the others.
          if (Area::Round(r) && DistanceTo(Area::Centre(r), mouseX, mouseY) < Area::Radius(r)) {
            m.picked = i;
            in->SetMouseButtonWasDown(0, 1);
            break;
          }
        }
      }
    } else if (m.picked < m.count && left) {
      Area::Centre(m.records[size_t(m.picked)]) = Math::Vector3(mouseX, mouseY, 0.0f);
    }
  } else if (m.resizing != 0) {
    if (m.picked >= 0 && m.picked < m.count) {
      auto& r = m.records[size_t(m.picked)];
      if (Area::Round(r)) Area::SetRadius(r, DistanceTo(Area::Centre(r), mouseX, mouseY));
    } else {
      m.resizing = 0;
    }
  } else {
    if (rightWas && m.picked >= 0 && m.picked < m.count) {
      GUI::Menu::Clear();
      GUI::Menu::AddEntry("Size", &M::BeginResize, m.picked);
      GUI::Menu::AddEntry("Delete", &M::DeleteRecord, m.picked);
      GUI::Menu::AddEntry("Assign ID", &BeginAssignId, reinterpret_cast<intptr_t>(m.records[size_t(m.picked)].id.data()));
      GUI::Menu::Open();
    }
    m.picked = -1;
  }
  if (gfx != nullptr) gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

// The pop-up's "Size" and "Delete"; an index outside the table (a stale pop-up) does nothing.
template <class M>
void BeginResizeOf(M* m, intptr_t index) {
  if (m == nullptr || index < 0 || index >= m->count) return;
  m->resizing = 1;
  m->picked = int32_t(index);
}
template <class M>
void DeleteRecordOf(M* m, intptr_t index) {
  if (m == nullptr || index < 0 || index >= m->count) return;
  m->Delete(int32_t(index));
  m->picked = -1;
  m->resizing = 0;
}

}  // namespace Editor
