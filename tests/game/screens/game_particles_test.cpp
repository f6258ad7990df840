/*
 * Checks two kinds of effect storage through their public functions, then the bitmaps the effects
 * draw with. The storage is shared by the whole program, so the two ring tests clear it first and
 * then read slot 0. Time passes only through the Age calls, which makes the expected fades exact.
 * The picture test decodes the bitmap files itself and needs the game folder named by VQ_GAME_DIR.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/GameParticles.h"

namespace {

TEST(EffectRings, StreaksOverwriteTheOldestAndAge) {
  GameParticles::ResetAll();
  // One more streak than the ring holds: the last wraps into slot 0, so its tail.x is kStreaks and
  // the write index is 1.
  for (int i = 0; i < GameParticles::kStreaks + 1; ++i)
    GameParticles::Add(float(i), 0, 0, float(i) + 10.0f, 0, 0, 1, 1, 1);
  EXPECT_EQ(GameParticles::At(0).tail.x, float(GameParticles::kStreaks));
  EXPECT_EQ(GameParticles::WriteIndex(), 1);
  EXPECT_EQ(GameParticles::CountLive(), GameParticles::kStreaks);
  GameParticles::Age(0.9f);
  const float a = GameParticles::At(0).life / GameParticles::kStreakLife;
  // The cube of the remaining life is 0.125 when half is left, so 0.9 seconds is half a streak's
  // life and the second Age ends it.
  EXPECT_FLOAT_EQ(a * a * a, 0.125f);
  GameParticles::Age(0.9f);
  EXPECT_EQ(GameParticles::CountLive(), 0);
}

TEST(EffectRings, FlaresFadeInASecondAndFlashesPeakAtAFifth) {
  GameParticles::ResetAll();
  Effects::AddObjectEffect(nullptr, 2, 3);
  // A reference into the ring, so the later checks see each ageing without fetching the slot
  // again.
  const Effects::ObjectEffect& e = Effects::EffectAt(0);
  EXPECT_EQ(e.side, 2);
  EXPECT_EQ(e.colour, 3);
  Effects::Age(0.5f);
  EXPECT_FLOAT_EQ(e.strength, 0.5f);
  Effects::Age(0.6f);
  EXPECT_EQ(e.alive, 0);
  EXPECT_FLOAT_EQ(Effects::FlashBrightness(0.2f), 1.0f);
  EXPECT_FLOAT_EQ(Effects::FlashBrightness(0.1f), 0.5f);
  EXPECT_LE(Effects::FlashBrightness(0.4f), 0.0f);
}

}  // namespace

namespace {

// The effect pictures the build draws: 24-bit, keyed corners round an opaque middle; the
// particle lights (added to the screen) black corners round a bright middle.
TEST(EffectArt, PicturesAreKeyedAroundAnOpaqueMiddle) {
  struct Picture {
    const char* name;
    std::vector<int> corner;
  };
  const std::vector<int> key{255, 0, 255}, black{0, 0, 0};
  for (const Picture& picture : {Picture{"Misc/Part.bmp", key}, Picture{"Components/Destroyed.bmp", key},
                                 Picture{"Misc/Exhaust.bmp", black}, Picture{"Misc/WarpMote.bmp", black}}) {
    const char* name = picture.name;
    SCOPED_TRACE(name);
    std::FILE* f = std::fopen((std::string(VQ_GAME_DIR) + "/" + name).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(4096);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    ASSERT_GT(bytes.size(), 54u);
    auto u32 = [&](size_t at) { return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24; };
    const uint32_t width = u32(18), height = u32(22);
    EXPECT_EQ(bytes[28], 24);
    // Bitmap rows are padded to a multiple of four bytes: 5 pixels take 15 bytes, stored as 16.
    const size_t row = (width * 3 + 3) & ~3u;
    ASSERT_GE(bytes.size(), 54 + row * height);
    auto pixel = [&](uint32_t x, uint32_t y) {
      // Rows are stored bottom first and each pixel as blue, green, red, so both orders are turned
      // round here.
      const size_t at = 54 + row * (height - 1 - y) + x * 3;
      return std::vector<int>{bytes[at + 2], bytes[at + 1], bytes[at]};
    };
    EXPECT_EQ(pixel(0, 0), picture.corner);
    EXPECT_EQ(pixel(width - 1, height - 1), picture.corner);
    const std::vector<int> middle = pixel(width / 2, height / 2);
    // Needed beside the brightness check, because the key colour itself sums to 510 and would pass
    // it.
    EXPECT_NE(middle, key);
    EXPECT_GT(middle[0] + middle[1] + middle[2], 400) << "a bright middle";
  }
}

}  // namespace
