/*
 * Checks how picture files become textures, from bytes up to GL state. Plain byte tests come
 * first: sides snapped to powers of two, BMP and GIF data decoded to RGBA with the bottom row
 * first, raw images measured against their headers. The TextureFiles fixture then opens a GL
 * context and a temporary directory, writes small images there, loads them by name and reads
 * parameters and texels back. The last test repeats the loads through a mounted archive. GL
 * queries answer for the bound texture, and the console, the force-nearest switch and the mounts
 * are global, so tests set them up and undo them around their checks.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Console.h"
#include "engine/services/gfx/Texture.h"
#include "support/GlContext.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace {

// A 3 x 2 picture, top row red, green, blue; bottom row white, black, a key magenta.
const std::vector<uint8_t> kPicture = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0, 255};

// Row y starts at byte y * width * 4: texel (2, 1) of a 4-wide texture is at (4 + 2) * 4 = 24.
// Widening y to size_t first keeps the product from wrapping in 32 bits. A vector is returned so
// that a failed EXPECT_EQ prints all four bytes.
std::vector<uint8_t> Texel(const Gfx::TexturePixels& t, uint32_t x, uint32_t y) {
  const uint8_t* p = &t.rgba[(size_t(y) * t.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The switch between two powers lies at their ratio's middle, not halfway: 512 * 1.4142 is about
// 724.1, so 724 goes down to 512 and 725 up to 1024. The second argument caps the result, which is
// why 5000 gives 2048 and 3000 under a cap of 1024 gives 1024.
TEST(PictureDecoding, SnapsSidesToPowersOfTwo) {
  struct Case {
    uint32_t side, largest, want;
  } cases[] = {{800, 2048, 1024}, {600, 2048, 512}, {724, 2048, 512}, {725, 2048, 1024}, {100, 2048, 128},
               {30, 2048, 32},    {1, 2048, 1},     {3, 2048, 4},     {5000, 2048, 2048}, {3000, 1024, 1024}};
  for (const Case& c : cases) EXPECT_EQ(Gfx::SnapToPowerOfTwo(c.side, c.largest), c.want) << c.side;
}

// Three columns fill four by taking the one under each texel's centre: (x + 0.5) * 3 / 4 gives
// 0.375, 1.125, 1.875, 2.625, hence columns 0, 1, 1, 2 with no blending. Magenta comes out with
// alpha 255, so decoding leaves the key colour opaque.
TEST(PictureDecoding, BmpAndGifKeepExactColoursBottomRowFirst) {
  const uint8_t palette[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 255};
  const std::vector<std::vector<uint8_t>> files = {
      ImageFiles::Bmp24(3, 2, kPicture),
      ImageFiles::Gif4(3, 2, palette, {0, 1, 2, 3, 3, 0}),
  };
  // Texture 4 x 2: columns 0, 1, 1, 2 of the picture; row 0 is the picture's bottom row.
  const std::vector<std::vector<uint8_t>> wantBottom[2] = {
      {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}, {255, 0, 255, 255}},
      {{255, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 255, 255}, {255, 0, 0, 255}},
  };
  // The top rows of both files are equal; the GIF differs below, where its palette indices 3, 3, 0
  // are magenta, magenta, red.
  const std::vector<std::vector<uint8_t>> wantTop[2] = {
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
      {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
  };
  for (size_t f = 0; f < files.size(); ++f) {
    Gfx::TexturePixels t;
    ASSERT_TRUE(Gfx::DecodePicture(files[f].data(), files[f].size(), 2048, &t)) << f;
    ASSERT_EQ(t.width, 4u);
    ASSERT_EQ(t.height, 2u);
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(Texel(t, x, 0), wantBottom[f][x]) << "file " << f << " x " << x;
      EXPECT_EQ(Texel(t, x, 1), wantTop[f][x]) << "file " << f << " x " << x;
    }
  }
}

// Encoding the position in the colour lets a wrong texel name the pixel it came from. Rows are
// picked by centre like columns: five rows into four gives (y + 0.5) * 5 / 4 = 0.625, 1.875,
// 3.125, 4.375, so picture rows 0, 1, 3, 4 from the top, listed here from the bottom, and row 2 is
// dropped.
TEST(PictureDecoding, SidesAlreadyPowersOfTwoKeepEveryPixel) {
  // Each pixel's red is its column and green its row from the top; the texture's rows run
  // from the bottom, and a side that must grow repeats the nearest rows.
  struct Case {
    int width, height;
    std::vector<int> rowOfTexel;  // picture row (from the top) shown by each texture row
  } cases[] = {
      {4, 4, {3, 2, 1, 0}},     // both sides kept: turned upside down
      {4, 1, {0}},              // a single row
      {8, 3, {2, 1, 1, 0}},     // three rows become four
      {2, 5, {4, 3, 1, 0}},     // five rows become four
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) rgb.insert(rgb.end(), {uint8_t(x * 30 + 1), uint8_t(y * 30 + 1), 7});
    // BMP rows are padded to a multiple of 4 bytes. The 2-wide case has 6 bytes of colour and 2 of
    // padding per row, so a decoder that took rows as packed would drift there, while the widths 4
    // and 8 need no padding.
    const std::vector<uint8_t> bmp = ImageFiles::Bmp24(c.width, c.height, rgb);
    Gfx::TexturePixels t;
    ASSERT_TRUE(Gfx::DecodePicture(bmp.data(), bmp.size(), 2048, &t)) << c.width << "x" << c.height;
    ASSERT_EQ(t.width, uint32_t(c.width));
    ASSERT_EQ(t.height, c.rowOfTexel.size());
    ASSERT_EQ(t.rgba.size(), size_t(t.width) * t.height * 4);
    for (uint32_t y = 0; y < t.height; ++y)
      for (uint32_t x = 0; x < t.width; ++x) {
        const std::vector<uint8_t> want = {uint8_t(x * 30 + 1), uint8_t(c.rowOfTexel[y] * 30 + 1), 7, 255};
        EXPECT_EQ(Texel(t, x, y), want) << c.width << "x" << c.height << " at " << x << "," << y;
      }
  }
}

TEST(PictureDecoding, RefusesWhatIsNotAPicture) {
  std::vector<uint8_t> bmp = ImageFiles::Bmp24(3, 2, kPicture);
  // A 24-bit BMP with the usual headers has 14 + 40 = 54 bytes before its pixels, so 40 bytes end
  // inside the header.
  const std::vector<uint8_t> truncated(bmp.begin(), bmp.begin() + 40);
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  std::vector<uint8_t> hugeBmp = bmp;
  hugeBmp[18] = 0xFF;  // width 0x7FFFFF03 with the same few data bytes
  hugeBmp[21] = 0x7F;
  std::vector<uint8_t> bigBmp = ImageFiles::Bmp24(1, 1, {1, 2, 3});
  // The width starts at byte 18 and the height at byte 22, low byte first: 0x88, 0x13 is 0x1388 =
  // 5000 and 0xA0, 0x0F is 0x0FA0 = 4000. The other bytes of both fields are already 0 in a 1 x 1
  // file.
  bigBmp[18] = 0x88;  // 5000 x 4000 declared in a file of a few bytes
  bigBmp[19] = 0x13;
  bigBmp[22] = 0xA0;
  bigBmp[23] = 0x0F;
  for (const auto& bytes : {truncated, text, hugeBmp, bigBmp}) {
    Gfx::TexturePixels t;
    EXPECT_FALSE(Gfx::DecodePicture(bytes.data(), bytes.size(), 2048, &t));
  }
  Gfx::TexturePixels t;
  // Having no data at all is an ordinary refusal too, so null with length 0 must return false and
  // not be read.
  EXPECT_FALSE(Gfx::DecodePicture(nullptr, 0, 2048, &t));
}

// A raw image is an 8-byte header, width then height, followed by 4 bytes per pixel; 2 x 1
// therefore makes 8 + 8 = 16 bytes. The console has to exist before the refusals below, because
// their messages are read back from it.
TEST(RawImages, HeadersMustFitTheData) {
  Console::CreateConsole();
  const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6, 7, 8};
  Gfx::TexturePixels t;
  const std::vector<uint8_t> good = ImageFiles::Raw(2, 1, two);
  ASSERT_EQ(good.size(), 16u);
  ASSERT_TRUE(Gfx::ParseRawImage("good.iws", good.data(), good.size(), &t));
  EXPECT_EQ(t.width, 2u);
  EXPECT_EQ(t.height, 1u);
  EXPECT_EQ(t.rgba, two);

  // The large sizes are chosen for what 32-bit arithmetic would make of them. 0x10000 * 0x10000
  // wraps to 0, which any data would satisfy, and 0xFFFFFFFF squared wraps to 1, one pixel of 4
  // bytes, which the 8 bytes present would cover. Both must be refused on their true size.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no header", {1, 0, 0}},
      {"zero width", ImageFiles::Raw(0, 1, two)},
      {"zero height", ImageFiles::Raw(2, 0, two)},
      {"one pixel short", ImageFiles::Raw(2, 1, {1, 2, 3, 4, 5, 6, 7})},
      {"more rows than data", ImageFiles::Raw(2, 2, two)},
      {"product overflows 32 bits", ImageFiles::Raw(0x10000, 0x10000, two)},
      {"largest header", ImageFiles::Raw(0xFFFFFFFF, 0xFFFFFFFF, two)},
  };
  for (const Case& c : cases) {
    Console::theConsole->Print("-");
    EXPECT_FALSE(Gfx::ParseRawImage("bad.alm", c.bytes.data(), c.bytes.size(), &t)) << c.what;
    const std::string line = Console::theConsole->GetLine(0);
    EXPECT_NE(line.find("bad.alm"), std::string::npos) << c.what << ": " << line;
  }
  Console::DestroyConsole();
}

// Each test gets a fresh context and directory, and the helpers read GL state straight from the
// driver instead of asking the Gfx functions under test.
class TextureFiles : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no GL call runs without a context.
  void SetUp() override { ASSERT_TRUE(window_.ok()); }

  // Answers for the texture bound at the time. Tests call it right after a load or creation, so
  // they also rely on those calls leaving the new texture bound.
  static GLint Param(GLenum what) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
  }
  // Level 0 is the full-size image; its internal format is what GL really stores, which may have
  // fewer channels than the pixels handed in.
  static GLint Level0(GLenum what) {
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
    return v;
  }
  // A 4-entry palette (red, green, blue, magenta) and a 2x1 raw image.
  static constexpr uint8_t kPalette[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 0, 255};
  // The first pixel's alpha of 40 is neither 0 nor 255, so the first texel shows whether a loader
  // kept the file's alpha: .alm gives 40, while .iws gives 255.
  inline static const std::vector<uint8_t> kRawPixels = {10, 20, 30, 40, 50, 60, 70, 80};

  // A 16x8 JPEG of mid grey.
  static std::vector<uint8_t> GreyJpeg16x8() {
    std::vector<uint8_t> jpeg;
    const std::vector<uint8_t> grey(16 * 8 * 3, 128);
    // The encoder hands out its data in pieces, so the callback appends to the vector passed
    // through ctx. It captures nothing because a capturing lambda cannot become the plain function
    // pointer that is needed.
    stbi_write_jpg_to_func([](void* ctx, void* data, int size) {
      auto* out = static_cast<std::vector<uint8_t>*>(ctx);
      out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }, &jpeg, 16, 8, 3, grey.data(), 95);
    return jpeg;
  }
  // Binds the texture itself, and leaves it bound. A pack alignment of 1 makes the rows tight, so
  // w * h * 4 bytes are exactly enough whatever alignment was set before. For a format without
  // alpha GL fills in 1.0, which reads as 255.
  static std::vector<uint8_t> Texels(uint32_t id, uint32_t w, uint32_t h) {
    Gfx::BindTexture(id);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  // Members are destroyed in reverse order, so the directory goes first and the context last.
  GlContext window_;
  TempDir dir_;
};

// The ending alone picks the loader, without regard to case. The first texel is the bottom left
// one, so for the BMP it is white, the start of the picture's lower row, and not the red of its
// upper row.
TEST_F(TextureFiles, EveryFormatLoadsByItsEnding) {
  const uint8_t* palette = kPalette;
  const std::vector<uint8_t> rawPixels = kRawPixels;
  const std::vector<uint8_t> jpeg = GreyJpeg16x8();
  ASSERT_FALSE(jpeg.empty());

  ASSERT_TRUE(dir_.Write("pic.bmp", ImageFiles::Bmp24(3, 2, kPicture)));
  ASSERT_TRUE(dir_.Write("PIC2.BMP", ImageFiles::Bmp24(3, 2, kPicture)));
  ASSERT_TRUE(dir_.Write("pic.gif", ImageFiles::Gif4(3, 2, palette, {0, 1, 2, 3, 3, 0})));
  ASSERT_TRUE(dir_.Write("pic.jpg", jpeg));
  ASSERT_TRUE(dir_.Write("PIC.JPG", jpeg));
  ASSERT_TRUE(dir_.Write("pic.iws", ImageFiles::Raw(2, 1, rawPixels)));
  ASSERT_TRUE(dir_.Write("pic.alm", ImageFiles::Raw(2, 1, rawPixels)));
  // These two files hold valid BMP bytes, so their refusal can only come from the ending: ".bmp2"
  // must not pass as ".bmp", and the content is not examined to rescue ".png".
  ASSERT_TRUE(dir_.Write("pic.bmp2", ImageFiles::Bmp24(3, 2, kPicture)));
  ASSERT_TRUE(dir_.Write("pic.png", ImageFiles::Bmp24(3, 2, kPicture)));

  struct Case {
    const char* name;
    uint32_t w, h;        // 0: refused
    uint8_t firstTexel[4];  // exact, except JPEG within 3
  } cases[] = {
      {"pic.bmp", 4, 2, {255, 255, 255, 255}}, {"PIC2.BMP", 4, 2, {255, 255, 255, 255}},
      {"pic.gif", 4, 2, {255, 0, 255, 255}},   {"pic.jpg", 16, 8, {128, 128, 128, 255}},
      {"PIC.JPG", 16, 8, {128, 128, 128, 255}}, {"pic.iws", 2, 1, {10, 20, 30, 255}},
      {"pic.alm", 2, 1, {10, 20, 30, 40}},     {"pic.bmp2", 0, 0, {}},
      {"pic.png", 0, 0, {}},                    {"missing.bmp", 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Neither 99 is an expected size, so a loader that succeeds without writing the sizes is
    // caught.
    uint32_t w = 99, h = 99;
    const uint32_t id = Gfx::LoadTexture(dir_.File(c.name).c_str(), &w, &h, 27, false);
    if (c.w == 0) {
      EXPECT_EQ(id, 0u) << c.name;
      continue;
    }
    ASSERT_NE(id, 0u) << c.name;
    EXPECT_EQ(w, c.w) << c.name;
    EXPECT_EQ(h, c.h) << c.name;
    const std::vector<uint8_t> texels = Texels(id, w, h);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(texels[size_t(i)], c.firstTexel[i], 3) << c.name << " byte " << i;
    Gfx::DeleteTexture(id);
  }
}

// Each loader fixes its own state. Raw images repeat and pictures clamp; .iws stays nearest even
// when mipmaps are asked for and drops alpha, while the others are linear and switch to a mipmap
// filter only on request.
TEST_F(TextureFiles, LoadersSetTheirFiltersWrapAndFormat) {
  const std::vector<uint8_t> rawPixels = {10, 20, 30, 40, 50, 60, 70, 80};
  ASSERT_TRUE(dir_.Write("a.iws", ImageFiles::Raw(2, 1, rawPixels)));
  ASSERT_TRUE(dir_.Write("a.alm", ImageFiles::Raw(2, 1, rawPixels)));
  ASSERT_TRUE(dir_.Write("a.bmp", ImageFiles::Bmp24(3, 2, kPicture)));
  struct Case {
    const char* name;
    bool mipmaps;
    GLint mag, min, wrap, format;
  } cases[] = {
      {"a.iws", false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_RGB8},
      {"a.iws", true, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_RGB8},
      {"a.alm", false, GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_RGBA8},
      {"a.alm", true, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_REPEAT, GL_RGBA8},
      {"a.bmp", false, GL_LINEAR, GL_LINEAR, GL_CLAMP, GL_RGBA8},
      {"a.bmp", true, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP, GL_RGBA8},
  };
  for (const Case& c : cases) {
    const uint32_t id = Gfx::LoadTexture(dir_.File(c.name).c_str(), nullptr, nullptr, 27, c.mipmaps);
    ASSERT_NE(id, 0u) << c.name;
    EXPECT_EQ(Param(GL_TEXTURE_MAG_FILTER), c.mag) << c.name << c.mipmaps;
    EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), c.min) << c.name << c.mipmaps;
    EXPECT_EQ(Param(GL_TEXTURE_WRAP_S), c.wrap) << c.name;
    EXPECT_EQ(Param(GL_TEXTURE_WRAP_T), c.wrap) << c.name;
    EXPECT_EQ(Level0(GL_TEXTURE_INTERNAL_FORMAT), c.format) << c.name;
    Gfx::DeleteTexture(id);
  }
  // Under force-nearest every loader but iws's own nearest turns nearest as well.
  Gfx::SetForceNearest(true);
  // Asking for mipmaps would normally give GL_LINEAR_MIPMAP_NEAREST here, so a nearest result
  // shows the switch winning over the loader's choice. Code 1, which otherwise selects GL_LINEAR,
  // must lose to it in the same way.
  const uint32_t id = Gfx::LoadTexture(dir_.File("a.alm").c_str(), nullptr, nullptr, 27, true);
  EXPECT_EQ(Param(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  Gfx::SetMinFilter(1);
  EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  // The switch outlives the texture and the fixture; left on, it would turn the linear filters
  // expected by other tests into nearest.
  Gfx::SetForceNearest(false);
  Gfx::DeleteTexture(id);
}

// Two files have headers that promise more than their 4 bytes of data: 64 x 64 alone needs 16384.
// The third is complete and fails only on the context's size limit.
TEST_F(TextureFiles, BadRawImagesGiveTextureZero) {
  Console::CreateConsole();
  ASSERT_TRUE(dir_.Write("short.iws", ImageFiles::Raw(64, 64, {1, 2, 3, 4})));
  ASSERT_TRUE(dir_.Write("short.alm", ImageFiles::Raw(0xFFFFFFFF, 2, {1, 2, 3, 4})));
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // The limit differs between drivers, so the width is worked out from it. With a limit of 16384
  // the row would be 16385 pixels, 65540 bytes.
  const std::vector<uint8_t> row(size_t(largest + 1) * 4, 200);
  ASSERT_TRUE(dir_.Write("wide.iws", ImageFiles::Raw(uint32_t(largest + 1), 1, row)));
  for (const char* name : {"short.iws", "short.alm", "wide.iws"}) {
    EXPECT_EQ(Gfx::LoadTexture(dir_.File(name).c_str(), nullptr, nullptr, 27, false), 0u) << name;
    // No marker line is needed here: the three names differ, so an older message cannot satisfy
    // the check.
    EXPECT_NE(std::string(Console::theConsole->GetLine(0)).find(name), std::string::npos);
  }
  Console::DestroyConsole();
}

// The caller asks for the size, allocates that much and then has the pixels written into its own
// buffer; both calls must agree on the byte count. Every source byte is 7, so scaling 100 x 30 up
// to 128 x 32 cannot change the colour, and the added alpha is 255.
TEST_F(TextureFiles, PictureBufferForTheCallersOwnProcessing) {
  std::vector<uint8_t> pixels(100 * 30 * 3, 7);
  ASSERT_TRUE(dir_.Write("wide.bmp", ImageFiles::Bmp24(100, 30, pixels)));
  const std::string name = dir_.File("wide.bmp");
  const uint32_t size = Gfx::GetPictureBufferSize(name.c_str());
  EXPECT_EQ(size, 16384u);  // 128 x 32 x 4
  std::vector<uint8_t> buffer(size);
  uint32_t w = 0, h = 0;
  EXPECT_EQ(Gfx::LoadPictureAlpha(name.c_str(), buffer.data(), &w, &h), 16384u);
  EXPECT_EQ(w, 128u);
  EXPECT_EQ(h, 32u);
  EXPECT_EQ(buffer[0], 7);
  EXPECT_EQ(buffer[3], 255);
  // Zero stands for no picture, whether the name is null or the file does not exist.
  EXPECT_EQ(Gfx::GetPictureBufferSize(nullptr), 0u);
  EXPECT_EQ(Gfx::GetPictureBufferSize(dir_.File("none.bmp").c_str()), 0u);
}

// Codes are mapped to GL formats and filters, and the result is read back from GL. The format
// codes 31 and 200 end up as GL_RGBA8 just like 27.
TEST_F(TextureFiles, FormatCodesAndFilterCodes) {
  struct Case {
    int code;
    GLint want;
  } formats[] = {{1, GL_ALPHA8}, {5, GL_LUMINANCE8}, {10, GL_LUMINANCE8_ALPHA8}, {14, GL_INTENSITY8},
                 {20, GL_RGB8},  {25, GL_RGBA4},     {27, GL_RGBA8},           {31, GL_RGBA8}, {200, GL_RGBA8}};
  const uint8_t px[16] = {};
  for (const Case& c : formats) {
    const uint32_t id = Gfx::CreateTexture(px, 2, 2, 1, c.code, false);
    EXPECT_EQ(Level0(GL_TEXTURE_INTERNAL_FORMAT), c.want) << c.code;
    Gfx::DeleteTexture(id);
  }
  // GL's own default for minification uses mipmaps, and a texture with a single level would then
  // be incomplete, so creation has to set a plain filter.
  const uint32_t id = Gfx::CreateEmptyTexture(4, 4, 27);
  EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(Param(GL_TEXTURE_WRAP_S), GL_REPEAT);
  struct FilterCase {
    int code;
    GLint min;
  } filters[] = {{0, GL_NEAREST}, {7, GL_NEAREST}, {5, GL_LINEAR_MIPMAP_LINEAR}, {-1, GL_LINEAR_MIPMAP_LINEAR},
                 {2, GL_NEAREST_MIPMAP_NEAREST}, {1, GL_LINEAR}};
  // One texture stays bound throughout, because the setters take no id and change whatever is
  // bound.
  for (const FilterCase& f : filters) {
    Gfx::SetMinFilter(f.code);
    EXPECT_EQ(Param(GL_TEXTURE_MIN_FILTER), f.min) << f.code;
  }
  Gfx::SetMagFilter(0);
  EXPECT_EQ(Param(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  Gfx::SetMagFilter(3);  // no mipmaps for magnification: unchanged
  EXPECT_EQ(Param(GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  // The two directions get opposite values, so a setter that touched the wrong axis would show.
  // False means GL_CLAMP_TO_EDGE here, not the GL_CLAMP that the picture loader sets.
  Gfx::SetWrapS(false);
  Gfx::SetWrapT(true);
  EXPECT_EQ(Param(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
  EXPECT_EQ(Param(GL_TEXTURE_WRAP_T), GL_REPEAT);
  const uint8_t patch[4] = {9, 8, 7, 6};
  // Position (3, 3) is the last texel of the 4 x 4 texture, at byte (3 * 4 + 3) * 4 = 60 of 64,
  // which is why the last four bytes read back must be the patch while the first stays 0.
  Gfx::UpdateTextureRegion(3, 3, 1, 1, 1, 1, patch);
  const std::vector<uint8_t> texels = Texels(id, 4, 4);
  EXPECT_EQ(std::vector<uint8_t>(texels.end() - 4, texels.end()), std::vector<uint8_t>({9, 8, 7, 6}));
  EXPECT_EQ(texels[0], 0);
  Gfx::DeleteTexture(id);
}

}  // namespace

#include "engine/core/Archive.h"
#include "engine/core/FileSys.h"

namespace {

// Every format loads the same from a member of a mounted archive as from a disk file.
TEST_F(TextureFiles, EveryFormatLoadsFromAnArchiveMember) {
  const uint8_t* palette = kPalette;
  const std::vector<uint8_t> rawPixels = kRawPixels;
  const std::vector<uint8_t> jpeg = GreyJpeg16x8();
  // The disk name and the member name differ, so finding a texture by its member name proves that
  // it came from the archive.
  struct Member {
    const char* file;
    const char* member;
    std::vector<uint8_t> bytes;
    uint32_t w, h;
    uint8_t firstTexel[4];
  } members[] = {
      {"a.bmp", "TexArt\\Pic.bmp", ImageFiles::Bmp24(3, 2, kPicture), 4, 2, {255, 255, 255, 255}},
      {"a.gif", "TexArt\\Pic.gif", ImageFiles::Gif4(3, 2, palette, {0, 1, 2, 3, 3, 0}), 4, 2, {255, 0, 255, 255}},
      {"a.jpg", "TexArt\\Pic.jpg", jpeg, 16, 8, {128, 128, 128, 255}},
      {"a.iws", "TexArt\\Pic.iws", ImageFiles::Raw(2, 1, rawPixels), 2, 1, {10, 20, 30, 255}},
      {"a.alm", "TexArt\\Pic.alm", ImageFiles::Raw(2, 1, rawPixels), 2, 1, {10, 20, 30, 40}},
  };
  {
    // The writer lives in its own block and is closed before the mount, so the archive is complete
    // on disk when it is opened for reading.
    Archive::ArcReaderCompressLZ77 writer;
    ASSERT_TRUE(writer.Open(dir_.File("Art.arch").c_str(), false));
    for (const Member& m : members) {
      ASSERT_TRUE(dir_.Write(m.file, m.bytes));
      ASSERT_TRUE(writer.AddMember(dir_.File(m.file).c_str(), m.member));
    }
    writer.Close();
  }
  ASSERT_GE(FileSys::MountArchive(dir_.File("Art.arch").c_str()), 0);
  for (const Member& m : members) {
    uint32_t w = 0, h = 0;
    // Member names are found without regard to case.
    std::string name = m.member;
    // The cast matters because tolower is undefined for negative values, which a plain char may
    // hold.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    const uint32_t id = Gfx::LoadTexture(name.c_str(), &w, &h, 27, false);
    ASSERT_NE(id, 0u) << m.member;
    EXPECT_EQ(w, m.w) << m.member;
    EXPECT_EQ(h, m.h) << m.member;
    const std::vector<uint8_t> texels = Texels(id, w, h);
    // The margin of 3 is for the JPEG, whose grey may shift slightly in compression.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(texels[size_t(i)], m.firstTexel[i], 3) << m.member << " byte " << i;
    Gfx::DeleteTexture(id);
  }
  EXPECT_EQ(Gfx::LoadTexture("TexArt\\Missing.bmp", nullptr, nullptr, 27, false), 0u);
  // The mount is global and refers to a file in this test's temporary directory, so it is removed
  // before that directory goes.
  FileSys::UnmountAll();
}

}  // namespace
