/*
 * Exercises the Window and Platform functions, from frame timing and pixel conversion, which need
 * no window, to creating, capturing and destroying a real one. Window keeps its state in globals
 * that outlive a test, so the tests set the fields they depend on first, and the timing test puts
 * the clock back. Events are handed straight to WindowProc. Where a message box is expected,
 * VQ_MSGBOX sets how it is answered and a log callback collects its text.
 */
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/core/Bmp.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "support/GlContext.h"

namespace {

// What FakeClock returns; the test moves it by hand.
uint32_t fakeNow = 0;
uint32_t FakeClock() { return fakeNow; }

TEST(FrameTimer, MeasuresMillisecondsAcrossTheClockWrap) {
  Window::clock = &FakeClock;
  // The last step crosses the 32-bit wrap: 0x10 - 0xFFFFFFF0 is 0x20 in unsigned arithmetic, so 32
  // ms. The step before it is too long for a signed count: the milliseconds read -1048, while the
  // seconds come from the unsigned difference, about 4294966.
  struct Step {
    uint32_t now;
    int32_t wantMs;
    float wantSeconds;
  } steps[] = {{1000, 1000, 1.0f}, {1016, 16, 0.016f}, {1032, 16, 0.016f}, {0xFFFFFFF0u, int32_t(0xFFFFFFF0u - 1032), float(0xFFFFFFF0u - 1032) / 1000.0f}, {0x10, 0x20, 0.032f}};
  // The first step is measured from here, so a reading of 1000 gives 1000 ms.
  Window::lastTime = 0;
  Window::runningSeconds = 0.0;
  double running = 0.0;
  for (const Step& s : steps) {
    fakeNow = s.now;
    Window::UpdateFrameTime();
    running += s.wantSeconds;
    EXPECT_EQ(Window::frameMilliseconds, s.wantMs) << s.now;
    EXPECT_FLOAT_EQ(Window::frameSeconds, s.wantSeconds) << s.now;
    EXPECT_EQ(Window::lastTime, s.now);
  }
  EXPECT_NEAR(Window::runningSeconds, running, 1e-3);
  // The clock pointer is shared by the whole process, so later tests need the real one back.
  Window::clock = &Platform::Milliseconds;
}

TEST(WindowCapture, ConvertsEachPixelDepthToRgb) {
  // 16-bit pixels come low byte first with five bits a colour: {0x00, 0x7C} is 0x7C00, full red. A
  // colour of 16 gives 128 * 255 / 248 = 131.6, cut to 131. At 24 and 32 bits the bytes are blue,
  // green, red, so the order is reversed and a fourth byte dropped; 8 bits gives black.
  struct Case {
    int bits;
    std::vector<uint8_t> in;
    std::vector<uint8_t> want;
  } cases[] = {
      {16, {0xFF, 0x7F}, {255, 255, 255}},
      {16, {0xFF, 0xFF}, {255, 255, 255}},  // the unused top bit is ignored
      {16, {0x00, 0x7C}, {255, 0, 0}},
      {16, {0xE0, 0x03}, {0, 255, 0}},
      {16, {0x10, 0x00}, {0, 0, 131}},      // 16 << 3 = 128, scaled by 255 / 248
      {16, {0x00, 0x00}, {0, 0, 0}},
      {24, {1, 2, 3}, {3, 2, 1}},
      {32, {1, 2, 3, 4}, {3, 2, 1}},
      {8, {200}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Window::ConvertCapturePixels(c.in.data(), c.bits, 1, 1), c.want) << c.bits;
  }
}

TEST(WindowMessages, SizeMinimiseAndActivate) {
  // Minimising writes a line to the console, which is read back below, so one must exist first.
  Console::CreateConsole();
  using Kind = Platform::DisplayEvent::Kind;
  Window::screenWidth = 800;
  Window::screenHeight = 600;
  Window::windowEvents = 0;
  Platform::DisplayEvent e;
  e.kind = Kind::Minimized;
  Window::WindowProc(e);
  EXPECT_EQ(Window::screenWidth, 800);
  EXPECT_EQ(Window::screenHeight, 600);
  EXPECT_EQ(Window::windowEvents, Window::kEventResized);
  EXPECT_STREQ(Console::theConsole->GetLine(0), "Minimized!");

  // Cleared so that the flag seen next comes from the resize and not from the minimise.
  Window::windowEvents = 0;
  e = {};
  e.kind = Kind::Resized;
  e.width = 640;
  e.height = 480;
  Window::WindowProc(e);
  EXPECT_EQ(Window::screenWidth, 640);
  EXPECT_EQ(Window::screenHeight, 480);
  EXPECT_EQ(Window::windowEvents, Window::kEventResized);

  e = {};
  e.kind = Kind::FocusLost;
  Window::WindowProc(e);
  EXPECT_EQ(Window::windowActive, 0);
  e.kind = Kind::FocusGained;
  Window::WindowProc(e);
  EXPECT_EQ(Window::windowActive, 1);
  // Masked because the test has not cleared the resize flag since the last event.
  EXPECT_EQ(Window::windowEvents & Window::kEventActivated, Window::kEventActivated);
  Console::DestroyConsole();
}

TEST(MainWindow, OpensTheRequestedWindow) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  SDL_Window* w = SDL_GL_GetCurrentWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(w), "Vorquill");
  int cw = 0, ch = 0;
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE, 0u);
  GLint depth = 0, stencil = 0, red = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_STENCIL_BITS, &stencil);
  glGetIntegerv(GL_RED_BITS, &red);
  // A driver may give more depth and stencil bits than asked for, so these are lower bounds.
  EXPECT_GE(depth, 8);
  EXPECT_GE(stencil, 1);
  EXPECT_EQ(red, 8);
  Window::DestroyWindow();
  EXPECT_FALSE(Window::instance);
  EXPECT_FALSE(Platform::HasGameWindow());
  Window::DestroyWindow();  // a second call finds nothing to release
}

TEST(MainWindow, AFormatNoDisplayOffersIsRefusedWithAMessage) {
  setenv("VQ_MSGBOX", "log", 1);
  // Static, so the lambda can reach it without a capture; cleared because it outlives one run of
  // the test.
  static std::vector<std::string> lines;
  lines.clear();
  Platform::SetMessageBoxLog([](const char* line) { lines.emplace_back(line); });
  Window::pixelFormatRequest[2] = 1;
  // Set beforehand, so finding it false afterwards shows that the failed creation cleared it.
  Window::instance = true;
  EXPECT_FALSE(Window::CreateMainWindow("Vorquill", 32, 200));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("Unable to create window!"), std::string::npos) << lines.back();
  EXPECT_FALSE(Platform::HasGameWindow());
  EXPECT_FALSE(Window::instance);
  Platform::SetMessageBoxLog(nullptr);
}

TEST(MainWindow, CursorCountsClipboardAndCapture) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  const int start = Platform::SystemCursorCount();
  for (int i = 0; i < 3; ++i) Platform::ShowSystemCursor(false);
  EXPECT_EQ(Platform::SystemCursorCount(), start - 3);
  // The count works as a balance: the cursor shows while it is 0 or more. From a start of 0, three
  // hides leave -3 and a hidden cursor, and it takes three shows to undo them.
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), start - 3 >= 0 ? SDL_ENABLE : SDL_DISABLE);
  for (int i = 0; i < 3; ++i) Platform::ShowSystemCursor(true);
  EXPECT_EQ(Platform::SystemCursorCount(), start);

  Window::SetClipboardText("fleet 7");
  const char* text = Window::GetClipboardText();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "fleet 7");

  // A frame: dark blue with an orange square in the top-left quarter.
  glClearColor(0.0f, 0.0f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // OpenGL counts y from the bottom, so 600 - 250 = 350 puts the square at rows 100 to 249 from
  // the top.
  glScissor(100, 600 - 250, 150, 150);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  int w = 0, h = 0;
  const uint8_t* rgb = Window::CaptureWindow(&w, &h);
  ASSERT_NE(rgb, nullptr);
  ASSERT_EQ(w, 800);
  ASSERT_EQ(h, 600);
  // The capture holds the bottom row first. For (150, 150) that is row 449, so the offset is (449
  // * 800 + 150) * 3 = 1078050.
  auto at = [&](int x, int yFromTop) { return rgb + (size_t(h - 1 - yFromTop) * size_t(w) + size_t(x)) * 3; };
  EXPECT_EQ(at(150, 150)[0], 255);
  // 0.5 * 255 is 127.5, which may be stored as 127 or 128.
  EXPECT_NEAR(at(150, 150)[1], 128, 1);
  EXPECT_EQ(at(150, 150)[2], 0);
  EXPECT_EQ(at(500, 400)[0], 0);
  EXPECT_NEAR(at(500, 400)[2], 128, 1);
  // Saves the captured frame for a person to look at when the variable names a file.
  if (const char* shot = std::getenv("VQ_SCREENSHOT")) {
    EXPECT_TRUE(Core::WriteBmp(shot, rgb, w, h));
  }
}

}  // namespace

namespace {

// The virtual display offers no 800 x 600 mode, so full screen fails: the player is asked,
// and Yes gives the ordinary window with full screen off; No gives no window at all.
TEST(MainWindow, FailedFullScreenOffersTheWindowInstead) {
  static std::vector<std::string> lines;
  Platform::SetMessageBoxLog([](const char* line) { lines.emplace_back(line); });
  const int cursor = Platform::SystemCursorCount();
  for (const char* answer : {"yes", "no"}) {
    lines.clear();
    setenv("VQ_MSGBOX", answer, 1);
    // Set again for each answer, since the failed attempt leaves fullScreen at 0.
    Window::screenWidth = 800;
    Window::screenHeight = 600;
    Window::fullScreen = 1;
    Window::instance = true;
    const bool made = Window::CreateMainWindow("Vorquill", 32, 8);
    // An assertion that stops the test, as both entries are read next: the failure first, then the
    // question.
    ASSERT_EQ(lines.size(), 2u) << answer;
    EXPECT_NE(lines[0].find("[Error!] Fullscreen set failed!"), std::string::npos);
    EXPECT_NE(lines[1].find("[Error] Failed to set fullscreen. Run in windowed mode?"), std::string::npos);
    EXPECT_EQ(Window::fullScreen, 0) << answer;
    if (std::string(answer) == "yes") {
      ASSERT_TRUE(made);
      int w = 0, h = 0;
      Platform::GetClientSize(&w, &h);
      EXPECT_EQ(w, 800);
      EXPECT_EQ(h, 600);
      Window::DestroyWindow();
    } else {
      EXPECT_FALSE(made);
      EXPECT_FALSE(Platform::HasGameWindow());
    }
    EXPECT_EQ(Platform::SystemCursorCount(), cursor) << answer;  // no show without a hide
  }
  // Later message boxes must not go on being answered with "no".
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMessageBoxLog(nullptr);
}

}  // namespace
