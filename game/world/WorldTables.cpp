/*
 * Holds the map tables for squads and asteroid fields and builds the default map into them.
 * BuildDefaultMap fills the formation table first, since the squad offsets are read from it, then
 * places the squads on a circle and draws the random fields. The tables are shared under the
 * player data lock; SquadsInTable and SquadCopy take it themselves, while the builders expect it
 * held.
 */
#include "game/world/WorldTables.h"

#include <cstring>

#include "engine/core/Matrix4.h"
#include "engine/core/TrigTables.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"

namespace World {

uint8_t worldInitialised = 0;

namespace {

// The row is the ship count less one, the column the ship's place in the squad.
Math::Vector3 formation[5][5];

}  // namespace

void SetDefaultLayout() {
  worldInitialised = 1;
  const float s = kFormationSpacing;
  const float c = Math::CosTable[10] * s, n = Math::SinTable[10] * s;
  // Cleared first, so places not set below stay at the squad's centre: the lone ship, the lead
  // ship of three or five, and the places beyond the ship count.
  for (auto& row : formation)
    for (auto& v : row) v = Math::Vector3();
  formation[1][0] = Math::Vector3(-s / 2.0f, 0.0f, 0.0f);
  formation[1][1] = Math::Vector3(s / 2.0f, 0.0f, 0.0f);
  formation[2][1] = Math::Vector3(c, n, 0.0f);
  formation[2][2] = Math::Vector3(-c, n, 0.0f);
  formation[3][0] = Math::Vector3(-s / 2.0f, 0.0f, 0.0f);
  formation[3][1] = Math::Vector3(s / 2.0f, 0.0f, 0.0f);
  formation[3][2] = Math::Vector3((-0.5f - Math::CosTable[10]) * s, n, 0.0f);
  formation[3][3] = Math::Vector3((0.5f + Math::CosTable[10]) * s, n, 0.0f);
  formation[4][1] = Math::Vector3(c, n, 0.0f);
  formation[4][2] = Math::Vector3(-c, n, 0.0f);
  formation[4][3] = Math::Vector3(2.0f * c, 2.0f * n, 0.0f);
  formation[4][4] = Math::Vector3(-2.0f * c, 2.0f * n, 0.0f);
}

Math::Vector3 Formation(int32_t shipCount, int32_t k) {
  if (shipCount < 1 || shipCount > 5 || k < 0 || k > 4) return Math::Vector3();
  return formation[shipCount - 1][k];
}

}  // namespace World

namespace Mission {

int32_t GameType = 0;
SquadRecord Squads[kMaxSquads];
int32_t SquadCount = 0;
AsteroidFieldRecord AsteroidFields[kMaxAsteroidFields];
int32_t AsteroidFieldCount = 0;

int32_t SquadsInTable() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return SquadCount;
}

// The count may have changed since the caller read it, as each call locks separately, so the index
// is checked again here.
SquadRecord SquadCopy(int32_t index) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return index >= 0 && index < SquadCount && index < kMaxSquads ? Squads[index] : SquadRecord();
}

SquadRecord* AppendSquad() {
  if (SquadCount < 0 || SquadCount >= kMaxSquads) return nullptr;
  Squads[SquadCount] = SquadRecord();
  return &Squads[SquadCount++];
}

int32_t FindDesignByName(const char* name) {
  const Items::Tables& t = Items::Current();
  // The first match wins. A result of 0 can mean either design 0 or no match.
  for (int32_t d = 0; d < t.designCount && d < Items::kDesigns; ++d)
    if (std::strcmp(t.designs[d].name, name) == 0) return d;
  return 0;
}

void GenerateRandomFields() {
  const float xmin = -1000.0f, ymin = -1000.0f, xmax = 1000.0f, ymax = 1000.0f;
  AsteroidFieldCount = Game::RandInt(2, 5);
  for (int32_t i = 0; i < AsteroidFieldCount; ++i) {
    AsteroidFieldRecord& f = AsteroidFields[i];
    f = AsteroidFieldRecord();
    // The radius comes first because it narrows the range of the centre: with 200, x and y lie
    // between -800 and 800, keeping the field inside the square. Separate statements fix the order
    // of the draws, which C++ would not do for calls inside one argument list.
    f.radius = Rand(100.0f, 300.0f);
    const float y = Rand(ymin + f.radius, ymax - f.radius);
    const float x = Rand(xmin + f.radius, xmax - f.radius);
    f.centre = Math::Vector3(x, y, 0.0f);
    f.unread = 1.0f / 110000.0f;
  }
}

void BuildDefaultMap(int32_t playerCount) {
  World::SetDefaultLayout();
  GameType = 0;
  const int32_t n = playerCount < 2 ? 2 : (playerCount > kMaxSquads ? kMaxSquads : playerCount);
  const float stepAngle = 360.0f / float(n);
  Math::Matrix4 turn;
  // Two squads turn by 30 degrees, four by 20, eight or more not at all.
  const float turnAngle = 40.0f - 5.0f * float(n);
  turn.RotateZ(turnAngle > 0.0f ? turnAngle : 0.0f);
  const Math::Vector3 start(0.0f, 300.0f + 75.0f * float(n - 2), 0.0f);
  const Math::Vector3 startDirection(0.0f, -1.0f, 0.0f);
  Math::Matrix4 a;
  SquadCount = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Cannot be null: the table was just emptied and n is at most kMaxSquads.
    SquadRecord& s = *AppendSquad();
    s.position = Math::Matrix4::TransformPoint(a, start);
    s.direction = Math::Matrix4::TransformPoint(a, startDirection);
    // With an even count each squad has another directly opposite; the turn keeps them from facing
    // each other head on.
    if (n % 2 == 0) s.direction = Math::Matrix4::TransformPoint(turn, s.direction);
    s.shipCount = 3;
    for (int k = 0; k < 3; ++k) std::strcpy(s.designNames[k], "Random");
    // With more than eight players the teams run out; the later squads share the last.
    s.team = i < 8 ? i : 7;
    s.linkedSquad = -1;
    for (int k = 0; k < 3; ++k) {
      s.offsets[k][0] = World::Formation(3, k).x;
      s.offsets[k][1] = World::Formation(3, k).y;
    }
    a.RotateZ(stepAngle);
  }
  GenerateRandomFields();
}

}  // namespace Mission
