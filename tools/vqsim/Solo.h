#pragma once
// A match on one machine as the game's wait room starts it: the players seated, the map loaded
// through the game's mission load, then the wait room's Start Game. vqsim's solo mode, and the
// benches and tests that need a running match, start theirs here.
#include <cstdint>
#include <string>

#include "game/world/PlayerTable.h"

namespace Sim {

struct SoloOptions {
  int32_t players = 2;  // 1 to 8, player 0 the local one
  int32_t ships = 3;    // 1 to 5 per squad, on the default map
  uint32_t seed = 1;
  // A mission file, one of the two generated maps by its name, or empty for the default map.
  std::string mission;
};

// Loads the map the way the wait room's mission browser does (a mission file, one of the two
// generated maps by its name, or, when empty, the default map for `players` players, whose
// `ships` (1-5) random ships per squad stand in formation), with every player's squad choice
// cleared. The map's own draws (random fields, the generated maps) come from the game's
// generator as it stands. False with the reason when the file cannot be loaded.
bool LoadMap(const std::string& mission, int32_t players, int32_t ships, std::string* error);

// The team the p-th player sits on: the loaded map's teams that have a squad a player may pick
// (or a base), in ascending order, dealt round.
int32_t MissionTeamOf(int32_t player) VQ_REQUIRES(Match::PlayerDataLock());

// Seats 1 to 8 players, player 0 the local one, none with a squad yet, on a machine of its own.
void SeatPlayers(int32_t players);

// Gives the seated players their squads on the loaded map (player p takes the first squad of its
// team no other took and none forbids; on the default map squad p) and starts the match with
// the wait room's Start Game.
void StartLoadedMap(bool defaultMap, uint32_t seed);

// Seats the players, seeds the game's generator with the seed, loads the map, gives the
// players their squads (player p takes the first squad of its team no other took and none
// forbids; on the default map squad p) and starts the match with the wait room's Start Game.
// Needs the game data, a GameThread and the installed links. False with the reason when the
// map cannot be loaded.
bool StartSolo(const SoloOptions& o, std::string* error);

// One turn of the solo match: the plan handed over as the battlefield view hands it over, then
// the turn played in frames of 0.1 s until the turn engine sleeps again.
void PlayTurn();

}  // namespace Sim
