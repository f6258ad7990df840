#include "platform/PictureDecoder.h"

#include <climits>

#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 8192
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "stb_image.h"
#pragma GCC diagnostic pop

namespace Platform {

bool PictureSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (data == nullptr || size == 0 || size > size_t(INT_MAX)) return false;
  int w = 0, h = 0, channels = 0;
  // The header alone decides the allocation, so a few bytes could ask for gigabytes:
  // pictures above 16 million pixels are refused before decoding.
  if (stbi_info_from_memory(data, int(size), &w, &h, &channels) == 0) return false;
  if (w <= 0 || h <= 0 || int64_t(w) * int64_t(h) > kMaxPicturePixels) return false;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return true;
}

bool DecodePicture(const uint8_t* data, size_t size, Picture* out) {
  if (out == nullptr) return false;
  int w = 0, h = 0, channels = 0;
  if (!PictureSize(data, size, &w, &h)) return false;
  stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &channels, 4);
  if (pixels == nullptr) return false;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return false;
  }
  out->width = w;
  out->height = h;
  out->rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  // The picture loader gives opaque pixels whatever the file says.
  for (size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 255;
  return true;
}

}  // namespace Platform
