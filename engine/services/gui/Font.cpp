#include "engine/services/gui/Font.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/IniTable.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"

namespace GUI {

namespace {

// Line feeds that start another line: every one but a line feed that ends the text.
int CountInnerLineFeeds(const char* text) {
  int n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' && p[1] != '\0') ++n;
  }
  return n;
}

}  // namespace

void Font::DescriptionName(const char* imageName, char* out, int capacity) {
  if (capacity <= 0) return;
  out[0] = '\0';
  const char* dot = std::strchr(imageName, '.');
  const size_t stem = dot != nullptr ? size_t(dot - imageName) + 1 : std::strlen(imageName);
  std::snprintf(out, size_t(capacity), "%.*s%s", int(stem), imageName, dot != nullptr ? "ini" : ".ini");
}

Font::Font(const char* imageName, int32_t spacing) {
  if (imageName == nullptr) return;
  // 1-2. The picture is decoded straight from the file layer's bytes (an archive member
  // works), into power-of-two RGBA pixels.
  Gfx::TexturePixels pixels;
  if (!Gfx::ReadPicture(imageName, &pixels) || pixels.width < 16 || pixels.height < 16) return;
  std::vector<uint8_t>& rgba = pixels.rgba;
  const uint32_t width = pixels.width, height = pixels.height;
  // 3. Red is coverage.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgba[i + 3] = rgba[i];
  // 4.
  texture_ = Gfx::CreateTexture(rgba.data(), int32_t(width), int32_t(height), 1, 27, false);
  Gfx::SetMagFilter(0);
  Gfx::SetMinFilter(0);
  // 5.
  const uint32_t cellWidth = width / 16, cellHeight = height / 16;
  cellU_ = float(cellWidth) / float(width - 1);
  cellV_ = float(cellHeight) / float(height - 1);
  halfCellWidth_ = float(cellWidth) * 0.5f;
  halfCellHeight_ = float(cellHeight) * 0.5f;
  // 6.
  int32_t widths[256] = {};
  char description[300];
  DescriptionName(imageName, description, sizeof description);
  Settings::IniTable table;
  table.AddIntArray("", widths, 256);
  table.Read(description);
  for (int k = 0; k < 256; ++k) {
    Character& c = characters_[k];
    c.u0 = float(k % 16) * cellU_;
    c.width = float(widths[k] + spacing);
    c.u1 = c.u0 + c.width / float(width - 1);
  }
}

Font::~Font() { Gfx::DeleteTexture(texture_); }

float Font::TextWidthOfLine(float scale, const char* text) const {
  float width = 0.0f;
  for (const char* p = text; *p != '\0' && *p != '\n'; ++p) width += scale * characters_[uint8_t(*p)].width;
  return width;
}

float Font::TextWidth(float scale, const char* text) const {
  float widest = 0.0f;
  for (const char* line = text;;) {
    const float w = TextWidthOfLine(scale, line);
    if (w > widest) widest = w;
    const char* feed = std::strchr(line, '\n');
    if (feed == nullptr) break;
    line = feed + 1;
  }
  return widest;
}

float Font::TextBlockHeight(float scale, const char* text) const {
  return float(1 + CountInnerLineFeeds(text)) * scale * halfCellHeight_ * 2.0f;
}

void Font::DrawText(float x, float y, float scale, bool centred, const char* text) const {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (text == nullptr || text[0] == '\0' || gfx == nullptr || texture_ == 0) return;
  const float hh = scale * halfCellHeight_;
  // 1.
  if (!centred) {
    y += hh;
  } else {
    y -= float(CountInnerLineFeeds(text)) * hh;
    x -= TextWidthOfLine(scale, text) * 0.5f;
  }
  // 2.
  const float lineStart = x;
  gfx->SetBlendMode(6, 7);
  // 3.
  for (const char* p = text; *p != '\0'; ++p) {
    const uint8_t k = uint8_t(*p);
    if (k == '\n') {
      x = lineStart;
      if (centred) x -= TextWidthOfLine(scale, p + 1) * 0.5f;
      y += 2.0f * hh;
      continue;
    }
    const float w = scale * characters_[k].width;
    if (k != '\t') {
      const float top = float(k / 16) * cellV_;
      gfx->PushMatrix();
      gfx->Translate(x, y, 0.0f);
      gfx->DrawTexturedQuadUV(w * 0.5f, 0.0f, w * 0.5f, hh, texture_, characters_[k].u0, top, characters_[k].u1,
                              top + cellV_);
      gfx->PopMatrix();
    }
    x += w;
  }
}

void Font::DrawTextF(float x, float y, float scale, bool centred, const char* format, ...) const {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DrawText(x, y, scale, centred, text);
}

}  // namespace GUI
