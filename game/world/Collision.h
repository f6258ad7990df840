#pragma once
// The game's collision rules and what follows a hit: kills, their announcement and credit.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Manager {
class BasicObj;
}
class Ship;

namespace Mission {
// Where each team's pod lives: base t's first point (the bases fill it at match start).
extern Math::Vector3 PodHomes[8];
}  // namespace Mission

namespace Game {

// Pods scored by each team in Capture the Pod; two win.
extern int32_t PodScore[8];
// Damage applied so far in the match (the amounts the damage model spent on components).
extern int64_t DamageDealt;

void OnCollision(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point, const Math::Vector3& normal);

// How a ship died, for the announcement and the credit.
struct Kill {
  uint32_t killerShipId = 0;  // 0: no killer (an asteroid)
  int32_t killerTeam = -1;    // the killer's team for the credit rule
  uint32_t picture = 0;
  float width = 16.0f, height = 16.0f, angle = 90.0f;
  uint32_t reason = 0;
  bool byStatsOwner = false;  // weapon kills credit the statistics owner of the shooter
};
// Announces the death of a ship that has no critical component left, removes it and
// credits the kill.
void DestroyShip(Ship* victim, const Kill& kill);
// An event line of a player: the name in the team's colour, then `text` in white.
void AnnouncePlayer(int32_t player, int32_t team, const char* text);
// An event line of the ship's owner as its statistics record knows it (owner and team).
void AnnounceShipOwner(const Ship* ship, const char* text);
// A ship that lost its last critical component without a killer (its own damage, an
// upgrade): " died", its owner's pilots counted down, the ship removed.
void ShipDied(Ship* ship);
// The side of a ship facing a direction (world space): 0 ahead, 1 right, 2 behind, 3 left.
int32_t ImpactSide(const Ship* ship, const Math::Vector3& direction);

void AwardKill(int32_t killer, int32_t victim);
// The drop value a script's S_GiveDrop sets around its kill reward. The kill reward itself
// pays no drop, so nothing reads it.
extern int32_t DropValue;
// The in-game view's kill flash, set when the local player scores a kill.
extern float KillTimer;
void ReturnComponentsToInventory(Ship* ship, int32_t returnAll, int32_t pay);

}  // namespace Game
