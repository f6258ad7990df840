#include "game/screens/ChatEntry.h"

#include <cstring>

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"

namespace ChatEntry {

namespace {

// What the fonts draw: the printable bytes of the game's one-byte text.
bool Printable(uint8_t c) { return (c >= 0x20 && c < 0x7f) || c >= 0xa0; }

constexpr const char* kScrolled = "...";
// Between the line and kFullWords.
constexpr float kFullGap = 6.0f;

}  // namespace

void Take(char* line, size_t capacity, const char* typed) {
  if (capacity == 0) return;
  const size_t most = MostIn(capacity);
  size_t used = std::strlen(line);
  for (const char* t = typed; t != nullptr && *t != '\0' && used < most; ++t)
    if (Printable(uint8_t(*t))) line[used++] = *t;
  line[used] = '\0';
}

bool Full(const char* line, size_t capacity) { return capacity > 0 && std::strlen(line) >= MostIn(capacity); }

std::string Shown(const GUI::Font& font, const char* line, float width, bool full) {
  const float room = full ? width - font.TextWidthOfLine(1.0f, kFullWords) - kFullGap : width;
  if (font.TextWidthOfLine(1.0f, line) <= room) return line;
  // The longest end of the line that fits after the dots; its widths add up as the font's own.
  const float left = room - font.TextWidthOfLine(1.0f, kScrolled);
  size_t from = std::strlen(line);
  float used = 0.0f;
  while (from > 0 && used + font.GetCharacter(uint8_t(line[from - 1])).width <= left)
    used += font.GetCharacter(uint8_t(line[--from])).width;
  return std::string(kScrolled) + (line + from);
}

void Draw(const GUI::Font& font, float x, float y, float width, const char* line, bool full) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) gfx->Colour3(1.0f, 1.0f, 1.0f);
  font.DrawText(x, y, 1.0f, false, Shown(font, line, width, full).c_str());
  if (!full) return;
  if (gfx != nullptr) gfx->Colour3(1.0f, 0.45f, 0.3f);
  font.DrawText(x + width - font.TextWidthOfLine(1.0f, kFullWords), y, 1.0f, false, kFullWords);
  if (gfx != nullptr) gfx->Colour3(1.0f, 1.0f, 1.0f);
}

}  // namespace ChatEntry
