#pragma once
// Stand-ins for the subsystems that start-up calls but that are not built yet: each keeps
// the name its owner will give it and does the least that lets start-up run its steps in
// order. The owning subsystem replaces each one; delete the stand-in when it lands.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"

// The front-end backdrop of the screens: nothing to draw until the screens land.
namespace Backdrop {
void InitDoorTransition();
void Draw();
void DrawDoorTransition();
}  // namespace Backdrop

namespace Game {
// The game world's team colours (red, green, blue in 0..1) and the local player's team;
// the battlefield view's target-picking flag. The cursor reads them.
extern float teamColours[8][3];
extern int32_t localTeam;
extern uint8_t targetPicking;
}  // namespace Game


namespace Script { void RegisterApi(); }
namespace Stats { void LoadArt(); }
namespace Decals { void LoadAll(); }
namespace WaitRoom {
void LoadPlayerStateIcons();
// The in-game message list (sender, text, colour); stand-in: a console line.
void AddMessage(int32_t sender, const char* text, float r, float g, float b);
}  // namespace WaitRoom


// The long-lived screens: tasks that do nothing until their subsystems land.
class StandInScreen : public Kernel::Thread {
 public:
  StandInScreen(const char* name, int32_t priority, bool isProtected) : Kernel::Thread(name, priority, isProtected) {}
  void Run() override {}
};
class BlackboardThread : public StandInScreen {
 public:
  explicit BlackboardThread(int32_t) : StandInScreen("BlackboardThread", 50, true) {}
};
namespace Stats {
class StatsThread : public StandInScreen {
 public:
  StatsThread() : StandInScreen("StatsThread", 40, true) {}
};
}  // namespace Stats
class WaitRoomThread : public StandInScreen {
 public:
  WaitRoomThread() : StandInScreen("WaitRoomThread", 40, true) {}
};
namespace LobbyLogin {
class MenuScreenThread : public StandInScreen {
 public:
  MenuScreenThread() : StandInScreen("MenuScreenThread", 40, true) {}
};
}  // namespace LobbyLogin
namespace LobbyWait {
// Stand-in: of the lobby room's frame, only the self-update's main-thread part.
class LobbyWaitThread : public StandInScreen {
 public:
  LobbyWaitThread() : StandInScreen("LobbyWaitThread", 40, true) {}
  void Run() override;
};
}  // namespace LobbyWait

namespace Manager { class BasicObj; }
class Ship;
namespace Items { struct ItemCode; }

// Hands the stand-ins above to the game world.
void InstallWorldStandIns();
