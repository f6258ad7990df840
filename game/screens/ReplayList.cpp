#include "game/screens/ReplayList.h"

#include <string>

#include "engine/core/Console.h"
#include "engine/core/PlainText.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ScreenArt.h"
#include "platform/MessageBox.h"

ReplayThread::ReplayThread() : Kernel::Thread("ReplayThread", 40, true) {}

// Filled once, when the kernel starts the task (names past 64 or 127 characters left out).
bool ReplayThread::Init() {
  Replay::FillFileList();
  return true;
}

bool ReplayThread::Frame(float seconds, float mouseY, bool down, bool wasDown, bool escape) {
  Replay::FileList& list = Replay::TheFileList;
  list.clickDelay -= seconds;
  const GUI::Font* font = Screens::Font();
  const float half = font != nullptr ? font->TextHeight(0.5f) : 10.0f;
  for (int32_t i = 0; i < list.count; ++i) {
    const float y = kFirstRowY + kRowStep * float(i);
    if (down && mouseY >= y - half && mouseY <= y + half) list.selected = i;
  }
  bool leave = false;
  // The release may come anywhere on the screen: it starts whatever row is selected.
  if (list.clickDelay <= 0.0f && wasDown && !down && list.selected >= 0 && list.selected < list.count) {
    std::string error;
    if (Replay::StartPlayback(list.names[list.selected], &error)) {
      Replay::PlayTurn();
      leave = true;
    } else {
      // A file that cannot be played stays listed, and the player reads why.
      const std::string text = "Replay " + Core::PlainText(list.names[list.selected]) + " cannot be played: " + error + ".";
      Console::Printf("%s\n", text.c_str());
      Platform::MessageBox("Replay", text.c_str(), Platform::kMessageBoxOk | Platform::kMessageBoxIconWarning);
    }
  }
  // An empty list would otherwise keep the player here for good.
  if (!leave && escape) {
    if (Kernel::Thread* menu = Kernel::FindThread("MenuScreenThread")) menu->Wake();
    leave = true;
  }
  if (leave) {
    SetProtected(false);
    Kill();
  }
  return leave;
}

void ReplayThread::Run() {
  const Replay::FileList& list = Replay::TheFileList;
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::Font* font = Screens::Font();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->SetDepthMode(0, false);
    gfx->Colour3(0, 0, 0);
    gfx->DrawQuad(400, 300, 400, 300);
  }
  Backdrop::Draw();
  if (in != nullptr)
    Frame(Window::frameSeconds, in->MouseY(), in->MouseButtonDown(0) != 0, in->MouseButtonWasDown(0) != 0,
          in->KeyPressed(0x01) != 0);
  else
    Frame(Window::frameSeconds, -1.0f, false, false, false);
  for (int32_t i = 0; i < list.count; ++i) {
    const float y = kFirstRowY + kRowStep * float(i);
    if (gfx != nullptr) {
      if (i == list.selected) gfx->Colour3(1, 1, 1);
      else gfx->Colour3(1, 0, 0);
    }
    // A file's name as the folder has it, one plain line.
    if (font != nullptr && font->IsLoaded()) font->DrawText(400, y, 1.0f, false, Core::PlainText(list.names[i]).c_str());
  }
  if (gfx != nullptr) {
    gfx->Colour3(1, 1, 1);
    gfx->SetDepthMode(2, true);
    gfx->End2D();
  }
}
