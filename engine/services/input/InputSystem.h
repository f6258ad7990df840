#pragma once
#include <cstdint>

#include "platform/Display.h"
#include "platform/InputDevices.h"

// Keyboard, mouse and up to four joysticks, sampled once per frame by the input task. The
// system keeps this frame's and the previous frame's state; every query answers "nothing"
// while input is suspended or the game window is not in front. Key codes are the game's
// scan codes (29/157 Ctrl, 42/54 Shift, 28 Enter, 200 Up ...). Mouse positions are in the
// logical 800 x 600 frame whatever the window's size. Main thread only.
namespace Input {

class InputSystem {
 public:
  static constexpr int kMaxJoysticks = Platform::kMaxJoysticks;
  static constexpr float kLogicalWidth = 800.0f;
  static constexpr float kLogicalHeight = 600.0f;

  // Opens the devices and stores the global pointer; a program starts it with its task
  // (InputThread::Start).
  InputSystem();
  ~InputSystem();
  InputSystem(const InputSystem&) = delete;
  InputSystem& operator=(const InputSystem&) = delete;

  static InputSystem* Get() { return input; }

  uint8_t KeyDown(int32_t scanCode) const;
  uint8_t KeyWasDown(int32_t scanCode) const;
  // Down now, up in the previous frame.
  uint8_t KeyPressed(int32_t scanCode) const;
  // The characters typed this frame, one byte each; empty while Ctrl is held or input is off.
  const char* GetTypedText();

  float MouseX() const;
  float MouseY() const;
  float MouseDX() const;
  float MouseDY() const;
  float MouseNormX() const;
  float MouseNormY() const;
  uint8_t MouseButtonDown(int8_t button) const;
  uint8_t MouseButtonWasDown(int8_t button) const;

  int32_t JoystickX(int8_t joystick) const;
  int32_t JoystickY(int8_t joystick) const;
  int32_t JoystickZ(int8_t joystick) const;
  uint8_t JoystickButton(int8_t joystick, int32_t button) const;
  uint8_t JoystickButtonWasDown(int8_t joystick, int32_t button) const;
  int32_t JoystickCount() const { return joystickCount_; }

  void SetRelativeMouse(uint8_t on) { relativeMouse_ = on; }

  // Input off for half a second of frame time (reason 0 does nothing, nor does a second
  // suspension while one is in force); Resume ends it at once, ResumeFor only its own.
  void Suspend(uint8_t reason);
  void Resume();
  void ResumeFor(uint8_t reason);
  uint8_t GetSuspendReason() const { return suspendReason_; }
  bool IsEnabled() const { return enabledMask_ != 0; }

  // A consumed click or key: the GUI clears a mouse button's state so that no other control
  // sees the same release, and marks Enter as already down so no one else sees it pressed.
  void SetMouseButton(int8_t button, uint8_t down);
  void SetMouseButtonWasDown(int8_t button, uint8_t down);
  void SetKeyWasDown(int32_t scanCode, bool down);

  void Acquire();
  // Samples every device: one frame.
  void Poll();
  void ReleaseDevices();

  // An event the window pump passed on: updates the live state the next Poll samples.
  void HandleEvent(const Platform::InputEvent& event);

 private:
  bool ValidJoystick(int8_t j) const { return j >= 0 && j < joystickCount_; }
  bool ValidButton(int8_t b) const { return b >= 0 && b < 3; }

  static InputSystem* input;

  float suspendTimer_ = 0.0f;
  uint8_t enabledMask_ = 0xFF;
  uint8_t suspendReason_ = 0;

  Platform::JoystickState joystickState_[kMaxJoysticks];
  uint8_t joystickPrevButtons_[kMaxJoysticks][Platform::kJoystickButtons] = {};
  int32_t joystickCount_ = 0;

  uint8_t keys_[256] = {};
  uint8_t prevKeys_[256] = {};
  uint8_t mouseButtons_[3] = {};
  uint8_t prevMouseButtons_[3] = {};
  uint8_t relativeMouse_ = 0;
  float mouseX_ = -1.0f, mouseY_ = -1.0f;
  float mouseDX_ = 0.0f, mouseDY_ = 0.0f;

  // What the devices reported since the last Poll. A key or button that went down and up
  // again between two polls still counts as down for one frame.
  uint8_t liveKeys_[256] = {};
  uint8_t keyLatch_[256] = {};
  uint8_t liveButtons_[3] = {};
  uint8_t buttonLatch_[3] = {};
  int liveX_ = -1, liveY_ = -1;
  char pendingText_[256] = {};
  char typedText_[256] = {};
  char typedResult_[256] = {};
};

// The window's input hooks (engine/core/WindowHooks.h), installed by every program that starts
// an input system: a message the window does not handle itself goes to the system's live
// state, and an activation re-acquires its devices. Without a system they do nothing.
void ForwardWindowMessage(const Platform::DisplayEvent& message);
void ReacquireDevices();

}  // namespace Input
