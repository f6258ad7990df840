/*
 * Turns picture files, raw image files and pixels in memory into OpenGL textures, and keeps track
 * of which texture is bound. A load runs in a fixed order: read and check the pixels, create and
 * bind a texture, set its filters and wrapping, then upload. The parameter and update calls take
 * no texture id and act on the texture bound last, so callers bind first. Creating a texture also
 * leaves it bound. A result of 0 means no texture was made. An OpenGL context must be current for
 * nearly everything here.
 */
#include "engine/services/gfx/Texture.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/ByteStream.h"
#include "engine/core/Console.h"
#include "engine/core/FileSys.h"
#include "platform/HostFiles.h"
#include "platform/PictureDecoder.h"

namespace Gfx {
namespace {

// Mirrors OpenGL's own 2D binding so that BindTexture can skip repeated binds. A glBindTexture
// call that bypasses BindTexture would make it stale, and a later bind could then be skipped
// wrongly.
uint32_t boundTexture = 0;
// Looked at only when a filter is set: switching it leaves existing textures as they are until
// their filters are set again.
bool forceNearest = false;

// Far above any picture the game ships; keeps a stray name off huge files.
constexpr uint32_t kMaxImageFile = 256u << 20;

// The position in this table is the engine's format code, so the order must not change: 20 is RGB8
// and 27 is RGBA8.
constexpr GLenum kInternalFormats[31] = {
    GL_ALPHA4,          GL_ALPHA8,           GL_ALPHA12,          GL_ALPHA16,
    GL_LUMINANCE4,      GL_LUMINANCE8,       GL_LUMINANCE12,      GL_LUMINANCE16,
    GL_LUMINANCE4_ALPHA4, GL_LUMINANCE6_ALPHA2, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE12_ALPHA4,
    GL_LUMINANCE16_ALPHA16, GL_INTENSITY4,   GL_INTENSITY8,       GL_INTENSITY12,
    GL_INTENSITY16,     GL_R3_G3_B2,         GL_RGB4,             GL_RGB5,
    GL_RGB8,            GL_RGB10,            GL_RGB12,            GL_RGB16,
    GL_RGBA2,           GL_RGBA4,            GL_RGB5_A1,          GL_RGBA8,
    GL_RGB10_A2,        GL_RGBA12,           GL_RGBA16};

// Indexed by filter code. Codes 0 and 1 work for any texture; 2 to 5 read mipmap levels and so
// suit only minification.
constexpr GLenum kFilters[6] = {GL_NEAREST, GL_LINEAR, GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST,
                                GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR_MIPMAP_LINEAR};

// The code also fixes how many components OpenGL reads per pixel from the caller's buffer: three
// for 0, one for 2, four for any other value.
GLenum Layout(int32_t code) {
  if (code == 0) return GL_RGB;
  if (code == 2) return GL_LUMINANCE;
  return GL_RGBA;
}

GLenum PixelType(int32_t code) {
  static constexpr GLenum kTypes[7] = {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT,
                                       GL_INT,  GL_UNSIGNED_INT,  GL_FLOAT};
  return code >= 0 && code <= 6 ? kTypes[code] : GL_UNSIGNED_BYTE;
}

uint32_t LargestTextureSize() {
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  // If the query writes nothing, largest is still 0 and would shrink every picture to nothing, so
  // 2048 stands in.
  return largest > 0 ? uint32_t(largest) : 2048u;
}

void SetFilters(GLenum mag, GLenum min) {
  // Replaces mipmap filters too, so a forced texture is sampled from its base level alone.
  if (forceNearest) mag = min = GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(mag));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(min));
}

void SetWrap(GLenum wrap) {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLint(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLint(wrap));
}

void Upload(GLenum internal, uint32_t width, uint32_t height, GLenum layout, const void* pixels, bool mipmaps) {
  // Rows are packed without padding. Under OpenGL's default alignment of 4, an RGB row 5 pixels
  // wide would be read as 16 bytes instead of 15 and the image would slant.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (mipmaps) {
    // GLU builds the full chain of levels and rescales sides that are not powers of two. The other
    // branch fills level 0 only, so its texture needs a minification filter without mipmaps.
    gluBuild2DMipmaps(GL_TEXTURE_2D, GLint(internal), GLint(width), GLint(height), layout, GL_UNSIGNED_BYTE, pixels);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), GLsizei(width), GLsizei(height), 0, layout, GL_UNSIGNED_BYTE,
                 pixels);
  }
}

uint32_t NewBoundTexture() {
  GLuint id = 0;
  glGenTextures(1, &id);
  // Binding through BindTexture keeps boundTexture in step; the parameter and upload calls that
  // follow then reach this new texture.
  BindTexture(id);
  return id;
}

void GiveSize(const TexturePixels& pixels, uint32_t* width, uint32_t* height) {
  if (width != nullptr) *width = pixels.width;
  if (height != nullptr) *height = pixels.height;
}

bool ReadRawImage(const char* name, TexturePixels* out) {
  std::string bytes;
  if (FileSys::ReadWholeFile(name, kMaxImageFile, &bytes) != FileSys::ReadResult::kOk) return false;
  if (!ParseRawImage(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out)) return false;
  const uint32_t largest = LargestTextureSize();
  // Raw images are never resized, so one that is too large has to be refused, whereas
  // DecodePicture shrinks its picture to fit.
  if (out->width > largest || out->height > largest) {
    Console::Printf("Image %s refused: %ux%u is larger than the largest texture (%u)\n", name, out->width,
                    out->height, largest);
    return false;
  }
  return true;
}

// Compares just the last three characters and does not look for a dot, so ext must be three
// characters long. Shorter names never match.
bool EndsWith(const char* name, const char* ext) {
  const size_t n = std::strlen(name);
  return n >= 3 && Platform::CompareNoCase(name + n - 3, ext) == 0;
}

}  // namespace

uint32_t InternalFormat(int32_t code, bool iws) {
  // For the iws loader RGBA8 becomes RGB8, so the stored texture has no alpha and samples as
  // opaque.
  if (code == 27 && iws) return GL_RGB8;
  if (code >= 0 && code <= 30) return kInternalFormats[code];
  // Negative codes have no row in the table; they get the common RGBA8 like the high ones.
  return GL_RGBA8;
}

// Rounds the exponent rather than the side: 90 has log2 of about 6.49 and gives 64, while 91 has
// about 6.51 and gives 128. The limit is applied before rounding, so the result stays within
// largest when largest is itself a power of two.
uint32_t SnapToPowerOfTwo(uint32_t side, uint32_t largest) {
  if (side == 0) return 1;
  const uint32_t limit = side > largest ? largest : side;
  const int n = int(std::floor(std::log2(double(limit)) + 0.5));
  return 1u << (n < 0 ? 0 : (n > 30 ? 30 : n));
}

// Decoded rows run from the top down, but OpenGL takes the first row as the bottom one, so both
// paths below flip the picture. When decoding fails, out is left untouched.
bool DecodePicture(const uint8_t* data, size_t size, uint32_t largest, TexturePixels* out) {
  Platform::Picture picture;
  if (!Platform::DecodePicture(data, size, &picture)) return false;
  const uint32_t pw = uint32_t(picture.width), ph = uint32_t(picture.height);
  const uint32_t tw = SnapToPowerOfTwo(pw, largest), th = SnapToPowerOfTwo(ph, largest);
  out->width = tw;
  out->height = th;
  if (tw == pw && th == ph) {
    // Already a texture's size: the decoded rows, turned upside down where they lie.
    out->rgba = std::move(picture.rgba);
    const size_t row = size_t(tw) * 4;
    // Swaps the rows in pairs from the outside in; half the height is enough, and a single row
    // stays put.
    for (uint32_t y = 0; y < th / 2; ++y) {
      uint8_t* top = &out->rgba[size_t(y) * row];
      std::swap_ranges(top, top + row, &out->rgba[size_t(th - 1 - y) * row]);
    }
    return true;
  }
  out->rgba.resize(size_t(tw) * th * 4);
  // Nearest neighbour only: every texel is one of the picture's own colours, so colour keys
  // stay exact. Texture row 0 is the picture's bottom row.
  std::vector<uint32_t> columns(tw);
  // Picks the source column under the centre of each texel. Three columns widened to four give
  // 3/8, 9/8, 15/8 and 21/8, cut to 0, 1, 1, 2. Since 2x + 1 is below 2tw, the result stays below
  // pw.
  for (uint32_t x = 0; x < tw; ++x) columns[x] = uint32_t((uint64_t(2 * x + 1) * pw) / (2 * uint64_t(tw)));
  for (uint32_t y = 0; y < th; ++y) {
    const uint64_t fromBottom = (uint64_t(2 * y + 1) * ph) / (2 * uint64_t(th));
    // fromBottom counts picture rows upwards, and ph - 1 minus it turns that into the decoder's
    // top-down row: 0, 1, 1, 2 becomes 2, 1, 1, 0 for three rows.
    const uint8_t* src = &picture.rgba[size_t(ph - 1 - fromBottom) * pw * 4];
    uint8_t* dst = &out->rgba[size_t(y) * tw * 4];
    if (tw == pw) {
      std::memcpy(dst, src, size_t(tw) * 4);  // a row already a texture's width is kept whole
      continue;
    }
    for (uint32_t x = 0; x < tw; ++x) std::memcpy(dst + size_t(x) * 4, src + size_t(columns[x]) * 4, 4);
  }
  return true;
}

// The layout is width and height as 32-bit values, then four bytes a pixel. Null data is read as
// zero bytes and refused as too short for the header.
bool ParseRawImage(const char* name, const uint8_t* data, size_t size, TexturePixels* out) {
  Core::ByteReader header(data, data ? size : 0);
  const uint32_t width = header.u32();
  const uint32_t height = header.u32();
  if (!header.ok()) {
    Console::Printf("Image %s refused: %u bytes are too short for its header\n", name, unsigned(size));
    return false;
  }
  const uint64_t pixelBytes = uint64_t(width) * uint64_t(height) * 4;
  // Bytes left over after the pixels are accepted; only too few are refused.
  if (width == 0 || height == 0 || pixelBytes > header.remaining()) {
    Console::Printf("Image %s refused: %ux%u pixels do not fit its %u bytes\n", name, width, height,
                    unsigned(size));
    return false;
  }
  out->width = width;
  out->height = height;
  // The 8 skips the two header values. Rows are kept in file order, so the file's first row
  // becomes the bottom of the texture, with no flip as in DecodePicture.
  out->rgba.assign(data + 8, data + 8 + pixelBytes);
  return true;
}

uint32_t LoadTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps) {
  if (name == nullptr) return 0;
  if (EndsWith(name, "bmp") || EndsWith(name, "jpg") || EndsWith(name, "gif"))
    return LoadPictureTexture(name, width, height, format, mipmaps);
  if (EndsWith(name, "alm")) return LoadAlmTexture(name, width, height, format, mipmaps);
  if (EndsWith(name, "iws")) return LoadIwsTexture(name, width, height, format, mipmaps);
  // An ending that no loader handles gives 0 without opening the file.
  return 0;
}

uint32_t LoadPictureTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps) {
  TexturePixels pixels;
  // Reading comes before creating the texture, so a missing or broken file leaves no empty texture
  // behind and the current binding unchanged.
  if (!ReadPicture(name, &pixels)) return 0;
  const uint32_t id = NewBoundTexture();
  // The mipmap filter is chosen only when levels will be built: OpenGL treats a texture whose
  // filter needs absent levels as incomplete and draws as if it were untextured.
  SetFilters(GL_LINEAR, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  SetWrap(GL_CLAMP);
  Upload(InternalFormat(format), pixels.width, pixels.height, GL_RGBA, pixels.rgba.data(), mipmaps);
  // Reports the texture's size, not the picture's: a 100x50 picture comes back as 128x64 where the
  // card allows it.
  GiveSize(pixels, width, height);
  return id;
}

uint32_t LoadIwsTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps) {
  TexturePixels pixels;
  if (!ReadRawImage(name, &pixels)) return 0;
  const uint32_t id = NewBoundTexture();
  // Always nearest, force flag or not.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  SetWrap(GL_REPEAT);
  Upload(InternalFormat(format, true), pixels.width, pixels.height, GL_RGBA, pixels.rgba.data(), mipmaps);
  GiveSize(pixels, width, height);
  return id;
}

// Reads the same raw format as the iws loader, but filters smoothly unless nearest is forced and
// keeps alpha for code 27. It repeats, where a picture texture clamps.
uint32_t LoadAlmTexture(const char* name, uint32_t* width, uint32_t* height, int32_t format, bool mipmaps) {
  TexturePixels pixels;
  if (!ReadRawImage(name, &pixels)) return 0;
  const uint32_t id = NewBoundTexture();
  SetFilters(GL_LINEAR, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  SetWrap(GL_REPEAT);
  Upload(InternalFormat(format), pixels.width, pixels.height, GL_RGBA, pixels.rgba.data(), mipmaps);
  GiveSize(pixels, width, height);
  return id;
}

bool ReadPicture(const char* name, TexturePixels* out) {
  std::string bytes;
  if (FileSys::ReadWholeFile(name, kMaxImageFile, &bytes) != FileSys::ReadResult::kOk) return false;
  return DecodePicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), LargestTextureSize(), out);
}

uint32_t GetPictureBufferSize(const char* name) {
  // Only the header is read: the caller decodes the picture next, and decoding it twice
  // doubled the start-up's picture work.
  std::string bytes;
  if (name == nullptr || FileSys::ReadWholeFile(name, kMaxImageFile, &bytes) != FileSys::ReadResult::kOk) return 0;
  int w = 0, h = 0;
  if (!Platform::PictureSize(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &w, &h)) return 0;
  const uint32_t largest = LargestTextureSize();
  // Uses the same rounding as DecodePicture, so the result equals what LoadPictureAlpha writes:
  // 100x50 gives 128 x 64 x 4 = 32768 bytes.
  return SnapToPowerOfTwo(uint32_t(w), largest) * SnapToPowerOfTwo(uint32_t(h), largest) * 4;
}

// Copies all four channels, not alpha alone, and creates no texture. The buffer's size is not
// passed in, so the caller must provide at least what GetPictureBufferSize returned for the same
// file.
uint32_t LoadPictureAlpha(const char* name, uint8_t* out, uint32_t* width, uint32_t* height) {
  TexturePixels pixels;
  if (out == nullptr || !ReadPicture(name, &pixels)) return 0;
  std::memcpy(out, pixels.rgba.data(), pixels.rgba.size());
  GiveSize(pixels, width, height);
  return uint32_t(pixels.rgba.size());
}

// Pixels are unsigned bytes without row padding, and the buffer must cover width x height in the
// chosen layout. The size is passed on as given, without the rounding pictures get.
uint32_t CreateTexture(const uint8_t* pixels, int32_t width, int32_t height, int32_t layout, int32_t format,
                       bool mipmaps) {
  if (width <= 0 || height <= 0) return 0;
  const uint32_t id = NewBoundTexture();
  SetFilters(GL_LINEAR, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
  SetWrap(GL_CLAMP);
  Upload(InternalFormat(format), uint32_t(width), uint32_t(height), Layout(layout), pixels, mipmaps);
  return id;
}

uint32_t CreateEmptyTexture(int32_t width, int32_t height, int32_t format) {
  if (width <= 0 || height <= 0) return 0;
  // Real zeros are uploaded because OpenGL leaves a texture's contents undefined when it is given
  // no pixels.
  const std::vector<uint8_t> zeros(size_t(width) * size_t(height) * 4, 0);
  const uint32_t id = NewBoundTexture();
  SetFilters(GL_LINEAR, GL_LINEAR);
  SetWrap(GL_REPEAT);
  Upload(InternalFormat(format), uint32_t(width), uint32_t(height), GL_RGBA, zeros.data(), false);
  return id;
}

void DeleteTexture(uint32_t id) {
  const GLuint name = id;
  glDeleteTextures(1, &name);
  // OpenGL drops a deleted texture's binding back to 0 and may hand out the same id again. Without
  // this reset, BindTexture would take the new texture for the one already bound and skip the
  // bind.
  if (id == boundTexture) boundTexture = 0;
}

void BindTexture(uint32_t id) {
  if (id == boundTexture) return;
  glBindTexture(GL_TEXTURE_2D, id);
  boundTexture = id;
}

uint32_t BoundTexture() { return boundTexture; }

void CopyScreenToTexture(uint32_t id) {
  BindTexture(id);
  // Takes the 1024x1024 pixels from the lower left of the read buffer and redefines level 0 with
  // them; parts outside the window come out undefined.
  glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 0, 0, 1024, 1024, 0);
}

// Overwrites part of the bound texture without reallocating it. The region must lie inside the
// existing image or OpenGL rejects the call, and y counts from the texture's first row, the
// bottom.
void UpdateTextureRegion(int32_t x, int32_t y, int32_t width, int32_t height, int32_t layout, int32_t type,
                         const void* pixels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, Layout(layout), PixelType(type), pixels);
}

void SetMagFilter(int32_t code) {
  // Magnification has no mipmap filters: OpenGL refuses them and keeps its filter, so do we.
  if (code < 0 || code > 1) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(forceNearest ? GL_NEAREST : kFilters[code]));
}

void SetMinFilter(int32_t code) {
  // Codes 2 to 5 are accepted without checking for mipmap levels, so they belong on textures
  // created with mipmaps.
  if (code < 0 || code > 5) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(forceNearest ? GL_NEAREST : kFilters[code]));
}

// Without repeat this clamps to the edge texels, unlike the GL_CLAMP set at loading, which can
// blend in the border colour under linear filtering.
void SetWrapS(bool repeat) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE); }
void SetWrapT(bool repeat) { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE); }

// Shows up only where wrapping reaches the border, as GL_CLAMP does; a texture that repeats or
// clamps to its edge ignores it.
void SetBorderColour(float r, float g, float b, float a) {
  const GLfloat colour[4] = {r, g, b, a};
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
}

void SetForceNearest(bool on) { forceNearest = on; }

}  // namespace Gfx
