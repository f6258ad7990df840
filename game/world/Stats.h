#pragma once
// The ship statistics of a match: one record per ship created, with the ships it destroyed,
// its shots and hits and its owner. Kill credit, rewards and the statistics screen read it.
// No lock of its own: its writers hold the world's locks.
#include <cstdint>

#include "game/world/PlayerTable.h"

class Ship;

namespace Stats {

constexpr int32_t kRecords = 256;
constexpr int32_t kVictims = 128;

struct ShipRecord {
  int32_t victims[kVictims];
  uint32_t shots = 0;
  uint32_t hits = 0;
  int32_t owner = -1;
  uint32_t shipId = 0xFFFFFFFFu;
  uint32_t designIndex = 0;
  int8_t team = 0;
  uint8_t teamSlot = 0;
  uint32_t texture = 0;
  uint32_t mask = 0;
  uint8_t size = 0;

  ShipRecord();
};

extern ShipRecord Table[kRecords];

void Clear();
void AddShip(const Ship* ship);
// The first record with the id; -1 when none holds it.
int32_t FindShip(uint32_t shipId);
void SetShipSize(uint32_t shipId, uint8_t size);
void SetShipTexture(uint32_t shipId, uint32_t texture);
void SetShipMask(uint32_t shipId, uint32_t mask);
void CountShotFired(uint32_t shipId);
void CountShotHit(uint32_t shipId);
void RecordKill(uint32_t killerId, uint32_t victimId);
// The player owning the ship's record (by team and team slot); 32 when none does.
int32_t GetShipOwner(uint32_t shipId);
// The team of the ship's record; -1 for a ship without a record.
int32_t GetShipTeam(uint32_t shipId);
void RenumberPlayer(int32_t oldIndex, int32_t newIndex);
// The lobby's kill and loss counts of a player. A victim with no record of its own is no kill
// here, nor in the team score.
int32_t CountKillsByPlayer(int32_t player);
int32_t CountLossesOfPlayer(int32_t player);
bool EnemyShipsRemain(int32_t player);
int32_t CountShipsOfTeam(int32_t team);
float TeamScore(int32_t team, bool usePodScore) VQ_REQUIRES(Match::PlayerDataLock());
// Ships destroyed in the match so far (victim entries that are ship ids).
int32_t CountAllKills();

}  // namespace Stats
