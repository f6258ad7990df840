/*
 * Translates both ways between SDL's events and the game's input: TranslateInputEvent turns a
 * native event into an InputEvent, and the Push functions build SDL events for the game window and
 * put them in SDL's queue. Keys go through one table that is searched in either direction, so a
 * code pushed as a key comes back as the same code. Joysticks take another path: OpenJoysticks
 * fills a shared array, PollJoystick reads a device's current state from it by index, and
 * CloseJoysticks empties it. Polling before opening, or after closing, returns false.
 */
#include "platform/InputDevices.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Platform {
namespace {

struct KeyRow {
  SDL_Scancode media;
  // No row holds 0, which leaves 0 free as the "no such key" answer of both lookups.
  uint8_t scanCode;
};

// The one map between the media layer's keys and the game's scan codes.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_1, 0x02},           {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},         {SDL_SCANCODE_4, 0x05},           {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},         {SDL_SCANCODE_7, 0x08},           {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},         {SDL_SCANCODE_0, 0x0B},           {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},    {SDL_SCANCODE_BACKSPACE, 0x0E},   {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},         {SDL_SCANCODE_W, 0x11},           {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},         {SDL_SCANCODE_T, 0x14},           {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},         {SDL_SCANCODE_I, 0x17},           {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},         {SDL_SCANCODE_LEFTBRACKET, 0x1A}, {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_LCTRL, 0x1D},       {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},         {SDL_SCANCODE_D, 0x20},           {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},         {SDL_SCANCODE_H, 0x23},           {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},         {SDL_SCANCODE_L, 0x26},           {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28}, {SDL_SCANCODE_GRAVE, 0x29},      {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C},           {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},         {SDL_SCANCODE_V, 0x2F},           {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},         {SDL_SCANCODE_M, 0x32},           {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},    {SDL_SCANCODE_SLASH, 0x35},       {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},      {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},  {SDL_SCANCODE_F1, 0x3B},          {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},        {SDL_SCANCODE_F4, 0x3E},          {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},        {SDL_SCANCODE_F7, 0x41},          {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},        {SDL_SCANCODE_F10, 0x44},         {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46}, {SDL_SCANCODE_KP_7, 0x47},       {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},      {SDL_SCANCODE_KP_MINUS, 0x4A},    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},      {SDL_SCANCODE_KP_6, 0x4D},        {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},      {SDL_SCANCODE_KP_2, 0x50},        {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},      {SDL_SCANCODE_KP_PERIOD, 0x53},   {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},       {SDL_SCANCODE_F12, 0x58},         {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},     {SDL_SCANCODE_KP_DIVIDE, 0xB5},   {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},      {SDL_SCANCODE_PAUSE, 0xC5},       {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},        {SDL_SCANCODE_PAGEUP, 0xC9},      {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},     {SDL_SCANCODE_END, 0xCF},         {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},  {SDL_SCANCODE_INSERT, 0xD2},      {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},      {SDL_SCANCODE_RGUI, 0xDC},        {SDL_SCANCODE_APPLICATION, 0xDD},
};

// SDL numbers the buttons left, middle, right, while the game's order is left, right, middle, so
// the values cannot just be shifted. Extra buttons give -1, which makes TranslateInputEvent drop
// the event.
int MouseButtonIndex(uint8_t sdlButton) {
  switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}

// Undoes MouseButtonIndex for 0 to 2. Any other number, negative ones included, comes out as the
// middle button.
uint8_t SdlButton(int button) {
  switch (button) {
    case 0: return SDL_BUTTON_LEFT;
    case 1: return SDL_BUTTON_RIGHT;
    default: return SDL_BUTTON_MIDDLE;
  }
}

// The first joystickCount entries are open devices without gaps, the rest are null. The array owns
// the handles until CloseJoysticks.
SDL_Joystick* joysticks[kMaxJoysticks] = {};
int joystickCount = 0;

// Maps SDL's axis range onto -1000 to 1000, dropping the fraction: 16384 gives 500, and -32768
// gives -1000 although its magnitude is one above the divisor. Raw values from -32 to 32 become 0.
int16_t ScaleAxis(int16_t raw) {
  const int scaled = int(raw) * 1000 / 32767;
  return int16_t(scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled);
}

// SDL_PushEvent returns 1 when the event was queued, 0 when an event filter dropped it and a
// negative number on an error, so only 1 counts as success.
bool Push(SDL_Event* event) {
  event->common.timestamp = SDL_GetTicks();
  return SDL_PushEvent(event) == 1;
}

}  // namespace

int ScanCodeOfKey(int mediaScancode) {
  for (const KeyRow& row : kKeys) {
    if (int(row.media) == mediaScancode) return row.scanCode;
  }
  return 0;
}

// The 0 for an unknown code equals SDL_SCANCODE_UNKNOWN, so it cannot be mistaken for a real key.
int KeyOfScanCode(int scanCode) {
  for (const KeyRow& row : kKeys) {
    if (row.scanCode == scanCode) return int(row.media);
  }
  return 0;
}

// False means the event carries no input for the game. With a null native event *out is left
// untouched; in every other case it has been reset and may be partly filled even when the result
// is false, so callers must go by the result.
bool TranslateInputEvent(const DisplayEvent& event, InputEvent* out) {
  if (event.native == nullptr) return false;
  const SDL_Event& e = *static_cast<const SDL_Event*>(event.native);
  *out = InputEvent{};
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Holding a key down makes SDL send repeated key-down events; dropping them leaves one
      // KeyDown per press.
      if (e.key.repeat != 0) return false;
      out->kind = e.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
      out->code = ScanCodeOfKey(int(e.key.keysym.scancode));
      return out->code != 0;
    case SDL_TEXTINPUT:
      out->kind = InputEvent::Kind::Text;
      // Text too long for the field is cut, and the result is still terminated.
      std::snprintf(out->text, sizeof out->text, "%s", e.text.text);
      return true;
    case SDL_MOUSEMOTION:
      out->kind = InputEvent::Kind::MouseMotion;
      out->x = e.motion.x;
      out->y = e.motion.y;
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->kind = e.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::MouseButtonDown : InputEvent::Kind::MouseButtonUp;
      out->code = MouseButtonIndex(e.button.button);
      out->x = e.button.x;
      out->y = e.button.y;
      return out->code >= 0;
    default:
      return false;
  }
}

// Gives -1, -1 while SDL's video subsystem is not running. Either pointer may be null.
void GetMousePosition(int* x, int* y) {
  int mx = -1, my = -1;
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_GetMouseState(&mx, &my);
  if (x != nullptr) *x = mx;
  if (y != nullptr) *y = my;
}

// Coordinates are relative to the game window; without such a window nothing happens.
void WarpMouse(int x, int y) {
  if (SDL_Window* window = SDL_GetWindowFromID(GameWindowId())) SDL_WarpMouseInWindow(window, x, y);
}

// Only the exact value "1" turns this on; "true" or "01" does not. The variable is read anew at
// each call.
bool InputAlwaysActive() {
  const char* value = std::getenv("VQ_INPUT_ALWAYS_ACTIVE");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

int OpenJoysticks() {
  // Starting from a closed state makes a second call a rescan: old handles are released and the
  // count restarts at 0.
  CloseJoysticks();
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
  const int attached = SDL_NumJoysticks();
  for (int i = 0; i < attached && joystickCount < kMaxJoysticks; ++i) {
    // A device that fails to open is skipped and leaves no gap, so indexes can differ from SDL's:
    // if device 1 of 0, 1 and 2 fails, device 2 gets index 1.
    if (SDL_Joystick* stick = SDL_JoystickOpen(i)) joysticks[joystickCount++] = stick;
  }
  return joystickCount;
}

void CloseJoysticks() {
  for (int i = 0; i < joystickCount; ++i) SDL_JoystickClose(joysticks[i]);
  for (SDL_Joystick*& stick : joysticks) stick = nullptr;
  // The subsystem can be running with no joystick open, as after a scan that found none, so the
  // count alone does not decide. The handles are closed first because they belong to the
  // subsystem.
  if (joystickCount > 0 || SDL_WasInit(SDL_INIT_JOYSTICK) != 0) SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  joystickCount = 0;
}

// False for an index outside the opened devices or a joystick that has been unplugged; *state is
// then left as it was.
bool PollJoystick(int index, JoystickState* state) {
  if (index < 0 || index >= joystickCount || SDL_JoystickGetAttached(joysticks[index]) != SDL_TRUE) return false;
  SDL_Joystick* stick = joysticks[index];
  // Refreshes SDL's readings here, so the values are current even if no events were pumped since
  // the last poll.
  SDL_JoystickUpdate();
  const int axes = SDL_JoystickNumAxes(stick);
  // An axis the device lacks reads as 0, the centre.
  state->x = axes > 0 ? ScaleAxis(SDL_JoystickGetAxis(stick, 0)) : 0;
  state->y = axes > 1 ? ScaleAxis(SDL_JoystickGetAxis(stick, 1)) : 0;
  state->z = axes > 2 ? ScaleAxis(SDL_JoystickGetAxis(stick, 2)) : 0;
  const int buttons = SDL_JoystickNumButtons(stick);
  for (int b = 0; b < kJoystickButtons; ++b) {
    // A held button reads 0x80, a released or absent one 0.
    state->buttons[b] = b < buttons && SDL_JoystickGetButton(stick, b) != 0 ? 0x80 : 0;
  }
  return true;
}

bool PushKeyEvent(int scanCode, bool down) {
  const int media = KeyOfScanCode(scanCode);
  if (media == 0) return false;
  // Zeroing leaves key.repeat at 0, without which TranslateInputEvent would discard the event.
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.windowID = GameWindowId();
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = SDL_Scancode(media);
  event.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(media));
  return Push(&event);
}

bool PushTextEvent(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  event.text.windowID = GameWindowId();
  // Copies at most one byte less than the field holds; the zeroed event supplies the terminator.
  // Longer text is cut, and null is sent as empty text.
  std::strncpy(event.text.text, utf8 != nullptr ? utf8 : "", sizeof event.text.text - 1);
  return Push(&event);
}

// Queues only the event: the real pointer stays put, so GetMousePosition does not report this
// position.
bool PushMouseMotion(int x, int y) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.windowID = GameWindowId();
  event.motion.x = x;
  event.motion.y = y;
  return Push(&event);
}

bool PushMouseButton(int button, bool down, int x, int y) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.windowID = GameWindowId();
  event.button.button = SdlButton(button);
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.button.clicks = 1;
  event.button.x = x;
  event.button.y = y;
  return Push(&event);
}

// This is a window event, which TranslateInputEvent answers with false, so it never becomes an
// InputEvent there.
bool PushFocusEvent(bool gained) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.windowID = GameWindowId();
  event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  return Push(&event);
}

}  // namespace Platform
