#pragma once
// What follows the death of a ship: its announcement, its removal and the credit of its kill,
// and the rewards of a kill.
#include <cstdint>

class Ship;

namespace Game {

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

// The rewards of a kill for the killer's slot: experience, money and a chance of an item.
void AwardKill(int32_t killer, int32_t victim);
// The drop value a script's S_GiveDrop sets around its kill reward. The kill reward itself
// pays no drop, so nothing reads it.
extern int32_t DropValue;
// The in-game view's kill flash, set when the local player scores a kill.
extern float KillTimer;
// A lost ship's components back into its owner's inventory, as far as its design saves them.
void ReturnComponentsToInventory(Ship* ship, int32_t returnAll, int32_t pay);

}  // namespace Game
