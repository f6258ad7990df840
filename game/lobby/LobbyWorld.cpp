/*
 * Connects the lobby to the world's item tables in two ways. The item model answers the shop
 * generator's questions about counts, prices, affix picks and composed prices by reading
 * Items::Current() on each call, so it holds no state of its own. The checksum writes the game
 * values of each counted record into one byte buffer and adds the bytes up. Both clamp table
 * counts to the capacity before using them.
 */
#include "game/lobby/LobbyWorld.h"

#include <algorithm>
#include <vector>

#include "engine/core/ByteStream.h"
#include "game/world/PlayerTable.h"

namespace Lobby {

// Copies every code of the lobby item, so out.b must have room for at least as many.
Items::ItemCode ToWorld(const ItemCode& item) {
  Items::ItemCode out;
  std::copy(item.begin(), item.end(), out.b);
  return out;
}

namespace {

// A table's count as the loader left it, kept inside the table's capacity.
int32_t Counted(int32_t count, int32_t capacity) { return std::clamp(count, 0, capacity); }

// Adds bytes as unsigned values, wrapping at 32 bits. The order of the bytes does not matter but
// the width of a field does: -1 adds 255 as an i8, 510 as an i16 and 1020 as an i32. Changing a
// width in the Put functions therefore changes the checksum for the same data.
uint32_t ByteSum(const std::vector<uint8_t>& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

void PutItem(Core::ByteWriter& w, const Items::ItemCode& item) {
  for (int8_t b : item.b) w.i8(b);
}

// The game-value fields of each record kind, little-endian, in record order.
void PutDesign(Core::ByteWriter& w, const Items::ShipDesign& d) {
  // Floats count by their bit pattern, not their value: 1.0 is 3F800000 and adds 63 + 128 = 191,
  // while 2.0 is 40000000 and adds 64.
  w.f32(d.mass);
  // Every slot is written, used or not; a code of -1 still adds 255.
  for (const auto& row : d.components)
    for (const Items::ItemCode& item : row) PutItem(w, item);
  for (const Items::ItemCode& item : d.armory) PutItem(w, item);
  w.u8(d.collisionClass);
  w.i8(d.asteroidDamage);
  w.u8(d.selfDestructWeapon);
  w.u8(d.randomDesign);
  w.u8(d.baseScan);
  w.u8(d.wingCount);
  w.f32(d.size);
  w.u8(d.escapeDesign);
  w.u8(d.countsOnlyDesignComponents);
  for (const Items::ItemCode& item : d.upgrades) PutItem(w, item);
}

// Serves component bases and component affixes alike, so a field added here enters the sum for
// both.
void PutComponent(Core::ByteWriter& w, const Items::ComponentSpec& c) {
  w.i32(c.health);
  w.i16(c.critical);
  w.i16(c.launchers);
  w.i16(c.shieldEffect);
  w.f32(c.mass);
  w.f32(c.speedChange);
  w.f32(c.accelerationChange);
  w.i32(c.turnChange);
  w.i16(c.targeting);
  w.i16(c.scanners);
  w.i16(c.healing);
  w.i16(c.replenish);
  w.u8(c.healsIfDestroyed);
  w.i8(c.ramDamage);
  w.u16(c.weight);
  w.u32(c.price);
  w.u8(c.componentsSaved);
  w.u16(c.saveCostDivisor);
}

// Also used for bases and affixes. Fields whose names say little are written like the others,
// since a difference in them must show in the sum too.
void PutMissile(Core::ByteWriter& w, const Items::MissileSpec& m) {
  w.f32(m.speed);
  w.f32(m.seeking);
  w.f32(m.mass);
  w.i16(m.noSeek);
  w.f32(m.angle);
  w.i32(m.power);
  w.i32(m.duration);
  w.i32(m.clusters);
  w.f32(m.float12);
  w.i32(m.word13);
  w.i32(m.word14);
  w.i16(m.word15);
  w.i16(m.destroysMissiles);
  w.i16(m.word17);
  w.i16(m.word18);
  w.u16(m.range);
  w.i16(m.launchCount);
  w.u8(m.launchKind);
  w.i16(m.launchWord);
  w.u8(m.byte23);
  w.i16(m.piercing);
  w.i16(m.disables);
  w.i32(m.push);
  w.i16(m.kind);
  w.i16(m.replenish);
  w.i16(m.refillsMissiles);
  w.i16(m.launcherNeed);
  w.i16(m.aim);
  w.u8(m.byte32);
  w.i16(m.weight);
  w.u32(m.price);
}

// The mask word is a picture handle, not a game value.
void PutUpgrade(Core::ByteWriter& w, const Items::UpgradeSpec& u) {
  w.f32(u.mass);
  w.f32(u.speedBoost);
  w.i16(u.launchers);
  w.i16(u.cloaking);
  w.i16(u.invincibility);
  w.i16(u.phaseOut);
  w.i16(u.repairs);
  w.i16(u.turning);
  w.i16(u.targeting);
  w.f32(u.throwable);
  w.i8(u.ownerTeam);
  w.i8(u.pickupRule);
  w.u8(u.missionCritical);
  w.f32(u.carrySpeedLimit);
  w.f32(u.carryAccelerationLimit);
  w.u16(u.weight);
  w.u32(u.price);
  w.u8(u.spawnedAlly);
  w.u8(u.allyKeepsSlot);
}

void PutAward(Core::ByteWriter& w, const Items::Award& a) {
  w.u8(a.series);
  w.u8(a.minimumKills);
  w.f32(a.accuracy);
  w.u8(a.shotCount);
  w.i16(a.money);
  w.i16(a.experience);
}

// Writes the first count records through put. A zero or negative count writes nothing, and one
// above the capacity stops at the last record of the array.
template <typename Record, typename Put>
void PutTable(Core::ByteWriter& w, const Record* records, int32_t count, int32_t capacity, Put put) {
  for (int32_t i = 0; i < Counted(count, capacity); ++i) put(w, records[i]);
}

}  // namespace

// ---- The item tables ----

int32_t WorldItemModel::BaseCount(Shop::ItemKind kind) {
  const Items::Tables& t = Items::Current();
  switch (kind) {
    case Shop::kComponent: return Counted(t.componentCount, Items::kBaseRecords);
    case Shop::kMissile: return Counted(t.missileCount, Items::kBaseRecords);
    case Shop::kUpgrade: return Counted(t.upgradeCount, Items::kBaseRecords);
    // A kind with no table has no bases, so a walk over it ends at once.
    default: return 0;
  }
}

int32_t WorldItemModel::BasePrice(Shop::ItemKind kind, int32_t base) {
  // The limit is the capacity, not the loaded count, so callers stay below BaseCount. The 0 for a
  // bad index reads as "not priced" to the shop, which skips such a base.
  if (base < 0 || base >= Items::kBaseRecords) return 0;
  const Items::Tables& t = Items::Current();
  switch (kind) {
    case Shop::kComponent: return int32_t(t.componentBase[base].price);
    case Shop::kMissile: return int32_t(t.missileBase[base].price);
    case Shop::kUpgrade: return int32_t(t.upgradeBase[base].price);
    default: return 0;
  }
}

// Each kind needs a different part of the item so far: a component pick sees the whole code, a
// missile pick only the base in item[0], an upgrade pick only the position. The generator fills
// positions in order, so the later codes are still -1 when this is called.
int8_t WorldItemModel::PickMagic(Shop::ItemKind kind, int32_t position, const ItemCode& item) {
  switch (kind) {
    case Shop::kComponent: return Items::PickWeightedComponent(position, ToWorld(item));
    case Shop::kMissile: return Items::PickWeightedMissile(position, item[0]);
    case Shop::kUpgrade: return Items::PickWeightedUpgrade(position);
    default: return -1;
  }
}

uint32_t WorldItemModel::ComposedPrice(Shop::ItemKind kind, const ItemCode& item) {
  const Items::ItemCode code = ToWorld(item);
  switch (kind) {
    case Shop::kComponent: {
      // Scratch space for the composition; the price is copied out before it goes out of scope.
      Items::ComponentSpec spec;
      return Items::ComposeComponent(spec, code).price;
    }
    case Shop::kMissile: {
      Items::MissileSpec spec;
      return Items::ComposeMissile(spec, code).price;
    }
    case Shop::kUpgrade: {
      Items::UpgradeSpec spec;
      return Items::ComposeUpgrade(spec, code).price;
    }
    default: return 0;
  }
}

WorldItemModel& TheWorldItemModel() {
  // Never deleted, so the pointer the shop keeps from SetItemModel stays valid through exit.
  static WorldItemModel* model = new WorldItemModel();
  return *model;
}

// ---- The game-data checksum ----

uint32_t GameDataTableSum(const Items::Tables& t) {
  std::vector<uint8_t> bytes;
  Core::ByteWriter w(bytes);
  PutTable(w, t.designs, t.designCount, Items::kDesigns, PutDesign);
  PutTable(w, t.componentBase, t.componentCount, Items::kBaseRecords, PutComponent);
  PutTable(w, t.missileBase, t.missileCount, Items::kBaseRecords, PutMissile);
  PutTable(w, t.upgradeBase, t.upgradeCount, Items::kBaseRecords, PutUpgrade);
  PutTable(w, t.awards, t.awardCount, Items::kAwards, PutAward);
  // The three kinds share the affix position p, but each has its own count there, so one may be
  // empty while the others are not.
  for (int32_t p = 0; p < Items::kAffixTables; ++p) {
    PutTable(w, t.componentAffix[p], t.componentAffixCount[p], Items::kAffixRecords, PutComponent);
    PutTable(w, t.missileAffix[p], t.missileAffixCount[p], Items::kAffixRecords, PutMissile);
    PutTable(w, t.upgradeAffix[p], t.upgradeAffixCount[p], Items::kAffixRecords, PutUpgrade);
  }
  return ByteSum(bytes);
}

// Nothing is cached: the sum is worked out anew on each call, so it follows a reload of the
// tables.
uint32_t CurrentGameDataTableSum() { return GameDataTableSum(Items::Current()); }

}  // namespace Lobby
