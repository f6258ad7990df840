#include "engine/services/input/InputThread.h"

#include "engine/services/input/InputSystem.h"

namespace Input {

void InputThread::OnSleep() { Wake(); }

void InputThread::Run() {
  if (InputSystem* input = InputSystem::Get()) input->Poll();
}

void InputThread::OnExit() { delete InputSystem::Get(); }

}  // namespace Input
