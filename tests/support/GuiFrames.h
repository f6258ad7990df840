#pragma once
#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/BracketTextBox.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Skin.h"
#include "support/Drawing.h"
#include "support/InputFrames.h"

// The game window with input, the rendering engine (its task presents each frame) and the
// game's small font as both GUI fonts, working in the game folder so that the built art
// loads. A test draws between frames and reads the back buffer before the next one.
class GuiFrames : public InputFrames {
 public:
  // Without drawing no rendering engine exists: widgets then only handle input, which
  // keeps long key sequences fast.
  explicit GuiFrames(bool draw = true) : folder_(VQ_GAME_DIR) {
    if (!InputFrames::ok()) return;
    if (draw) new Gfx::GfxEngine();  // its task deletes it
    Frame();
    font_ = new GUI::Font("Misc\\Font.bmp", 0);
    GUI::SetDefaultFonts(font_, font_);
  }
  ~GuiFrames() {
    GUI::ClearButtonSkins();
    GUI::ClearTextBoxSkins();
    GUI::ClearBracketSkins();
    GUI::SetDefaultFonts(nullptr, nullptr);
    delete font_;
  }
  bool ok() const { return InputFrames::ok() && font_ != nullptr && font_->IsLoaded(); }
  GUI::Font& font() { return *font_; }
  Gfx::GfxEngine& gfx() { return *Gfx::GfxEngine::Get(); }

  void Begin() {
    if (Gfx::GfxEngine::Get() == nullptr) return;
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gfx().Begin2D(0, 0, 800, 600);
    gfx().SetDepthMode(0, false);
  }
  void End() {
    if (Gfx::GfxEngine::Get() != nullptr) gfx().End2D();
  }

 private:
  InDirectory folder_;
  GUI::Font* font_ = nullptr;
};

// A pixel of a 24-bit BMP file, (x, y) from its top-left corner: an oracle for what a
// drawn image must show, read without the game's loaders.
inline std::array<uint8_t, 3> BmpPixel(const std::string& path, int x, int y) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 54) return {0, 0, 0};
  auto le32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
  const uint32_t offset = le32(10), width = le32(18), height = le32(22);
  const size_t row = (size_t(width) * 3 + 3) & ~size_t(3);
  const size_t at = offset + size_t(height - 1 - uint32_t(y)) * row + size_t(x) * 3;
  if (at + 2 >= b.size()) return {0, 0, 0};
  return {b[at + 2], b[at + 1], b[at]};
}

inline bool SameColour(const std::array<uint8_t, 4>& screen, const std::array<uint8_t, 3>& image) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(screen[size_t(c)]) - int(image[size_t(c)])) > 2) return false;
  }
  return true;
}
