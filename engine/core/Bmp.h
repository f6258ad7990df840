#pragma once
#include <cstdint>
#include <vector>

namespace Core {

// A 24-bit uncompressed BMP of R, G, B pixels given bottom row first (the order of the
// frame buffer), as the file bytes.
std::vector<uint8_t> EncodeBmp(const uint8_t* rgb, int width, int height);

// Writes EncodeBmp's bytes to a disk file; false when it cannot be written.
bool WriteBmp(const char* path, const uint8_t* rgb, int width, int height);

}  // namespace Core
