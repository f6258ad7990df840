/*
 * Runs the splash screen and draws the mouse cursor, each as a kernel task with its own Run. The
 * splash counts its seconds down, then kills itself and wakes the menu's task. The cursor loads
 * its picture in Init, and each Run lifts an input suspension just long enough to read the mouse
 * and draw.
 */
#include "game/main/SplashScreen.h"

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/input/InputSystem.h"
#include "game/main/Game.h"
#include "game/world/PlayerTable.h"
#include "game/world/Fx.h"
#include "game/screens/Backdrop.h"
#include "game/screens/BattleView.h"
#include "platform/Clock.h"

SplashScreen::SplashScreen() : Kernel::Thread("Splash Screen", 1000, false) { Backdrop::InitDoorTransition(); }

void SplashScreen::Run() {
  Input::InputSystem* in = Input::InputSystem::Get();
  // 1. The first frame's time was spent loading before the splash could show: it is not the
  // splash's own, else a slow start-up would end the splash before anyone saw it.
  if (shown_) secondsLeft_ -= Window::frameSeconds;
  shown_ = true;
  // 2. A click ends it at the release; the next screen must not see the same release.
  const bool released = in != nullptr && in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0;
  if (secondsLeft_ < 0.0f || released) {
    if (in != nullptr) in->SetMouseButtonWasDown(0, 0);
    Kill();
    // CreateScreens put the menu to sleep, so it needs this wake to take over from the splash.
    if (Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread")) menu->Wake();
  }
  // 3.
  if (Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get()) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0.0f, 0.0f, 0.0f);
    gfx->DrawQuad(400, 300, 400, 300);
    Backdrop::Draw();
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    if (GUI::theGuiSet != nullptr) {
      GUI::theGuiSet->SelectPage("SplashScreen");
      GUI::theGuiSet->Run(false);
    }
    gfx->End2D();
    Backdrop::DrawDoorTransition();
  }
  // 4.
  Platform::SleepMilliseconds(10);
}

bool ASDFSDFSDF::Init() {
  texture_ = Gfx::LoadTexture("Misc\\GameCursor.bmp", nullptr, nullptr, 20, false);
  return true;
}

void ASDFSDFSDF::Run() {
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (in == nullptr || gfx == nullptr) return;
  // 1.
  const uint8_t reason = in->GetSuspendReason();
  // The reason is read before this call so that the same one can be put back at the end. The early
  // return above comes before it and leaves a suspension untouched.
  in->Resume();
  // 2-3.
  gfx->Begin2D(0, 0, 800, 600);
  const int32_t local = Match::LocalTeam;
  // A team outside 0 to 7, such as -1, takes the colour of team 0.
  const int32_t team = local >= 0 && local < 8 ? local : 0;
  const GameFx::Colour c = GameFx::TeamColour(team);
  // Moves each component halfway to white, so that dark team colours stay visible: 0 becomes 0.5,
  // 0.2 becomes 0.6 and 1 stays 1.
  gfx->Colour3((c.r + 1.0f) * 0.5f, (c.g + 1.0f) * 0.5f, (c.b + 1.0f) * 0.5f);
  // 4.
  gfx->SetBlendMode(1, 1);
  gfx->SetDepthMode(0, false);
  // 5.
  float offset = 16.0f;
  uint32_t texture = texture_;
  // While targeting, the picture sits on the mouse position itself, and white replaces the team
  // tint set above.
  if (TheRenderGameThread != nullptr && TheRenderGameThread->targetingMode != 0) {
    offset = 0.0f;
    texture = Game::startupArt[Game::kTargetArt];
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  // 6.
  gfx->DrawTexturedQuad(in->MouseX() + offset, in->MouseY() + offset, 16, 16, texture);
  // 7.
  gfx->SetDepthMode(2, true);
  gfx->SetBlendMode(6, 7);
  gfx->End2D();
  // 8.
  in->Suspend(reason);
}
