/*
 * Builds a 24-bit BMP in memory from RGB pixels, then WriteBmp puts those bytes on disk in one
 * write. An empty result from EncodeBmp is how bad arguments reach WriteBmp.
 */
#include "engine/core/Bmp.h"

#include <cstdio>

#include "engine/core/ByteStream.h"

namespace Core {

std::vector<uint8_t> EncodeBmp(const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> out;
  if (rgb == nullptr || width <= 0 || height <= 0) return out;
  // Width 5 needs 15 pixel bytes and (15 + 3) & ~3 gives 16, so the row loop adds one zero byte.
  const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;  // rows padded to 4 bytes
  const uint32_t imageBytes = rowBytes * uint32_t(height);
  const uint32_t headerBytes = 14 + 40;
  out.reserve(headerBytes + imageBytes);
  ByteWriter w(out);
  // File header.
  w.bytes("BM", 2);
  w.u32(headerBytes + imageBytes);
  w.u32(0);
  w.u32(headerBytes);
  // Info header: positive height, so rows go bottom-up as given.
  w.u32(40);
  w.i32(width);
  w.i32(height);
  w.u16(1);
  w.u16(24);
  w.u32(0);
  w.u32(imageBytes);
  w.u32(2835);  // 72 dpi
  w.u32(2835);
  w.u32(0);
  w.u32(0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgb + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      // A BMP pixel is stored blue, green, red.
      w.u8(row[x * 3 + 2]);
      w.u8(row[x * 3 + 1]);
      w.u8(row[x * 3 + 0]);
    }
    w.zeros(rowBytes - uint32_t(width) * 3);
  }
  return out;
}

bool WriteBmp(const char* path, const uint8_t* rgb, int width, int height) {
  const std::vector<uint8_t> bytes = EncodeBmp(rgb, width, height);
  if (bytes.empty() || path == nullptr) return false;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose is called before ok is tested, so the file is closed even after a short write; buffered
  // bytes may fail only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace Core
