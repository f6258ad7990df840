/*
 * Builds and tears down the window and its GL context through the platform layer, and keeps the
 * window state as plain globals. CreateMainWindow reads the size and full-screen globals, so they
 * must be set before it runs. WindowProc then turns display events into changes of that state and
 * into event bits, which add up until they are cleared elsewhere. UpdateFrameTime advances the
 * timer globals once per call. Input, forwarded messages and file dialogs are reached through the
 * installed hooks, and an empty hook is skipped.
 */
#include "engine/core/Window.h"

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/Kernel.h"
#include "engine/core/WindowHooks.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "engine/core/Log.h"

namespace Window {

bool instance = false;
Flavour flavour = Flavour::Game;
int screenWidth = 800;
int screenHeight = 600;
uint8_t fullScreen = 0;
uint8_t windowActive = 1;
uint32_t windowEvents = 0;
Dialog* dialogSlots[kDialogSlots] = {};
uint32_t pixelFormatRequest[3] = {32, 32, 8};

uint32_t lastTime = 0;
int32_t frameMilliseconds = 0;
float frameSeconds = 0.0f;
double runningSeconds = 0.0;
namespace {
// Atomic copy of runningSeconds, stored at the end of each UpdateFrameTime, so that other threads
// need not read the plain double while it is being written.
std::atomic<double> sharedRunningSeconds{0.0};
}

ClockFn clock = &Platform::Milliseconds;

namespace {

// Owns the text GetClipboardText returns, which is why the next call may invalidate an earlier
// pointer.
std::string clipboard;
std::vector<uint8_t> captureBuffer;

// Shows the error, destroys whatever was already built and returns false, so a failing step can
// simply return its result. DestroyWindow tests for each piece, so this works at any stage after
// the video start.
bool Fail(const char* text) {
  Platform::MessageBox("Error!", text, Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
  DestroyWindow();
  return false;
}

}  // namespace

// The steps depend on each other: video, pixel format, window, display mode, context. The window
// is shown only after the context is current. Colour and depth come from the arguments, but the
// stencil bits come from pixelFormatRequest[2].
bool CreateMainWindow(const char* title, uint32_t colourBits, uint32_t depthBits) {
  Core::Log("Making window %s...\n", title);
  if (!Platform::InitVideo()) {
    Core::Log("%s\n", Platform::LastError().c_str());
    Platform::MessageBox("Error!", "Could not register window class!\n", Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
    // No window or context exists yet, so this path returns without DestroyWindow.
    return false;
  }
  Platform::InhibitScreenSaver();
  Platform::RequestPixelFormat(int(colourBits), int(depthBits), int(pixelFormatRequest[2]));
  if (!Platform::CreateGameWindow(title, screenWidth, screenHeight)) {
    Core::Log("%s\n", Platform::LastError().c_str());
    return Fail("Unable to create window!\n");
  }
  if (fullScreen != 0 && !Platform::SetFullscreen(true, int(colourBits))) {
    Platform::MessageBox("Error!", "Fullscreen set failed!\n", Platform::kMessageBoxOk | Platform::kMessageBoxIconError);
    const int answer = Platform::MessageBox("Error", "Failed to set fullscreen. Run in windowed mode?",
                                            Platform::kMessageBoxYesNo | Platform::kMessageBoxIconWarning);
    // The display mode never changed and the cursor was not hidden for it: full screen is
    // off either way, so closing the window restores neither.
    fullScreen = 0;
    if (answer != Platform::kAnswerYes) {
      DestroyWindow();
      return false;
    }
  }
  if (fullScreen != 0) Platform::ShowSystemCursor(false);
  if (!Platform::CreateGLContext()) {
    Core::Log("%s\n", Platform::LastError().c_str());
    char text[96];
    std::snprintf(text, sizeof text, "Unable to create rendering context, error %i!\n", errno);
    return Fail(text);
  }
  if (!Platform::MakeGLContextCurrent()) return Fail("Unable to activate rendering context!\n");
  Platform::ShowGameWindow();
  return true;
}

void WindowProc(const Platform::DisplayEvent& message) {
  using Kind = Platform::DisplayEvent::Kind;
  switch (message.kind) {
    case Kind::FocusGained:
      if (!Platform::IsMinimized()) {
        windowActive = 1;
        // Bits are ORed in, so an activation and a resize handled in the same pump are both kept.
        windowEvents |= kEventActivated;
        // Only one window of ours exists, so the other window of the change is always foreign.
        if (fullScreen != 0) {
          // Losing the focus gave up the display mode, so it is set again here before the window
          // is restored.
          Platform::SetFullscreen(true, int(pixelFormatRequest[0]));
          Platform::RestoreGameWindow();
        }
        if (InstalledHooks().reacquireInput != nullptr) InstalledHooks().reacquireInput();
        break;
      }
      [[fallthrough]];  // activated while minimised counts as losing the activation
    case Kind::FocusLost:
      windowActive = 0;
      // The fullScreen flag itself stays set: the next FocusGained reads it to know that the mode
      // must be taken again.
      if (fullScreen != 0) {
        Platform::MinimizeGameWindow();
        Platform::SetFullscreen(false, int(pixelFormatRequest[0]));
      }
      break;
    case Kind::Close:
      Platform::PostQuit();
      break;
    case Kind::Minimized:
      windowActive = 0;
      // The editor takes the minimised window's size as it is; the renderer then falls back
      // to its smallest viewport.
      if (flavour == Flavour::Editor) screenWidth = screenHeight = 0;
      Console::Print("Minimized!");
      windowEvents |= kEventResized;
      break;
    case Kind::Resized:
    case Kind::Restored:
      // A zero or negative size is ignored and the last usable one stays, but the resize bit is
      // still raised below. Activity is not touched here; FocusGained turns it back on.
      if (message.width > 0 && message.height > 0) {
        screenWidth = message.width;
        screenHeight = message.height;
      }
      windowEvents |= kEventResized;
      break;
    case Kind::Error:
      Core::Log("%s\n", message.text);
      break;
    default:
      if (InstalledHooks().forwardMessage != nullptr) InstalledHooks().forwardMessage(message);
      break;
  }
}

// Undoes creation in reverse: display mode and cursor first, then the context, then the window.
// The context is released before it is destroyed, and a failed release is only logged so that the
// teardown still finishes. With no instance and no window it returns at once.
void DestroyWindow() {
  if (!instance && !Platform::HasGameWindow()) return;
  Core::Log("Closing window\n");
  if (fullScreen != 0) {
    Platform::SetFullscreen(false, int(pixelFormatRequest[0]));
    Platform::ShowSystemCursor(true);
  }
  if (Platform::HasGLContext()) {
    if (!Platform::ReleaseGLContext()) Core::Log("Unable to release DC and RC!\n");
    Platform::DestroyGLContext();
  }
  Platform::DestroyGameWindow();
  // The video subsystem stays up until the process ends: shutting it down unloads the GL
  // driver, which leaves its own allocations behind where no leak checker can name them.
  instance = false;
}

void UpdateFrameTime() {
  const uint32_t now = clock();
  // With lastTime at 4294967290 and now at 10, the subtraction gives 16.
  const uint32_t elapsed = now - lastTime;  // unsigned: right across the clock's wrap
  lastTime = now;
  frameMilliseconds = int32_t(elapsed);
  Kernel::frameMilliseconds = frameMilliseconds;  // the kernel counts sleepers down by it
  frameSeconds = float(elapsed) / 1000.0f;
  // A 16 ms frame adds 0.016; the total is kept in double so that small steps still register after
  // a long run.
  runningSeconds += frameSeconds;
  sharedRunningSeconds.store(runningSeconds);
}

double SharedRunningSeconds() { return sharedRunningSeconds.load(); }

void BusyWait(uint32_t milliseconds) {
  const uint32_t start = clock();
  // Spins without yielding. Comparing the elapsed difference, not an end time, keeps the wait
  // right when the clock wraps, but a replacement clock that stands still would never end it.
  while (clock() - start < milliseconds) {
  }
}

const char* GetClipboardText() {
  if (!Platform::GetClipboard(&clipboard)) return nullptr;
  return clipboard.c_str();
}

void SetClipboardText(const char* text) { Platform::SetClipboard(text); }

std::vector<uint8_t> ConvertCapturePixels(const uint8_t* bits, int bitsPerPixel, int width, int height) {
  std::vector<uint8_t> rgb;
  if (width <= 0 || height <= 0) return rgb;
  // Zero filling is what makes unsupported depths come out black, since the loop writes nothing
  // for them.
  rgb.assign(size_t(width) * size_t(height) * 3, 0);
  // Rounds up to whole bytes, so 24 bits give 3 and 15 bits give 2.
  const int bytesPerPixel = (bitsPerPixel + 7) / 8;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    const uint8_t* p = bits + i * size_t(bytesPerPixel);
    uint8_t* out = &rgb[i * 3];
    if (bitsPerPixel >= 24) {
      // Reverses blue, green, red into red, green, blue; at 32 bits the fourth byte is dropped.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
    } else if (bitsPerPixel == 16) {
      // The low byte comes first, and each channel has five bits, with the top bit ignored.
      const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      const uint32_t channel[3] = {(v >> 10) & 31, (v >> 5) & 31, v & 31};
      // Stretches 0..31 to 0..255: 31 becomes 248 and then 255, while 16 becomes 128 and then 131.
      for (int c = 0; c < 3; ++c) out[c] = uint8_t(((channel[c] << 3) * 255) / 248);
    }
  }
  return rgb;
}

// A failed or empty read leaves the buffer empty, and the caller then gets null and a size of 0 by
// 0. Either size pointer may be null.
const uint8_t* CaptureWindow(int* width, int* height) {
  int w = 0, h = 0;
  Platform::GetClientSize(&w, &h);
  const std::vector<uint8_t> bgra = Platform::ReadBackBuffer(w, h);
  captureBuffer = bgra.empty() ? std::vector<uint8_t>{} : ConvertCapturePixels(bgra.data(), 32, w, h);
  if (width != nullptr) *width = captureBuffer.empty() ? 0 : w;
  if (height != nullptr) *height = captureBuffer.empty() ? 0 : h;
  return captureBuffer.empty() ? nullptr : captureBuffer.data();
}

Dialog* OpenModelessDialog(Dialog* dialog) {
  // The slot is taken by reference so that the assignment lands in the array. Only the pointer is
  // stored, so the dialog must outlive its stay in the slot.
  for (Dialog*& slot : dialogSlots) {
    if (slot == nullptr) {
      slot = dialog;
      break;
    }
  }
  return dialog;
}

const char* OpenFileDialog(const char* title, const char* filter) {
  const FileDialogFn dialog = InstalledHooks().fileDialog;
  // The last argument picks the kind of dialog: false opens, true saves.
  return dialog != nullptr ? dialog(title, filter, false) : nullptr;
}

const char* SaveFileDialog(const char* title, const char* filter) {
  const FileDialogFn dialog = InstalledHooks().fileDialog;
  return dialog != nullptr ? dialog(title, filter, true) : nullptr;
}

}  // namespace Window
