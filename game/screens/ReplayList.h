#pragma once
// The replay list: the "*.rep" files of the game folder, one row each; a release of the left
// button after the first second starts the selected one. Made by the main menu's REPLAY and
// gone once a replay starts (or on ESC, back to the main menu). Main thread only.
#include "engine/core/Kernel.h"

class ReplayThread : public Kernel::Thread {
 public:
  ReplayThread();
  bool Init() override;
  void Run() override;
};
