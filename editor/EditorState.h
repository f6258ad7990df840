#pragma once
// What the editor's screens and modules share: the map view's place on the window, the game
// type being edited, the menu, the fonts, skins and textures loaded at start-up, and the
// three screens that hand over to each other. Set up by the program's start-up.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Tree.h"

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

}  // namespace Editor
