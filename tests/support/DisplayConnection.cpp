/*
 * Disturbs the X display under the current GL window at three levels: its socket, the window
 * itself and a single request. Each function first gets the X handles through MediaWindow and
 * gives up without them.
 */
#include "support/DisplayConnection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/socket.h>

namespace {

bool MediaWindow(SDL_SysWMinfo* info) {
  // SDL reads this version before it fills the structure, and fails the query if it is not set.
  SDL_VERSION(&info->version);
  SDL_Window* window = SDL_GL_GetCurrentWindow();
  return window != nullptr && SDL_GetWindowWMInfo(window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

}  // namespace

bool BreakDisplayConnection() {
  SDL_SysWMinfo info;
  if (!MediaWindow(&info)) return false;
  return shutdown(ConnectionNumber(info.info.x11.display), SHUT_RDWR) == 0;
}

bool DestroyWindowFromOutside() {
  SDL_SysWMinfo info;
  if (!MediaWindow(&info)) return false;
  // A second connection makes this a different client to the server.
  Display* other = XOpenDisplay(DisplayString(info.info.x11.display));
  if (other == nullptr) return false;
  XDestroyWindow(other, info.info.x11.window);
  XSync(other, False);
  XCloseDisplay(other);
  return true;
}

bool MakeStrayXError() {
  SDL_SysWMinfo info;
  if (!MediaWindow(&info)) return false;
  Display* display = info.info.x11.display;
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  XMapWindow(display, gone);
  // Waits until the server has answered, so the error arrives within this call.
  XSync(display, False);
  return true;
}
