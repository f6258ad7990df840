#pragma once
#include <cstdint>
#include <cstdlib>

#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/core/WindowHooks.h"
#include "engine/services/input/InputSystem.h"
#include "engine/services/input/InputThread.h"
#include "platform/Clock.h"
#include "platform/InputDevices.h"
#include "support/GlContext.h"

// The game window, the input system and a frame clock the test drives: each Frame pumps the
// window's events (injected input among them) and runs one kernel pass with a frame of the
// given milliseconds. The window's input hooks are installed as the programs install them, and
// the window's hooks are put back as they were at the end. Every task still running at the end
// is removed.
class InputFrames {
 public:
  InputFrames() {
    // Test windows share one display: the real pointer is parked in the screen's corner,
    // outside every window, so that windows of other tests coming and going never send
    // this one crossing events with the real pointer's position.
    if (window_.ok()) Platform::WarpMouse(4000, 4000);
    setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
    Window::clock = &Now;
    Window::UpdateFrameTime();
    Window::Hooks hooks = hooksBefore_;
    hooks.reacquireInput = &Input::ReacquireDevices;
    hooks.forwardMessage = &Input::ForwardWindowMessage;
    Window::InstallHooks(hooks);
    input_ = Input::InputThread::Start();  // the input task deletes it
    Frame();
  }
  ~InputFrames() {
    while (Kernel::Thread* task = Kernel::RunningHead()) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
    Window::clock = &Platform::Milliseconds;
    Window::InstallHooks(hooksBefore_);
  }
  InputFrames(const InputFrames&) = delete;
  InputFrames& operator=(const InputFrames&) = delete;

  bool ok() const { return window_.ok(); }
  Input::InputSystem& input() { return *input_; }

  void Frame(uint32_t milliseconds = 16) {
    now += milliseconds;
    Window::PumpMessages();
    Kernel::RunFrame();
  }

  // A press and release of mouse button 0 at a point, each in its own frame.
  void Click(int x, int y) {
    Platform::PushMouseButton(0, true, x, y);
    Frame();
    Platform::PushMouseButton(0, false, x, y);
    Frame();
  }

  static inline uint32_t now = 1000;

 private:
  static uint32_t Now() { return now; }
  GlContext window_;
  const Window::Hooks hooksBefore_ = Window::InstalledHooks();
  Input::InputSystem* input_ = nullptr;
};
