// The mission browser's load: a mission file by name, or one of the two generated maps by
// its reserved name, or the default map.
#include <algorithm>
#include <cstring>

#include "engine/core/FileSys.h"
#include "platform/HostFiles.h"
#include "game/world/PlayerTable.h"
#include "game/world/GameRandom.h"
#include "game/world/MissionLoad.h"
#include "game/world/RandomMap.h"
#include "game/world/WorldTables.h"

namespace Mission {

bool Load(const char* name, std::string* error) {
  if (!World::worldInitialised) World::SetDefaultLayout();
  for (int32_t p = 0; p < Match::kComputer; ++p) Match::PlayerTable[p].squad = 255;
  const int32_t players = std::max(Match::PlayersInTable(), 1);
  if (name == nullptr) {
    ClearFeatures();
    BuildDefaultMap(players);
    return true;
  }
  const bool random = Platform::EqualNoCase(name, kRandomMapName);
  if (random || Platform::EqualNoCase(name, kSurvivalMapName)) {
    // The difficulty is kept in steps of 10 from 0 to 90; anything else is held to that range.
    float difficulty = Match::SettingsNow().difficulty;
    if (!(difficulty >= 0.0f)) difficulty = 0.0f;
    if (difficulty > 90.0f) difficulty = 90.0f;
    const int32_t strength = 100 - int32_t(difficulty);
    const int32_t team = Game::RandInt(0, 8);
    if (random) BuildRandomMap(team, players, strength);
    else BuildSurvivalMap(team, players, strength);
    return true;
  }
  FileSys::File file;
  if (!file.Open(name, FileSys::File::kRead, false)) {
    if (error) *error = std::string(name) + ": cannot be opened";
    return false;
  }
  std::vector<uint8_t> bytes(file.GetSize());
  bytes.resize(bytes.empty() ? 0 : file.ReadAll(bytes.data()));
  if (Load(bytes, error)) return true;
  // The player is told which file was refused.
  if (error) *error = std::string(name) + ": " + *error;
  return false;
}

}  // namespace Mission
