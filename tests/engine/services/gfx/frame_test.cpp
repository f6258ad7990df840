#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/core/Bmp.h"
#include "support/GlContext.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

// A screen that draws one frame through the engine in the main loop, keeps a capture of
// it before it is presented, and ends the loop.
class TestScreen : public Kernel::Thread {
 public:
  explicit TestScreen(uint32_t picture) : Kernel::Thread("TestScreen", 40, false), picture_(picture) {}

  void Run() override {
    Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
    // The scene first: a lit box in front of the camera; then the flat layer over it,
    // leaving a hole where the box shows.
    gfx->PushMatrix();
    gfx->Translate(-1.5f, -0.5f, -8.0f);
    gfx->RotateY(30.0f);
    gfx->RotateX(20.0f);
    gfx->Colour3(0.2f, 0.9f, 0.3f);
    gfx->DrawBox(0.6f, 0.6f, 0.6f);
    gfx->PopMatrix();
    gfx->Begin2D(0, 0, 800, 600);
    gfx->SetDepthMode(0, false);  // the background must not hide the box behind it
    gfx->Colour3(0.1f, 0.1f, 0.3f);
    gfx->DrawQuad(400, 50, 400, 50);
    gfx->SetDepthMode(2, true);
    gfx->Colour3(1.0f, 0.8f, 0.0f);
    gfx->DrawQuad(150, 150, 100, 50);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
    gfx->DrawTexturedQuad(550, 400, 160, 120, picture_);
    gfx->End2D();
    int w = 0, h = 0;
    const uint8_t* rgb = Window::CaptureWindow(&w, &h);
    if (rgb != nullptr) capture.assign(rgb, rgb + size_t(w) * size_t(h) * 3);
    Window::QuitCommand();
  }

  static inline std::vector<uint8_t> capture;

 private:
  uint32_t picture_;
};

TEST(EngineFrame, WhatAScreenDrawsIsWhatTheWindowShows) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  TempDir dir;
  // A 4 x 2 picture: top row red and green halves, bottom row blue and white.
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 2; ++i) rgb.insert(rgb.end(), {255, 0, 0});
  for (int i = 0; i < 2; ++i) rgb.insert(rgb.end(), {0, 255, 0});
  for (int i = 0; i < 2; ++i) rgb.insert(rgb.end(), {0, 0, 255});
  for (int i = 0; i < 2; ++i) rgb.insert(rgb.end(), {255, 255, 255});
  ASSERT_TRUE(dir.Write("Flag.bmp", ImageFiles::Bmp24(4, 2, rgb)));

  new Gfx::GfxEngine();
  Kernel::RunFrame();  // the engine's task sets the GL state
  const uint32_t picture = Gfx::LoadTexture(dir.File("Flag.bmp").c_str(), nullptr, nullptr, 27, false);
  ASSERT_NE(picture, 0u);
  Gfx::BindTexture(picture);
  Gfx::SetMagFilter(0);
  new TestScreen(picture);
  Window::quitFlag = 0;
  Window::MainLoop(nullptr);
  ASSERT_EQ(TestScreen::capture.size(), 800u * 600u * 3u);

  auto at = [](int x, int yFromTop) { return &TestScreen::capture[(size_t(599 - yFromTop) * 800 + size_t(x)) * 3]; };
  struct Probe {
    int x, y;
    uint8_t r, g, b;
  } probes[] = {
      {150, 150, 255, 204, 0},  // the yellow quad
      {420, 300, 255, 0, 0},    // picture, top left
      {680, 300, 0, 255, 0},    // top right
      {420, 500, 0, 0, 255},    // bottom left
      {680, 500, 255, 255, 255},
      {780, 20, 26, 26, 77},    // the background band
  };
  for (const Probe& p : probes) {
    EXPECT_NEAR(at(p.x, p.y)[0], p.r, 1) << p.x << "," << p.y;
    EXPECT_NEAR(at(p.x, p.y)[1], p.g, 1) << p.x << "," << p.y;
    EXPECT_NEAR(at(p.x, p.y)[2], p.b, 1) << p.x << "," << p.y;
  }
  // The box is somewhere left of centre and greenish.
  const uint8_t* box = at(248, 338);
  EXPECT_GT(box[1], box[0]);
  EXPECT_GT(box[1], 60);
  if (const char* shot = std::getenv("VQ_SCREENSHOT")) {
    EXPECT_TRUE(Core::WriteBmp(shot, TestScreen::capture.data(), 800, 600));
  }

  Gfx::DeleteTexture(picture);
  while (Kernel::Thread* task = Kernel::RunningHead()) {
    task->SetProtected(false);
    Kernel::RemoveThread(task);
  }
}

}  // namespace
