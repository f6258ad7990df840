#include "engine/core/ZlibStream.h"

#include <zlib.h>

#include "engine/core/Adler32.h"
#include "engine/core/ByteStream.h"

namespace Core {

// The header is checked as zlib checks it, and the data's check is summed here too: zlib's own
// runs a byte at a time, and took a tenth of the time of reading an archive.
int32_t InflateZlibStream(uint8_t* dest, uint32_t room, const uint8_t* source, uint32_t length) {
  ByteReader header(source, length);
  const uint32_t method = header.u8(), flags = header.u8();
  // Deflate, a window of at most 32 KB, the check bits right, no preset dictionary.
  if (!header.ok() || (method & 15u) != Z_DEFLATED || (method >> 4) > 7u || ((method << 8) | flags) % 31u != 0 ||
      (flags & 0x20u))
    return -1;
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return -1;
  stream.next_in = const_cast<Bytef*>(source + 2);
  stream.avail_in = length - 2;
  stream.next_out = dest;
  stream.avail_out = room;
  const int result = inflate(&stream, Z_FINISH);
  const uint32_t produced = uint32_t(stream.total_out);
  // The check follows the deflate data, most significant byte first.
  ByteReader trailer(stream.next_in, stream.avail_in);
  inflateEnd(&stream);
  const uint32_t high = trailer.u16be(), low = trailer.u16be();
  if (result != Z_STREAM_END || !trailer.ok() || Adler32(dest, produced) != (high << 16 | low)) return -1;
  return int32_t(produced);
}

}  // namespace Core
