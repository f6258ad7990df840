#include "game/main/StandIns.h"

#include <cstring>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "game/screens/GameParticles.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/Services.h"
#include "game/match/UpdateDownload.h"
#include "platform/Clock.h"

namespace Game {
void ShootMissile(const void*) {}
void ShootWave(const void*) {}
void ClientMove(const void*) {}
void RespondClientMove(const void*) {}
void ActivateUpgrade(const void*) {}
void OnHostPlayerJoined(int32_t, const char*) {}
void OnHostPlayerLeft(int32_t) {}
void OnHostGameMessage(int32_t, const uint8_t*, int32_t) {}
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


namespace Asteroids { void LoadTextures() {} }
namespace Wormholes { void LoadTexture() {} }
namespace Barriers { void LoadTextures() {} }
namespace Script { void RegisterApi() {} }
namespace Stats { void LoadArt() {} }
namespace Decals { void LoadAll() {} }
namespace WaitRoom {
void LoadPlayerStateIcons() {}
void AddMessage(int32_t sender, const char* text, float, float, float) { Console::Printf("[%d] %s", sender, text); }
}  // namespace WaitRoom

void LobbyWait::LobbyWaitThread::Run() { Lobby::RunUpdateFrame(); }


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

namespace Asteroids { void SpawnIfDue() {} }
namespace AI { void UpdateShip(int32_t, int32_t) {} }

std::unique_ptr<SoundFx::Engine> MakeAudioEngine() { return nullptr; }

namespace {
// The engine's particle table is not built yet: its kinds and emitters are nothing, but
// every spawn still makes the one draw the table would make. The battlefield's own rings
// are real.
class StandInParticles : public GameFx::ParticleEngine {
 public:
  int32_t NewKind() override { return 0; }
  void DefineKind(int32_t, uint32_t, float, float, float, const GameFx::Colour&, const GameFx::Colour&, float) override {}
  void AddKindUse(int32_t) override {}
  void ReleaseKindUse(int32_t) override {}
  int32_t Spawn(const Math::Vector3&, const Math::Vector3&, int32_t) override {
    Rand(0.0f, 1.0f);
    return -1;
  }
  int32_t NewEmitter(uint32_t, float, const Math::Vector3&, const Math::Vector3&, float, float, float, float, float,
                     const GameFx::Colour&, const GameFx::Colour&) override {
    return -1;
  }
  void SetEmitter(int32_t, const Math::Vector3&, const Math::Vector3&, const Math::Vector3&) override {}
  void DeleteEmitter(int32_t) override {}
  void AddObjectEffect(Manager::BasicObj* object, int32_t side, int32_t colourRow) override {
    Effects::AddObjectEffect(object, side, colourRow);
  }
  void RemoveEffectsFor(Manager::BasicObj* object) override { Effects::RemoveForObject(object); }
  void AddStreak(const Math::Vector3& t, const Math::Vector3& h, float r, float g, float b) override {
    GameParticles::Add(t.x, t.y, t.z, h.x, h.y, h.z, r, g, b);
  }
  void AgeStreaks() override { GameParticles::Age(Window::frameSeconds); }
  void AddFlash(const Math::Vector3& p) override { Effects::AddFlash(p.x, p.y, p.z); }
};
StandInParticles particles;
}  // namespace

void InstallWorldStandIns() {
  GameFx::SetEngine(&particles);
  WorldServices::spawnAsteroids = &Asteroids::SpawnIfDue;
  WorldServices::planComputerSquad = &AI::UpdateShip;
}
