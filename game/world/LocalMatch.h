#pragma once
// Setting up the world for a game: the physics world as the game configures it, and the
// start of a match on one machine (the part of match start the world itself owns, used by
// the headless simulation until the match protocol runs matches).
#include <cstdint>

#include "game/world/ObjectManager.h"

namespace World {

// Response codes between the eight collision groups: bit 0 physical response, bit 1 report
// to the game. Symmetric.
extern const int32_t kCollisionResponses[8][8];

// 1000 rigid bodies, no gravity, material 0, the callbacks and the response table.
bool ConfigureObjectManager(Manager::ObjectManager::CollisionCallback collision,
                            Manager::ObjectManager::ObjectCallback removal);

// A match on the default map: players 0..n-1 on teams 0..n-1, each commanding the squad of
// its team with `ships` ships (1-5), the world emptied and the ships created, the turn
// counter at 1 and the turn engine seeded. Needs the game data and a GameThread.
void StartLocalMatch(int32_t players, int32_t ships, uint32_t seed);

}  // namespace World
