// vqfont FONT.ttf OUT.bmp OUT.ini CELL PIXELS
//
// Renders characters 0-255 (read as the first 256 code points) of a TrueType font into a
// 16 x 16 grid of CELL-pixel cells, white coverage on black (the game takes red as
// coverage), and writes one "code=width" line per character. Glyphs keep a one-pixel margin
// inside their cells, so the game's texture coordinates, which step a hair wider than one
// cell, never reach into a neighbour. The tab is as wide as four blanks; control characters
// have no width.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include "stb_truetype.h"

#include "engine/core/Bmp.h"

namespace {

bool Printable(int code) { return (code >= 32 && code < 127) || (code >= 160 && code < 256); }

int Fail(const std::string& message) {
  std::fprintf(stderr, "vqfont: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return Fail("usage: vqfont FONT.ttf OUT.bmp OUT.ini CELL PIXELS");
  const int cell = std::atoi(argv[4]);
  const float pixels = float(std::atof(argv[5]));
  if (cell < 8 || cell > 256 || (cell & (cell - 1)) != 0) return Fail("CELL must be a power of two from 8 to 256");
  if (pixels < 4.0f || pixels > float(cell)) return Fail("PIXELS must lie between 4 and CELL");

  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<unsigned char> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  stbtt_fontinfo font;
  if (ttf.empty() || stbtt_InitFont(&font, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0)) == 0) {
    return Fail(std::string("cannot read font ") + argv[1]);
  }
  const float scale = stbtt_ScaleForPixelHeight(&font, pixels);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&font, &ascent, &descent, &gap);
  const float lineHeight = float(ascent - descent) * scale;
  // The line sits in the middle of the cell.
  const int baseline = int(std::lround((float(cell) - lineHeight) * 0.5f + float(ascent) * scale));

  const int side = cell * 16;
  std::vector<unsigned char> coverage(size_t(side) * size_t(side), 0);  // top row first
  int widths[256] = {};
  int spaceWidth = 0;
  for (int code = 0; code < 256; ++code) {
    if (!Printable(code)) continue;
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
    int width = int(std::lround(float(advance) * scale));
    if (width > cell - 2) width = cell - 2;
    widths[code] = width;
    if (code == ' ') spaceWidth = width;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointBitmapBox(&font, code, scale, scale, &x0, &y0, &x1, &y1);
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) continue;
    std::vector<unsigned char> glyph(size_t(w) * size_t(h));
    stbtt_MakeCodepointBitmap(&font, glyph.data(), w, h, w, scale, scale, code);
    const int cellX = (code % 16) * cell, cellY = (code / 16) * cell;
    for (int gy = 0; gy < h; ++gy) {
      const int y = baseline + y0 + gy;
      if (y < 1 || y > cell - 2) continue;
      for (int gx = 0; gx < w; ++gx) {
        const int x = 1 + x0 + gx;
        if (x < 1 || x > cell - 2) continue;
        unsigned char& out = coverage[size_t(cellY + y) * size_t(side) + size_t(cellX + x)];
        const unsigned char value = glyph[size_t(gy) * size_t(w) + size_t(gx)];
        if (value > out) out = value;
      }
    }
  }
  widths['\t'] = spaceWidth * 4;

  std::vector<uint8_t> rgb(size_t(side) * size_t(side) * 3);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const unsigned char c = coverage[size_t(side - 1 - y) * size_t(side) + size_t(x)];  // bottom row first
      uint8_t* p = &rgb[(size_t(y) * size_t(side) + size_t(x)) * 3];
      p[0] = p[1] = p[2] = c;
    }
  }
  if (!Core::WriteBmp(argv[2], rgb.data(), side, side)) return Fail(std::string("cannot write ") + argv[2]);
  std::ofstream ini(argv[3], std::ios::binary);
  for (int code = 0; code < 256; ++code) ini << code << '=' << widths[code] << '\n';
  if (!ini) return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}
