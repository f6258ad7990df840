#pragma once
// The replay list: the "*.rep" files of the game folder, one row each; a release of the left
// button after the first second starts the selected one; one that cannot be played says why
// in a message box and stays listed. Made by the main menu's REPLAY and
// gone once a replay starts (or on ESC, back to the main menu). Main thread only.
#include "engine/core/Kernel.h"

class ReplayThread : public Kernel::Thread {
 public:
  ReplayThread();
  // Fills the list from the folder.
  bool Init() override;
  void Run() override;

  // One frame of the list's input: the click delay runs down, a press on a row selects it, a
  // release after the delay starts the selected file, and ESC goes back to the main menu.
  // True when the list is done with (the task then ends).
  bool Frame(float seconds, float mouseY, bool down, bool wasDown, bool escape);

  // Rows start 20 pixels down, one every 20.
  static constexpr float kFirstRowY = 20.0f;
  static constexpr float kRowStep = 20.0f;
};
