#pragma once
// The named-texture cache of the ship-graphic native: each image file is loaded once per
// match, as a colour-keyed texture and its mask, and handed out by name (any case).
#include <cstdint>

namespace Script {

class TextureCache {
 public:
  static constexpr int kEntries = 256;
  static constexpr int kNameBytes = 64;

  using Loader = std::uint32_t (*)(const char* name);
  using Deleter = void (*)(std::uint32_t texture);
  // The game installs the picture loaders; without them every handle is 0.
  void SetLoaders(Loader keyed, Loader mask, Deleter deleter);

  // The texture (or mask) of a file name; the first lookup of a name loads both. A name of 64
  // characters or more, or a new name with all 256 entries in use, is refused with one
  // console line and gives 0, leaving the cache as it was.
  std::uint32_t GetTexture(const char* name);
  std::uint32_t GetMask(const char* name);
  // Deletes every entry's textures (at each match start).
  void Clear();
  int Count() const { return count_; }

 private:
  int Lookup(const char* name);

  std::uint32_t masks_[kEntries] = {};
  std::uint32_t textures_[kEntries] = {};
  char names_[kEntries][kNameBytes] = {};
  int count_ = 0;
  Loader keyed_ = nullptr;
  Loader mask_ = nullptr;
  Deleter deleter_ = nullptr;
};

TextureCache& Textures();

}  // namespace Script
