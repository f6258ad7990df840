#pragma once
#include <cstddef>
#include <cstdint>

namespace Core {

// zlib's check of a stream's data (Adler-32) over n bytes, from the starting value 1.
// 32 bytes at a time where the processor has AVX2, zlib's own otherwise.
uint32_t Adler32(const uint8_t* p, size_t n);

}  // namespace Core
