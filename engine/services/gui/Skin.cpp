/*
 * Holds the tables of loaded button and text-box skins and the two default fonts, and turns
 * picture files into textures. Adding a skin takes the lowest free slot or appends one, loads its
 * images and works out the share of the image it covers. The index returned is the skin's handle:
 * removal frees the slot without moving the others, so the remaining handles stay valid and the
 * counts include free slots.
 */
#include "engine/services/gui/Skin.h"

#include <algorithm>
#include <vector>

#include "engine/services/gfx/Texture.h"

namespace GUI {
namespace {

ButtonSkin buttonSkins[kMaxSkins];
int32_t buttonSkinCount = 0;
TextBoxSkin textBoxSkins[kMaxSkins];
int32_t textBoxSkinCount = 0;
Font* firstFont = nullptr;
Font* secondFont = nullptr;

// Tells that the index lies in the used range, not that the slot is occupied; callers that need a
// live skin also test the free marker.
bool ValidButton(int32_t index) { return index >= 0 && index < buttonSkinCount; }
bool ValidTextBox(int32_t index) { return index >= 0 && index < textBoxSkinCount; }

}  // namespace

uint32_t LoadImageTexture(const char* name, int32_t* width, int32_t* height) {
  // 1-3. Decoded straight from the file layer's bytes: no scratch file is needed.
  if (name == nullptr) return 0;
  const uint32_t size = Gfx::GetPictureBufferSize(name);
  if (size == 0) return 0;
  std::vector<uint8_t> pixels(size);
  uint32_t w = 0, h = 0;
  if (Gfx::LoadPictureAlpha(name, pixels.data(), &w, &h) == 0) return 0;
  // 4.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint8_t* p = &pixels[i];
    // Pure magenta (255, 0, 255) is the transparent key colour. Every other pixel becomes opaque,
    // so alpha from the picture itself is dropped.
    if (p[0] == 255 && p[1] == 0 && p[2] == 255) {
      p[0] = p[1] = p[2] = p[3] = 0;
    } else {
      p[3] = 255;
    }
  }
  // 5.
  if (width != nullptr) *width = int32_t(w);
  if (height != nullptr) *height = int32_t(h);
  const uint32_t texture = Gfx::CreateTexture(pixels.data(), int32_t(w), int32_t(h), 1, 27, false);
  Gfx::SetMagFilter(0);
  Gfx::SetMinFilter(0);
  return texture;
}

// Disabled comes before pressed here, while GuiSet::AddButtonSkinFile takes pressed before
// disabled; all are plain strings, so the compiler does not catch a swap.
int32_t AddButtonSkin(int32_t width, int32_t height, const char* normal, const char* hover, const char* disabled,
                      const char* pressed) {
  // 1.
  int32_t index = buttonSkinCount;
  for (int32_t i = 0; i < buttonSkinCount; ++i) {
    if (buttonSkins[i].textures[kNormal] == kFreeSkin) {
      index = i;
      break;
    }
  }
  // With no free slot the index equals the count, so this refuses a new skin once the table is
  // full.
  if (index >= kMaxSkins) return -1;
  // 2.
  ButtonSkin& skin = buttonSkins[index];
  int32_t imageWidth = 0, imageHeight = 0;
  skin.textures[kNormal] = LoadImageTexture(normal, &imageWidth, &imageHeight);
  skin.textures[kHover] = LoadImageTexture(hover, nullptr, nullptr);
  skin.textures[kDisabled] = LoadImageTexture(disabled, nullptr, nullptr);
  skin.textures[kPressed] = LoadImageTexture(pressed, nullptr, nullptr);
  // 3.
  imageWidth = std::max(imageWidth, width);
  imageHeight = std::max(imageHeight, height);
  skin.u = imageWidth > 0 ? float(width) / float(imageWidth) : 1.0f;
  skin.v = imageHeight > 0 ? float(height) / float(imageHeight) : 1.0f;
  skin.halfWidth = float(width) * 0.5f;
  skin.halfHeight = float(height) * 0.5f;
  // 4.
  if (index == buttonSkinCount) ++buttonSkinCount;
  return index;
}

void RemoveButtonSkin(int32_t index) {
  if (!ValidButton(index) || buttonSkins[index].textures[kNormal] == kFreeSkin) return;
  for (uint32_t texture : buttonSkins[index].textures) Gfx::DeleteTexture(texture);
  buttonSkins[index] = ButtonSkin{};
}

void ClearButtonSkins() {
  // The count is reset after the loop because RemoveButtonSkin checks each index against it; reset
  // first, each removal would return early and its textures would stay loaded.
  for (int32_t i = 0; i < buttonSkinCount; ++i) RemoveButtonSkin(i);
  buttonSkinCount = 0;
}

uint32_t* GetButtonSkinTexture(int32_t index, int32_t state) {
  // A free slot is not refused here, unlike in GetButtonSkin. The pointer leads into the table, so
  // writing through it changes the skin.
  if (!ValidButton(index) || state < 0 || state > 3) return nullptr;
  return &buttonSkins[index].textures[state];
}

const ButtonSkin* GetButtonSkin(int32_t index) {
  return ValidButton(index) && buttonSkins[index].textures[kNormal] != kFreeSkin ? &buttonSkins[index] : nullptr;
}

int32_t ButtonSkinCount() { return buttonSkinCount; }

int32_t AddTextBoxSkin(int32_t border, int32_t height, const char* image) {
  int32_t index = textBoxSkinCount;
  for (int32_t i = 0; i < textBoxSkinCount; ++i) {
    // A border of -1 marks a free slot, so a live skin must not be added with that border.
    if (textBoxSkins[i].border == -1.0f) {
      index = i;
      break;
    }
  }
  if (index >= kMaxSkins) return -1;
  TextBoxSkin& skin = textBoxSkins[index];
  int32_t imageWidth = 0, imageHeight = 0;
  skin.texture = LoadImageTexture(image, &imageWidth, &imageHeight);
  // Without an image the border and height stand in for its size, as a button skin takes
  // its own size.
  if (imageWidth <= 0) imageWidth = border > 0 ? border : 1;
  if (imageHeight <= 0) imageHeight = height > 0 ? height : 1;
  // The border is divided by each image size separately: 8 pixels in a 64 by 32 image give 0.125
  // across and 0.25 down.
  skin.uBorder = float(border) / float(imageWidth);
  skin.vBorder = float(border) / float(imageHeight);
  skin.vHeight = float(height) / float(imageHeight);
  skin.border = float(border);
  skin.height = float(height);
  if (index == textBoxSkinCount) ++textBoxSkinCount;
  return index;
}

void RemoveTextBoxSkin(int32_t index) {
  if (!ValidTextBox(index) || textBoxSkins[index].border == -1.0f) return;
  Gfx::DeleteTexture(textBoxSkins[index].texture);
  textBoxSkins[index] = TextBoxSkin{};
}

void ClearTextBoxSkins() {
  for (int32_t i = 0; i < textBoxSkinCount; ++i) RemoveTextBoxSkin(i);
  textBoxSkinCount = 0;
}

const TextBoxSkin* GetTextBoxSkin(int32_t index) {
  return ValidTextBox(index) && textBoxSkins[index].border != -1.0f ? &textBoxSkins[index] : nullptr;
}

int32_t TextBoxSkinCount() { return textBoxSkinCount; }

// Stores the pointers without taking ownership. An open menu keeps the second font it got in Open,
// so a change here reaches it at the next Open.
void SetDefaultFonts(Font* first, Font* second) {
  firstFont = first;
  secondFont = second;
}

Font* FirstFont() { return firstFont; }
Font* SecondFont() { return secondFont; }

}  // namespace GUI
