#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/ByteStream.h"

// A mono 16-bit PCM wave file of a sine tone, written field by field.
inline std::vector<uint8_t> SineWave(int rate, int frames, float hertz) {
  Core::ByteWriter out;
  out.bytes("RIFF", 4);
  out.u32(uint32_t(36 + frames * 2));
  out.bytes("WAVE", 4);
  out.bytes("fmt ", 4);
  out.u32(16);
  out.u16(1);
  out.u16(1);
  out.u32(uint32_t(rate));
  out.u32(uint32_t(rate * 2));
  out.u16(2);
  out.u16(16);
  out.bytes("data", 4);
  out.u32(uint32_t(frames * 2));
  for (int i = 0; i < frames; ++i) out.i16(int16_t(20000.0 * std::sin(6.283185307 * hertz * i / rate)));
  return out.take();
}
