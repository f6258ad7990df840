#pragma once
// Loading a mission file into the world tables.
//
// The file is read whole by the mission-file library first; only a sound file reaches the
// tables, so a refused file leaves the map that was loaded before.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"
#include "game/world/WorldTables.h"

namespace Mission {

// Records of the loaded map that the map features are built from at match start. Under
// "PlayerData", as the squads (WorldTables.h).
extern MissionFile::PodLayout Pods VQ_GUARDED_BY(Match::PlayerDataLock());
extern std::vector<MissionFile::WormholeRecord> Wormholes VQ_GUARDED_BY(Match::PlayerDataLock());
extern std::vector<MissionFile::BarrierRecord> Barriers VQ_GUARDED_BY(Match::PlayerDataLock());
extern std::vector<MissionFile::TriggerRecord> Triggers VQ_GUARDED_BY(Match::PlayerDataLock());
// The mission's joined script text (the runtime compiles it at match start).
extern std::string ScriptSource VQ_GUARDED_BY(Match::PlayerDataLock());

// Empties the feature records and the script: the default map has none.
void ClearFeatures() VQ_REQUIRES(Match::PlayerDataLock());

// Every table a load fills, copied whole: for a caller that puts the loaded map back.
struct LoadedMap {
  int32_t gameType = 0;
  std::vector<SquadRecord> squads;
  std::vector<AsteroidFieldRecord> asteroidFields;
  MissionFile::PodLayout pods;
  std::vector<MissionFile::WormholeRecord> wormholes;
  std::vector<MissionFile::BarrierRecord> barriers;
  std::vector<MissionFile::TriggerRecord> triggers;
  std::string scriptSource;
};
LoadedMap CopyLoadedMap() VQ_REQUIRES(Match::PlayerDataLock());
void RestoreLoadedMap(const LoadedMap& map) VQ_REQUIRES(Match::PlayerDataLock());

// Reads a mission file and, when it is sound, replaces the world tables with its map.
// False with the reason in `error` otherwise, the tables unchanged.
bool Load(const std::vector<uint8_t>& bytes, std::string* error) VQ_REQUIRES(Match::PlayerDataLock());
// The mission browser's load: every player's squad choice cleared, then null builds the
// default map, "RANDOM_MAP_STUFF" and "SURVIVAL_MAP_STUFF" (any case) the generated maps with
// the match's players and difficulty, and any other name reads that mission file. False with
// the reason, beginning with the file's name, when the file cannot be opened or is refused; the
// tables are then unchanged.
bool Load(const char* name, std::string* error) VQ_REQUIRES(Match::PlayerDataLock());
// Copies checked records into the world tables. A file without asteroid fields gets the
// random ones the default map has (drawn from the game's generator here, on the machine that
// loads the map; the others receive the fields); the pod layout is taken only from a file of a
// pod game type.
void Apply(const MissionFile::Mission& mission) VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace Mission
