#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Textures from image files and pixel buffers. A texture is an OpenGL texture name; its
// creator deletes it with DeleteTexture, and every bind goes through BindTexture.
//
// Internal-format codes 0-30 name OpenGL's sized formats in this order: ALPHA4 8 12 16,
// LUMINANCE4 8 12 16, LUMINANCE4_ALPHA4, LUMINANCE6_ALPHA2, LUMINANCE8_ALPHA8,
// LUMINANCE12_ALPHA4, LUMINANCE16_ALPHA16, INTENSITY4 8 12 16, R3_G3_B2, RGB4 5 8 10 12 16,
// RGBA2, RGBA4, RGB5_A1, RGBA8, RGB10_A2, RGBA12, RGBA16; 31 and above RGBA8.
// Layout codes: 0 RGB, 2 LUMINANCE, others RGBA. Filter codes: 0 NEAREST, 1 LINEAR,
// 2-5 the mipmap filters (NEAREST_MIPMAP_NEAREST, LINEAR_MIPMAP_NEAREST,
// NEAREST_MIPMAP_LINEAR, LINEAR_MIPMAP_LINEAR); other codes change nothing.
namespace Gfx {

// Sized internal format of a format code; iws files upload code 27 without alpha.
uint32_t InternalFormat(int32_t code, bool iws = false);

// Picks the loader by the name's last three letters (bmp, jpg, gif, alm, iws; any case).
uint32_t LoadTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps);
uint32_t LoadPictureTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps);
uint32_t LoadIwsTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps);
uint32_t LoadAlmTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps);

// Bytes of the RGBA buffer LoadPictureAlpha fills for this picture; 0 when it cannot be read.
uint32_t GetPictureBufferSize(const char* name);
// Decodes the picture into the caller's buffer of GetPictureBufferSize bytes (alpha 255).
uint32_t LoadPictureAlpha(const char* name, uint8_t* pixels, uint32_t* width, uint32_t* height);

// A picture file's bytes as texture pixels: both sides snapped to powers of two (not above
// the largest texture size) by nearest-neighbour sampling, and the bottom row first.
struct TexturePixels {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
};
bool DecodePicture(const uint8_t* data, size_t size, uint32_t largest, TexturePixels* out);
// A picture file (on disk or in an archive) decoded as above, with the largest texture size
// of the current context; false when it cannot be read or decoded.
bool ReadPicture(const char* name, TexturePixels* out);
// The power of two a picture side becomes: 2^round(log2(side)), capped by the largest size.
uint32_t SnapToPowerOfTwo(uint32_t side, uint32_t largest);

// An iws or alm file's bytes: width, height, then width x height RGBA pixels. False (and a
// console line naming the file) when the header does not fit the data.
bool ParseRawImage(const char* name, const uint8_t* data, size_t size, TexturePixels* out);

uint32_t CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t layout, int32_t format,
                       bool mipmaps);
uint32_t CreateEmptyTexture(int32_t width, int32_t height, int32_t format);
void DeleteTexture(uint32_t id);
void BindTexture(uint32_t id);
// The texture BindTexture bound last (0 when none).
uint32_t BoundTexture();
void CopyScreenToTexture(uint32_t id);
void UpdateTextureRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layout, int32_t type,
                         const void* pixels);
void SetMagFilter(int32_t code);
void SetMinFilter(int32_t code);
void SetWrapS(bool repeat);
void SetWrapT(bool repeat);
void SetBorderColour(float r, float g, float b, float a);
void SetForceNearest(bool on);

}  // namespace Gfx
