#pragma once
#include <cstdint>
#include <vector>

// Small image files made by hand for loader tests, independent of the decoders under test.
// Pixels are given top row first as R, G, B.
namespace ImageFiles {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 24-bit BMP, rows bottom-up and padded to four bytes.
inline std::vector<uint8_t> Bmp24(int w, int h, const std::vector<uint8_t>& rgbTopFirst) {
  const uint32_t row = (uint32_t(w) * 3 + 3) & ~3u;
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, 54 + row * uint32_t(h));
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, uint32_t(w));
  Put32(out, uint32_t(h));
  Put16(out, 1);
  Put16(out, 24);
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgbTopFirst[size_t(y * w + x) * 3];
      out.push_back(p[2]);
      out.push_back(p[1]);
      out.push_back(p[0]);
    }
    for (uint32_t pad = uint32_t(w) * 3; pad < row; ++pad) out.push_back(0);
  }
  return out;
}

// A GIF with a 4-colour palette and the pixels as palette indices. The LZW stream sends a
// clear code before every pixel so that the code width never grows.
inline std::vector<uint8_t> Gif4(int w, int h, const uint8_t palette[12], const std::vector<uint8_t>& indices) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, uint32_t(w));
  Put16(out, uint32_t(h));
  out.push_back(0x81);  // global colour table of 4 entries
  out.push_back(0);
  out.push_back(0);
  out.insert(out.end(), palette, palette + 12);
  out.push_back(',');
  Put32(out, 0);
  Put16(out, uint32_t(w));
  Put16(out, uint32_t(h));
  out.push_back(0);
  out.push_back(2);  // minimum code size: clear = 4, end = 5, codes 3 bits wide
  std::vector<uint8_t> data;
  uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](uint32_t code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      data.push_back(uint8_t(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (uint8_t index : indices) {
    emit(4);
    emit(index);
  }
  emit(5);
  if (bits > 0) data.push_back(uint8_t(acc));
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = data.size() - i < 255 ? data.size() - i : 255;
    out.push_back(uint8_t(n));
    out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

// The engine's raw format: width, height, then RGBA pixels.
inline std::vector<uint8_t> Raw(uint32_t w, uint32_t h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  Put32(out, w);
  Put32(out, h);
  out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}

}  // namespace ImageFiles
