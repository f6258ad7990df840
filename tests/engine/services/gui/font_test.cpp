#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/services/gui/Font.h"
#include "engine/core/Bmp.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

// A 256 x 256 font image whose cells for 'A' and 'B' are solid white and every other cell
// black, with widths 8 and 5: what a glyph quad covers is then exactly its lit pixels.
void WriteBlockFont(const TempDir& dir) {
  std::vector<uint8_t> rgb(256 * 256 * 3, 0);
  for (int code : {'A', 'B'}) {
    const int column = code % 16, rowFromTop = code / 16;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const int imageRow = 255 - (rowFromTop * 16 + y);  // bottom row first
        uint8_t* p = &rgb[(size_t(imageRow) * 256 + size_t(column * 16 + x)) * 3];
        p[0] = p[1] = p[2] = 255;
      }
    }
  }
  ASSERT_TRUE(Core::WriteBmp(dir.File("Block.bmp").c_str(), rgb.data(), 256, 256));
  std::ofstream ini(dir.File("Block.ini"));
  for (int code = 0; code < 256; ++code) ini << code << '=' << (code == 'A' ? 8 : code == 'B' ? 5 : 6) << '\n';
}

TEST(Font, MeasuresTextFromItsWidthTable) {
  Drawing drawing;
  ASSERT_TRUE(drawing.ok());
  TempDir dir;
  WriteBlockFont(dir);
  InDirectory in(dir.path());
  GUI::Font font("Block.bmp", 1);  // spacing 1: A is 9 wide, B 6
  ASSERT_TRUE(font.IsLoaded());
  struct Case {
    const char* text;
    float width, firstLine, block;
  };
  const Case cases[] = {
      {"", 0, 0, 16},          {"AB", 15, 15, 16},          {"AB\nABA", 24, 15, 32},
      {"A\n", 9, 9, 16},       {"A\n\nB", 9, 9, 48},        {"\nBB", 12, 0, 32},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(font.TextWidth(1.0f, c.text), c.width) << c.text;
    EXPECT_FLOAT_EQ(font.TextWidthOfLine(1.0f, c.text), c.firstLine) << c.text;
    EXPECT_FLOAT_EQ(font.TextBlockHeight(1.0f, c.text), c.block) << c.text;
  }
  EXPECT_FLOAT_EQ(font.TextWidth(2.0f, "AB"), 30.0f);
  EXPECT_FLOAT_EQ(font.TextHeight(0.5f), 8.0f);
  // Character 200 sits in column 8 of row 12.
  EXPECT_FLOAT_EQ(font.CellU(), 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(font.CellV(), 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(font.GetCharacter(200).u0, 8.0f * 16.0f / 255.0f);
  EXPECT_FLOAT_EQ(font.GetCharacter(200).u1, 8.0f * 16.0f / 255.0f + 7.0f / 255.0f);
}

TEST(Font, BreaksALineAtBlanksToAWidth) {
  Drawing drawing;
  ASSERT_TRUE(drawing.ok());
  TempDir dir;
  WriteBlockFont(dir);
  InDirectory in(dir.path());
  GUI::Font font("Block.bmp", 1);  // A 9, B 6, a blank 7 wide
  ASSERT_TRUE(font.IsLoaded());
  struct Case {
    const char* text;
    float width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"AB AB AB", 30, {"AB", "AB", "AB"}},
      {"AB AB AB", 37, {"AB AB", "AB"}},  // the cut ends at a word's end
      {"AB AB AB", 100, {"AB AB AB"}},
      {"AAAAA B", 20, {"AA", "AA", "A", "B"}},  // a word wider than the line
      {"AB", 5, {"A", "B"}},                    // not even one character fits
      {"AB  AB\nBB", 20, {"AB", "AB"}},        // blanks at a break go; the first line only
      {"", 20, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(font.BreakToWidth(1.0f, c.text, c.width), c.lines) << c.text << " " << c.width;
}

TEST(Font, DrawsLinesFromTheTopLeftCornerOrCentredOnAPoint) {
  Drawing drawing;
  ASSERT_TRUE(drawing.ok());
  TempDir dir;
  WriteBlockFont(dir);
  InDirectory in(dir.path());
  GUI::Font font("Block.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  drawing.Begin();
  drawing.gfx().Colour3(1.0f, 1.0f, 1.0f);
  font.DrawText(10, 20, 1.0f, false, "A\nB");
  // One line of A (8 wide) centred on (300, 100): x 296..303, y 92..107.
  font.DrawText(300, 100, 1.0f, true, "A");
  drawing.End();
  // A: x 10..17, y 20..35; B, one line lower, from x 10 again: x 10..14, y 36..51.
  struct Pixel {
    int x, y;
    bool lit;
  };
  const Pixel pixels[] = {
      {10, 20, true},  {17, 35, true},  {18, 27, false}, {9, 27, false},   {13, 19, false},
      {10, 36, true},  {14, 51, true},  {15, 40, false}, {12, 52, false},
      {296, 92, true}, {303, 107, true}, {295, 100, false}, {304, 100, false}, {300, 91, false}, {300, 108, false},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(Drawing::Lit(p.x, p.y), p.lit) << p.x << "," << p.y;
}

// The game's own fonts: built from the font sources, readable, and measured by their tables.
TEST(Font, TheGameFontsLoadWithTheirWidthTables) {
  Drawing drawing;
  ASSERT_TRUE(drawing.ok());
  InDirectory in(VQ_GAME_DIR);
  struct Row {
    const char* image;
    const char* table;
    float lineHeight;
  };
  const Row rows[] = {{"Misc\\Font.bmp", "Misc/Font.ini", 16},
                      {"Misc\\FontBig.bmp", "Misc/FontBig.ini", 32},
                      {"Misc\\MASSIVEFREAKINGFONT.bmp", "Misc/MASSIVEFREAKINGFONT.ini", 64}};
  float previousWidth = 0.0f;
  for (const Row& row : rows) {
    GUI::Font font(row.image, 0);
    ASSERT_TRUE(font.IsLoaded()) << row.image;
    EXPECT_FLOAT_EQ(font.TextHeight(1.0f), row.lineHeight);
    std::ifstream ini(row.table);
    std::string line;
    int lines = 0;
    while (std::getline(ini, line)) {
      const size_t eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << line;
      const int code = std::stoi(line.substr(0, eq)), width = std::stoi(line.substr(eq + 1));
      ASSERT_EQ(code, lines++);
      EXPECT_FLOAT_EQ(font.GetCharacter(uint8_t(code)).width, float(width)) << row.image << " " << code;
      if (code >= 'A' && code <= 'Z') {
        EXPECT_GT(width, 0);
        EXPECT_LT(float(width), row.lineHeight);
      }
    }
    EXPECT_EQ(lines, 256);
    const float width = font.TextWidth(1.0f, "Vorquill");
    EXPECT_GT(width, previousWidth) << "each font is larger than the one before";
    previousWidth = width;
  }
}

// A drawn word of the small font: ink inside its extent, none outside.
TEST(Font, TheSmallFontDrawsInsideItsExtent) {
  Drawing drawing;
  ASSERT_TRUE(drawing.ok());
  InDirectory in(VQ_GAME_DIR);
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  drawing.Begin();
  drawing.gfx().Colour3(1.0f, 1.0f, 1.0f);
  font.DrawText(100, 200, 1.0f, false, "HULL 100%");
  drawing.End();
  const int right = 100 + int(font.TextWidth(1.0f, "HULL 100%"));
  int inside = 0, outside = 0;
  for (int y = 190; y < 226; ++y) {
    for (int x = 90; x < right + 10; ++x) {
      if (!Drawing::Lit(x, y)) continue;
      const bool within = x >= 100 && x < right && y >= 200 && y < 216;
      ++(within ? inside : outside);
    }
  }
  EXPECT_GT(inside, 60);
  EXPECT_EQ(outside, 0);
}

}  // namespace
