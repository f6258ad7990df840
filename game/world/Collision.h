#pragma once
// The game's collision rules: what follows a contact between two objects.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/Items.h"
#include "game/world/PlayerTable.h"

namespace Manager {
class BasicObj;
}
class Ship;

namespace Game {

// Damage applied so far in the match (the amounts the damage model spent on components).
extern int64_t DamageDealt;

void OnCollision(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point, const Math::Vector3& normal) VQ_REQUIRES(Match::PlayerDataLock());

// Whether a ship of `team` may take a pick-up of this record: the owner team's ships unless
// its rule is "other teams only" (2), any other team's unless it is "owner team only" (1).
// The pods carry rule 2, so a team's own pod is never carried: touched away from home it is
// sent back there. The computer players choose their pods by the same test.
bool MayPickUp(int32_t team, const Items::UpgradeSpec& spec);

// What a collision deals to `victim` from `rammer` striking with its side `rammerSide`: 1,
// and when the victim is the lighter, 1 more and 1 for each 50 of mass between them, and the
// ram damage of the rammer's intact components on that side. A hit smaller than a
// component's health destroys nothing.
int32_t RamDamage(const Ship* victim, Ship* rammer, int32_t rammerSide);

// The side of a ship facing a direction (world space): 0 ahead, 1 right, 2 behind, 3 left.
int32_t ImpactSide(const Ship* ship, const Math::Vector3& direction);

}  // namespace Game
