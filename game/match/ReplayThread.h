#pragma once
// The replay list: a task that lists the "*.rep" files of the game folder and plays the one
// the player picks. Its drawing (the backdrop, one row per file) belongs to the screens; the
// task keeps the list, the selection and the start of the playback.
#include <cstdint>

#include "engine/core/Kernel.h"

namespace GUI {
class Font;
}

class ReplayThread : public Kernel::Thread {
 public:
  // The small font the rows are drawn with gives their height; none gives rows of no height.
  explicit ReplayThread(const GUI::Font* font = nullptr);

  // Fills the list from the folder.
  bool Init() override;
  void Run() override;
  static void AddFileName(const char* name);

  // One frame of the list with the input given: the click delay runs down, a press on a
  // row selects it, and a release after the delay starts the selected file. True when a
  // playback started (the task then ends).
  bool Frame(float seconds, float mouseY, bool down, bool wasDown);

  // Rows start 20 pixels down, one every 20.
  static constexpr float kFirstRowY = 20.0f;
  static constexpr float kRowStep = 20.0f;

 private:
  const GUI::Font* font_;
};
