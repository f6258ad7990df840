#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform {

// A decoded picture: R, G, B, A bytes (alpha 255), top row first, rows packed.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// Larger pictures are refused: 4096 x 4096, four times the largest the game ships.
constexpr int64_t kMaxPicturePixels = int64_t(4096) * 4096;

// Decodes a BMP, JPEG or GIF (first frame) held in memory. The colours are the file's own,
// unconverted, so colour keys stay exact. False for anything else or a damaged file.
bool DecodePicture(const uint8_t* data, size_t size, Picture* out);

// The size DecodePicture would give, read from the header alone; false where DecodePicture
// refuses the picture before decoding it.
bool PictureSize(const uint8_t* data, size_t size, int* width, int* height);

}  // namespace Platform
