#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "editor/EditorState.h"
#include "engine/core/Kernel.h"
#include "engine/services/gui/Tree.h"

// The mission editor: one window in which the user places the features of one mission map
// and saves them as a mission file the game plays. Three screens, each a task on the main
// thread: the editing screen, the save screen and the open screen; a screen hands over by
// waking the next and putting itself to sleep.
namespace Editor {

// Menu callbacks.
void SetGameType(GUI::TreeItem* item, intptr_t type);
// Asks "Reset map?" and on Yes resets every module.
void ResetMap(GUI::TreeItem* item, intptr_t value);
void ShowResetTooltip(GUI::TreeItem* item, intptr_t value);

// The editing screen: draws the map and the panel and drives the modules, once a frame.
class EditorThread : public Kernel::Thread {
 public:
  EditorThread();
  void Run() override;
};

// The program: start-up, main loop, shutdown. 0 when the main loop has ended.
int WinMain();
// The editor's installation of the world's links and the window's hooks: it plays no match,
// makes no sound through the world, has no computer players and no lobby, so every world slot
// gets its do-nothing one; the window gets the input system and the GUI's tooltips and file
// dialogs.
void InstallLinks();
// The names of the slots no implementation was installed in.
std::vector<std::string> EmptySlots();

}  // namespace Editor
