/*
 * Runs the sound slot table against the real audio service with a generated tone, where a sound
 * that starts shows as a channel number. The slots and the kernel's threads are global, so the
 * fixture empties both after each test, and slot numbers start from 1 again.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/WaveBytes.h"
#include "engine/core/Kernel.h"
#include "engine/services/audio/Audio.h"
#include "game/screens/SoundFx.h"
#include "support/TempDir.h"

namespace {

class SoundEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("tone.wav", SineWave(22050, 2205, 440.0f));
    SoundFx::Init();
  }
  void TearDown() override {
    for (int32_t slot = 1; slot < SoundFx::kSlots; ++slot) SoundFx::Free(slot);
    Kernel::RunFrame();
    // Each pass must take the head off the list or the loop would not end; protection is lifted
    // before the removal.
    while (Kernel::Thread* task = Kernel::RunningHead()) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
  }
  std::string Tone() const { return dir.File("tone.wav"); }
  TempDir dir;
};

TEST_F(SoundEffects, SlotsAreTakenFromOneAndFreedSlotsComeBack) {
  EXPECT_EQ(SoundFx::Load("", 1.0f, 0), 0);
  EXPECT_EQ(SoundFx::Load(nullptr, 1.0f, 0), 0);
  for (int32_t expected = 1; expected <= 6; ++expected) EXPECT_EQ(SoundFx::Load(Tone().c_str(), 1.0f, 0), expected);
  SoundFx::Free(0);
  SoundFx::Free(1000);
  SoundFx::Free(5);
  EXPECT_EQ(SoundFx::Load(Tone().c_str(), 1.0f, 0), 5);
  // A file that cannot be loaded is silence, and the slot it would have taken stays free.
  EXPECT_EQ(SoundFx::Load(dir.File("missing.wav").c_str(), 1.0f, 0), 0);
  // Slot 5 is filled again and the failed load took nothing, so the next free slot is 7.
  EXPECT_EQ(SoundFx::Load(Tone().c_str(), 1.0f, 0), 7);
}

// Positioned sounds are dropped from 400 units on, not faded to silence.
TEST_F(SoundEffects, APositionedSoundPlaysWithinFourHundredUnits) {
  const int32_t slot = SoundFx::Load(Tone().c_str(), 1.0f, 1);
  ASSERT_GT(slot, 0);
  struct Case {
    Math::Vector3 at;
    bool plays;
  };
  // The cases sit on different axes and one is negative, so the limit has to be a distance, not a
  // test of x alone.
  const Case cases[] = {{{399, 0, 0}, true}, {{0, -399, 0}, true}, {{400, 0, 0}, false}, {{0, 0, 400}, false}};
  for (const Case& c : cases) {
    Audio::Audio::Get()->Play(nullptr, 0, 0, nullptr, nullptr);  // LastChannel back to -1
    SoundFx::Play(slot, 255, 0, &c.at);
    EXPECT_EQ(Audio::Audio::Get()->LastChannel() >= 0, c.plays) << c.at.x << "," << c.at.y << "," << c.at.z;
  }
  SoundFx::Play(0, 255, 0, nullptr);
  SoundFx::Play(slot, 255, 0, nullptr);
  // The last case left LastChannel at -1, so a channel here comes from the calls just above.
  EXPECT_GE(Audio::Audio::Get()->LastChannel(), 0);
}

}  // namespace
