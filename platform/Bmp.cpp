/*
 * Builds an uncompressed 24-bit BMP in memory, then writes it to disk in one piece. EncodeBmp
 * appends headers and pixels through the little-endian helpers; its empty result for bad input
 * makes WriteBmp fail before a file is created. Source rows are tightly packed RGB, bottom row
 * first.
 */
#include "platform/Bmp.h"

#include <cstdio>

namespace Platform {
namespace {

// Low byte first on any host: 0x1234 goes out as 34 12, and bits above 16 are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::vector<uint8_t> EncodeBmp(const uint8_t* rgb, int width, int height) {
  std::vector<uint8_t> out;
  if (rgb == nullptr || width <= 0 || height <= 0) return out;
  // Width 5 gives 15 bytes, rounded up to 16, so one pad byte follows each row.
  const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;  // rows padded to 4 bytes
  const uint32_t imageBytes = rowBytes * uint32_t(height);
  const uint32_t headerBytes = 14 + 40;
  out.reserve(headerBytes + imageBytes);
  // File header.
  out.push_back('B');
  out.push_back('M');
  Put32(out, headerBytes + imageBytes);
  Put32(out, 0);
  Put32(out, headerBytes);
  // Info header: positive height, so rows go bottom-up as given.
  Put32(out, 40);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgb + size_t(y) * size_t(width) * 3;
    for (int x = 0; x < width; ++x) {
      // BMP stores blue first, so red and blue swap places.
      out.push_back(row[x * 3 + 2]);
      out.push_back(row[x * 3 + 1]);
      out.push_back(row[x * 3 + 0]);
    }
    for (uint32_t pad = uint32_t(width) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

bool WriteBmp(const char* path, const uint8_t* rgb, int width, int height) {
  const std::vector<uint8_t> bytes = EncodeBmp(rgb, width, height);
  if (bytes.empty() || path == nullptr) return false;
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered data and can fail itself; it comes first so that a short write still
  // closes the file.
  return std::fclose(f) == 0 && ok;
}

}  // namespace Platform
