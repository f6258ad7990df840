#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Audio {

// A RIFF WAVE file's PCM samples: 8- or 16-bit integer PCM, one or two channels.
struct WaveData {
  int channels = 0;
  int bitsPerSample = 0;
  int rate = 0;
  std::vector<uint8_t> pcm;
};

// Parses the file's bytes; false (and a console line naming the file) when they are not
// a PCM wave file this engine plays.
bool ParseWave(const char* name, const uint8_t* data, size_t size, WaveData* out);

}  // namespace Audio
