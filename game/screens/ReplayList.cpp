#include "game/screens/ReplayList.h"

#include <string>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/Replay.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ScreenArt.h"

ReplayThread::ReplayThread() : Kernel::Thread("ReplayThread", 40, true) {}

// Filled once, when the kernel starts the task (names past 64 or 127 characters left out).
bool ReplayThread::Init() {
  Replay::FillFileList();
  return true;
}

void ReplayThread::Run() {
  Replay::FileList& list = Replay::TheFileList;
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::Font* font = Screens::Font();
  // 1.
  list.clickDelay -= Window::frameSeconds;
  // 2.
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->SetDepthMode(0, false);
    gfx->Colour3(0, 0, 0);
    gfx->DrawQuad(400, 300, 400, 300);
  }
  Backdrop::Draw();
  // 3.
  const float half = font != nullptr ? font->TextHeight(0.5f) : 10.0f;
  for (int32_t i = 0; i < list.count; ++i) {
    const float y = 20.0f + 20.0f * float(i);
    if (gfx != nullptr) {
      if (i == list.selected) gfx->Colour3(1, 1, 1);
      else gfx->Colour3(1, 0, 0);
    }
    if (font != nullptr && font->IsLoaded()) font->DrawText(400, y, 1.0f, false, list.names[i]);
    if (in != nullptr && in->MouseButtonDown(0) != 0 && in->MouseY() >= y - half && in->MouseY() <= y + half)
      list.selected = i;
  }
  if (gfx != nullptr) gfx->Colour3(1, 1, 1);
  // 4.
  bool leave = false;
  if (in != nullptr && list.clickDelay <= 0.0f && in->MouseButtonWasDown(0) != 0 && in->MouseButtonDown(0) == 0 &&
      list.selected >= 0 && list.selected < list.count) {
    std::string error;
    if (Replay::StartPlayback(list.names[list.selected], &error)) {
      Replay::PlayTurn();
      leave = true;
    } else if (Console::theConsole != nullptr) {
      // A file that cannot be played stays listed; the reason goes to the console.
      Console::theConsole->Printf("%s: %s\n", list.names[list.selected], error.c_str());
    }
  }
  // An empty list would otherwise keep the player here for good.
  if (!leave && in != nullptr && in->KeyPressed(0x01) != 0) {
    if (Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread")) menu->Wake();
    leave = true;
  }
  // 5.
  if (gfx != nullptr) {
    gfx->SetDepthMode(2, true);
    gfx->End2D();
  }
  if (leave) {
    SetProtected(false);
    Kill();
  }
}
