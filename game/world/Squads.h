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

// The speed a ship warps in at: its first plan is one turn straight ahead at it.
constexpr float kArrivalSpeed = 40.0f;

// Where ship i of a squad warps in: its formation offset in the squad's frame.
Math::Vector3 WarpInPosition(const Mission::SquadRecord& squad, int32_t i);
// Where ship k (0 to the design's wing count) of the wing that ship i of a squad brings in as
// a design of `wingCount` wing ships of `size` warps in: spread across the squad's facing,
// centred on ship i's place.
Math::Vector3 WingPosition(const Mission::SquadRecord& squad, int32_t i, int32_t wingCount, float size, int32_t k);
// Whether every ship the squad would bring in, in any design its names may draw, warps in
// within the world's reach, and the end of its first plan with it.
bool LandsWithinReach(const Mission::SquadRecord& squad);
// The script group of a team's ships: "GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ",
// "ORANGE", "GRAY"; empty for any other number.
const char* TeamGroupName(int32_t team);
// Creates the ships of one squad, each joining its squad's group, its team's and "SHIPS" and
// then reported to the script as spawned; the ship of its first entry (the last of that entry's
// wing), or null for a squad without ships or an index outside the table.
Ship* CreateShips(int32_t squad) VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace World
