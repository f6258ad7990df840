#include "game/main/StandIns.h"

#include <cstring>

#include "engine/core/Console.h"
#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "game/match/UpdateDownload.h"

namespace Manager {
namespace {
int32_t rigidBodies = 10, animatedBodies = 10, sizeEntry3 = 20;
float gravity[3] = {0.0f, -9.8f, 0.0f};
int32_t responses[8][8] = {};
ObjectManager::CollisionCallback collisionCallback = nullptr;
ObjectManager::ObjectCallback objectCallback = nullptr;

struct NamedCall {
  char name[32];
  NamedCallTable::Handler handler;
  int32_t payloadSize;
};
NamedCall calls[100];
int32_t callCount = 0;
}  // namespace

void ObjectManager::SetRigidBodyCount(int32_t n) { rigidBodies = n; }
void ObjectManager::SetAnimatedBodyCount(int32_t n) { animatedBodies = n; }
void ObjectManager::SetSizeEntry3(int32_t n) { sizeEntry3 = n; }
void ObjectManager::SetGravity(float x, float y, float z) {
  gravity[0] = x;
  gravity[1] = y;
  gravity[2] = z;
}
void ObjectManager::Init() {}
void ObjectManager::SetMaterial(int32_t, float, float) {}
void ObjectManager::SetCollisionCallback(CollisionCallback callback) { collisionCallback = callback; }
void ObjectManager::SetCollisionResponse(int32_t a, int32_t b, int32_t response) {
  if (a < 0 || a > 7 || b < 0 || b > 7) return;
  responses[a][b] = responses[b][a] = response;
}
void ObjectManager::SetObjectCallback(ObjectCallback callback) { objectCallback = callback; }
int32_t ObjectManager::CollisionResponse(int32_t a, int32_t b) {
  return a >= 0 && a < 8 && b >= 0 && b < 8 ? responses[a][b] : 0;
}

int32_t NamedCallTable::Add(const char* name, Handler handler, int32_t payloadSize) {
  if (callCount >= 100) return -1;
  NamedCall& row = calls[callCount];
  std::strncpy(row.name, name, sizeof row.name - 1);
  row.name[sizeof row.name - 1] = '\0';
  row.handler = handler;
  row.payloadSize = payloadSize;
  return callCount++;
}
int32_t NamedCallTable::Count() { return callCount; }

}  // namespace Manager

namespace Game {
void OnCollision(void*, void*, void*) {}
void OnObjectRemoved(void*) {}
void LoadGameData(const char*) {}
void ShootMissile(const void*) {}
void ShootWave(const void*) {}
void ClientMove(const void*) {}
void RespondClientMove(const void*) {}
void ActivateUpgrade(const void*) {}
void OnHostPlayerJoined(int32_t, const char*) {}
void OnHostPlayerLeft(int32_t) {}
void OnHostGameMessage(int32_t, const uint8_t*, int32_t) {}
}  // namespace Game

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

namespace Gfx {
uint32_t LoadKeyedTexture(const char* name, uint32_t* width, uint32_t* height) {
  return LoadTexture(name, width, height, 27, false);
}
uint32_t LoadMaskTexture(const char* name, uint32_t* width, uint32_t* height) {
  return LoadTexture(name, width, height, 27, false);
}
}  // namespace Gfx

namespace Asteroids { void LoadTextures() {} }
namespace Wormholes { void LoadTexture() {} }
namespace Barriers { void LoadTextures() {} }
namespace Script { void RegisterApi() {} }
namespace Match { void InitPlayerTable() {} }
namespace Effects { void LoadArt() {} }
namespace Stats { void LoadArt() {} }
namespace Decals { void LoadAll() {} }
namespace WaitRoom {
void LoadPlayerStateIcons() {}
void AddMessage(int32_t sender, const char* text, float, float, float) { Console::Printf("[%d] %s", sender, text); }
}  // namespace WaitRoom

void LobbyWait::LobbyWaitThread::Run() { Lobby::RunUpdateFrame(); }


