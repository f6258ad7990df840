#pragma once
// Whether a line of a log (UTF-8, as the game writes its logs) is one plain line: well-formed
// UTF-8 holding only characters the game's fonts draw (U+0020-U+007E, U+00A0-U+00FF), so no
// control, separator, direction override or malformed byte of any peer's text.
#include <cstdint>
#include <string>

inline bool IsPlainLine(const std::string& utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = uint8_t(utf8[i]);
    uint32_t code = c;
    size_t length = 1;
    if (c >= 0x80) {
      // Only the two-byte forms of U+0080-U+07FF can stand for a drawn character.
      if ((c & 0xe0) != 0xc0 || i + 1 >= utf8.size() || (uint8_t(utf8[i + 1]) & 0xc0) != 0x80) return false;
      code = uint32_t(c & 0x1f) << 6 | (uint8_t(utf8[i + 1]) & 0x3f);
      length = 2;
      if (code < 0x80) return false;  // overlong
    }
    if (!((code >= 0x20 && code < 0x7f) || (code >= 0xa0 && code <= 0xff))) return false;
    i += length;
  }
  return true;
}
