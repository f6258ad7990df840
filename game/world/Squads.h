#pragma once
// The creation of a squad's ships.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/PlayerTable.h"

class Ship;
namespace Mission {
struct SquadRecord;
}

namespace World {

// Where ship i of a squad warps in: its formation offset in the squad's frame.
Math::Vector3 WarpInPosition(const Mission::SquadRecord& squad, int32_t i);
// The script group of a team's ships: "GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ",
// "ORANGE", "GRAY"; empty for any other number.
const char* TeamGroupName(int32_t team);
// Creates the ships of one squad, each joining its squad's group, its team's and "SHIPS" and
// then reported to the script as spawned; the ship of its first entry (the last of that entry's
// wing), or null for a squad without ships or an index outside the table.
Ship* CreateShips(int32_t squad) VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace World
