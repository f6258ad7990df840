#pragma once
// Stand-ins for the subsystems that start-up calls but that are not built yet: each keeps
// the name its owner will give it and does the least that lets start-up run its steps in
// order. The owning subsystem replaces each one; delete the stand-in when it lands.
#include <cstdint>

#include "engine/core/Kernel.h"

namespace Manager {

// The game world's object manager: stores the physics-world configuration it is given.
class ObjectManager {
 public:
  using CollisionCallback = void (*)(void* a, void* b, void* info);
  using ObjectCallback = void (*)(void* object);
  static void SetRigidBodyCount(int32_t n);
  static void SetAnimatedBodyCount(int32_t n);
  static void SetSizeEntry3(int32_t n);
  static void SetGravity(float x, float y, float z);
  static void Init();
  static void SetMaterial(int32_t index, float friction, float restitution);
  static void SetCollisionCallback(CollisionCallback callback);
  static void SetCollisionResponse(int32_t a, int32_t b, int32_t response);
  static void SetObjectCallback(ObjectCallback callback);
  static int32_t CollisionResponse(int32_t a, int32_t b);
};

// The registry of calls made on every machine: rows in call-number order.
class NamedCallTable {
 public:
  using Handler = void (*)(const void* payload);
  static int32_t Add(const char* name, Handler handler, int32_t payloadSize);
  static int32_t Count();
};

}  // namespace Manager

namespace Game {
void OnCollision(void* a, void* b, void* info);
void OnObjectRemoved(void* object);
void LoadGameData(const char* name);
}  // namespace Game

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

namespace Gfx {
// Game-side loaders: a picture whose key colour becomes transparent, and its mask.
uint32_t LoadKeyedTexture(const char* name, uint32_t* width, uint32_t* height);
uint32_t LoadMaskTexture(const char* name, uint32_t* width, uint32_t* height);
}  // namespace Gfx

namespace Asteroids { void LoadTextures(); }
namespace Wormholes { void LoadTexture(); }
namespace Barriers { void LoadTextures(); }
namespace Script { void RegisterApi(); }
namespace Match { void InitPlayerTable(); }
namespace Effects { void LoadArt(); }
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
class GameThread : public StandInScreen {
 public:
  GameThread() : StandInScreen("GameThread", 61, true) {}
};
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

namespace Game {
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
}  // namespace Game
