#pragma once
// The blackboard overlays: freehand strokes over the battlefield, one task for the team board
// (F5 on/off, F3 draw, F4 erase; the team's colour) and one for the global board (F8, F6, F7;
// grey). Each runs right after the battlefield view in the same frame and sends every stroke
// and erasure to the other players. Main thread only.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"

class BlackboardThread : public Kernel::Thread {
 public:
  explicit BlackboardThread(int32_t teamBoard);
  ~BlackboardThread() override;
  void Run() override;
  // Draw or erase mode is on: the view leaves left clicks on the battlefield to the board.
  bool IsBusy() const { return drawMode != 0 || eraseMode != 0; }

  uint8_t drawMode = 0;
  uint8_t eraseMode = 0;
  uint8_t enabled = 1;
  uint8_t teamBoard = 0;

  static BlackboardThread* TeamBoard;
  static BlackboardThread* GlobalBoard;
  // One of each for both boards (screen pixels).
  static Math::Vector3 lastDrawPoint;
  static Math::Vector3 lastErasePoint;

  // The world point under a screen point for the view's zoom and offsets.
  static Math::Vector3 ScreenToWorld(const Math::Vector3& screen, float zoom, const Math::Vector3& offsets);
  // The pointer part of a frame (steps 9-11), kept apart from drawing so it runs without a
  // window: keys pressed this frame, the left button now and in the last frame, the mouse.
  struct Pointer {
    bool drawKey, eraseKey, down, wasDown;
    Math::Vector3 mouse;
  };
  void HandlePointer(const Pointer& p, float zoom, const Math::Vector3& offsets);
  void ToggleEnabled();
};
