/*
 * Turns window events into input state that holds still for a whole frame. HandleEvent writes the
 * live keys, buttons, cursor position and pending text as messages arrive, and Poll turns them
 * into the current and previous arrays that the queries read. A suspension does not stop the
 * sampling; it zeroes enabledMask_, which blanks the masked queries until Resume restores it. The
 * free functions reach the system through the static pointer, which the constructor sets and
 * ReleaseDevices clears.
 */
#include "engine/services/input/InputSystem.h"

#include <cstring>

#include "engine/core/Window.h"

namespace Input {

InputSystem* InputSystem::input = nullptr;

void ForwardWindowMessage(const Platform::DisplayEvent& message) {
  Platform::InputEvent event;
  if (InputSystem::Get() != nullptr && Platform::TranslateInputEvent(message, &event)) {
    InputSystem::Get()->HandleEvent(event);
  }
}

void ReacquireDevices() {
  if (InputSystem::Get() != nullptr) InputSystem::Get()->Acquire();
}

namespace {

// Takes both the window's own active flag and the platform's input focus, unless InputAlwaysActive
// overrides the two.
bool WindowInFront() {
  if (Platform::InputAlwaysActive()) return true;
  return Window::windowActive != 0 && Platform::HasInputFocus();
}

// Appends the UTF-8 text as single bytes: characters of the first 256 code points that can
// be printed; everything else is dropped.
void AppendSingleBytes(char* out, size_t capacity, const char* utf8) {
  // Text continues after what earlier events of the same frame left, so out must already be
  // terminated.
  size_t length = std::strlen(out);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p != 0) {
    uint32_t code = *p;
    int extra = 0;
    // The lead byte gives the number of continuation bytes, and its low bits start the code. C3 A9
    // starts as 3 with one byte to follow, then 3 << 6 | 0x29 = 233, stored as one byte.
    if (code >= 0xF0) {
      code &= 0x07;
      extra = 3;
    } else if (code >= 0xE0) {
      code &= 0x0F;
      extra = 2;
    } else if (code >= 0xC0) {
      code &= 0x1F;
      extra = 1;
    } else if (code >= 0x80) {
      ++p;  // a stray continuation byte
      continue;
    }
    ++p;
    // The terminator is not a continuation byte, so a sequence cut short ends the loop here
    // instead of running past the string.
    for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p) code = code << 6 | (*p & 0x3F);
    if (extra > 0) continue;  // cut short
    const bool printable = (code >= 32 && code < 127) || (code >= 160 && code < 256);
    // The extra one keeps room for the terminator; once the buffer is full, further characters are
    // dropped.
    if (printable && length + 1 < capacity) {
      out[length++] = char(code);
      out[length] = '\0';
    }
  }
}

// Window pixels to logical units: in a window 1600 wide, x = 400 becomes 400 * 800 / 1600 = 200.
// The fallback width keeps the divisor above zero.
float ScaleX(int x) { return float(x) * InputSystem::kLogicalWidth / float(Window::screenWidth > 0 ? Window::screenWidth : 800); }
float ScaleY(int y) {
  return float(y) * InputSystem::kLogicalHeight / float(Window::screenHeight > 0 ? Window::screenHeight : 600);
}

}  // namespace

InputSystem::InputSystem() {
  input = this;
  // The cursor position is read as well, so a position can be known before the first motion event.
  joystickCount_ = Platform::OpenJoysticks();
  Platform::GetMousePosition(&liveX_, &liveY_);
}

InputSystem::~InputSystem() { ReleaseDevices(); }

// The mask is 0xFF or 0, so one AND both applies the suspension and leaves 0x80 or 0.
uint8_t InputSystem::KeyDown(int32_t code) const {
  return code >= 0 && code < 256 ? keys_[code] & 0x80 & enabledMask_ : 0;
}

uint8_t InputSystem::KeyWasDown(int32_t code) const {
  return code >= 0 && code < 256 ? prevKeys_[code] & 0x80 & enabledMask_ : 0;
}

uint8_t InputSystem::KeyPressed(int32_t code) const {
  return code >= 0 && code < 256 ? keys_[code] & ~prevKeys_[code] & 0x80 & enabledMask_ : 0;
}

// The result lives in a member buffer that the next call overwrites. Reading does not consume the
// text: until the next Poll, a second call can return it again.
const char* InputSystem::GetTypedText() {
  typedResult_[0] = '\0';
  if (enabledMask_ == 0 || KeyDown(29) != 0 || KeyDown(157) != 0) return typedResult_;
  std::memcpy(typedResult_, typedText_, sizeof typedResult_);
  return typedResult_;
}

// The editor's widgets drawn after a text box that holds the input still hover and show
// tooltips, so its mouse position stays readable while input is suspended.
float InputSystem::MouseX() const {
  return enabledMask_ != 0 || Window::flavour == Window::Flavour::Editor ? mouseX_ : -1.0f;
}
float InputSystem::MouseY() const {
  return enabledMask_ != 0 || Window::flavour == Window::Flavour::Editor ? mouseY_ : -1.0f;
}
float InputSystem::MouseDX() const { return enabledMask_ != 0 ? mouseDX_ : 0.0f; }
float InputSystem::MouseDY() const { return enabledMask_ != 0 ? mouseDY_ : 0.0f; }

float InputSystem::MouseNormX() const {
  const float half = kLogicalWidth * 0.5f;
  return (mouseX_ - half) / half * 0.55f;
}

// The sign is turned so that up is positive: y = 0 gives 0.4125 and y = 600 gives -0.4125.
float InputSystem::MouseNormY() const {
  const float half = kLogicalHeight * 0.5f;
  return -(mouseY_ - half) / half * 0.4125f;
}

uint8_t InputSystem::MouseButtonDown(int8_t b) const { return ValidButton(b) ? mouseButtons_[b] & enabledMask_ : 0; }
uint8_t InputSystem::MouseButtonWasDown(int8_t b) const {
  return ValidButton(b) ? prevMouseButtons_[b] & enabledMask_ : 0;
}

int32_t InputSystem::JoystickX(int8_t j) const {
  return ValidJoystick(j) && enabledMask_ != 0 ? joystickState_[j].x : 0;
}
int32_t InputSystem::JoystickY(int8_t j) const {
  return ValidJoystick(j) && enabledMask_ != 0 ? joystickState_[j].y : 0;
}
int32_t InputSystem::JoystickZ(int8_t j) const {
  return ValidJoystick(j) && enabledMask_ != 0 ? joystickState_[j].z : 0;
}
uint8_t InputSystem::JoystickButton(int8_t j, int32_t b) const {
  if (!ValidJoystick(j) || b < 0 || b >= Platform::kJoystickButtons) return 0;
  return joystickState_[j].buttons[b] & enabledMask_;
}
uint8_t InputSystem::JoystickButtonWasDown(int8_t j, int32_t b) const {
  if (!ValidJoystick(j) || b < 0 || b >= Platform::kJoystickButtons) return 0;
  return joystickPrevButtons_[j][b] & enabledMask_;
}

void InputSystem::Suspend(uint8_t reason) {
  if (enabledMask_ == 0 || reason == 0) return;
  suspendReason_ = reason;
  enabledMask_ = 0;
  suspendTimer_ = 0.5f;
}

void InputSystem::Resume() {
  enabledMask_ = 0xFF;
  suspendTimer_ = 0.0f;
  suspendReason_ = 0;
}

// With reason 0 and no suspension the test also matches; Resume then just rewrites the values
// already in force.
void InputSystem::ResumeFor(uint8_t reason) {
  if (reason == suspendReason_) Resume();
}

// The change lasts until the next Poll, which rebuilds the buttons from the live state.
void InputSystem::SetMouseButton(int8_t b, uint8_t down) {
  if (ValidButton(b)) mouseButtons_[b] = down;
}

void InputSystem::SetMouseButtonWasDown(int8_t b, uint8_t down) {
  if (ValidButton(b)) prevMouseButtons_[b] = down;
}

// Once marked as down before, a held key makes KeyPressed compute 0x80 & ~0x80 = 0, while KeyDown
// still reports it.
void InputSystem::SetKeyWasDown(int32_t code, bool down) {
  if (code >= 0 && code < 256) prevKeys_[code] = down ? 0x80 : 0;
}

void InputSystem::Acquire() {
  // The media layer keeps its devices while the window is in the background; a joystick
  // plugged in meanwhile is picked up here.
  if (joystickCount_ == 0) joystickCount_ = Platform::OpenJoysticks();
}

void InputSystem::HandleEvent(const Platform::InputEvent& event) {
  using Kind = Platform::InputEvent::Kind;
  switch (event.kind) {
    case Kind::KeyDown:
      if (event.code > 0 && event.code < 256) liveKeys_[event.code] = keyLatch_[event.code] = 0x80;
      break;
    case Kind::KeyUp:
      // Only the live state is cleared. The latch stays set until Poll, so a quick tap is not
      // lost.
      if (event.code > 0 && event.code < 256) liveKeys_[event.code] = 0;
      break;
    case Kind::Text: AppendSingleBytes(pendingText_, sizeof pendingText_, event.text); break;
    case Kind::MouseMotion:
      liveX_ = event.x;
      liveY_ = event.y;
      break;
    case Kind::MouseButtonDown:
    case Kind::MouseButtonUp:
      liveX_ = event.x;
      liveY_ = event.y;
      // Other buttons are ignored here, but their events have already moved the cursor.
      if (event.code >= 0 && event.code < 3) {
        const bool down = event.kind == Kind::MouseButtonDown;
        liveButtons_[event.code] = down ? 1 : 0;
        if (down) buttonLatch_[event.code] = 1;
      }
      break;
  }
}

void InputSystem::Poll() {
  // 1. A running suspension counts down by the frame time.
  if (suspendTimer_ > 0.0f) {
    suspendTimer_ -= Window::frameSeconds;
    // Resuming before the sampling lets the queries answer again in this same frame.
    if (suspendTimer_ <= 0.0f) Resume();
  }
  // 2.
  const bool inFront = WindowInFront();
  // 3. Keyboard.
  std::memcpy(prevKeys_, keys_, sizeof keys_);
  // A key tapped between two polls has live 0 and latch 0x80, so it reads 0x80 now and 0 in the
  // next frame. Behind another window all keys read as up.
  for (int k = 0; k < 256; ++k) keys_[k] = inFront ? uint8_t(liveKeys_[k] | keyLatch_[k]) : 0;
  std::memset(keyLatch_, 0, sizeof keyLatch_);
  std::memcpy(typedText_, inFront ? pendingText_ : "", inFront ? sizeof typedText_ : 1);
  // Cleared in either case, so text that arrived while the window was not in front does not
  // surface later.
  pendingText_[0] = '\0';
  // 4. Joysticks: one that cannot be read keeps its last state this frame.
  for (int j = 0; j < joystickCount_; ++j) {
    Platform::JoystickState state;
    if (inFront && !Platform::PollJoystick(j, &state)) continue;
    std::memcpy(joystickPrevButtons_[j], joystickState_[j].buttons, sizeof joystickPrevButtons_[j]);
    joystickState_[j] = inFront ? state : Platform::JoystickState{};
  }
  // 5-8. Mouse position; in relative mode the cursor is held at the window's centre and
  // only its motion counts.
  if (!inFront) {
    mouseX_ = mouseY_ = -1.0f;
    mouseDX_ = mouseDY_ = 0.0f;
  } else if (relativeMouse_ != 0) {
    const int cx = Window::screenWidth / 2, cy = Window::screenHeight / 2;
    const float px = ScaleX(liveX_ - cx), py = ScaleY(liveY_ - cy);
    Platform::WarpMouse(cx, cy);
    // The live position follows the warp; otherwise a frame without a motion event would count the
    // old offset again.
    liveX_ = cx;
    liveY_ = cy;
    // Smooths the motion over frames: from rest, an offset of 10 followed by no motion gives 8,
    // then 1.6, then 0.32.
    mouseDX_ = 0.8f * px + 0.2f * mouseDX_;
    mouseDY_ = 0.8f * py + 0.2f * mouseDY_;
    mouseX_ = kLogicalWidth * 0.5f;
    mouseY_ = kLogicalHeight * 0.5f;
  } else {
    // A negative position stays exactly -1 instead of being scaled.
    mouseX_ = liveX_ < 0 ? -1.0f : ScaleX(liveX_);
    mouseY_ = liveY_ < 0 ? -1.0f : ScaleY(liveY_);
  }
  // 9. Buttons.
  std::memcpy(prevMouseButtons_, mouseButtons_, sizeof mouseButtons_);
  for (int b = 0; b < 3; ++b) mouseButtons_[b] = inFront ? uint8_t(liveButtons_[b] | buttonLatch_[b]) : 0;
  std::memset(buttonLatch_, 0, sizeof buttonLatch_);
}

void InputSystem::ReleaseDevices() {
  // A newer system may have taken the pointer, and then it must stay.
  if (input == this) input = nullptr;
  Platform::CloseJoysticks();
  // With no joysticks counted, ValidJoystick rejects every index, and Acquire may open the devices
  // again.
  joystickCount_ = 0;
}

}  // namespace Input
