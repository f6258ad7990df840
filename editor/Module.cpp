#include "editor/Module.h"

#include "engine/services/input/InputSystem.h"

namespace Editor {

namespace {
Module* first = nullptr;
Module* selected = nullptr;
}  // namespace

IdEdit idEdit;

Module::Module() {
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

}  // namespace Editor
