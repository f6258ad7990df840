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
float teamColours[8][3] = {{0.1f, 0.85f, 0.2f}, {0.9f, 0.15f, 0.1f}, {0.15f, 0.35f, 0.95f}, {0.95f, 0.9f, 0.1f},
                           {0.65f, 0.2f, 0.85f}, {0.1f, 0.85f, 0.8f}, {0.95f, 0.55f, 0.1f}, {0.55f, 0.55f, 0.55f}};
int32_t localTeam = 0;
uint8_t targetPicking = 0;
}  // namespace Game


namespace Script { void RegisterApi() {} }
namespace Stats { void LoadArt() {} }
namespace Decals { void LoadAll() {} }
namespace WaitRoom {
void LoadPlayerStateIcons() {}
void AddMessage(int32_t sender, const char* text, float, float, float) { Console::Printf("[%d] %s", sender, text); }
}  // namespace WaitRoom

void LobbyWait::LobbyWaitThread::Run() { Lobby::RunUpdateFrame(); }


void InstallWorldStandIns() {}
