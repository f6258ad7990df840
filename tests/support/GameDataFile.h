#pragma once
// Loads the built game folder's "GameData.dat" into the item tables, as start-up does.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/world/GameData.h"

inline bool LoadBuiltGameData() {
  FileSys::File file;
  if (!file.Open(VQ_GAME_DIR "/GameData.dat", FileSys::File::kRead, false)) return false;
  std::vector<uint8_t> bytes(file.GetSize());
  bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
  std::string error;
  return Game::LoadGameDataBytes(bytes, &error);
}
