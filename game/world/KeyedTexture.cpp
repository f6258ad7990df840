/*
 * Loads a picture into memory, rewrites its key colours and creates a texture from the result.
 * Both loaders share LoadWithKey and differ only in the key function they hand it.
 */
#include "game/world/KeyedTexture.h"

#include <cstddef>
#include <vector>

#include "engine/services/gfx/Texture.h"

namespace Gfx {

namespace {

bool IsMagenta(const uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 255; }
bool IsDarkMagenta(const uint8_t* p) { return p[0] == 128 && p[1] == 0 && p[2] == 128; }

uint32_t LoadWithKey(const char* name, uint32_t* width, uint32_t* height, void (*key)(uint8_t*, size_t)) {
  const uint32_t size = GetPictureBufferSize(name);
  if (size < 1) return 0;
  std::vector<uint8_t> pixels(size);
  uint32_t w = 0, h = 0;
  if (LoadPictureAlpha(name, pixels.data(), &w, &h) == 0) return 0;
  const size_t count = size_t(w) * h;
  // The size comes from the loader, so it is checked against the buffer before the key function
  // writes four bytes per pixel.
  if (count * 4 > pixels.size()) return 0;
  key(pixels.data(), count);
  const uint32_t id = CreateTexture(pixels.data(), int32_t(w), int32_t(h), 1, 27, false);
  SetMagFilter(1);
  SetMinFilter(1);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return id;
}

}  // namespace

void ApplyColourKey(uint8_t* rgba, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = rgba + i * 4;
    // The colour is cleared along with the alpha, so no magenta remains to bleed into neighbours
    // when texels are blended.
    if (IsMagenta(p)) p[0] = p[1] = p[2] = p[3] = 0;
    else if (IsDarkMagenta(p)) {
      p[0] = p[1] = p[2] = 0;
      p[3] = 255;
    }
  }
}

void ApplyMaskKey(uint8_t* rgba, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* p = rgba + i * 4;
    // The match is exact: (128, 0, 128) turns white, while (129, 0, 128) only loses its alpha.
    if (IsDarkMagenta(p)) p[0] = p[1] = p[2] = p[3] = 255;
    else p[3] = 0;
  }
}

uint32_t LoadKeyedTexture(const char* name, uint32_t* width, uint32_t* height) {
  return LoadWithKey(name, width, height, &ApplyColourKey);
}

uint32_t LoadMaskTexture(const char* name, uint32_t* width, uint32_t* height) {
  return LoadWithKey(name, width, height, &ApplyMaskKey);
}

}  // namespace Gfx
