/*
 * Encodes one-byte text as UTF-8, one input byte at a time.
 */
#include "platform/SystemText.h"

namespace Platform {

std::string SystemText(std::string_view gameText) {
  std::string out;
  out.reserve(gameText.size());
  for (const char ch : gameText) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      // The top two bits go first: 0xe9 becomes 0xc3 0xa9.
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

}  // namespace Platform
