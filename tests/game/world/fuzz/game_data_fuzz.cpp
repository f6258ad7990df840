// Any bytes as "GameData.dat", through the loader the game runs: refused with a reason, or put
// in use; what was read writes bytes that read back the same.
#include <cstdlib>
#include <string>
#include <vector>

#include "game/world/GameData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  std::string error;
  if (!Game::LoadGameDataBytes(bytes, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  GameData::File file;
  if (!GameData::Parse(bytes, &file, &error)) std::abort();
  const std::vector<uint8_t> written = GameData::Write(file);
  GameData::File again;
  if (!GameData::Parse(written, &again, &error) || GameData::Write(again) != written) std::abort();
  return 0;
}
