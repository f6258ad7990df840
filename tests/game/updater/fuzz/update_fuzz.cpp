// Any bytes as a file the lobby server sends in place of one on the game's update list:
//   u8 which registered file, u8 chunk length in KiB (0: one chunk), u32 uncompressed size,
//   then the zlib stream as the server sends it.
// It arrives in file chunks, is placed by the main thread's update frame and picked up as its
// kind says (the game data reloaded, the map archive mounted again); the server's end of the
// list then follows. A file that does not fit is refused and the old one stays.
#include <string>
#include <vector>

#include "game/lobby/fuzz/LobbyFuzz.h"
#include "game/lobby/LobbyMessage.h"
#include "game/updater/UpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  LobbyFuzz::BeginInput();
  const std::vector<Lobby::UpdateList::Entry> entries = Lobby::TheUpdateList().Entries();
  if (entries.empty()) std::abort();
  const std::string name = entries[data[0] % entries.size()].name;
  const size_t step = data[1] == 0 ? size : size_t(data[1]) * 1024;
  const uint8_t* packed = data + 6;
  const size_t packedSize = size - 6;

  std::vector<uint8_t> first = {Lobby::kFile, uint8_t(packedSize <= step ? 3 : 1), data[2], data[3], data[4], data[5]};
  first.insert(first.end(), name.begin(), name.end());
  first.push_back(0);
  size_t at = std::min(step, packedSize);
  first.insert(first.end(), packed, packed + at);
  LobbyFuzz::Deliver(first.data(), first.size());
  while (at < packedSize) {
    const size_t n = std::min(step, packedSize - at);
    std::vector<uint8_t> chunk = {Lobby::kFile, uint8_t(at + n == packedSize ? 2 : 0)};
    chunk.insert(chunk.end(), packed + at, packed + at + n);
    LobbyFuzz::Deliver(chunk.data(), chunk.size());
    at += n;
  }
  const uint8_t step21[] = {Lobby::kFileCheckStep};
  LobbyFuzz::Deliver(step21, sizeof step21);
  LobbyFuzz::EndInput();
  return 0;
}
