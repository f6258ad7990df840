#include "game/match/NamedCalls.h"

#include <cmath>
#include <memory>

#include "engine/core/ByteStream.h"
#include "game/world/Missile.h"
#include "game/world/MissionFile.h"
#include "game/world/NamedCallTable.h"
#include "game/world/ObjectManager.h"
#include "game/world/PlayerTable.h"
#include "game/world/Asteroids.h"
#include "game/match/Session.h"
#include "game/world/GameThread.h"
#include "game/world/Ship.h"
#include "game/world/Upgrade.h"
#include "game/world/Wave.h"

namespace Match {
namespace {

Ship* FindShip(uint32_t id) { return dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id)); }

void Fire(const void* payload, bool wave) {
  Core::ByteReader r(payload, 10);
  const uint32_t id = r.u32();
  Items::ItemCode item;
  for (int8_t& b : item.b) b = r.i8();
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Ship* shooter = FindShip(id);
  if (shooter == nullptr) return;
  if (wave) {
    Wave::Fire(item, shooter, shooter->GetId(), kNoOrigin);
  } else {
    // The first member of the salvo, which builds the rest.
    new Missile(item, shooter, 1, 0, shooter->GetId(), shooter, 0);
  }
}

}  // namespace

void ShootMissile(const void* payload) { Fire(payload, false); }
void ShootWave(const void* payload) { Fire(payload, true); }

void ClientMove(const void* payload) {
  // 1. A new record from the payload; its link words are set here. A time, thrust or turn that
  // is no number, or past what the world allows (a turn's re-run, or a push or a spin of the
  // world's reach a second), would spoil the ship or run it again for ever: the call is refused.
  auto record = std::make_unique<Ship::MoveRecord>();
  record->Read(static_cast<const uint8_t*>(payload));
  if (!std::isfinite(record->time) || !MissionFile::WithinReach(record->thrust) ||
      !MissionFile::WithinReach(record->turn))
    return;
  // 2. The ship, under the lock; a record for no ship is dropped.
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Ship* ship = FindShip(record->shipId);
  if (ship == nullptr) return;
  const bool decides = Game::IsLocalAuthority();
  // 3-4. The move arrived late: the deciding machine runs the ship again from where the
  // current move began, under the current move until the new one's time, then under it.
  if (Ship::MoveRecord* cur = ship->GetMoveHead(); cur != nullptr && decides && cur->older != nullptr) {
    const double e = ship->GetTimeSinceHeadMove();
    const float dt1 = float(record->time - cur->time);
    const float dt2 = float(cur->time + e - record->time);
    // A move is late by part of a turn; one that would run the ship again for longer than a
    // few turns names a time no match has.
    constexpr float kLongestRerun = 10.0f;
    if (!(dt1 <= kLongestRerun && dt2 <= kLongestRerun)) return;
    ship->RestoreMoveState();
    Ship::ApplyMove(ship, *cur, dt1);
    Ship::ApplyMove(ship, *record, dt2);
  }
  // 5. Where the next such call starts from.
  if (decides) ship->SaveMoveState();
  // 6. The new record becomes the current one, the old one its only successor.
  ship->PushMove(record.release());
}

void RespondClientMove(const void*) {}

void ActivateUpgrade(const void* payload) {
  Core::ByteReader r(payload, 8);
  const uint32_t slot = r.u32();
  const uint32_t id = r.u32();
  // A slot outside 0-4 names no upgrade: the call is refused.
  if (slot > 4) return;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  if (Ship* ship = FindShip(id)) ship->ToggleUpgrade(int32_t(slot));
}

void RegisterNamedCalls() {
  Manager::TheNamedCalls.Add("ShootMissile", &ShootMissile, 10);
  Manager::TheNamedCalls.Add("ShootWave", &ShootWave, 10);
  Manager::TheNamedCalls.Add("ClientMove", &ClientMove, 32);
  Manager::TheNamedCalls.Add("RespondClientMove", &RespondClientMove, 32);
  Manager::TheNamedCalls.Add("ActivateUpgrade", &ActivateUpgrade, 8);
}

Manager::BasicObj* CreateReplicatedObject(uint8_t kind, const uint8_t* data, uint32_t length) {
  Core::ByteReader r(data, length);
  if (kind == 0) {
    const uint32_t design = r.u32();
    if (!r.ok()) return nullptr;
    return new Ship(design);
  }
  if (kind == 1 || kind == 2) {
    const uint32_t owner = r.u32();
    const float x = r.f32(), y = r.f32(), z = r.f32();
    Items::ItemCode item;
    for (int8_t& b : item.b) b = r.i8();
    if (!r.ok() || !MissionFile::WithinReach(Math::Vector3(x, y, z))) return nullptr;
    Kernel::MutexLock objects(Manager::ObjActionLock());
    return new Upgrade(FindShip(owner), x, y, z, item);
  }
  if (kind == 3) return new Asteroids::Asteroid();
  // Every other kind: nothing this world replicates.
  return nullptr;
}

void UpdatePlayerFocus() {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t p = 0; p < ActivePlayerCount && p < 64; ++p) PlayerFocus[p] = Math::Vector3(0, 0, 0);
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* ship = dynamic_cast<const Ship*>(list[i]);
    if (ship == nullptr) continue;
    for (int32_t p = 0; p < PlayerCount && p < kPlayers; ++p)
      if (PlayerTable[p].team == ship->GetTeam() && PlayerTable[p].teamSlot == ship->GetTeamSlot())
        PlayerFocus[p] = ship->GetPosition();
  }
}

bool IsObjectRelevant(Manager::BasicObj* object, uint8_t connection) {
  if (object == nullptr || connection >= kMaxSlots) return false;
  Math::Vector3 focus;
  {
    Kernel::MutexLock players(PlayerDataLock());
    const int32_t p = NetIdToPlayer[connection];
    if (p < 0 || p >= 64) return false;
    focus = PlayerFocus[p];
  }
  const Math::Vector3 at = object->GetPosition();
  const float dx = at.x - focus.x, dy = at.y - focus.y, dz = at.z - focus.z;
  return dx * dx + dy * dy + dz * dz < 360000.0f;
}

void InstallReplication() {
  if (SettingsNow().replication) Manager::TheObjectManager.SetNetMode(1, &CreateReplicatedObject, &UpdatePlayerFocus, &IsObjectRelevant);
  else Manager::TheObjectManager.SetNetMode(0, nullptr, nullptr, nullptr);
}

}  // namespace Match
