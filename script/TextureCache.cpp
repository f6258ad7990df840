/*
 * Keeps image names and their two handles in parallel arrays, of which the first count_ slots are
 * in use. GetTexture and GetMask both go through Lookup, which on a miss fills a new slot with
 * both handles. SetLoaders has to come before the lookups, since it does not reload entries
 * already made.
 */
#include "script/TextureCache.h"

#include <cstring>

#include "engine/core/Console.h"
#include "engine/core/PlainText.h"
#include "platform/HostFiles.h"

namespace Script {

namespace {

bool SameNoCase(const char* a, const char* b) { return Platform::CompareNoCase(a, b) == 0; }

}  // namespace

void TextureCache::SetLoaders(Loader keyed, Loader mask, Deleter deleter) {
  keyed_ = keyed;
  mask_ = mask;
  deleter_ = deleter;
}

int TextureCache::Lookup(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < count_; ++i)
    if (SameNoCase(names_[i], name)) return i;
  // At most 63 characters leave room for the terminator that the strcpy below writes.
  if (std::strlen(name) >= size_t(kNameBytes)) {
    Console::Printf("Script: the image name \"%.40s...\" is too long for the texture cache", Core::PlainText(name).c_str());
    return -1;
  }
  if (count_ >= kEntries) {
    Console::Printf("Script: the texture cache is full; \"%s\" is not loaded", Core::PlainText(name).c_str());
    return -1;
  }
  const int i = count_++;
  std::strcpy(names_[i], name);
  // A handle of 0 is stored like any other, so that name is not tried again until Clear.
  textures_[i] = keyed_ != nullptr ? keyed_(name) : 0;
  masks_[i] = mask_ != nullptr ? mask_(name) : 0;
  return i;
}

std::uint32_t TextureCache::GetTexture(const char* name) {
  const int i = Lookup(name);
  return i < 0 ? 0 : textures_[i];
}

std::uint32_t TextureCache::GetMask(const char* name) {
  const int i = Lookup(name);
  return i < 0 ? 0 : masks_[i];
}

void TextureCache::Clear() {
  for (int i = 0; i < count_; ++i) {
    if (deleter_ != nullptr) {
      if (textures_[i] != 0) deleter_(textures_[i]);
      if (masks_[i] != 0) deleter_(masks_[i]);
    }
    textures_[i] = masks_[i] = 0;
    names_[i][0] = '\0';
  }
  count_ = 0;
}

TextureCache& Textures() {
  static TextureCache cache;
  return cache;
}

}  // namespace Script
