/*
 * Ties the input system's life to a kernel task: Start creates both, each Run polls once, and
 * OnExit deletes the system.
 */
#include "engine/services/input/InputThread.h"

#include "engine/services/input/InputSystem.h"

namespace Input {

InputSystem* InputThread::Start() {
  auto* input = new InputSystem();
  new InputThread();
  return input;
}

void InputThread::OnSleep() { Wake(); }

void InputThread::Run() {
  if (InputSystem* input = InputSystem::Get()) input->Poll();
}

void InputThread::OnExit() { delete InputSystem::Get(); }

}  // namespace Input
