#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Display.h"

// The engine's window: one window with its OpenGL context (optionally full screen), the
// reaction to its messages, the frame timer every time-based module reads, and small
// services (clipboard, capture, modeless dialogs). Main thread only, except where noted.
namespace Window {

// A modeless dialog built with the engine's own GUI: the pump offers it every message
// first, as long as it is alive.
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual bool IsAlive() const = 0;
  // True when the dialog consumed the message.
  virtual bool HandleMessage(const Platform::DisplayEvent& message) = 0;
};

constexpr int kDialogSlots = 5;

// Window-event bits, cleared at the start of every pump.
enum : uint32_t { kEventActivated = 1u << 0, kEventResized = 1u << 1 };

// Which program runs on the engine. Each program sets it once at start-up; the few engine
// operations the mission editor wants differently read it (the editor's window forgets its
// size while minimised, its mouse position stays readable while input is suspended, its
// menus show whole labels).
enum class Flavour : uint8_t { Game, Editor };
extern Flavour flavour;

// Window state.
extern bool instance;  // an engine instance is recorded (set by InitEngine, cleared on destroy)
extern int screenWidth;
extern int screenHeight;
extern uint8_t fullScreen;
extern uint8_t windowActive;
extern uint32_t windowEvents;
extern Dialog* dialogSlots[kDialogSlots];
extern uint32_t pixelFormatRequest[3];  // colour, depth and stencil bits

// Frame timer, written only by UpdateFrameTime.
extern uint32_t lastTime;
extern int32_t frameMilliseconds;
extern float frameSeconds;
extern double runningSeconds;
// runningSeconds as the last UpdateFrameTime left it, for other threads (the network's
// keep-alive pacing): the main thread's own copy is written while they would read it.
double SharedRunningSeconds();

// The millisecond clock the frame timer reads; tests replace it.
using ClockFn = uint32_t (*)();
extern ClockFn clock;

// Engine start-up, main loop and shutdown (Engine.cpp).

// Set by the quit message, the console function "quit", the self-update hand-over and
// fatal errors; the main loop ends when it is set. Network callbacks read it.
extern std::atomic<uint8_t> quitFlag;
// Colour, depth and stencil bits for the window CreateMainWindow makes. Defaults: 32, 32, 8.
void SetPixelFormatRequest(uint32_t colourBits, uint32_t depthBits, uint32_t stencilBits);
// Start-up: tables and random seed, the "quit" function, the window when an instance is
// given (false when it cannot be made), the tooltip drawer (WindowHooks.h), Shutdown at exit.
bool InitEngine(const void* instanceHandle, int32_t iconId, bool fullScreen, int32_t width, int32_t height,
                const char* title);
// Runs the queued work, pump, kernel pass and frame timer until the quit flag is set.
// settingsFile may be null.
void MainLoop(const char* settingsFile);
// Work asked for off the main thread (a message box, a screen change), done on the main
// thread in the order asked, at the start of the main loop's next pass. Any thread.
void QueueForMainLoop(std::function<void()> job);
// A message box from any thread: shown at once on the main thread; from another the platform
// queues it for the start of the main loop's next pass, so the thread asking never waits on a
// person. OK boxes only.
void ShowMessageBox(const char* caption, const char* text, unsigned flags);
// One pump without a kernel pass, for code that waits inside a task.
void PumpMessages();
// At the end of a program's run, and at process exit: console, tasks, archives, window; the
// quit flag cleared. Once per InitEngine: a second call does nothing.
void Shutdown();
// The console function "quit".
void QuitCommand();

bool CreateMainWindow(const char* title, uint32_t colourBits, uint32_t depthBits);
// Reacts to one message the pump did not give to a dialog.
void WindowProc(const Platform::DisplayEvent& message);
void DestroyWindow();
void UpdateFrameTime();
void BusyWait(uint32_t milliseconds);

// The clipboard's text, or null when it holds none. The pointer stays valid until the
// next call.
const char* GetClipboardText();
void SetClipboardText(const char* text);

// The window's pixels as R, G, B bytes, bottom row first, kept in the capture buffer until
// the next capture.
const uint8_t* CaptureWindow(int* width, int* height);
// Turns a captured bitmap of 16, 24 or 32 bits per pixel (bottom row first, no padding,
// blue first) into R, G, B bytes. Other depths give black pixels.
std::vector<uint8_t> ConvertCapturePixels(const uint8_t* bits, int bitsPerPixel, int width, int height);

// Records the dialog in the first free slot; with every slot taken it is returned all the
// same but the pump does not route messages to it.
Dialog* OpenModelessDialog(Dialog* dialog);

// Open and Save dialogs of the GUI (WindowHooks.h); null when the user cancelled or no GUI
// provides them.
const char* OpenFileDialog(const char* title, const char* filter);
const char* SaveFileDialog(const char* title, const char* filter);

}  // namespace Window
