/*
 * Turns a squad record into ships in the world. CreateShips resolves each entry's design, by name
 * or by draw, and makes one ship more than its wing count, placed by WingPosition, which starts
 * from WarpInPosition's formation place. Each ship gets its place, team and statistics record
 * before the script hears of it. LandsWithinReach runs the same placement without making ships, so
 * a change to the placement or the draw must keep the two in step.
 */
#include "game/world/Squads.h"
#include "engine/core/Console.h"

#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionFile.h"
#include "game/world/ScriptGroup.h"
#include "script/GameEvents.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/WorldTables.h"
#include "platform/HostFiles.h"

namespace World {

namespace {

// Bounded so that a table whose designs all carry the random flag cannot hang ship creation:
// after that many draws the design the draws last met is taken.
constexpr int kMaxRandomDraws = 256;

// Draws until a design without the random flag turns up. An empty table, or a draw outside it,
// gives design 0; LandsWithinReach tries design 0 for an empty table too.
int32_t DrawRandomDesign() {
  const Items::Tables& t = Items::Current();
  const int32_t count = t.designCount < Items::kDesigns ? t.designCount : Items::kDesigns;
  int32_t design = 0;
  for (int draw = 0; draw < kMaxRandomDraws; ++draw) {
    design = Game::RandInt(0, count);
    if (design < 0 || design >= count) return 0;
    if (t.designs[design].randomDesign == 0) return design;
  }
  return design;
}

}  // namespace

// The squad's frame has its y axis pointing backwards. With direction (0, 1, 0) the y axis is (0,
// -1, 0) and the x axis (-1, 0, 0), so the offset (10, 20) lands at the squad's position plus
// (-10, -20, 0).
Math::Vector3 WarpInPosition(const Mission::SquadRecord& q, int32_t i) {
  const Math::Vector3 up(0.0f, 0.0f, 1.0f);
  const Math::Vector3 yAxis = Math::Vector3::Negate(q.direction);
  const Math::Vector3 xAxis = Math::Vector3::Normalized(Math::Vector3::Cross(yAxis, up));
  const int32_t k = i < 0 ? 0 : (i >= Mission::kMaxSquadShips ? Mission::kMaxSquadShips - 1 : i);
  return Math::Vector3::Add(
      Math::Vector3::Add(Math::Vector3::Scale(xAxis, q.offsets[k][0]), Math::Vector3::Scale(yAxis, q.offsets[k][1])),
      q.position);
}

Math::Vector3 WingPosition(const Mission::SquadRecord& q, int32_t i, int32_t wingCount, float size, int32_t k) {
  Math::Vector3 position = WarpInPosition(q, i);
  if (wingCount > 0) {
    const Math::Vector3 up(0.0f, 0.0f, 1.0f);
    // Neighbours stand size + 8 apart: size 16 with two wing ships gives a width of 48 and places
    // at -24, 0 and 24 for k from 0 to 2. A wing count of zero skips this and its division.
    const float width = (size + 8.0f) * float(wingCount);
    const Math::Vector3 side = Math::Vector3::Normalized(Math::Vector3::Cross(q.direction, up));
    position = Math::Vector3::Add(position, Math::Vector3::Scale(side, -width / 2.0f + float(k) * width / float(wingCount)));
  }
  return position;
}

bool LandsWithinReach(const Mission::SquadRecord& q) {
  const Items::Tables& t = Items::Current();
  const int32_t designs = t.designCount < Items::kDesigns ? t.designCount : Items::kDesigns;
  const int32_t count = q.shipCount < 0 ? 0 : (q.shipCount > Mission::kMaxSquadShips ? Mission::kMaxSquadShips : q.shipCount);
  for (int32_t i = 0; i < count; ++i) {
    // "Random" may draw any design when it is made.
    const bool random = Platform::CompareNoCase(q.designNames[i], "Random") == 0;
    const int32_t named = Mission::FindDesignByName(q.designNames[i]);
    // A random entry tries every design, flagged ones too, because the capped draw may end on one
    // of them.
    const int32_t last = random ? (designs > 1 ? designs - 1 : 0) : named;
    for (int32_t design = random ? 0 : named; design <= last; ++design) {
      const Items::ShipDesign& d = t.designs[design % Items::kDesigns];
      for (int32_t k = 0; k <= d.wingCount; ++k) {
        const Math::Vector3 place = WingPosition(q, i, d.wingCount, d.size, k);
        const Math::Vector3 planEnd = Math::Vector3::Add(place, Math::Vector3::Scale(q.direction, kArrivalSpeed));
        if (!MissionFile::WithinReach(place) || !MissionFile::WithinReach(planEnd)) return false;
      }
    }
  }
  return true;
}

const char* TeamGroupName(int32_t team) {
  static const char* const kNames[8] = {"GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ", "ORANGE", "GRAY"};
  return team >= 0 && team < 8 ? kNames[team] : "";
}

Ship* CreateShips(int32_t squad) {
  if (!worldInitialised) SetDefaultLayout();
  if (squad < 0 || squad >= Mission::SquadCount || squad >= Mission::kMaxSquads) return nullptr;
  const Mission::SquadRecord& q = Mission::Squads[squad];
  const int32_t count = q.shipCount < 0 ? 0 : (q.shipCount > Mission::kMaxSquadShips ? Mission::kMaxSquadShips : q.shipCount);
  Ship* result = nullptr;
  const Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < count; ++i) {
    int32_t design = Mission::FindDesignByName(q.designNames[i]);
    if (Platform::CompareNoCase(q.designNames[i], "Random") == 0) design = DrawRandomDesign();
    const Items::ShipDesign& d = t.designs[design % Items::kDesigns];
    const int32_t wing = d.wingCount;
    for (int32_t k = 0; k <= wing; ++k) {
      const Math::Vector3 position = WingPosition(q, i, wing, d.size, k);
      Ship* ship = new Ship(uint32_t(design));
      if (ship->GetBody() == nullptr) {
        // The world is full: a ship outside it would be lost at the match's end.
        delete ship;
        Console::Printf("Squads: the physics world has no body left; squad %d is not made whole", int(squad));
        // The ships made so far stay; null here means that not even the first was made.
        return result;
      }
      if (i == 0) result = ship;
      ship->PlaceAt(position);
      ship->Orient(q.direction.x, q.direction.y, q.direction.z);
      ship->SetSpeedValue(kArrivalSpeed);
      // Stats::AddShip below copies the team and slot and looks up the owner by them, so both must
      // be set before it.
      ship->SetTeam(int8_t(q.team));
      ship->SetTeamSlot(uint8_t(q.teamSlot));
      ship->RecomputeStats();
      // A new ship's first plan is one turn straight ahead at its speed, as at every turn's
      // end; without it the first turn is planned from an empty path.
      ship->SetSpeedSetting(ship->GetSpeed());
      Stats::AddShip(ship);
      // One byte longer than the field and zeroed, so a name that fills the whole field still ends
      // in a null.
      char group[sizeof q.groupName + 1] = {};
      for (size_t c = 0; c < sizeof q.groupName && q.groupName[c] != '\0'; ++c) group[c] = q.groupName[c];
      World::JoinScriptGroup(group, ship);
      World::JoinScriptGroup(TeamGroupName(q.team), ship);
      World::JoinScriptGroup("SHIPS", ship);
      // Comes last, so that the script finds the ship placed, recorded and in its groups.
      Script::RaiseOnSpawn(ship);
    }
  }
  return result;
}

}  // namespace World
