#include "platform/Display.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <atomic>
#include <cstdio>

#include "platform/EndWatch.h"

namespace Platform {
namespace {

SDL_Window* window = nullptr;
SDL_GLContext context = nullptr;
bool videoStarted = false;
int cursorCount = 0;
int requestedColour = 32, requestedDepth = 32, requestedStencil = 8;
// A posted quit is delivered once no other event waits, within the same pump (events the
// media layer queues during a pump only arrive in the next one).
bool quitPosted = false;

// The first X error since the pump last looked. The display library calls its error handler
// from inside the call that met the error, on whichever thread made it, and allows no request
// there: the handler only records, and the pump judges the error at its next look. (The
// library's own handler, which the media layer's passes errors on to, prints the error and
// exits from the middle of that call, with the program's threads still running.)
struct XErrorSeen {
  std::atomic<bool> came{false};
  std::atomic<int> code{0};
  std::atomic<int> request{0};
  std::atomic<int> minor{0};
  std::atomic<unsigned long> resource{0};
};
XErrorSeen xError;
// Errors that leave the window whole are logged up to this many in a run: one that some
// request meets in every frame would fill the log.
constexpr int kLoggedXErrors = 20;
int loggedXErrors = 0;

int OnXError(::Display*, XErrorEvent* error) {
  if (!xError.came.load()) {
    xError.code.store(error->error_code);
    xError.request.store(error->request_code);
    xError.minor.store(error->minor_code);
    xError.resource.store(error->resourceid);
    xError.came.store(true);
  }
  return 0;
}

// The game window's X display and window; false when it has none on an X display.
bool XWindowOf(SDL_Window* w, ::Display** display, ::Window* xWindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (w == nullptr || SDL_GetWindowWMInfo(w, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *xWindow = info.info.x11.window;
  return true;
}

// The X error recorded since the last look, judged on the main thread outside the display
// library's calls. Only the window's own existence tells whether the program can go on: an
// error may name some other resource (a stray request of the media layer's) while the window
// is gone, or name the window while it still stands. The question is a round trip, so every
// error of the requests made before it has come by its answer and is judged with it. A window
// gone ends the program; otherwise the error becomes an Error event, true, with its words in
// `text`, until kLoggedXErrors have been.
bool JudgeXError(DisplayEvent* event) {
  if (!xError.came.load()) return false;
  const int code = xError.code.load();
  const int request = xError.request.load();
  const int minor = xError.minor.load();
  const unsigned long resource = xError.resource.load();
  ::Display* display = nullptr;
  ::Window xWindow = 0;
  const bool onX = XWindowOf(window, &display, &xWindow);
  XWindowAttributes attributes;
  if (onX && XGetWindowAttributes(display, xWindow, &attributes) == 0) {
    // Back to the desktop's display mode, as the media layer's own handler did before ending:
    // the mode a full-screen window set outlives the program.
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0) SDL_SetWindowFullscreen(window, 0);
    EndForLostWindow();
  }
  xError.came.store(false);
  if (loggedXErrors >= kLoggedXErrors) return false;
  ++loggedXErrors;
  static char text[256];
  char name[96] = "";
  if (onX) XGetErrorText(display, code, name, sizeof name);
  if (name[0] == '\0') std::snprintf(name, sizeof name, "%d", code);
  std::snprintf(text, sizeof text, "X error %s on request %d.%d for 0x%lx: the window is whole, going on%s", name,
                request, minor, resource, loggedXErrors == kLoggedXErrors ? " (later ones are not logged)" : "");
  *event = DisplayEvent{};
  event->kind = DisplayEvent::Kind::Error;
  event->text = text;
  return true;
}

}  // namespace

bool InitVideo() {
  if (videoStarted) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // Where no display can be reached the media layer falls back to drawing into memory: the
  // program would run on with nothing on any screen. That is no display, unless the user
  // asked for such a driver by name.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool unseen = driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
  if (unseen && (asked == nullptr || SDL_strstr(asked, driver) == nullptr)) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_SetError("No display could be opened (DISPLAY is \"%s\")", SDL_getenv("DISPLAY") != nullptr ? SDL_getenv("DISPLAY") : "");
    return false;
  }
  // The display library's own reaction to a broken connection, and to any X error, is to exit
  // through the exit handlers, from the middle of whatever call met it.
  if (driver != nullptr && SDL_strcmp(driver, "x11") == 0) {
    WatchDisplayConnection();
    XSetErrorHandler(&OnXError);
  }
  videoStarted = true;
  return true;
}

void QuitVideo() {
  if (!videoStarted) return;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  videoStarted = false;
}

void RequestPixelFormat(int colourBits, int depthBits, int stencilBits) {
  requestedColour = colourBits;
  requestedDepth = depthBits;
  requestedStencil = stencilBits;
}

bool CreateGameWindow(const char* title, int width, int height) {
  if (!InitVideo()) return false;
  // 32 colour bits are 8 per channel; the destination alpha is not asked for, like the
  // original pixel format (no alpha buffer).
  const int channel = requestedColour >= 24 ? 8 : 5;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channel);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, requestedDepth);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, requestedStencil);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  return window != nullptr;
}

void DestroyGameWindow() {
  if (window == nullptr) return;
  SDL_DestroyWindow(window);
  window = nullptr;
}

bool HasGameWindow() { return window != nullptr; }

void ShowGameWindow() {
  if (window == nullptr) return;
  SDL_ShowWindow(window);
  SDL_RaiseWindow(window);
}

void MinimizeGameWindow() {
  if (window != nullptr) SDL_MinimizeWindow(window);
}

void RestoreGameWindow() {
  if (window != nullptr) SDL_RestoreWindow(window);
}

uint32_t GameWindowId() { return window != nullptr ? SDL_GetWindowID(window) : 0; }

bool SetFullscreen(bool on, int colourBits) {
  if (window == nullptr) return false;
  if (!on) return SDL_SetWindowFullscreen(window, 0) == 0;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_DisplayMode want{};
  want.w = w;
  want.h = h;
  want.format = colourBits >= 24 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window);
  if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &mode) == nullptr) return false;
  if (mode.w != w || mode.h != h) {
    SDL_SetError("no %dx%d display mode", w, h);
    return false;
  }
  if (SDL_SetWindowDisplayMode(window, &mode) != 0) return false;
  return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
}

bool CreateGLContext() {
  if (window == nullptr) return false;
  context = SDL_GL_CreateContext(window);
  return context != nullptr;
}

bool MakeGLContextCurrent() { return context != nullptr && SDL_GL_MakeCurrent(window, context) == 0; }

bool ReleaseGLContext() { return SDL_GL_MakeCurrent(window, nullptr) == 0; }

void DestroyGLContext() {
  if (context == nullptr) return;
  SDL_GL_DeleteContext(context);
  context = nullptr;
}

bool HasGLContext() { return context != nullptr; }

void SwapGameWindow() {
  if (window != nullptr && context != nullptr) SDL_GL_SwapWindow(window);
}

void GetClientSize(int* width, int* height) {
  int w = 0, h = 0;
  if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

bool IsMinimized() { return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0; }

bool HasInputFocus() { return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

std::string LastError() { return SDL_GetError(); }

bool PollDisplayEvent(DisplayEvent* event) {
  if (JudgeXError(event)) return true;
  static SDL_Event current;
  if (!videoStarted || SDL_PollEvent(&current) == 0) {
    if (!quitPosted) return false;
    quitPosted = false;
    *event = DisplayEvent{};
    event->kind = DisplayEvent::Kind::Quit;
    return true;
  }
  *event = DisplayEvent{};
  event->native = &current;
  if (current.type == SDL_QUIT) {
    event->kind = DisplayEvent::Kind::Quit;
  } else if (current.type == SDL_WINDOWEVENT) {
    switch (current.window.event) {
      case SDL_WINDOWEVENT_CLOSE: event->kind = DisplayEvent::Kind::Close; break;
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        event->kind = DisplayEvent::Kind::Resized;
        event->width = current.window.data1;
        event->height = current.window.data2;
        break;
      case SDL_WINDOWEVENT_MINIMIZED: event->kind = DisplayEvent::Kind::Minimized; break;
      case SDL_WINDOWEVENT_RESTORED:
        event->kind = DisplayEvent::Kind::Restored;
        GetClientSize(&event->width, &event->height);
        break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: event->kind = DisplayEvent::Kind::FocusGained; break;
      case SDL_WINDOWEVENT_FOCUS_LOST: event->kind = DisplayEvent::Kind::FocusLost; break;
      default: break;
    }
  }
  return true;
}

void PostQuit() { quitPosted = true; }

int ShowSystemCursor(bool show) {
  cursorCount += show ? 1 : -1;
  if (videoStarted) SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  return cursorCount;
}

int SystemCursorCount() { return cursorCount; }

bool GetClipboard(std::string* text) {
  if (!videoStarted || SDL_HasClipboardText() != SDL_TRUE) return false;
  char* got = SDL_GetClipboardText();
  if (got == nullptr) return false;
  *text = got;
  SDL_free(got);
  return true;
}

bool SetClipboard(const char* text) { return videoStarted && SDL_SetClipboardText(text != nullptr ? text : "") == 0; }

std::vector<uint8_t> ReadBackBuffer(int width, int height) {
  std::vector<uint8_t> pixels;
  if (width <= 0 || height <= 0 || context == nullptr) return pixels;
  pixels.resize(size_t(width) * size_t(height) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
  return pixels;
}

void InhibitScreenSaver() { SDL_DisableScreenSaver(); }

}  // namespace Platform
