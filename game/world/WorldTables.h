#pragma once
// The loaded map as fixed tables: game type, squads and asteroid fields, and the formation
// table squads are laid out by. The objects are built from them at match start.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/PlayerTable.h"

namespace World {

// The spacing of the ships of a formation.
constexpr float kFormationSpacing = 60.0f;

extern uint8_t worldInitialised;

// Sets the world-initialised flag and fills the formation table.
void SetDefaultLayout();
// Offset k (0-4) of the formation for a ship count of 1-5.
Math::Vector3 Formation(int32_t shipCount, int32_t k);

}  // namespace World

namespace Mission {

constexpr int32_t kMaxSquads = 256;
constexpr int32_t kMaxSquadShips = 5;
constexpr int32_t kMaxAsteroidFields = 64;

struct SquadRecord {
  Math::Vector3 position;
  Math::Vector3 direction;
  int32_t shipCount = 0;
  char designNames[kMaxSquadShips][32] = {};
  int32_t team = 0;
  int32_t linkedSquad = -1;
  int32_t teamSlot = 0;
  int8_t arrivalTurn = 0;
  float offsets[kMaxSquadShips][2] = {};
  uint8_t unpickable = 0;
  char groupName[11] = {};
};

struct AsteroidFieldRecord {
  Math::Vector3 centre;
  float radius = 0.0f;
  float unread = 0.0f;
  char groupName[8] = {};
};

// The loaded map's tables (these and the feature records of MissionLoad.h) are under
// "PlayerData": a received map is installed on the network thread, a squad edit changes a
// record beside the player that picks it, and the screens and the world step read them. The
// world step and the match start take the lock once and the code below them requires it.
extern int32_t GameType VQ_GUARDED_BY(Match::PlayerDataLock());  // 0 Last Man Standing, 1 Capture the Pod, 2 Deathmatch
extern SquadRecord Squads[kMaxSquads] VQ_GUARDED_BY(Match::PlayerDataLock());
extern int32_t SquadCount VQ_GUARDED_BY(Match::PlayerDataLock());
extern AsteroidFieldRecord AsteroidFields[kMaxAsteroidFields] VQ_GUARDED_BY(Match::PlayerDataLock());
extern int32_t AsteroidFieldCount VQ_GUARDED_BY(Match::PlayerDataLock());

// The squad count and a copy of one squad (a default record for an index outside the table),
// each taken under "PlayerData": for a reader that holds no lock.
int32_t SquadsInTable();
SquadRecord SquadCopy(int32_t index);
// Appends a squad; null when the table is full.
SquadRecord* AppendSquad() VQ_REQUIRES(Match::PlayerDataLock());
// Index of the first design named exactly so; 0 when none is.
int32_t FindDesignByName(const char* name);

// The map a match gets without a mission file: one squad of three "Random" ships per
// player (at least two) around the centre, and two to four random asteroid fields.
void BuildDefaultMap(int32_t playerCount) VQ_REQUIRES(Match::PlayerDataLock());
// Two to four random asteroid fields, drawn in the order count, then radius, y, x per field.
void GenerateRandomFields() VQ_REQUIRES(Match::PlayerDataLock());

}  // namespace Mission
