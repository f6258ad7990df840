#pragma once
// Loading a mission file into the world tables, and the match start on a loaded map.
//
// The file is read whole by the mission-file library first; only a sound file reaches the
// tables, so a refused file leaves the map that was loaded before.
#include <cstdint>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"

namespace Mission {

// Records of the loaded map that the map features are built from at match start.
extern MissionFile::PodLayout Pods;
extern std::vector<MissionFile::WormholeRecord> Wormholes;
extern std::vector<MissionFile::BarrierRecord> Barriers;
extern std::vector<MissionFile::TriggerRecord> Triggers;
// The mission's joined script text (the runtime compiles it at match start).
extern std::string ScriptSource;

// Empties the feature records and the script: the default map has none.
void ClearFeatures();

// Reads a mission file and, when it is sound, replaces the world tables with its map.
// False with the reason in `error` otherwise, the tables unchanged.
bool Load(const std::vector<uint8_t>& bytes, std::string& error);
// The mission browser's load: every player's squad choice cleared, then null builds the
// default map, "RANDOM_MAP_STUFF" and "SURVIVAL_MAP_STUFF" (any case) the generated maps with
// the match's players and difficulty, and any other name reads that mission file. False with
// the reason when the file cannot be opened or is refused; the tables are then unchanged.
bool Load(const char* name, std::string& error);
// Copies checked records into the world tables. A file without asteroid fields gets the
// random ones the default map has.
void Apply(const MissionFile::Mission& mission);

}  // namespace Mission

namespace World {

// Team index of the p-th of `players` players on the loaded map: the teams that have a
// pickable squad (or bases), in ascending order, dealt round.
int32_t MissionTeamOf(int32_t player, int32_t players);

// A match on the loaded map: players 0..n-1 dealt to the map's teams, each taking the first
// squad of its team no other player took and no flag forbids; the squads nobody took are
// the computer's. The world emptied, the ships created, the turn counter at 1 and the turn
// engine seeded. Needs the game data and a GameThread.
void StartMissionMatch(int32_t players, uint32_t seed);

}  // namespace World
