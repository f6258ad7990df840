/*
 * Turns a picture of 256 character cells and its table of widths into text that can be measured,
 * broken into lines and drawn as textured quads. The constructor fills the texture handle, the
 * cell sizes and the per-character widths; the other methods read them without changing them.
 * Measuring and drawing index the same width table by the text's bytes, one byte to a character,
 * so a measured width agrees with the pen's advance. Line positions follow from half the cell
 * height times the scale.
 */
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

// With "Misc\Font.bmp" the dot is at index 9, so 10 characters are kept and "ini" follows. A name
// without a dot is kept whole before ".ini". A result longer than capacity - 1 is cut.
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
  // Sixteen pixels each way is the least that gives every cell a whole pixel, and it keeps the
  // divisors width - 1 and height - 1 above zero.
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
  // In a picture 256 pixels wide a cell is 16 pixels and cellU_ is 16 / 255, about 0.0627. The u1
  // computed below uses the same divisor, so both edges of a glyph share one scale.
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
    // The spacing is part of the width, so it widens both the advance and the strip of texture
    // shown, and the glyph is not stretched. A code whose entry stays 0 is as wide as the spacing
    // alone.
    c.width = float(widths[k] + spacing);
    c.u1 = c.u0 + c.width / float(width - 1);
  }
}

Font::~Font() { Gfx::DeleteTexture(texture_); }

float Font::TextWidthOfLine(float scale, const char* text) const {
  float width = 0.0f;
  // The cast matters where char is signed: a code above 127 would otherwise be a negative index.
  for (const char* p = text; *p != '\0' && *p != '\n'; ++p) width += scale * characters_[uint8_t(*p)].width;
  return width;
}

std::string Font::CutToWidth(float scale, const char* text, float width) const {
  // The longest start no wider than width, its widths summed in TextWidthOfLine's order.
  const size_t length = std::strcspn(text, "\n");
  // The sum includes the character under test before it is compared. With widths of 8 and a limit
  // of 20 it runs 8, 16, 24, and two characters are kept.
  float sum = 0.0f;
  size_t kept = 0;
  while (kept < length && (sum += scale * characters_[uint8_t(text[kept])].width) <= width) ++kept;
  return std::string(text, kept);
}

std::vector<std::string> Font::BreakToWidth(float scale, const char* text, float width) const {
  std::vector<std::string> lines;
  std::string rest(text, std::strcspn(text, "\n"));
  // Every pass takes at least one character off rest, so the loop ends even when width is zero or
  // negative.
  while (!rest.empty()) {
    std::string line = CutToWidth(scale, rest.c_str(), width);
    if (line.empty()) line = rest.substr(0, 1);  // not even one character fits: one a line
    // The cut fell inside a word. If five characters of "ab cdef" fit, "ab cd" shrinks to "ab "
    // and "cdef" is left for the next pass. A blank at index 0 is no break, since the line would
    // then hold nothing but that blank.
    if (line.size() < rest.size() && rest[line.size()] != ' ') {
      const size_t blank = line.rfind(' ');
      if (blank != std::string::npos && blank > 0) line.resize(blank + 1);
    }
    rest.erase(0, line.size());
    const size_t next = rest.find_first_not_of(' ');  // the blanks at a break go
    rest.erase(0, next == std::string::npos ? rest.size() : next);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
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

void Font::DrawCentredLines(float x, float y, float scale, const char* text) const {
  if (text == nullptr) return;
  const float step = TextHeight(scale);
  // With three lines and a step of 20, the middles lie at y - 20, y and y + 20.
  float middle = y - float(CountInnerLineFeeds(text)) * step * 0.5f;
  std::string line;
  for (const char* p = text;; ++p) {
    if (*p != '\n' && *p != '\0') {
      line += *p;
      continue;
    }
    // DrawText gets one line at a time, without a line feed. An empty line draws nothing but still
    // moves middle down.
    DrawText(x, middle, scale, true, line.c_str());
    line.clear();
    middle += step;
    if (*p == '\0') break;
  }
}

void Font::DrawText(float x, float y, float scale, bool centred, const char* text) const {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (text == nullptr || text[0] == '\0' || gfx == nullptr || texture_ == 0) return;
  const float hh = scale * halfCellHeight_;
  // 1.
  if (!centred) {
    y += hh;
  } else {
    // From here y is the middle of the first line in both cases; each further line raises it by
    // half a line height.
    y -= float(CountInnerLineFeeds(text)) * hh;
    x -= TextWidthOfLine(scale, text) * 0.5f;
  }
  // 2.
  const float lineStart = x;
  gfx->SetBlendMode(6, 7);
  // 3. Every glyph is a quad of the font's texture: they go to the card in runs, one call a
  // run rather than one a glyph.
  constexpr int32_t kRun = 64;
  float xyz[kRun * 12], st[kRun * 8];
  int32_t glyphs = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const uint8_t k = uint8_t(*p);
    if (k == '\n') {
      x = lineStart;
      if (centred) x -= TextWidthOfLine(scale, p + 1) * 0.5f;
      y += 2.0f * hh;
      continue;
    }
    const float w = scale * characters_[k].width;
    // A tab moves the pen by its width but adds no quad.
    if (k != '\t') {
      const float top = float(k / 16) * cellV_;
      const float x0 = x, x1 = x + w, y0 = y - hh, y1 = y + hh;
      // Rows count from the top of the picture while t falls from 1, hence the subtraction. Code
      // 65 is in row 4, column 1, so its t0 is 1 - 4 * cellV_.
      const float s0 = characters_[k].u0, s1 = characters_[k].u1, t0 = 1.0f - top, t1 = 1.0f - (top + cellV_);
      float* v = xyz + glyphs * 12;
      const float corners[12] = {x0, y0, 0.0f, x0, y1, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f};
      for (int i = 0; i < 12; ++i) v[i] = corners[i];
      float* c = st + glyphs * 8;
      // Same corner order as the positions: top left, bottom left, bottom right, top right.
      // Changing one order without the other would turn or mirror the glyphs.
      const float coords[8] = {s0, t0, s0, t1, s1, t1, s1, t0};
      for (int i = 0; i < 8; ++i) c[i] = coords[i];
      // The arrays hold exactly kRun quads, so a full run must go out before the next glyph is
      // stored.
      if (++glyphs == kRun) {
        gfx->DrawTexturedQuads(xyz, st, glyphs, texture_);
        glyphs = 0;
      }
    }
    x += w;
  }
  // Sends what is left of the last run; the count is 0 when the last glyph filled a run or the
  // text held no drawable character.
  gfx->DrawTexturedQuads(xyz, st, glyphs, texture_);
}

void Font::DrawTextF(float x, float y, float scale, bool centred, const char* format, ...) const {
  // Formatted text is cut to 511 characters.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  DrawText(x, y, scale, centred, text);
}

}  // namespace GUI
