#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>

#include "engine/core/Window.h"

// The game window with its GL context, for tests that draw and read pixels back.
// Needs a display (the tests run under Xvfb).
class GlContext {
 public:
  GlContext() {
    Window::screenWidth = 800;
    Window::screenHeight = 600;
    Window::pixelFormatRequest[0] = 32;
    Window::pixelFormatRequest[1] = 8;
    Window::pixelFormatRequest[2] = 1;
    Window::instance = true;
    ok_ = Window::CreateMainWindow("Vorquill", 32, 8);
  }
  ~GlContext() { Window::DestroyWindow(); }
  bool ok() const { return ok_; }

  // The back buffer's pixel at window coordinates measured from the top-left corner.
  static std::array<uint8_t, 4> PixelAt(int x, int yFromTop) {
    std::array<uint8_t, 4> rgba{};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, Window::screenHeight - 1 - yFromTop, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

 private:
  bool ok_ = false;
};
