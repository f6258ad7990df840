#pragma once
// The map's features as one set: what the match start creates from the world tables.
#include "game/world/PlayerTable.h"

namespace World {

// Match start, after the world was emptied and seeded: the asteroid fields, the wormholes,
// the barriers and the trigger zones. The ships come next.
void CreateMapFeatures() VQ_REQUIRES(Match::PlayerDataLock());
// After the ships: the capture-the-pod bases, pods and spawns (game types 1 and 2).
void CreateCaptureThePod() VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace World
