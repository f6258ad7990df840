/*
 * Turns a mission file's bytes into the live world tables and globals, and can snapshot and put
 * back that same state. Load parses into a local mission first and hands it to Apply only when the
 * whole file is accepted, so a refused file leaves the world untouched. Squads and asteroid fields
 * go into fixed tables with separate counts, while pods, wormholes, barriers, triggers and script
 * text are held here as plain records.
 */
#include "game/world/MissionLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/world/WorldTables.h"

namespace Mission {

MissionFile::PodLayout Pods;
std::vector<MissionFile::WormholeRecord> Wormholes;
std::vector<MissionFile::BarrierRecord> Barriers;
std::vector<MissionFile::TriggerRecord> Triggers;
std::string ScriptSource;

namespace {

// Copies a fixed text field, always terminated inside the destination.
template <size_t N, size_t M>
void CopyText(char (&to)[N], const std::array<char, M>& from) {
  // Bounds both sides: an 8-character id has no terminator, so the scan must stop at M as well as
  // at N - 1.
  const size_t n = std::min(N - 1, M);
  size_t len = 0;
  while (len < n && from[len] != '\0') ++len;
  std::memcpy(to, from.data(), len);
  std::memset(to + len, 0, N - len);
}

}  // namespace

// Leaves the game type, squads and asteroid fields as they are.
void ClearFeatures() {
  Pods = MissionFile::PodLayout();
  Wormholes.clear();
  Barriers.clear();
  Triggers.clear();
  ScriptSource.clear();
}

LoadedMap CopyLoadedMap() {
  LoadedMap m;
  m.gameType = GameType;
  // The clamp keeps the pointer range below inside the table whatever the count holds.
  const int32_t squads = std::clamp(SquadCount, 0, kMaxSquads);
  const int32_t fields = std::clamp(AsteroidFieldCount, 0, kMaxAsteroidFields);
  m.squads.assign(Squads, Squads + squads);
  m.asteroidFields.assign(AsteroidFields, AsteroidFields + fields);
  m.pods = Pods;
  m.wormholes = Wormholes;
  m.barriers = Barriers;
  m.triggers = Triggers;
  m.scriptSource = ScriptSource;
  return m;
}

// The snapshot may hold no more squads or fields than the tables do, which CopyLoadedMap's clamps
// ensure. Slots past the restored counts keep their old contents.
void RestoreLoadedMap(const LoadedMap& m) {
  GameType = m.gameType;
  SquadCount = int32_t(m.squads.size());
  std::copy(m.squads.begin(), m.squads.end(), Squads);
  AsteroidFieldCount = int32_t(m.asteroidFields.size());
  std::copy(m.asteroidFields.begin(), m.asteroidFields.end(), AsteroidFields);
  Pods = m.pods;
  Wormholes = m.wormholes;
  Barriers = m.barriers;
  Triggers = m.triggers;
  ScriptSource = m.scriptSource;
}

void Apply(const MissionFile::Mission& m) {
  World::SetDefaultLayout();
  GameType = m.gameType;
  SquadCount = 0;
  for (const MissionFile::SquadRecord& r : m.squads) {
    SquadRecord* s = AppendSquad();
    if (s == nullptr) break;  // the reader bounds the count; kept as a guard
    s->position = r.position;
    s->direction = r.facing;
    s->shipCount = std::clamp(r.shipCount, 1, kMaxSquadShips);
    for (int32_t k = 0; k < kMaxSquadShips; ++k) CopyText(s->designNames[k], r.shipTypes[size_t(k)]);
    s->team = std::clamp(r.team, 0, 7);
    // A link is an index into the file's squad list, copied unchanged, so squads must be appended
    // in file order.
    s->linkedSquad = r.link;
    s->teamSlot = 0;
    s->arrivalTurn = r.arrival;
    for (int32_t k = 0; k < kMaxSquadShips; ++k) {
      s->offsets[k][0] = r.offsets[size_t(k)][0];
      s->offsets[k][1] = r.offsets[size_t(k)][1];
    }
    s->unpickable = r.unpickable;
    CopyText(s->groupName, r.id);
  }
  AsteroidFieldCount = 0;
  for (const MissionFile::AsteroidFieldRecord& r : m.asteroidFields) {
    if (AsteroidFieldCount >= kMaxAsteroidFields) break;
    AsteroidFieldRecord& f = AsteroidFields[AsteroidFieldCount++];
    // Clears what an earlier map left in the slot.
    f = AsteroidFieldRecord();
    f.centre = r.centre;
    f.radius = r.radius;
    f.unread = r.value;
    // Raw bytes, unlike the squads' CopyText: a name that fills the field has no terminator.
    std::memcpy(f.groupName, r.id.data(), sizeof f.groupName);
  }
  // Only the pod game types carry a layout; any other keeps the last map's.
  if (MissionFile::HasPods(m.gameType)) Pods = m.pods;
  // A file without asteroid fields gets the random ones of the default map.
  if (AsteroidFieldCount == 0) GenerateRandomFields();
  Wormholes = m.wormholes;
  Barriers = m.barriers;
  Triggers = m.triggers;
  ScriptSource = m.scriptText;
}

bool Load(const std::vector<uint8_t>& bytes, std::string* error) {
  MissionFile::Mission m;
  if (!MissionFile::Read(bytes, m, error)) return false;
  Apply(m);
  return true;
}

}  // namespace Mission
