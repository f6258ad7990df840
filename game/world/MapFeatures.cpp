/*
 * Builds a match's map objects in two steps, with the ships created between them, so both calls
 * need the player data lock.
 */
#include "game/world/MapFeatures.h"

#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Triggers.h"
#include "game/world/Wormholes.h"

namespace World {

void CreateMapFeatures() {
  Asteroids::CreateFields();
  Wormholes::CreateAll();
  Barriers::CreateAll();
  Triggers::CreateAll();
}

void CreateCaptureThePod() { Mission::CTP::CreateAll(); }

}  // namespace World
