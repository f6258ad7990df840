#pragma once
// Formations and the creation of a squad's ships.
#include <cstdint>

#include "engine/core/Vector3.h"

class Ship;
namespace Mission {
struct SquadRecord;
}

namespace World {

constexpr float kFormationSpacing = 60.0f;

extern uint8_t worldInitialised;

// Sets the world-initialised flag and fills the formation table.
void SetDefaultLayout();
// Offset k (0-4) of the formation for a ship count of 1-5.
Math::Vector3 Formation(int32_t shipCount, int32_t k);
// Where ship i of a squad warps in: its formation offset in the squad's frame.
Math::Vector3 WarpInPosition(const Mission::SquadRecord& squad, int32_t i);
// The script group of a team's ships: "GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ",
// "ORANGE", "GRAY"; empty for any other number.
const char* TeamGroupName(int32_t team);
// Creates the ships of one squad, each joining its squad's group, its team's and "SHIPS" and
// then reported to the script as spawned; the ship of its first entry (the last of that entry's
// wing), or null for a squad without ships or an index outside the table.
Ship* CreateShips(int32_t squad);

}  // namespace World
