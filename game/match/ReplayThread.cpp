/*
 * Lets the player start a recorded match: Init fills the shared file list, and Run feeds each
 * frame's mouse state into Frame. Frame works on that one global list, whose click delay,
 * selection and names decide when a playback starts. A started playback ends the task.
 */
#include "game/match/ReplayThread.h"

#include <cstring>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/Replay.h"

ReplayThread::ReplayThread(const GUI::Font* font) : Kernel::Thread("ReplayThread", 40, true), font_(font) {}

bool ReplayThread::Init() {
  Replay::FillFileList();
  return true;
}

void ReplayThread::AddFileName(const char* name) {
  Replay::FileList& list = Replay::TheFileList;
  if (name == nullptr || list.count >= 64 || std::strlen(name) > 127) return;
  std::strcpy(list.names[list.count++], name);
}

bool ReplayThread::Frame(float seconds, float mouseY, bool down, bool wasDown) {
  Replay::FileList& list = Replay::TheFileList;
  list.clickDelay -= seconds;
  const float half = font_ != nullptr ? font_->TextHeight(0.5f) : 0.0f;
  for (int32_t i = 0; i < list.count; ++i) {
    // Row 2 is centred on 20 + 20 * 2 = 60, so a half height of 8 takes a press from 52 to 68.
    const float y = kFirstRowY + kRowStep * float(i);
    if (down && mouseY >= y - half && mouseY <= y + half) list.selected = i;
  }
  // The release may come anywhere on the screen: it starts whatever row is selected.
  if (!(list.clickDelay <= 0.0f) || !wasDown || down || list.selected < 0 || list.selected >= list.count) return false;
  std::string error;
  if (!Replay::StartPlayback(list.names[list.selected], &error)) {
    // A file that cannot be played stays in the list; the player may pick another.
    Console::Printf("Replay %s refused: %s\n", list.names[list.selected], error.c_str());
    return false;
  }
  // Sets off the first turn; Match::OnTurnSimulated calls PlayTurn again after each simulated one.
  Replay::PlayTurn();
  Kill();
  return true;
}

void ReplayThread::Run() {
  const Input::InputSystem* input = Input::InputSystem::Get();
  if (input == nullptr) {
    Frame(Window::frameSeconds, -1.0f, false, false);
    return;
  }
  Frame(Window::frameSeconds, input->MouseY(), input->MouseButtonDown(0) != 0, input->MouseButtonWasDown(0) != 0);
}
