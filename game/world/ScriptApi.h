#pragma once
// The mission script's reach into the game: the 50 natives scripts call, the script's part
// of the match start and of each turn. The world raises the script's events itself
// (script/GameEvents.h).
#include <cstdint>

#include "game/world/PlayerTable.h"

namespace Script {

// Start-up, once, after the script objects were made: empties the object groups, registers
// the 50 natives with the compiler and gives the graphic cache its texture loaders.
void RegisterApi();

// Console lines the natives wrote since the last call (refused arguments, full tables); for
// tests, which read what a script was refused.
int TakeRefusalCount();

}  // namespace Script

namespace World {

// Match start, after the world was emptied and before any object is made: compiles the loaded
// mission's script (none on the default map), empties the texture cache and the groups.
void CompileMissionScript() VQ_REQUIRES(Match::PlayerDataLock());
// Match start, after every object was made and the turn counter set to 1: "EveryTurn" (1.0).
void StartMissionScript() VQ_REQUIRES(Match::PlayerDataLock());
// The script's "EveryTurn" with the turn number (the turn counter the natives read).
void CallEveryTurn(std::int32_t turn) VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace World
