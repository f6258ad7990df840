#pragma once
#include <cstdint>

namespace Core {

// What zlib's uncompress does into exactly `room` bytes or fewer: the bytes produced, or -1
// when the stream is damaged, does not end, or does not fit. The stream's wrapping (the
// two-byte header and the data's check after the deflate data) is read here, so zlib inflates
// in one call and keeps no window.
int32_t InflateZlibStream(uint8_t* dest, uint32_t room, const uint8_t* source, uint32_t length);

}  // namespace Core
