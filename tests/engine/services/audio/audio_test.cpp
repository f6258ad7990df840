#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/WaveBytes.h"
#include "engine/core/Kernel.h"
#include "engine/services/audio/Audio.h"
#include "platform/AudioDevice.h"
#include "support/TempDir.h"

namespace {

// A sound engine over the device the test opened (or the default one), with a tone file in
// a scratch folder. The engine's task is removed, and the engine with it, at the end.
class SoundEngine {
 public:
  SoundEngine() {
    dir_.Write("tone.wav", SineWave(44100, 44100, 440.0f));
    audio_ = new Audio::Audio(32, 44100);
  }
  ~SoundEngine() {
    Kernel::RunFrame();  // starts the sound task
    while (Kernel::Thread* task = Kernel::RunningHead()) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
  }
  Audio::Audio& audio() { return *audio_; }
  std::string File(const char* name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  Audio::Audio* audio_;
};

TEST(Audio, LoadsFlatAndPositionalSamplesAndRefusesWhatIsNoSound) {
  SoundEngine engine;
  Audio::Audio& audio = engine.audio();
  EXPECT_EQ(audio.LoadSample("", 1.0f, 0), nullptr);
  EXPECT_EQ(audio.LoadSample(nullptr, 1.0f, 0), nullptr);
  EXPECT_EQ(audio.LoadSample(engine.File("missing.wav").c_str(), 1.0f, 0), nullptr);
  Audio::Sample* flat = audio.LoadSample(engine.File("tone.wav").c_str(), 1.0f, 0);
  Audio::Sample* placed = audio.LoadSample(engine.File("tone.wav").c_str(), 50.0f, 1);
  ASSERT_NE(flat, nullptr);
  ASSERT_NE(placed, nullptr);
  EXPECT_FALSE(flat->positional);
  EXPECT_TRUE(placed->positional);
  audio.Play(flat, 255, 0, nullptr, nullptr);
  EXPECT_GE(audio.LastChannel(), 0);
  audio.FreeSample(flat);
  audio.FreeSample(placed);
}

TEST(Audio, APositionedSoundPlaysOnlyWithinTheHearingRangeAndLeavesTheCallersVectors) {
  SoundEngine engine;
  Audio::Audio& audio = engine.audio();
  Audio::Sample* sample = audio.LoadSample(engine.File("tone.wav").c_str(), 1.0f, 1);
  ASSERT_NE(sample, nullptr);
  audio.SetHearingRange(400.0f);
  struct Case {
    Math::Vector3 position;
    bool plays;
  };
  const Case cases[] = {
      {{400.0f, 0.0f, 0.0f}, true},
      {{0.0f, 0.0f, -400.0f}, true},
      {{400.01f, 0.0f, 0.0f}, false},
      {{0.0f, 0.0f, 400.01f}, false},
  };
  for (const Case& c : cases) {
    Math::Vector3 position = c.position, velocity(1.0f, 2.0f, 3.0f);
    audio.Play(sample, 200, 0, &position, &velocity);
    EXPECT_EQ(audio.LastChannel() >= 0, c.plays) << c.position.x << " " << c.position.z;
    EXPECT_TRUE(Math::Vector3::Equals(position, c.position));
    EXPECT_TRUE(Math::Vector3::Equals(velocity, Math::Vector3(1.0f, 2.0f, 3.0f)));
  }
  audio.FreeSample(sample);
}

TEST(Audio, ThirtyTwoChannelsAreTakenFreeFirstAndNoneIsStolen) {
  SoundEngine engine;
  Audio::Audio& audio = engine.audio();
  Audio::Sample* sample = audio.LoadSample(engine.File("tone.wav").c_str(), 1.0f, 0);
  ASSERT_NE(sample, nullptr);
  std::vector<int32_t> channels;
  for (int i = 0; i < 33; ++i) {
    audio.Play(sample, 100, 1, nullptr, nullptr);
    channels.push_back(audio.LastChannel());
  }
  for (int i = 0; i < 32; ++i) EXPECT_EQ(channels[size_t(i)], i);
  EXPECT_EQ(channels[32], -1);
  audio.FreeSample(sample);
  // Freeing a sample stops its channels, which are free again.
  Audio::Sample* again = audio.LoadSample(engine.File("tone.wav").c_str(), 1.0f, 0);
  audio.Play(again, 100, 0, nullptr, nullptr);
  EXPECT_EQ(audio.LastChannel(), 0);
  audio.FreeSample(again);
}

// A listener update that takes no time has no speed to measure: the last velocity stands
// instead of a division by zero.
TEST(Audio, AListenerUpdateOfNoTimeKeepsTheLastVelocity) {
  SoundEngine engine;
  Audio::Audio& audio = engine.audio();
  Math::Vector3 forward(0.0f, 0.0f, -1.0f), up(0.0f, 1.0f, 0.0f);
  Math::Vector3 a(0.0f, 0.0f, 0.0f), b(10.0f, 0.0f, -5.0f), c(20.0f, 0.0f, -10.0f);
  audio.SetListener(0.5f, &a, &forward, &up);
  audio.SetListener(0.5f, &b, &forward, &up);
  const Math::Vector3 v = audio.ListenerVelocity();
  EXPECT_FLOAT_EQ(v.x, 20.0f);
  EXPECT_FLOAT_EQ(v.z, -10.0f);
  audio.SetListener(0.0f, &c, &forward, &up);
  EXPECT_TRUE(Math::Vector3::Equals(audio.ListenerVelocity(), v));
  EXPECT_TRUE(Math::Vector3::Equals(c, Math::Vector3(20.0f, 0.0f, -10.0f)));
  EXPECT_TRUE(Math::Vector3::Equals(forward, Math::Vector3(0.0f, 0.0f, -1.0f)));
}

// What reaches the speakers, through the loopback device: a source on the listener's right
// is louder in the right channel, as a player facing the screen sees it, also when the
// listener looks along another axis.
TEST(Audio, APlacedSoundIsHeardOnTheSideItIsOn) {
  ASSERT_TRUE(Platform::OpenSoundLoopback(44100, 32)) << "the loopback device is part of the sound library";
  SoundEngine engine;
  Audio::Audio& audio = engine.audio();
  Audio::Sample* sample = audio.LoadSample(engine.File("tone.wav").c_str(), 1.0f, 1);
  ASSERT_NE(sample, nullptr);
  struct Case {
    Math::Vector3 forward;
    Math::Vector3 source;
    bool right;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, -1.0f}, {20.0f, 0.0f, 0.0f}, true},
      {{0.0f, 0.0f, -1.0f}, {-20.0f, 0.0f, 0.0f}, false},
      // Looking along +x, right is +z in the game's frame.
      {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 20.0f}, true},
      {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -20.0f}, false},
  };
  for (const Case& c : cases) {
    Math::Vector3 origin, forward = c.forward, up(0.0f, 1.0f, 0.0f), source = c.source;
    audio.SetListener(0.016f, &origin, &forward, &up);
    audio.Play(sample, 255, 0, &source, nullptr);
    ASSERT_GE(audio.LastChannel(), 0);
    std::vector<int16_t> frames(2 * 4410);
    ASSERT_TRUE(Platform::RenderSoundLoopback(frames.data(), 4410));
    double left = 0.0, right = 0.0;
    for (size_t i = 0; i < frames.size(); i += 2) {
      left += std::abs(double(frames[i]));
      right += std::abs(double(frames[i + 1]));
    }
    Platform::StopAllSound();
    EXPECT_GT(left + right, 1000.0) << "silence";
    if (c.right) {
      EXPECT_GT(right, 1.5 * left) << c.forward.x << " " << c.source.x << " " << c.source.z;
    } else {
      EXPECT_GT(left, 1.5 * right) << c.forward.x << " " << c.source.x << " " << c.source.z;
    }
  }
  audio.FreeSample(sample);
}

}  // namespace
