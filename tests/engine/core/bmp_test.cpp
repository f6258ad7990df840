#include <gtest/gtest.h>

#include <vector>

#include "engine/core/Bmp.h"
#include "platform/PictureDecoder.h"

namespace {

// The written file read back by the picture decoder: the same pixels, top row last in the
// input (bottom-up), for widths with and without row padding.
TEST(Bmp, WrittenPixelsDecodeBack) {
  for (int width : {1, 2, 3, 4, 5}) {
    const int height = 3;
    std::vector<uint8_t> rgb(size_t(width * height * 3));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + 11);
    const std::vector<uint8_t> file = Core::EncodeBmp(rgb.data(), width, height);
    Platform::Picture picture;
    ASSERT_TRUE(Platform::DecodePicture(file.data(), file.size(), &picture)) << width;
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint8_t* in = &rgb[size_t(((height - 1 - y) * width + x) * 3)];
        const uint8_t* out = &picture.rgba[size_t((y * width + x) * 4)];
        EXPECT_EQ(out[0], in[0]);
        EXPECT_EQ(out[1], in[1]);
        EXPECT_EQ(out[2], in[2]);
        EXPECT_EQ(out[3], 255);
      }
    }
  }
  EXPECT_TRUE(Core::EncodeBmp(nullptr, 2, 2).empty());
}

}  // namespace
