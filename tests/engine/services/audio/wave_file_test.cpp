/*
 * Checks the WAV parser on byte buffers built in memory. A generated sine tone is the good input;
 * the tests parse it as it is, with a chunk spliced in, or with one thing damaged, and look at the
 * result and the sample byte count.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/WaveBytes.h"
#include "engine/services/audio/WaveFile.h"

namespace {

TEST(WaveFile, ReadsMonoSixteenBitPcm) {
  const std::vector<uint8_t> bytes = SineWave(22050, 100, 440.0f);
  Audio::WaveData wave;
  ASSERT_TRUE(Audio::ParseWave("tone.wav", bytes.data(), bytes.size(), &wave));
  EXPECT_EQ(wave.channels, 1);
  EXPECT_EQ(wave.bitsPerSample, 16);
  EXPECT_EQ(wave.rate, 22050);
  // 100 mono samples of two bytes each.
  EXPECT_EQ(wave.pcm.size(), 200u);
}

// An unknown chunk before the samples is passed over; an odd-sized one with its pad byte.
TEST(WaveFile, SkipsChunksItDoesNotKnow) {
  std::vector<uint8_t> bytes = SineWave(8000, 10, 440.0f);
  const std::vector<uint8_t> extra = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  // Offset 36 is where the data chunk begins, after the 12-byte RIFF header and the 24-byte format
  // chunk.
  bytes.insert(bytes.begin() + 36, extra.begin(), extra.end());
  Audio::WaveData wave;
  ASSERT_TRUE(Audio::ParseWave("list.wav", bytes.data(), bytes.size(), &wave));
  EXPECT_EQ(wave.pcm.size(), 20u);
}

TEST(WaveFile, RefusesWhatItCannotPlay) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
      {"not RIFF", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
      {"not WAVE", [](std::vector<uint8_t>& b) { b[8] = 'X'; }},
      {"float samples", [](std::vector<uint8_t>& b) { b[20] = 3; }},
      {"five channels", [](std::vector<uint8_t>& b) { b[22] = 5; }},
      {"24 bits", [](std::vector<uint8_t>& b) { b[34] = 24; }},
      {"data chunk longer than the file", [](std::vector<uint8_t>& b) { b[41] = 0x7F; }},
      {"cut inside the header", [](std::vector<uint8_t>& b) { b.resize(30); }},
      {"no data chunk", [](std::vector<uint8_t>& b) { b.resize(36); }},
  };
  // Each case damages a fresh tone, so one edit cannot hide another. For the overlong chunk, 0x7F
  // in the size's second byte turns 200 into 0x7FC8, or 32712, far past the end.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = SineWave(22050, 100, 440.0f);
    c.damage(bytes);
    Audio::WaveData wave;
    EXPECT_FALSE(Audio::ParseWave("bad.wav", bytes.data(), bytes.size(), &wave)) << c.what;
  }
}

}  // namespace
