#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A bitmap font: one image of 256 character cells in a 16 x 16 grid (row 0 at the top) and a
// description file beside it ("Misc\Font.bmp" is described by "Misc\Font.ini") with one
// "code=width" line per character. Text is drawn as one quad per character in the current
// colour, with the image's red channel as coverage. Widths and heights are in pixels of the
// rendering engine's 2D mode at scale 1.
namespace GUI {

class Font {
 public:
  struct Character {
    float u0 = 0.0f;
    float u1 = 0.0f;
    float width = 0.0f;
  };

  // A null name, or an image that cannot be read, leaves the font without texture and
  // metrics: callers must not draw with it.
  Font(const char* imageName, int32_t spacing);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  bool IsLoaded() const { return texture_ != 0; }

  // Not centred: (x, y) is the top-left corner of the text. Centred: (x, y) is the centre of
  // the text block, each line centred on x.
  void DrawText(float x, float y, float scale, bool centred, const char* text) const;
  void DrawTextF(float x, float y, float scale, bool centred, const char* format, ...) const
      __attribute__((format(printf, 6, 7)));
  // Each line centred on x, the block's centre at y (DrawText's own centring moves every line
  // after the first by half the first one's width).
  void DrawCentredLines(float x, float y, float scale, const char* text) const;

  // The first line's width (up to the first line feed).
  float TextWidthOfLine(float scale, const char* text) const;
  // The widest line's width.
  float TextWidth(float scale, const char* text) const;
  // The first line of text, characters dropped from its end until it is no wider than width.
  std::string CutToWidth(float scale, const char* text, float width) const;
  // The first line of text as lines no wider than width, broken after blanks (a word wider
  // than the width is broken where it must be).
  std::vector<std::string> BreakToWidth(float scale, const char* text, float width) const;
  // One line's height.
  float TextHeight(float scale) const { return scale * halfCellHeight_ * 2.0f; }
  // All lines' height; a line feed that ends the text starts no line.
  float TextBlockHeight(float scale, const char* text) const;

  const Character& GetCharacter(uint8_t code) const { return characters_[code]; }
  float CellU() const { return cellU_; }
  float CellV() const { return cellV_; }
  uint32_t Texture() const { return texture_; }

  // The description file of an image: its name up to and including the first '.', then "ini".
  static void DescriptionName(const char* imageName, char* out, int capacity);

 private:
  uint32_t texture_ = 0;
  float cellU_ = 0.0f;
  float cellV_ = 0.0f;
  float halfCellWidth_ = 0.0f;
  float halfCellHeight_ = 0.0f;
  Character characters_[256];
};

}  // namespace GUI
