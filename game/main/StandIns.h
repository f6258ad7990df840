#pragma once
// Stand-ins for the subsystems that start-up calls but that are not built yet: each keeps
// the name its owner will give it and does the least that lets start-up run its steps in
// order. The owning subsystem replaces each one; delete the stand-in when it lands.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"

namespace Input {
// Stores its own global pointer, like the engine.
class InputSystem {
 public:
  InputSystem();
  static InputSystem* Get();
};
}  // namespace Input

namespace GUI {
class Font {
 public:
  static Font* Load(const char* name, int32_t flags);
};
class GuiSet {
 public:
  static GuiSet* Load(const char* name);
};
void SetDefaultFonts(Font* normal, Font* big);
void AddButtonSkin(int32_t width, int32_t height, const char* normal, const char* hover, const char* disabled,
                   const char* pressed);
void AddTextBoxSkin(int32_t border, int32_t height, const char* name);
uint32_t LoadImageTexture(const char* name, uint32_t* width, uint32_t* height);
}  // namespace GUI

namespace SoundFx {
void Init();
int32_t Load(const char* name, float volume, int32_t flags);
}  // namespace SoundFx

namespace Asteroids { void LoadTextures(); }
namespace Wormholes { void LoadTexture(); }
namespace Barriers { void LoadTextures(); }
namespace Script { void RegisterApi(); }
namespace Effects { void LoadArt(); }
namespace Stats { void LoadArt(); }
namespace Decals { void LoadAll(); }
namespace WaitRoom { void LoadPlayerStateIcons(); }


// The long-lived screens: tasks that do nothing until their subsystems land.
class StandInScreen : public Kernel::Thread {
 public:
  StandInScreen(const char* name, int32_t priority, bool isProtected) : Kernel::Thread(name, priority, isProtected) {}
  void Run() override {}
};
class RenderGameThread : public StandInScreen {
 public:
  RenderGameThread() : StandInScreen("RenderGameThread", 51, true) {}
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
class LobbyWaitThread : public StandInScreen {
 public:
  LobbyWaitThread() : StandInScreen("LobbyWaitThread", 40, true) {}
};
}  // namespace LobbyWait

// The first screen: draws through the engine for ten seconds, then wakes the main menu.
class SplashScreen : public Kernel::Thread {
 public:
  SplashScreen() : Kernel::Thread("Splash Screen", 1000, false) {}
  void Run() override;

 private:
  float secondsLeft_ = 10.0f;
};

// The game's own cursor, drawn last in every pass; stand-in: nothing to draw without input.
class ASDFSDFSDF : public Kernel::Thread {
 public:
  ASDFSDFSDF() : Kernel::Thread("ASDFSDFSDF", 0, false) {}
  void Run() override {}
};

namespace Manager { class BasicObj; }
class Ship;
namespace Items { struct ItemCode; }

// The later subsystems the turn engine calls, each doing nothing until its owner lands:
// the damage model, the weapons and the asteroid spawner.
namespace Damage { void TakeDamage(Ship* ship, int32_t amount, int32_t side, int32_t flags); }
namespace Weapons {
void FireMissile(Ship* shooter, const Items::ItemCode& item, int32_t noCluster);
void FireWave(Ship* shooter, const Items::ItemCode& item);
}  // namespace Weapons
namespace Asteroids { void SpawnIfDue(); }
// Hands the stand-ins above to the game world.
void InstallWorldStandIns();
namespace Game {
// The collision rules between game objects (weapons and damage): nothing happens yet on a
// reported contact.
void OnCollision(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point, const Math::Vector3& normal);
// Handlers of the five named calls.
void ShootMissile(const void* payload);
void ShootWave(const void* payload);
void ClientMove(const void* payload);
void RespondClientMove(const void* payload);
void ActivateUpgrade(const void* payload);
// The match and lobby handlers the network peer calls back.
void OnHostPlayerJoined(int32_t slot, const char* name);
void OnHostPlayerLeft(int32_t slot);
void OnHostGameMessage(int32_t slot, const uint8_t* payload, int32_t length);
void OnLobbyConnected(int32_t playerId, const char* ownName);
void OnLobbyDisconnected();
void OnLobbyMessage(const uint8_t* payload, int32_t length);
}  // namespace Game
