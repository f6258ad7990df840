#include "game/main/StandIns.h"

#include <cstring>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "game/world/Services.h"
#include "platform/Clock.h"

namespace Game {
void OnCollision(Manager::BasicObj*, Manager::BasicObj*, const Math::Vector3&, const Math::Vector3&) {}
void ShootMissile(const void*) {}
void ShootWave(const void*) {}
void ClientMove(const void*) {}
void RespondClientMove(const void*) {}
void ActivateUpgrade(const void*) {}
void OnHostPlayerJoined(int32_t, const char*) {}
void OnHostPlayerLeft(int32_t) {}
void OnHostGameMessage(int32_t, const uint8_t*, int32_t) {}
void OnLobbyConnected(int32_t, const char*) {}
void OnLobbyDisconnected() {}
void OnLobbyMessage(const uint8_t*, int32_t) {}
}  // namespace Game

namespace Input {
namespace {
InputSystem* input = nullptr;
}
InputSystem::InputSystem() { input = this; }
InputSystem* InputSystem::Get() { return input; }
}  // namespace Input

namespace GUI {
Font* Font::Load(const char*, int32_t) { return nullptr; }
GuiSet* GuiSet::Load(const char*) { return nullptr; }
void SetDefaultFonts(Font*, Font*) {}
void AddButtonSkin(int32_t, int32_t, const char*, const char*, const char*, const char*) {}
void AddTextBoxSkin(int32_t, int32_t, const char*) {}
uint32_t LoadImageTexture(const char* name, uint32_t* width, uint32_t* height) {
  return Gfx::LoadTexture(name, width, height, 27, false);
}
}  // namespace GUI

namespace SoundFx {
void Init() {}
int32_t Load(const char*, float, int32_t) { return -1; }
}  // namespace SoundFx

namespace Asteroids { void LoadTextures() {} }
namespace Wormholes { void LoadTexture() {} }
namespace Barriers { void LoadTextures() {} }
namespace Script { void RegisterApi() {} }
namespace Effects { void LoadArt() {} }
namespace Stats { void LoadArt() {} }
namespace Decals { void LoadAll() {} }
namespace WaitRoom { void LoadPlayerStateIcons() {} }


void SplashScreen::Run() {
  secondsLeft_ -= Window::frameSeconds;
  if (secondsLeft_ < 0.0f) {
    Kill();
    if (Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread")) menu->Wake();
  }
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  gfx->Begin2D(0, 0, 800, 600);
  gfx->Colour3(0.0f, 0.0f, 0.0f);
  gfx->DrawQuad(400, 300, 400, 300);
  gfx->Colour3(1.0f, 1.0f, 1.0f);
  gfx->DrawTexturedQuad(400, 300, 200, 200, Game::ringTexture);
  gfx->End2D();
  Platform::SleepMilliseconds(10);
}

namespace Damage { void TakeDamage(Ship*, int32_t, int32_t, int32_t) {} }
namespace Weapons {
void FireMissile(Ship*, const Items::ItemCode&, int32_t) {}
void FireWave(Ship*, const Items::ItemCode&) {}
}  // namespace Weapons
namespace Asteroids { void SpawnIfDue() {} }

void InstallWorldStandIns() {
  WorldServices::takeDamage = &Damage::TakeDamage;
  WorldServices::fireMissile = &Weapons::FireMissile;
  WorldServices::fireWave = &Weapons::FireWave;
  WorldServices::spawnAsteroids = &Asteroids::SpawnIfDue;
}
