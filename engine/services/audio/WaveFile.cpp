/*
 * Walks the chunks of a RIFF WAVE file held in memory until it has a format and then the samples.
 * Chunks of other kinds are skipped by their length, and each refusal prints its reason through
 * Refuse. The first data chunk ends the walk.
 */
#include "engine/services/audio/WaveFile.h"

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"

namespace Audio {
namespace {

bool Refuse(const char* name, const char* why) {
  Console::Printf("Sound %s refused: %s\n", name != nullptr ? name : "", why);
  return false;
}

}  // namespace

bool ParseWave(const char* name, const uint8_t* data, size_t size, WaveData* out) {
  Core::ByteReader in(data, size);
  const std::string riff = in.text(4);
  in.u32();  // the RIFF size; the chunks themselves are checked against the data
  const std::string wave = in.text(4);
  if (!in.ok() || riff != "RIFF" || wave != "WAVE") return Refuse(name, "not a RIFF WAVE file");
  bool haveFormat = false;
  WaveData result;
  while (in.remaining() >= 8) {
    const std::string id = in.text(4);
    const uint32_t length = in.u32();
    // Tested before the length is used, so the skips and the resize below stay within the file's
    // data.
    if (length > in.remaining()) return Refuse(name, "a chunk runs past the end of the file");
    if (id == "fmt ") {
      if (length < 16) return Refuse(name, "format chunk too short");
      const uint16_t encoding = in.u16();
      result.channels = in.u16();
      result.rate = int(in.u32());
      in.u32();  // bytes per second
      in.u16();  // block alignment
      result.bitsPerSample = in.u16();
      // A format chunk may be longer than the 16 bytes read here: 18 leaves 2 to skip. The length
      // test above keeps the subtraction from wrapping.
      in.skip(length - 16);
      if (encoding != 1) return Refuse(name, "not integer PCM");
      if (result.channels < 1 || result.channels > 2) return Refuse(name, "not mono or stereo");
      if (result.bitsPerSample != 8 && result.bitsPerSample != 16) return Refuse(name, "not 8 or 16 bits");
      if (result.rate <= 0) return Refuse(name, "no sample rate");
      haveFormat = true;
    } else if (id == "data") {
      // Without a format the frame size would be 0 and the remainder below a division by zero.
      if (!haveFormat) return Refuse(name, "samples before the format");
      const size_t frame = size_t(result.channels) * size_t(result.bitsPerSample / 8);
      // Only whole frames are kept: 16-bit stereo has 4-byte frames, so 10 bytes give 8 and the
      // last 2 are skipped.
      result.pcm.resize(length - length % frame);
      in.bytes(result.pcm.data(), result.pcm.size());
      in.skip(length - result.pcm.size());
      // The result is handed over only past this test, so a refused file leaves the caller's data
      // as it was.
      if (!in.ok()) return Refuse(name, "damaged samples");
      *out = std::move(result);
      return true;
    } else {
      in.skip(length);
    }
    if (length % 2 != 0 && in.remaining() > 0) in.skip(1);  // chunks are padded to even sizes
  }
  return Refuse(name, "no samples");
}

}  // namespace Audio
