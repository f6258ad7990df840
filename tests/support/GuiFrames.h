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

// A 24-bit BMP file read without the game's loaders: an oracle for what a drawn image must
// show. Pixel (x, y) counts from the top-left corner; outside the image it is black.
class BmpFile {
 public:
  explicit BmpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (bytes_.size() < 54) return;
    offset_ = Le32(10);
    width_ = int(Le32(18));
    height_ = int(Le32(22));
    row_ = (size_t(width_) * 3 + 3) & ~size_t(3);
  }
  int width() const { return width_; }
  int height() const { return height_; }
  std::array<uint8_t, 3> Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0};
    const size_t at = offset_ + size_t(height_ - 1 - y) * row_ + size_t(x) * 3;
    if (at + 2 >= bytes_.size()) return {0, 0, 0};
    return {bytes_[at + 2], bytes_[at + 1], bytes_[at]};
  }

 private:
  uint32_t Le32(size_t at) const {
    return uint32_t(bytes_[at]) | uint32_t(bytes_[at + 1]) << 8 | uint32_t(bytes_[at + 2]) << 16 |
           uint32_t(bytes_[at + 3]) << 24;
  }
  std::vector<uint8_t> bytes_;
  size_t offset_ = 0, row_ = 0;
  int width_ = 0, height_ = 0;
};

inline std::array<uint8_t, 3> BmpPixel(const std::string& path, int x, int y) { return BmpFile(path).Pixel(x, y); }

inline bool SameColour(const std::array<uint8_t, 4>& screen, const std::array<uint8_t, 3>& image) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(screen[size_t(c)]) - int(image[size_t(c)])) > 2) return false;
  }
  return true;
}
