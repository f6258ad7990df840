/*
 * Builds the ring texture in a real GL context, reads its pixels back and checks them against the
 * alpha ramp worked out by hand.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/services/gfx/Texture.h"
#include "game/main/Game.h"
#include "support/GlContext.h"

namespace {

TEST(RingTexture, ClearInsideAndOutsideOpaqueTowardsTheRim) {
  GlContext window;
  ASSERT_TRUE(window.ok());
  const uint32_t id = Game::MakeRingTexture();
  ASSERT_NE(id, 0u);
  GLint v = 0;
  // Queries go to the bound texture, and nothing here binds id, so they rely on MakeRingTexture
  // leaving it bound.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &v);
  EXPECT_EQ(v, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &v);
  EXPECT_EQ(v, GL_CLAMP_TO_EDGE);
  // glGetTexImage takes no buffer size: this must hold all 512 x 512 texels of 4 bytes.
  std::vector<uint8_t> rgba(512 * 512 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  auto at = [&](int x, int y) { return &rgba[(size_t(y) * 512 + size_t(x)) * 4]; };
  // Alpha is ((radius - 64) / 192)^2 x 255, cut to a whole number: radius 192 gives 113.3, so 113.
  struct Probe {
    int x, y;
    uint8_t colour, alpha;
  } probes[] = {
      {256, 256, 0, 0},    // centre
      {0, 0, 0, 0},        {511, 511, 0, 0},  {511, 0, 0, 0},  // corners
      {320, 256, 0, 0},    // exactly radius 64
      {321, 256, 255, 0},  // just outside it: white, still clear
      {356, 256, 255, 8},  // radius 100: (36/192)^2 x 255 = 8.96
      {256, 448, 255, 255 * 128 * 128 / (192 * 192)},  // radius 192
      {0, 256, 0, 0},      // exactly radius 256
      {1, 234, 255, 254},  // radius 255.95: the most opaque pixel
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(at(p.x, p.y)[0], p.colour) << p.x << "," << p.y;
    EXPECT_EQ(at(p.x, p.y)[3], p.alpha) << p.x << "," << p.y;
  }
  uint8_t most = 0;
  // Alpha is every fourth byte, from 3. A full 255 would need radius 256, which is already clear.
  for (size_t i = 3; i < rgba.size(); i += 4) most = rgba[i] > most ? rgba[i] : most;
  EXPECT_EQ(most, 254);
  Gfx::DeleteTexture(id);
}

}  // namespace
