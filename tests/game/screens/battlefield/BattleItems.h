#pragma once
// Small lookups of the battle tests: base records of the loaded item tables by name.
#include <cstdint>
#include <cstring>

#include "game/world/PlayerTable.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

namespace BattleItems {

// The base index of the named record among the first `count`, -1 when none has the name.
template <typename Spec>
int32_t Find(const Spec* records, int32_t count, const char* name) {
  for (int32_t i = 0; i < count && i < Items::kBaseRecords; ++i)
    if (std::strcmp(records[i].name, name) == 0) return i;
  return -1;
}
inline int32_t MissileBase(const char* name) {
  return Find(Items::Current().missileBase, Items::Current().missileCount, name);
}
inline int32_t ComponentBase(const char* name) {
  return Find(Items::Current().componentBase, Items::Current().componentCount, name);
}
inline int32_t UpgradeBase(const char* name) {
  return Find(Items::Current().upgradeBase, Items::Current().upgradeCount, name);
}

}  // namespace BattleItems
