#pragma once
#include "engine/core/Kernel.h"

namespace Input {

class InputSystem;

// Polls the input system first in every main-loop pass. It never sleeps, and at shutdown
// it takes the input system with it.
class InputThread : public Kernel::Thread {
 public:
  static constexpr int32_t kPriority = 9950;
  // The input system with its task, as a program starts them.
  static InputSystem* Start();
  InputThread() : Kernel::Thread("InputThread", kPriority, true) {}
  void OnSleep() override;
  void Run() override;
  void OnExit() override;
};

}  // namespace Input
