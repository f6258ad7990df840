// Any bytes as the lobby server's messages to the game: each a 16-bit little-endian length
// and that many bytes, handled as the game handles them. Nothing may crash, hang or write
// outside the game folder.
#include "LobbyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LobbyFuzz::BeginInput();
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    LobbyFuzz::Deliver(data + at + 2, length);
    at += 2 + length;
  }
  LobbyFuzz::EndInput();
  return 0;
}
