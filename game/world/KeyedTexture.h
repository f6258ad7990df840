#pragma once
// Pictures whose colour keys become transparency: pure magenta (255, 0, 255) is clear, dark
// magenta (128, 0, 128) marks what the mask keeps.
#include <cstddef>
#include <cstdint>

namespace Gfx {

// Magenta clear, dark magenta opaque black, the rest as drawn; 0 when the picture cannot be
// read (the size outputs are then left alone).
uint32_t LoadKeyedTexture(const char* name, uint32_t* width, uint32_t* height);
// Dark magenta opaque white, every other pixel clear with its colour kept.
uint32_t LoadMaskTexture(const char* name, uint32_t* width, uint32_t* height);

// The key rules on RGBA pixels, in place.
void ApplyColourKey(uint8_t* rgba, size_t pixels);
void ApplyMaskKey(uint8_t* rgba, size_t pixels);

}  // namespace Gfx
