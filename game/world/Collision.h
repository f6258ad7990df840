#pragma once
// The game's collision rules: what follows a contact between two objects.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/PlayerTable.h"

namespace Manager {
class BasicObj;
}
class Ship;

namespace Game {

// Damage applied so far in the match (the amounts the damage model spent on components).
extern int64_t DamageDealt;

void OnCollision(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point, const Math::Vector3& normal) VQ_REQUIRES(Match::PlayerDataLock());

// The side of a ship facing a direction (world space): 0 ahead, 1 right, 2 behind, 3 left.
int32_t ImpactSide(const Ship* ship, const Math::Vector3& direction);

}  // namespace Game
