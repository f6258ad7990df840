#include "game/main/StandIns.h"

#include <cstring>

#include "engine/core/Console.h"
#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "game/screens/GameParticles.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/Services.h"
#include "game/match/UpdateDownload.h"


namespace Backdrop {
void InitDoorTransition() {}
void Draw() {}
void DrawDoorTransition() {}
}  // namespace Backdrop

namespace Game {
uint8_t targetPicking = 0;
}  // namespace Game


namespace Stats { void LoadArt() {} }
namespace WaitRoom {
void LoadPlayerStateIcons() {}
void AddMessage(int32_t sender, const char* text, float, float, float) { Console::Printf("[%d] %s", sender, text); }
}  // namespace WaitRoom

void LobbyWait::LobbyWaitThread::Run() { Lobby::RunUpdateFrame(); }


void InstallWorldStandIns() {}
