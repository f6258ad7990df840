/*
 * Defines the state the editor's screens and modules share, with its values from before start-up:
 * null pointers, -1 for the skins, 0 for the textures and the game type.
 */
#include "editor/EditorState.h"

namespace Editor {

int32_t gameType = 0;
GUI::Tree* menu = nullptr;
GUI::TreeItem* scriptsItem = nullptr;
GUI::Font* textFont = nullptr;
int32_t wideButtonSkin = -1;
int32_t shipSelectSkin = -1;
int32_t textBoxSkin = -1;
uint32_t bracketTexture = 0;
uint32_t randomShipTexture = 0;
Kernel::Thread* editorThread = nullptr;
Kernel::Thread* saveThread = nullptr;
MissionOpenThread* missionOpener = nullptr;

namespace {
const char kGameTypeNames[3][32] = {"Last Man Standing", "Capture the Pod", "Deathmatch"};
}  // namespace

// The range test keeps an unknown number from reading past the three names.
const char* GameTypeName(int32_t type) { return type >= 0 && type < 3 ? kGameTypeNames[type] : ""; }

}  // namespace Editor
