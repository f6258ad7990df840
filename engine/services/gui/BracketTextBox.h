#pragma once
#include <cstdint>

#include "engine/services/gui/Font.h"

// The mission editor's one-line text field: the text between two bracket images, a third
// image blinking as the caret while it is edited. The caller owns the text, the state byte
// and the leave flag and calls it once a frame while the field is shown.
namespace GUI {

struct BracketSkin {
  uint32_t left = 0, right = 0, active = 0;
  float u = 0.0f, v = 0.0f;  // the part of the images the brackets show
  float halfWidth = 0.0f, halfHeight = 0.0f;
};
// Registers a skin of brackets of the given size; its index, -1 when the 100 entries are
// taken. The editor registers one.
int32_t AddTextBoxSkin(int32_t width, int32_t height, const char* left, const char* right, const char* active);
const BracketSkin* GetBracketSkin(int32_t index);
// Frees every bracket skin's images; the next one registered is index 0 again.
void ClearBracketSkins();

// state: 0 idle, 1 editing, 2 editing from this call on (hands the focus to the box).
// leave: when given, set to 2 when the user leaves the box with Tab. width <= 0: as wide as
// the text. The text holds at most size - 1 characters. Returns the state after the call.
// While a box edits, everything drawn after it in the frame sees no keys and no buttons.
uint8_t DoTextBox(const Font* font, float x, float y, float width, int32_t skin, uint8_t state, uint8_t* leave,
                  char* text, uint32_t size, bool password);

}  // namespace GUI
