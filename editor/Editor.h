#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Tree.h"

// The mission editor: one window in which the user places the features of one mission map
// and saves them as a mission file the game plays. Three screens, each a task on the main
// thread: the editing screen, the save screen and the open screen; a screen hands over by
// waking the next and putting itself to sleep.
namespace Editor {

// The map view: 600 x 600 pixels centred on (500, 300), 0.3 pixels per map unit.
constexpr float kViewCentreX = 500.0f;
constexpr float kViewCentreY = 300.0f;
constexpr float kViewHalf = 300.0f;
constexpr float kScale = kViewHalf / 1000.0f;

// 0 "Last Man Standing", 1 "Capture the Pod", 2 "Deathmatch".
extern int32_t gameType;
// The name shown for a game type; empty for a number outside the table.
const char* GameTypeName(int32_t type);

extern GUI::Tree* menu;
extern GUI::TreeItem* scriptsItem;
extern GUI::Font* textFont;
extern int32_t wideButtonSkin;
extern int32_t shipSelectSkin;
extern int32_t textBoxSkin;
extern uint32_t bracketTexture;
extern uint32_t randomShipTexture;

extern Kernel::Thread* editorThread;
extern Kernel::Thread* saveThread;
class MissionOpenThread;
extern MissionOpenThread* missionOpener;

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

// Creates the seven modules in file-section order.
void CreateModules();
// Deletes them in the same order.
void DeleteModules();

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
