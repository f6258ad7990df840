#pragma once
#include <cstdint>

#include "platform/Display.h"

// Keyboard, mouse and joysticks of the media layer, in the terms the engine's input system
// uses: keys are the scan codes the game has always used (0x01 Esc, 0x1C Enter, 0xC8 Up ...),
// mouse positions are window pixels, joystick axes run from -1000 to 1000.
namespace Platform {

struct InputEvent {
  enum class Kind { KeyDown, KeyUp, Text, MouseMotion, MouseButtonDown, MouseButtonUp };
  Kind kind = Kind::KeyDown;
  int code = 0;  // the key's scan code, or the mouse button (0 left, 1 right, 2 middle)
  int x = 0;     // mouse position in window pixels (motion and button events)
  int y = 0;
  char text[32] = {};  // typed text as UTF-8 (text events)
};

// The input meaning of an event the window pump passed on; false for any other event (and
// for a key the table does not know, or a key-repeat event).
bool TranslateInputEvent(const DisplayEvent& event, InputEvent* out);

// The scan code of the media layer's key, 0 when the table has none; and back.
int ScanCodeOfKey(int mediaScancode);
int KeyOfScanCode(int scanCode);

// The mouse position in window pixels as the media layer last saw it.
void GetMousePosition(int* x, int* y);
// Moves the cursor to a window pixel (relative mouse mode holds it at the centre).
void WarpMouse(int x, int y);

// Set by the environment (VQ_INPUT_ALWAYS_ACTIVE=1): the window counts as in front even when
// no window manager ever gives it the focus, so that headless runs and tests can drive input.
bool InputAlwaysActive();

constexpr int kMaxJoysticks = 4;
constexpr int kJoystickButtons = 128;

struct JoystickState {
  int32_t x = 0, y = 0, z = 0;            // -1000..1000
  uint8_t buttons[kJoystickButtons] = {};  // 0x80 while down
};

// Opens the attached joysticks, at most four; returns how many.
int OpenJoysticks();
void CloseJoysticks();
// False when the joystick is gone (unplugged); its state is then left as it was.
bool PollJoystick(int index, JoystickState* state);

// Injects input into the media layer's event queue, as if it came from the devices; the
// window pump delivers it like real input. For tests and automation.
bool PushKeyEvent(int scanCode, bool down);
bool PushTextEvent(const char* utf8);
bool PushMouseMotion(int x, int y);
bool PushMouseButton(int button, bool down, int x, int y);
// A focus change of the game window, as the window manager would send it.
bool PushFocusEvent(bool gained);

}  // namespace Platform
