#pragma once
// The running world's ships, as the screen and match tests look them up.
#include <cstdint>

#include "engine/core/Mutex.h"
#include "game/world/ObjectManager.h"
#include "game/world/PlayerTable.h"
#include "game/world/Ship.h"

// The first live ship of the object list for which `want` holds, or null.
template <class F>
Ship* ShipWhere(F want) {
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* s = dynamic_cast<Ship*>(objects[i]);
    if (s != nullptr && !s->IsDead() && want(s)) return s;
  }
  return nullptr;
}

inline bool IsOwnShip(const Ship* s) {
  return s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot;
}

// The local player's first live ship.
inline Ship* FirstOwnShip() { return ShipWhere(IsOwnShip); }

// The first live ship of another team.
inline Ship* FirstEnemyShip() {
  return ShipWhere([](const Ship* s) { return s->GetTeam() != Match::LocalTeam; });
}

// The team's ships in the object list, the dead among them.
inline int32_t ShipsOfTeam(int32_t team) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  int32_t count = 0, ships = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (const Ship* s = dynamic_cast<const Ship*>(list[i]); s != nullptr && s->GetTeam() == team) ++ships;
  return ships;
}
