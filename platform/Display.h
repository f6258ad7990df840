#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The one game window with its OpenGL context, over the media layer. The engine's window
// module (engine/core/Window.h) drives these steps and maps the events onto its own rules.
namespace Platform {

// Starts the video subsystem; false when no display can be reached.
bool InitVideo();
void QuitVideo();

// The pixel format of the next window: colour, depth and stencil bits, double-buffered.
void RequestPixelFormat(int colourBits, int depthBits, int stencilBits);

// Creates the hidden window of the given client size. False with LastError() set.
bool CreateGameWindow(const char* title, int width, int height);
void DestroyGameWindow();
bool HasGameWindow();
// Shows the window, raises it and gives it the keyboard focus.
void ShowGameWindow();
void MinimizeGameWindow();
void RestoreGameWindow();
// The window's id, or 0 when there is none (events carry it).
uint32_t GameWindowId();

// Full screen at the window's size by a display-mode change, or back to the desktop mode.
bool SetFullscreen(bool on, int colourBits);

bool CreateGLContext();
bool MakeGLContextCurrent();
// Makes no context current; false on failure.
bool ReleaseGLContext();
void DestroyGLContext();
bool HasGLContext();
void SwapGameWindow();

// The client size in pixels.
void GetClientSize(int* width, int* height);
bool IsMinimized();
bool HasInputFocus();

// Text of the media layer's last error.
std::string LastError();

// What the pump sees. Kinds that the window module reacts to get their own value; every
// other event is passed on untouched (native points at the media layer's event record
// while it is being handled). Error: an X error that left the window whole, in words (text,
// while it is being handled), for the log.
struct DisplayEvent {
  enum class Kind { Quit, Close, Resized, Minimized, Restored, FocusGained, FocusLost, Error, Other };
  Kind kind = Kind::Other;
  int width = 0;
  int height = 0;
  const void* native = nullptr;
  const char* text = nullptr;
};

// Takes the next waiting event; false when none is waiting. An X error since the last call is
// judged first: when it left the program without its window (destroyed from outside), the
// program ends there (Platform::EndForLostWindow); otherwise it comes as an Error event.
bool PollDisplayEvent(DisplayEvent* event);
// Asks the pump to end the program (the quit message).
void PostQuit();

// The system cursor, with the show count kept here: each hide lowers it, each show raises
// it, and the cursor is visible while the count is 0 or more. Returns the new count.
int ShowSystemCursor(bool show);
int SystemCursorCount();

// Clipboard text; false when there is none.
bool GetClipboard(std::string* text);
bool SetClipboard(const char* text);

// The back buffer's pixels as B, G, R, A bytes, bottom row first, rows packed.
std::vector<uint8_t> ReadBackBuffer(int width, int height);

// Keeps the screen saver and monitor power-off away while the game runs.
void InhibitScreenSaver();

}  // namespace Platform
