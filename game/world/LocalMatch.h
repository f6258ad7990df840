#pragma once
// Setting up the world for a game: the physics world as the game configures it, and the
// per-match state the match start resets.
#include <cstdint>

#include "game/world/ObjectManager.h"

namespace World {

// Response codes between the eight collision groups: bit 0 physical response, bit 1 report
// to the game. Symmetric.
extern const int32_t kCollisionResponses[8][8];

// 1000 rigid bodies, no gravity, material 0, the callbacks and the response table.
bool ConfigureObjectManager(Manager::ObjectManager::CollisionCallback collision,
                            Manager::ObjectManager::ObjectCallback removal);

// The per-match state a new match starts from: no winner, no step of a turn yet, statistics,
// events, waves, pod scores and damage cleared.
void ResetMatchState();

}  // namespace World
