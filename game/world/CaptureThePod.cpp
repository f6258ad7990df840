/*
 * Builds the bases, pods and spawns of a match and brings destroyed ships back through the spawns.
 * CreateAll runs first: it clears what an earlier match left in the tables, then fills PodHomes
 * and SpawnTable from the loaded map. NextSpawnOf picks the team's current spawn, QueueRespawn
 * stores a ship there and passes the turn on, and RespawnAll launches the ships at the queue heads
 * and moves the queues up. SpawnTable holds object ids, so a spawn is looked up in the object
 * manager at use.
 */
#include "game/world/CaptureThePod.h"

#include <algorithm>

#include "engine/core/Console.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/Curves.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptGroup.h"
#include "script/GameEvents.h"
#include "game/world/Ship.h"
#include "game/world/Squads.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/WorldTables.h"
#include "platform/HostFiles.h"

namespace Mission {
Math::Vector3 PodHomes[8];
}  // namespace Mission

namespace Game {
int32_t PodScore[8] = {};
}  // namespace Game

namespace Mission {
namespace CTP {

using Math::Vector3;

uint32_t SpawnTable[8][5] = {};
int32_t NextSpawn[8] = {1, 1, 1, 1, 1, 1, 1, 1};
int32_t SpawnKillerMissile = 0;

namespace {

// Both counts are clamped, so a negative count in the map data gives 0 and an oversized one gives
// the format's maximum.
int32_t Bases() VQ_REQUIRES(Match::PlayerDataLock()) { return std::clamp<int32_t>(Mission::Pods.baseCount, 0, MissionFile::kMaxBases); }
int32_t SpawnsPerBase() VQ_REQUIRES(Match::PlayerDataLock()) { return std::clamp<int32_t>(Mission::Pods.spawnsPerBase, 0, MissionFile::kMaxSpawns); }

// Entry 0 of a row is the base's own point and the entries from 1 up are its spawns, which is why
// a spawn keeps p + 1 as its slot.
Vector3 PointOf(int32_t base, int32_t entry) VQ_REQUIRES(Match::PlayerDataLock()) { return Mission::Pods.points[size_t(base) & 7][size_t(entry) % 5]; }
Vector3 FacingOf(int32_t base, int32_t entry) VQ_REQUIRES(Match::PlayerDataLock()) { return Mission::Pods.facings[size_t(base) & 7][size_t(entry) % 5]; }

}  // namespace

int32_t GreenPodBase() { return Items::FindGreenPod(); }

Base::Base(int32_t base) : Manager::BasicObj(kBase, &Manager::TheObjectManager, 0, 0, 2, 1.0f), base_(base) {
  SetClass(kClass);
  PlaceAt(PointOf(base, 0));
  SetSphereSize(kRadius);
  SetMass(1000.0f);
  SetVelocity(0.0f, 0.0f, 0.0f);
  SetCollisionClass(1);
}

Base::~Base() = default;

// Gives the table's vector as it stands, (0, 0, 0) included; the constructor's fallback direction
// goes only into the rotation.
Vector3 Spawn::GetFacing() const { return FacingOf(base_, slot_); }

Spawn::Spawn(int32_t base, int32_t p, int32_t respawns)
    : Manager::BasicObj(kSpawn, &Manager::TheObjectManager, 0, 0, 2, 1.0f), base_(base), slot_(p + 1),
      respawnsLeft_(respawns) {
  SetClass(kClass);
  // 2. The spawn-killer keeps its last value when no record has the name.
  const Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < t.missileCount && i < Items::kBaseRecords; ++i) {
    if (Platform::CompareNoCase(t.missileBase[i].name, "SpawnKiller") == 0) {
      SpawnKillerMissile = i;
      break;
    }
  }
  // 4-5.
  const Vector3 d = FacingOf(base, slot_);
  const Vector3 s = PointOf(base, slot_);
  // A spawn without a facing keeps a proper rotation, facing down the map.
  const bool faced = d.x != 0.0f || d.y != 0.0f || d.z != 0.0f;
  SetRotation(Geometry::LookAt(faced ? d : Vector3(0.0f, -1.0f, 0.0f)));
  // The body stands 8 units behind the map's point. With point (0, 0, 0) and facing (0, 1, 0) it
  // is at y = -8; RespawnNext then puts the ship 34 further back, at y = -42, and the killer wave
  // 35 ahead, at y = 27.
  PlaceAt(Vector3::Subtract(s, Vector3::Scale(d, 8.0f)));
  SetMass(1.0e10f);
  SetBoxSize(16.0f, 8.0f, 8.0f);
  SetVelocity(0.0f, 0.0f, 0.0f);
  SetCollisionClass(0);
  // 6.
  std::fill(std::begin(designs_), std::end(designs_), -1);
  // 7.
  for (Vector3& g : gate_) {
    // The points start scattered over the whole height of the fall, 6 down to -34, so that they do
    // not drop as one row.
    g.x = Rand(-16.0f, 16.0f);
    g.y = Rand(-34.0f, 6.0f);
    g.z = 0.0f;
  }
}

Spawn::~Spawn() = default;

void Spawn::QueueRespawn(Spawn* spawn, Ship* ship) {
  if (spawn == nullptr || ship == nullptr) return;
  // The entry sets the wait. A ship put in entry 2 is moved to 1 and then to 0 by two calls of
  // RespawnNext, and the third call brings it back; from entry 1 the second call does.
  const int32_t first = Mission::GameType == MissionFile::kCaptureThePod ? 2 : 1;
  for (int32_t i = first; i < kQueueLength; ++i) {
    if (spawn->designs_[i] != -1) continue;
    // Design, team slot and id are copied, so the queue does not depend on the destroyed ship
    // object staying alive.
    spawn->designs_[i] = int32_t(ship->GetDesignIndex());
    spawn->teamSlots_[i] = ship->GetTeamSlot();
    spawn->shipIds_[i] = ship->GetId();
    break;
  }
  const int32_t b = spawn->base_ & 7;
  // Slots count from 1: with three spawns the turn goes 1, 2, 3, 1. NextSpawnOf takes 1 off to get
  // the table column.
  if (++NextSpawn[b] > SpawnsPerBase()) NextSpawn[b] = 1;
}

void Spawn::RespawnNext(Spawn* spawn) {
  // Only exactly 0 stops a spawn. A limit of -1 counts down to -2, -3 and so on, away from 0, and
  // so acts as no limit.
  if (spawn == nullptr || spawn->respawnsLeft_ == 0) return;
  if (spawn->designs_[0] != -1) {
    --spawn->respawnsLeft_;
    const Vector3 d = FacingOf(spawn->base_, spawn->slot_);
    const Vector3 at = spawn->GetPosition();
    Ship* ship = new Ship(uint32_t(spawn->designs_[0]));
    ship->PlaceAt(Vector3::Add(at, Vector3::Scale(d, -34.0f)));
    ship->Orient(d.x, d.y, d.z);
    ship->SetTeam(int8_t(spawn->base_));
    ship->SetTeamSlot(spawn->teamSlots_[0]);
    ship->RecomputeStats();
    ship->SetSpeedSetting(80.0f);
    // The ship comes back under its old id, so the statistics and the kill credit still know
    // it; only while no other object holds that id.
    const uint32_t old = spawn->shipIds_[0];
    if (old != 0 && Manager::TheObjectManager.FindById(old) == nullptr) ship->RegisterWithId(old);
    World::JoinScriptGroup(World::TeamGroupName(spawn->base_), ship);
    World::JoinScriptGroup("SHIPS", ship);
    Script::RaiseOnSpawn(ship);
    GameFx::PlayAt(Items::Current().generalSounds[6], 255, at);
    if (Wave* w = Wave::Fire(Items::ItemCode(int8_t(SpawnKillerMissile)), spawn, 0, kNoOrigin)) {
      w->SetScored();
      w->AddImmune(ship);
      const Vector3 p = Vector3::Add(at, Vector3::Scale(d, kKillerAhead));
      w->SetPosition(p.x, p.y, p.z);
    }
  }
  // The queue moves up: the entry number is the number of turns a ship waits.
  for (int32_t i = 0; i + 1 < kQueueLength; ++i) {
    spawn->designs_[i] = spawn->designs_[i + 1];
    spawn->teamSlots_[i] = spawn->teamSlots_[i + 1];
    spawn->shipIds_[i] = spawn->shipIds_[i + 1];
  }
  spawn->designs_[kQueueLength - 1] = -1;
  spawn->teamSlots_[kQueueLength - 1] = 0;
  spawn->shipIds_[kQueueLength - 1] = 0;
}

void Spawn::DrawEffect(float seconds, float (*draw)(float lo, float hi)) {
  if (draw == nullptr) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  for (int32_t k = 0; k < 10; ++k) {
    Vector3& g = gate_[k];
    if (gfx != nullptr) {
      // Opacity fades with the fall: at y = 6 it is 1.0, at y = -34 it is 0.4.
      gfx->Colour4(1.0f, 1.0f, 1.0f, ((g.y - 6.0f) / 40.0f + 1.0f) * 0.6f + 0.4f);
      gfx->DrawTexturedQuad(g.x, g.y, 3.0f, 3.0f, GameFx::SparkTexture);
    }
    // The draw gives a speed of 100 to 300 units a second. Points move even without a graphics
    // engine, and point k falls k units lower than point 0 before it starts again at the top.
    g.y -= (draw(-100.0f, 100.0f) + 200.0f) * seconds;
    if (g.y < -34.0f - float(k)) {
      g.x = draw(-16.0f, 16.0f);
      g.y = 6.0f;
      g.z = 0.0f;
    }
  }
}

Spawn* SpawnAt(int32_t base, int32_t p) {
  if (base < 0 || base >= 8 || p < 0 || p >= 5 || SpawnTable[base][p] == 0) return nullptr;
  // The cast gives null when the id now belongs to an object of another class.
  return dynamic_cast<Spawn*>(Manager::TheObjectManager.FindById(SpawnTable[base][p]));
}

Spawn* NextSpawnOf(int32_t team) {
  if (team < 0 || team >= 8) return nullptr;
  return SpawnAt(team, NextSpawn[team] - 1);
}

// An object that found no body left in the world is refused: outside the world nothing
// would free it at the match's end.
template <class T>
T* InWorld(T* object) {
  if (object->GetBody() != nullptr) return object;
  // The pointer passed in is dead after this, so callers must go on with the returned one only.
  delete object;
  Console::Printf("Capture the Pod: the physics world has no body left; the bases are not made whole");
  return nullptr;
}

void CreateAll() {
  for (auto& row : SpawnTable)
    for (uint32_t& id : row) id = 0;
  // Found again by this match's first spawn: a match without spawns has none, whatever an
  // earlier match on this machine found.
  SpawnKillerMissile = 0;
  for (int32_t b = 0; b < 8; ++b) {
    NextSpawn[b] = 1;
    Game::PodScore[b] = 0;
    Mission::PodHomes[b] = Vector3();
  }
  // The resets above come before this return, so a game type without pods also starts with empty
  // tables and no scores.
  if (!MissionFile::HasPods(Mission::GameType)) return;
  const int32_t g = GreenPodBase();
  for (int32_t b = 0; b < Bases(); ++b) {
    Mission::PodHomes[b] = PointOf(b, 0);
    // 1.
    if (Mission::GameType == MissionFile::kCaptureThePod) {
      InWorld(new Base(b));
      const Vector3 home = PointOf(b, 0);
      // Pod records follow one another from the green pod: with g = 12, base 2 gets record 14. The
      // scoring rule in the collision code subtracts g again to find the owner, so the two must
      // agree.
      InWorld(new Upgrade(nullptr, home.x, home.y, home.z, Items::ItemCode(int8_t(g + b))));
    }
    // 2.
    const int32_t respawns = Mission::GameType == MissionFile::kCaptureThePod ? -1 : 3;
    for (int32_t p = 0; p < SpawnsPerBase(); ++p) {
      Spawn* s = InWorld(new Spawn(b, p, respawns));
      SpawnTable[b][p] = s != nullptr ? s->GetId() : 0;
    }
    // 3.
    NextSpawn[b] = 1;
    Game::PodScore[b] = 0;
  }
}

void RespawnAll() {
  for (int32_t b = 0; b < Bases(); ++b)
    for (int32_t p = 0; p < SpawnsPerBase(); ++p) Spawn::RespawnNext(SpawnAt(b, p));
}

// Only the row equal to `team` is left out; a number that matches no base counts the ships of all
// teams. Spawns without a limit hold a negative count and are included.
int32_t ShipsLeftToSpawnExcept(int32_t team) {
  int32_t sum = 0;
  for (int32_t b = 0; b < Bases(); ++b) {
    if (b == team) continue;
    for (int32_t p = 0; p < SpawnsPerBase(); ++p) {
      const Spawn* s = SpawnAt(b, p);
      // A spawn that has spent its respawns brings nobody back, whatever waits in it.
      if (s == nullptr || s->GetRespawnsLeft() == 0) continue;
      for (int32_t i = 0; i < kQueueLength; ++i) sum += s->QueuedDesign(i) != -1 ? 1 : 0;
    }
  }
  return sum;
}

}  // namespace CTP
}  // namespace Mission
