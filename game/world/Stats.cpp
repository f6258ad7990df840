/*
 * Keeps a fixed table of ship records and answers questions of ownership, kills and scores by
 * scanning it. A ship id of 0xFFFFFFFF marks a free record and -1 a free victim slot. Clear
 * empties the table, AddShip fills the first free record, and the shot counters and RecordKill
 * then find their records by ship id. The player and team scores resolve each victim id back to
 * its own record to learn whose ship was lost.
 */
#include "game/world/Stats.h"

#include "game/world/PlayerTable.h"
#include "game/world/CaptureThePod.h"
#include "game/world/ItemTables.h"
#include "game/world/Links.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"

namespace Stats {

ShipRecord Table[kRecords];

ShipRecord::ShipRecord() {
  // A slot left at 0 would count as a destroyed ship with id 0.
  for (int32_t& v : victims) v = -1;
}

namespace {
const ShipRecord* RecordOf(uint32_t shipId) {
  const int32_t i = FindShip(shipId);
  return i >= 0 ? &Table[i] : nullptr;
}
}  // namespace

void Clear() {
  for (ShipRecord& r : Table) {
    for (int32_t& v : r.victims) v = -1;
    r.shots = 0;
    r.hits = 0;
    r.owner = -1;
    r.shipId = 0xFFFFFFFFu;
    r.designIndex = 0;
    r.team = -1;
  }
}

// When no record is free the ship goes unrecorded: FindShip answers -1 for it, and its loss is
// missing from the player and team counts.
void AddShip(const Ship* ship) {
  if (ship == nullptr) return;
  for (ShipRecord& r : Table) {
    if (r.shipId != 0xFFFFFFFFu) continue;
    r.shipId = ship->GetId();
    r.designIndex = ship->GetDesignIndex();
    r.team = ship->GetTeam();
    r.teamSlot = ship->GetTeamSlot();
    const Items::ShipDesign& d = ship->GetDesign();
    r.texture = d.picture;
    r.mask = d.mask;
    r.size = uint8_t(ship->GetSize() < 0.0f ? 0.0f : (ship->GetSize() > 255.0f ? 255.0f : ship->GetSize()));
    // The kill and loss counts read this stored owner, while GetShipOwner looks the player up
    // afresh.
    r.owner = Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot());
    r.shots = 0;
    r.hits = 0;
    for (int32_t& v : r.victims) v = -1;
    return;
  }
}

// A missing ship answers -1: the callers test it instead of reading the first record.
int32_t FindShip(uint32_t shipId) {
  if (shipId == 0xFFFFFFFFu) return -1;
  for (int32_t i = 0; i < kRecords; ++i)
    if (Table[i].shipId == shipId) return i;
  return -1;
}

void SetShipSize(uint32_t shipId, uint8_t size) {
  const int32_t i = FindShip(shipId);
  if (i >= 0) Table[i].size = size;
}

void SetShipTexture(uint32_t shipId, uint32_t texture) {
  const int32_t i = FindShip(shipId);
  if (i >= 0) Table[i].texture = texture;
}

void SetShipMask(uint32_t shipId, uint32_t mask) {
  const int32_t i = FindShip(shipId);
  if (i >= 0) Table[i].mask = mask;
}

void CountShotFired(uint32_t shipId) {
  // Free records hold this id, so without the test each of them would count the shot.
  if (shipId == 0xFFFFFFFFu) return;
  for (ShipRecord& r : Table)
    if (r.shipId == shipId) ++r.shots;
}

void CountShotHit(uint32_t shipId) {
  if (shipId == 0xFFFFFFFFu) return;
  for (ShipRecord& r : Table)
    if (r.shipId == shipId) ++r.hits;
}

void RecordKill(uint32_t killerId, uint32_t victimId) {
  if (killerId == 0xFFFFFFFFu) return;
  // 1. The victim joins every record of the killer; the two design bytes stay 255 when no
  // record holds the ship.
  uint8_t killerDesign = 255, victimDesign = 255;
  for (ShipRecord& r : Table) {
    if (r.shipId == victimId && victimDesign == 255) victimDesign = uint8_t(r.designIndex & 0xFF);
    if (r.shipId != killerId) continue;
    if (killerDesign == 255) killerDesign = uint8_t(r.designIndex & 0xFF);
    // The victim takes the first free slot. Once all 128 are taken a further kill is not recorded,
    // and a victim reported twice takes two slots.
    for (int32_t& v : r.victims) {
      if (v != -1) continue;
      v = int32_t(victimId);
      break;
    }
  }
  // 2. The host tells the lobby of a kill between two ships of the statistics.
  if (Match::NetworkModeNow() == 2 && Match::SettingsNow().sandbox == 0 && killerDesign != 255 && victimDesign != 255)
    World::ToLobby().ReportKill(killerDesign, victimDesign);
}

int32_t GetShipOwner(uint32_t shipId) {
  const ShipRecord* r = RecordOf(shipId);
  if (r == nullptr) return Match::kComputer;
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayerCount && p < Match::kComputer; ++p)
    if (Match::PlayerTable[p].team == r->team && Match::PlayerTable[p].teamSlot == r->teamSlot) return p;
  return Match::kComputer;
}

int32_t GetShipTeam(uint32_t shipId) {
  const ShipRecord* r = RecordOf(shipId);
  return r != nullptr ? r->team : -1;
}

// One pass is enough because the else keeps a record from being changed twice. Renumbering 3 to 1
// sets the records of 1 to -1 and hands those of 3 to 1.
void RenumberPlayer(int32_t oldIndex, int32_t newIndex) {
  for (ShipRecord& r : Table) {
    if (r.owner == newIndex) r.owner = -1;
    else if (r.owner == oldIndex) r.owner = newIndex;
  }
}

// Kills of the computer's ships and of the player's own do not count: if player 3 destroyed ships
// of owners 3, 5 and 32, the answer is 1.
int32_t CountKillsByPlayer(int32_t player) {
  int32_t n = 0;
  for (const ShipRecord& r : Table) {
    if (r.team < 0 || r.owner != player) continue;
    for (int32_t v : r.victims) {
      if (v < 0) continue;
      // A victim with no record is no kill, as in the team score: nobody owned it.
      const ShipRecord* victim = RecordOf(uint32_t(v));
      if (victim != nullptr && victim->owner != Match::kComputer && victim->owner != player) ++n;
    }
  }
  return n;
}

// Searches the victims of other players' ships for those owned by this one, so losses to the
// computer or to the player's own ships are left out.
int32_t CountLossesOfPlayer(int32_t player) {
  int32_t n = 0;
  for (const ShipRecord& r : Table) {
    if (r.team < 0 || r.owner == player || r.owner == Match::kComputer) continue;
    for (int32_t v : r.victims) {
      if (v < 0) continue;
      const ShipRecord* victim = RecordOf(uint32_t(v));
      if (victim != nullptr && victim->owner == player) ++n;
    }
  }
  return n;
}

bool EnemyShipsRemain(int32_t player) {
  const int32_t team = Match::PlayerCopy(player).team;
  // Records without an owner (-1) and those of the computer are passed over.
  for (const ShipRecord& r : Table)
    if (r.team >= 0 && r.owner >= 0 && r.owner != player && r.owner != Match::kComputer && r.team != team) return true;
  return false;
}

int32_t CountShipsOfTeam(int32_t team) {
  int32_t n = 0;
  for (const ShipRecord& r : Table) n += r.team == team ? 1 : 0;
  return n;
}

float TeamScore(int32_t team, bool usePodScore) {
  int32_t n = 0;
  for (const ShipRecord& r : Table)
    for (int32_t v : r.victims) {
      if (v < 0) continue;
      const ShipRecord* victim = RecordOf(uint32_t(v));
      if (victim != nullptr && victim->team != team) ++n;
    }
  // The pod score replaces the kill count instead of adding to it: game type 1 gives the team's
  // pod score, or 0 for a team outside 0 to 7, and any other non-zero type gives 0.
  if (!usePodScore || Mission::GameType == 0) return float(n);
  if (Mission::GameType == 1) return team >= 0 && team < 8 ? float(Game::PodScore[team]) : 0.0f;
  return 0.0f;
}

// Needs no record for the victim, so it includes kills that the player and team counts leave out.
int32_t CountAllKills() {
  int32_t n = 0;
  for (const ShipRecord& r : Table)
    for (int32_t v : r.victims) n += v >= 0 ? 1 : 0;
  return n;
}

}  // namespace Stats
