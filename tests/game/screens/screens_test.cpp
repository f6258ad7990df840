/*
 * Checks the sound slot table, the streak and effect rings and the effect bitmaps. The sound test
 * passes in a recording engine, so the calls that get through can be compared by handle. The ring
 * tests share global state, so each resets it first and then ages it by hand in fixed time steps.
 * The bitmap test reads the built pictures' bytes directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/GameParticles.h"
#include "game/screens/SoundFx.h"

namespace {

// An audio engine that loads every name except "missing" and records what it plays.
class FakeAudio : public SoundFx::Engine {
 public:
  // The list is borrowed, not owned: it must outlive the engine, which the sound table holds until
  // Shutdown.
  explicit FakeAudio(std::vector<uint32_t>* played) : played_(played) {}
  uint32_t LoadSample(const char* name, float, float, bool) override {
    // Handle 0 means failure, so real handles count up from 101 and cannot be confused with slot
    // numbers.
    return std::string(name) == "missing" ? 0 : ++next_;
  }
  void FreeSample(uint32_t) override {}
  void Play(uint32_t handle, int32_t, bool, const Math::Vector3*) override { played_->push_back(handle); }
  void UpdateListener(float, const Math::Vector3&, const Math::Vector3&, const Math::Vector3&) override {}
  void SetVolume(int32_t) override {}
  void SetDistanceFactor(float) override {}

 private:
  std::vector<uint32_t>* played_;
  uint32_t next_ = 100;
};

TEST(SoundTable, SlotsLoadFreeAndPlayWithinHearing) {
  std::vector<uint32_t> played;
  SoundFx::Init(std::make_unique<FakeAudio>(&played));
  EXPECT_EQ(SoundFx::Load("", 1.0f, 0), 0);
  EXPECT_EQ(SoundFx::Load(nullptr, 1.0f, 0), 0);
  // A file that cannot be loaded is silence, and its slot stays free.
  EXPECT_EQ(SoundFx::Load("missing", 1.0f, 0), 0);
  int32_t slots[6];
  for (int32_t& s : slots) s = SoundFx::Load("a.wav", 1.0f, 1);
  EXPECT_EQ(slots[0], 1);
  EXPECT_EQ(slots[5], 6);
  SoundFx::Free(5);
  SoundFx::Free(0);
  SoundFx::Free(1000);
  // Slots 1 to 4 and 6 are still taken, so the lowest free one is 5; freeing 0 and 1000 changed
  // nothing.
  EXPECT_EQ(SoundFx::Load("b.wav", 1.0f, 0), 5);

  const Math::Vector3 near(399.0f, 0.0f, 0.0f), far(400.0f, 0.0f, 0.0f);
  SoundFx::Play(1, 255, 0, &near);
  SoundFx::Play(1, 255, 0, &far);
  SoundFx::Play(0, 255, 0, nullptr);
  SoundFx::Play(2, 255, 0, nullptr);
  // Only the sound at 399 and the one without a position arrive: 400 is already out of hearing,
  // and slot 0 is silence.
  EXPECT_EQ(played, (std::vector<uint32_t>{SoundFx::HandleOf(1), SoundFx::HandleOf(2)}));
  SoundFx::Shutdown();
}

TEST(EffectRings, StreaksOverwriteTheOldestAndAge) {
  GameParticles::ResetAll();
  // One more than the ring holds, so the last streak wraps round to place 0 and replaces the
  // first.
  for (int i = 0; i < GameParticles::kStreaks + 1; ++i)
    GameParticles::Add(float(i), 0, 0, float(i) + 10.0f, 0, 0, 1, 1, 1);
  EXPECT_EQ(GameParticles::At(0).tail.x, float(GameParticles::kStreaks));
  EXPECT_EQ(GameParticles::WriteIndex(), 1);
  EXPECT_EQ(GameParticles::CountLive(), GameParticles::kStreaks);
  GameParticles::Age(0.9f);
  // Half the life is left after 0.9, and 0.5 cubed is 0.125; a second 0.9 uses up the rest.
  const float a = GameParticles::At(0).life / GameParticles::kStreakLife;
  EXPECT_FLOAT_EQ(a * a * a, 0.125f);
  GameParticles::Age(0.9f);
  EXPECT_EQ(GameParticles::CountLive(), 0);
}

TEST(EffectRings, FlaresFadeInASecondAndFlashesPeakAtAFifth) {
  GameParticles::ResetAll();
  Effects::AddObjectEffect(nullptr, 2, 3);
  // A reference, so the checks below see the effect as it ages: 0.5 leaves half, and 1.1 in total
  // ends it.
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

// The effect pictures the build draws: 24-bit, keyed corners, opaque centres.
TEST(EffectArt, PicturesAreKeyedAroundAnOpaqueMiddle) {
  for (const char* name : {"Misc/Part.bmp", "Misc/Exhaust.bmp", "Components/Destroyed.bmp"}) {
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
    // BMP rows are padded to a multiple of 4 bytes: 10 pixels take 30 bytes, stored as 32.
    const size_t row = (width * 3 + 3) & ~3u;
    ASSERT_GE(bytes.size(), 54 + row * height);
    auto pixel = [&](uint32_t x, uint32_t y) {
      // Rows are stored bottom-up and pixels as blue, green, red, so y is flipped and the bytes
      // are returned in reverse.
      const size_t at = 54 + row * (height - 1 - y) + x * 3;
      return std::vector<int>{bytes[at + 2], bytes[at + 1], bytes[at]};
    };
    EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 255}));
    EXPECT_EQ(pixel(width - 1, height - 1), (std::vector<int>{255, 0, 255}));
    EXPECT_NE(pixel(width / 2, height / 2), (std::vector<int>{255, 0, 255}));
  }
}

}  // namespace
