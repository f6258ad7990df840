#pragma once
#include <cstdint>

#include "engine/services/gui/Font.h"

// The lowest layer of the GUI: images loaded as GUI textures with the colour key, the two
// tables of skins (buttons with four state images, text boxes with one bordered image), and
// the two default fonts.
//
// A button image holds the button in its top-left corner; the rest of the (power-of-two)
// image is unused. A text-box image is a 3 x 3 grid of border-sized cells (corners, edges,
// inside) with the caret in a fourth column, the text height high.
namespace GUI {

constexpr int32_t kMaxSkins = 100;
constexpr uint32_t kFreeSkin = 0xFFFFFFFFu;

enum ButtonState : int32_t { kNormal = 0, kHover = 1, kDisabled = 2, kPressed = 3 };

struct ButtonSkin {
  uint32_t textures[4] = {kFreeSkin, 0, 0, 0};  // normal, hover, disabled, pressed; normal kFreeSkin = free
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float u = 0.0f;  // the part of the image the button shows
  float v = 0.0f;
};

struct TextBoxSkin {
  uint32_t texture = 0;
  float uBorder = 0.0f;
  float vBorder = 0.0f;
  float vHeight = 0.0f;
  float border = -1.0f;  // -1: a free entry
  float height = 0.0f;
};

// An image file as an RGBA texture: magenta (255, 0, 255) pixels fully transparent, every
// other pixel opaque, nearest filtering so no key colour bleeds into edges. 0 on failure.
// The size is the texture's (power-of-two) size.
uint32_t LoadImageTexture(const char* name, int32_t* width, int32_t* height);

// Each returns the entry's index; -1 when all 100 entries are taken.
int32_t AddButtonSkin(int32_t width, int32_t height, const char* normal, const char* hover, const char* disabled,
                      const char* pressed);
void RemoveButtonSkin(int32_t index);
void ClearButtonSkins();
// Null for an index without an entry or a state outside 0-3.
uint32_t* GetButtonSkinTexture(int32_t index, int32_t state);
const ButtonSkin* GetButtonSkin(int32_t index);
int32_t ButtonSkinCount();

int32_t AddTextBoxSkin(int32_t border, int32_t height, const char* image);
void RemoveTextBoxSkin(int32_t index);
void ClearTextBoxSkins();
const TextBoxSkin* GetTextBoxSkin(int32_t index);
int32_t TextBoxSkinCount();

// The first font titles tooltips; the second draws every other GUI text.
void SetDefaultFonts(Font* first, Font* second);
Font* FirstFont();
Font* SecondFont();

}  // namespace GUI
