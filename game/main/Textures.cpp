/*
 * Builds two textures in memory at start-up and returns their ids: a soft white ring computed
 * texel by texel, and a black shading layer whose opacity comes from a picture file. The shading
 * one returns 0 when its picture has no size or fails to load.
 */
#include <cmath>
#include <vector>

#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"

namespace Game {

uint32_t MakeRingTexture() {
  constexpr int kSize = 512;
  const uint32_t id = Gfx::CreateEmptyTexture(kSize, kSize, 27);
  std::vector<uint8_t> rgba(size_t(kSize) * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float d = std::sqrt(float((x - 256) * (x - 256) + (y - 256) * (y - 256)));
      if (d <= 64.0f || d >= 256.0f) continue;
      // Opacity grows with the square of the way from radius 64 to 256: at distance 160, t is 0.5
      // and alpha is 63.
      const float t = (d - 64.0f) / 192.0f;
      uint8_t* p = &rgba[(size_t(y) * kSize + size_t(x)) * 4];
      p[0] = p[1] = p[2] = 255;
      p[3] = uint8_t(int(t * t * 255.0f));
    }
  }
  // The calls below take no id and work on the bound texture.
  Gfx::BindTexture(id);
  Gfx::UpdateTextureRegion(0, 0, kSize, kSize, 1, 1, rgba.data());
  Gfx::SetMagFilter(1);
  Gfx::SetMinFilter(1);
  Gfx::SetWrapS(false);
  Gfx::SetWrapT(false);
  return id;
}

uint32_t MakeShadingTexture() {
  // Pictures are decoded from memory here, so the scratch disk copy the picture loader once
  // needed is gone; the file may still be an archive member.
  const char* name = "Misc\\Shading.bmp";
  const uint32_t size = Gfx::GetPictureBufferSize(name);
  if (size == 0) return 0;
  std::vector<uint8_t> pixels(size);
  uint32_t width = 0, height = 0;
  if (Gfx::LoadPictureAlpha(name, pixels.data(), &width, &height) == 0) return 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    // Alpha must be taken before the next line clears the red it is read from: red 200 gives alpha
    // 55, so darker texels shade more.
    pixels[i + 3] = uint8_t(255 - pixels[i]);
    pixels[i] = pixels[i + 1] = pixels[i + 2] = 0;
  }
  const uint32_t id = Gfx::CreateTexture(pixels.data(), int32_t(width), int32_t(height), 1, 27, false);
  Gfx::SetMagFilter(1);
  Gfx::SetMinFilter(1);
  return id;
}

}  // namespace Game
