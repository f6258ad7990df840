/*
 * Keeps the linked list of modules, which each one joins at its end when constructed and leaves
 * when destroyed. It also holds the selected module and the one ID edit in progress. Destroying a
 * module closes any open edit, and drops the selection if it was that module, so neither is left
 * pointing into freed memory.
 */
#include "editor/Module.h"

#include "editor/EditorState.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/input/InputSystem.h"

namespace Editor {

namespace {
Module* first = nullptr;
Module* selected = nullptr;
}  // namespace

IdEdit idEdit;

Module::Module() {
  // Walking the links rather than the modules lets an empty list need no special case.
  Module** link = &first;
  while (*link != nullptr) link = &(*link)->next_;
  *link = this;
}

Module::~Module() {
  for (Module** link = &first; *link != nullptr; link = &(*link)->next_) {
    if (*link == this) {
      *link = next_;
      break;
    }
  }
  if (selected == this) selected = nullptr;
  if (idEdit.open != 0) idEdit = IdEdit();  // the field may have belonged to this module
}

Module* FirstModule() { return first; }

// The result also scales by the direction's length, so a pure turn needs a unit vector. (0, -1)
// gives the identity.
Math::Matrix4 LookAtMatrix(Math::Vector3 d) {
  return Math::Matrix4(-d.y, -d.x, 0.0f, 0.0f, d.x, -d.y, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
}

void SelectModule(Module* module) { selected = module; }
bool IsSelectedModule(const Module* module) { return module != nullptr && selected == module; }
Module* SelectedModule() { return selected; }

void BeginAssignId(intptr_t field) {
  idEdit.field = reinterpret_cast<char*>(field);
  idEdit.open = idEdit.field != nullptr ? 1 : 0;
  const Input::InputSystem* in = Input::InputSystem::Get();
  idEdit.x = in != nullptr ? in->MouseX() : 0.0f;
  idEdit.y = in != nullptr ? in->MouseY() : 0.0f;
}

void DrawRecordId(const MissionFile::Id& id, Math::Vector3 at, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (id[0] == 0 || gfx == nullptr || textFont == nullptr) return;
  gfx->Begin2D(0, 0, 800, 600);
  gfx->Colour3(1.0f, 0.0f, 0.0f);
  textFont->DrawText(kViewCentreX + scale * at.x, kViewCentreY + scale * at.y, 1.0f, true,
                     MissionFile::IdText(id).c_str());
  gfx->End2D();
}

}  // namespace Editor
