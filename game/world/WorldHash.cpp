/*
 * Flattens the simulated state into one byte string and hashes it, so that machines running the
 * same match can compare a single number. SerialiseState walks the object list, writing a common
 * part for each object and then a tagged part for its kind, and goes on to the turn counters,
 * squads, player records, waves, statistics and map features. StateHash passes the result to
 * Fnv1a64. The order and width of the writes are the contract: moving, adding or resizing one
 * changes the hash, so machines must run the same layout to compare. The caller holds the player
 * data lock throughout.
 */
#include "game/world/WorldHash.h"

#include "engine/core/ByteStream.h"
#include "engine/core/Random.h"
#include "engine/core/VectorBytes.h"
#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/world/Barriers.h"
#include "game/world/CaptureThePod.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Collision.h"
#include "game/world/Missile.h"
#include "game/world/MissionLoad.h"
#include "game/world/Stats.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"
#include "game/world/Triggers.h"
#include "game/world/WorldTables.h"
#include "game/world/Wormholes.h"

namespace World {

namespace {

// The loaded map's features: asteroid fields, bases and spawns, wormholes, barriers, triggers.
void WriteMapFeatures(Core::ByteWriter& w) VQ_REQUIRES(Match::PlayerDataLock()) {
  // The count is written as it stands while the loop is also bounded by the table size, so an
  // out-of-range count still shows in the hash without reading past the array.
  w.i32(Mission::AsteroidFieldCount);
  for (int32_t i = 0; i < Mission::AsteroidFieldCount && i < Mission::kMaxAsteroidFields; ++i) {
    Core::WriteVector(w, Mission::AsteroidFields[i].centre);
    w.f32(Mission::AsteroidFields[i].radius);
  }
  // A map without pods keeps the last pod map's layout in the tables, where nothing of its
  // match reads it: it counts as none, or a machine that played a pod map before would differ
  // from one that did not.
  static const MissionFile::PodLayout kNoPods;
  const MissionFile::PodLayout& pods = MissionFile::HasPods(Mission::GameType) ? Mission::Pods : kNoPods;
  w.u8(pods.baseCount);
  w.u8(pods.spawnsPerBase);
  // Each base writes its whole row of points, not just the first spawnsPerBase, so entries beyond
  // that number also count towards the hash.
  for (int32_t b = 0; b < pods.baseCount && b < MissionFile::kMaxBases; ++b)
    for (const Math::Vector3& p : pods.points[size_t(b)]) Core::WriteVector(w, p);
  // The size goes ahead of the records because the list varies in length; without it, bytes of one
  // list could pass for the start of the next.
  w.i32(int32_t(Mission::Wormholes.size()));
  for (const MissionFile::WormholeRecord& r : Mission::Wormholes) {
    Core::WriteVector(w, r.position);
    w.i32(r.group);
  }
  w.i32(int32_t(Mission::Barriers.size()));
  for (const MissionFile::BarrierRecord& r : Mission::Barriers) {
    Core::WriteVector(w, r.from);
    Core::WriteVector(w, r.to);
    w.i8(r.team);
    w.f32(r.spinning);
  }
  w.i32(int32_t(Mission::Triggers.size()));
  for (const MissionFile::TriggerRecord& r : Mission::Triggers) {
    Core::WriteVector(w, r.centre);
    Core::WriteVector(w, r.size);
  }
}

// Shared by the border and the match records, so both have the same layout. Writing field by field
// rather than copying the struct's memory keeps padding bytes, whose contents are unspecified, out
// of the hash.
void WriteBarrierRecord(Core::ByteWriter& w, const Barriers::Record& r) {
  Core::WriteVector(w, r.from);
  Core::WriteVector(w, r.to);
  w.u8(r.hitsShips);
  w.u8(r.hitsMissiles);
  w.u8(r.hitsPhased);
  w.i8(r.team);
  w.f32(r.bounce);
  w.f32(r.spinning);
  w.f32(r.spinOffset);
  Core::WriteVector(w, r.velocity);
  w.i8(r.damage);
}

// The features' match state: the asteroid registry, the wormhole list, the barriers' live
// records, the spawn table and the next spawns.
void WriteFeatureState(Core::ByteWriter& w) {
  w.i32(Asteroids::Total);
  w.i32(Asteroids::FieldCount);
  w.u8(Asteroids::StopFlag);
  for (int32_t i = 0; i < Asteroids::Total && i < Asteroids::kMaxAsteroids; ++i) w.u32(Asteroids::List[i]);
  w.i32(Wormholes::Count);
  // Every slot is written, empty ones as 0, so the order of the list counts too. It has to:
  // PickExit counts through the list by index, and Remove moves the last wormhole into the gap, so
  // two machines with the same wormholes in another order could warp an object to different exits
  // from the same draw.
  for (const Wormholes::Wormhole* h : Wormholes::List) w.u32(h != nullptr ? h->GetId() : 0);
  for (const Barriers::Record& r : Barriers::BorderRecords) WriteBarrierRecord(w, r);
  w.i32(int32_t(Barriers::MatchRecords.size()));
  for (const Barriers::Record& r : Barriers::MatchRecords) WriteBarrierRecord(w, r);
  for (const auto& row : Mission::CTP::SpawnTable)
    for (uint32_t id : row) w.u32(id);
  for (int32_t n : Mission::CTP::NextSpawn) w.i32(n);
  w.i32(Mission::CTP::SpawnKillerMissile);
}

// Writes a tag and then the fields of that kind. The tags 4 to 9 belong here, 1 to 3 are written
// by SerialiseState for ships, pickups and missiles, and 0 marks an object of no listed kind,
// which adds nothing beyond the common part. A new kind needs an unused tag.
void WriteFeature(Core::ByteWriter& w, Manager::BasicObj* o) {
  if (const Asteroids::Asteroid* a = dynamic_cast<const Asteroids::Asteroid*>(o)) {
    w.u8(4);
    w.i32(a->GetListIndex());
    w.i16(a->GetHitPoints());
    w.i8(a->GetLook());
    w.u8(a->HasBurst() ? 1 : 0);
  } else if (const Barriers::Barrier* b = dynamic_cast<const Barriers::Barrier*>(o)) {
    w.u8(5);
    w.u8(b->IsBorder() ? 1 : 0);
    w.i32(b->GetRecordIndex());
    Core::WriteVector(w, b->GetEnd1());
    Core::WriteVector(w, b->GetEnd2());
    Core::WriteVector(w, b->GetPivot());
    w.f32(b->GetStepAngle());
  } else if (const Wormholes::Wormhole* h = dynamic_cast<const Wormholes::Wormhole*>(o)) {
    w.u8(6);
    w.i32(h->GetTeam());
  } else if (const Triggers::MissTrigger* t = dynamic_cast<const Triggers::MissTrigger*>(o)) {
    w.u8(7);
    w.i32(t->GetIndex());
    w.u8(t->IsActive() ? 1 : 0);
    w.u32(t->GetAttachedId());
    Core::WriteVector(w, t->GetCentre());
    // All slots are written, used or not, which keeps a trigger's record at a fixed length without
    // a count.
    for (int32_t i = 0; i < Triggers::kInsideSlots; ++i) {
      w.u32(t->InsideAt(i));
      w.i32(t->CounterAt(i));
    }
  } else if (const Mission::CTP::Base* base = dynamic_cast<const Mission::CTP::Base*>(o)) {
    w.u8(8);
    w.i32(base->GetBaseIndex());
  } else if (const Mission::CTP::Spawn* sp = dynamic_cast<const Mission::CTP::Spawn*>(o)) {
    w.u8(9);
    w.i32(sp->GetBaseIndex());
    w.i32(sp->GetSpawnSlot());
    w.i32(sp->GetRespawnsLeft());
    for (int32_t i = 0; i < Mission::CTP::kQueueLength; ++i) {
      w.i32(sp->QueuedDesign(i));
      w.u8(sp->QueuedTeamSlot(i));
      w.u32(sp->QueuedShipId(i));
    }
  } else {
    w.u8(0);
  }
}

void Item(Core::ByteWriter& w, const Items::ItemCode& item) {
  for (int8_t b : item.b) w.i8(b);
}

void WriteShip(Core::ByteWriter& w, Ship& s) {
  w.i8(s.GetTeam());
  w.u8(s.GetTeamSlot());
  w.u32(s.GetDesignIndex());
  w.u8(s.IsDead() ? 1 : 0);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) {
      Item(w, s.GetComponentItem(k, i));
      const Items::ComponentSpec* spec = s.GetComponentSpec(k, i);
      // A slot without a spec writes 0 for its health, so each of the 40 component slots takes the
      // same number of bytes.
      w.i32(spec != nullptr ? spec->health : 0);
    }
  for (int n = 0; n < 40; ++n) Item(w, s.GetMissileSlot(n));
  for (int i = 0; i < 10; ++i) w.i8(s.GetLauncher(i));
  for (int u = 0; u < 5; ++u) {
    Item(w, s.GetUpgradeItem(u));
    w.u8(s.IsUpgradeActive(u) ? 1 : 0);
  }
  w.i32(s.GetLauncherCount());
  w.f32(s.GetTopSpeed());
  w.f32(s.GetAcceleration());
  w.i32(s.GetTurnRate());
  w.i16(s.GetTargeting());
  w.f32(s.GetSpeed());
  for (int c = 0; c < 3; ++c) Core::WriteVector(w, s.GetCurvePoint(c));
  w.u8(s.GetDriftTurns());
  w.i16(s.GetCloakTurns());
  w.i16(s.GetInvincibleTurns());
  w.i16(s.GetFadeTurns());
  w.u8(s.IsSelfDestructSet() ? 1 : 0);
  w.u32(s.GetTargetId());
  Core::WriteVector(w, s.GetLastPosition());
  // Only the head of the move list is written, and only when there is one: a ship without moves
  // has a record 16 bytes shorter (one f64 and two f32).
  if (const Ship::MoveRecord* head = s.GetMoveHead()) {
    w.f64(head->time);
    w.f32(head->thrust);
    w.f32(head->turn);
  }
  w.f64(s.GetTimeSinceHeadMove());
  w.u8(s.GetLastAttacker());
  w.u8(s.IsStruck());
  w.i32(s.GetInstallationCount());
}

// Other objects appear as ids, not pointers: an address differs from run to run and would make
// equal states hash differently.
void WriteMissile(Core::ByteWriter& w, const Missile& m) {
  Item(w, m.GetItem());
  w.u32(m.GetShooterRef());
  w.u32(m.GetOwnerId());
  w.u32(m.GetTargetId());
  w.u32(m.GetOrigin());
  Core::WriteVector(w, m.GetLaunchVelocity());
  w.u32(m.GetTurnCountdown());
  w.f32(m.GetFlightTime());
  w.f32(m.GetArmingTime());
  w.f32(m.GetLaunchDelay());
  w.f32(m.GetSpin());
  w.f32(m.GetDistanceFlown());
  w.u8(m.IsSpent() ? 1 : 0);
}

void WriteWaves(Core::ByteWriter& w) {
  w.i32(Waves::Count());
  for (int32_t i = 0; i < Waves::Count(); ++i) {
    const Wave& v = *Waves::At(i);
    Item(w, v.GetItem());
    Core::WriteVector(w, v.GetPosition());
    const Math::Matrix4& r = v.GetOrientation();
    // Nine values, column by column: the 3x3 rotation part of the matrix. The position has already
    // been written on its own.
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) w.f32(r.At(row, c));
    w.f32(v.GetRadius());
    w.f32(v.GetLinger());
    w.u32(v.GetShooterId());
    w.u32(v.GetShooterRef());
    w.u32(v.GetTargetRef());
    w.u32(v.GetOrigin());
    w.u8(v.IsScored());
    w.i32(v.GetHitCount());
    // GetHit clamps its index to the array, so index 600 would read entry 499 rather than run past
    // the end.
    for (int32_t h = 0; h < v.GetHitCount(); ++h) {
      w.u32(v.GetHit(h).objectId);
      w.f32(v.GetHit(h).timer);
    }
  }
}

void WriteStats(Core::ByteWriter& w) {
  for (const Stats::ShipRecord& r : Stats::Table) {
    // An id of all ones marks a row without a ship, which is skipped. The other rows go out in
    // table order, so the same ships in different rows give a different hash.
    if (r.shipId == 0xFFFFFFFFu) continue;
    w.u32(r.shipId);
    w.i32(r.owner);
    w.i8(r.team);
    w.u32(r.shots);
    w.u32(r.hits);
    for (int32_t v : r.victims)
      if (v != -1) w.i32(v);
  }
}

}  // namespace

std::vector<uint8_t> SerialiseState() {
  Core::ByteWriter w;
  int32_t count = 0;
  // Objects are written in the manager's list order, unsorted: two machines holding the same
  // objects in a different order get different hashes.
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  w.i32(count);
  for (int32_t i = 0; i < count; ++i) {
    Manager::BasicObj* o = list[i];
    w.u32(o->GetId());
    w.u8(o->GetKind());
    Core::WriteVector(w, o->GetPosition());
    const Math::Matrix4 r = o->GetRotation();
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 3; ++row) w.f32(r.At(row, c));
    Core::WriteVector(w, o->GetVelocity());
    Core::WriteVector(w, o->GetAngularMomentum());
    // The branches are tried in turn and exactly one is taken, so each object gets one tag.
    if (Ship* ship = dynamic_cast<Ship*>(o)) {
      w.u8(1);
      WriteShip(w, *ship);
    } else if (Missile* missile = dynamic_cast<Missile*>(o)) {
      w.u8(3);
      WriteMissile(w, *missile);
    } else if (Upgrade* pickup = dynamic_cast<Upgrade*>(o)) {
      w.u8(2);
      Item(w, pickup->GetItem());
      w.f32(pickup->GetPickupDelay());
    } else {
      WriteFeature(w, o);
    }
  }
  w.i32(Match::TurnCounter);
  w.i32(Game::WinnerTeam);
  w.i32(Game::TurnsAfterWin);
  w.i32(Game::StepsThisTurn);
  w.f64(Game::WorldClock);
  // Without a game thread these three values are left out altogether, not written as zeros.
  if (const GameThread* g = Game::TheGameThread) {
    w.u32(g->GetSeed());
    w.f32(g->GetTurnTimeLeft());
    w.f32(g->GetTenthTimer());
  }
  // The generator's state is its last seed and the draws made since.
  w.i32(Math::numRandSinceLast);
  w.i32(Mission::SquadCount);
  for (int32_t q = 0; q < Mission::SquadCount && q < Mission::kMaxSquads; ++q) {
    // Only part of the squad record counts: its direction, design names, formation offsets and
    // group name are left out, so a difference in those alone does not show here.
    const Mission::SquadRecord& s = Mission::Squads[q];
    Core::WriteVector(w, s.position);
    w.i32(s.team);
    w.i32(s.teamSlot);
    w.i32(s.shipCount);
    w.i8(s.arrivalTurn);
  }
  const int32_t players = Match::PlayersInTable();
  for (int32_t p = 0; p < players && p < Match::kPlayers; ++p) {
    const Match::PlayerRecord r = Match::PlayerCopy(p);
    w.u8(r.moveState);
    w.u32(r.money);
    w.u32(r.experience);
    w.u8(r.componentCount);
    w.u8(r.missileCount);
    w.u8(r.upgradeCount);
  }
  WriteWaves(w);
  WriteStats(w);
  for (int32_t score : Game::PodScore) w.i32(score);
  w.i64(Game::DamageDealt);
  WriteMapFeatures(w);
  WriteFeatureState(w);
  return w.take();
}

// FNV-1a: XOR the byte in, then multiply, with the unsigned product wrapping modulo 2^64. A zero
// byte leaves the XOR unchanged but still multiplies, so the length of a run of zeros matters.
// Empty input returns the starting value.
uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) {
    h ^= b;
    h *= 1099511628211ull;
  }
  return h;
}

// The hash tells only that two states differ; to find where, compare the bytes from
// SerialiseState.
uint64_t StateHash() { return Fnv1a64(SerialiseState()); }

}  // namespace World
