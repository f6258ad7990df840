#include "game/match/NamedCalls.h"

#include "engine/core/ByteStream.h"
#include "game/world/Missile.h"
#include "game/world/NamedCallTable.h"
#include "game/world/ObjectManager.h"
#include "game/world/Services.h"
#include "game/world/Ship.h"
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
  Ship::MoveRecord* record = new Ship::MoveRecord();
  record->Read(static_cast<const uint8_t*>(payload));
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Ship* ship = FindShip(record->shipId);
  if (ship == nullptr) {
    delete record;
    return;
  }
  // The new record becomes the ship's current one with the old as its only predecessor.
  ship->PushMove(record);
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

}  // namespace Match
