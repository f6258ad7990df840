/*
 * Keeps the one set of item tables in use and answers questions about it. Callers reach the set
 * through Current; Install swaps in a whole new set and destroys the old one, so a reference taken
 * before the swap must not be used after it. The validity checks measure a code against the counts
 * of its kind. The resets are chained: missiles clear components first, and components clear
 * upgrades first.
 */
#include "game/world/ItemTables.h"

#include <cstring>

#include "platform/HostFiles.h"

namespace Items {

namespace {

std::unique_ptr<Tables>& Slot() {
  static std::unique_ptr<Tables> tables = NewTables();
  return tables;
}

}  // namespace

int32_t AffixCount(const int32_t* counts, int32_t t) {
  if (t < 0 || t >= kAffixTables) return 0;
  const int32_t n = counts[t];
  // A stored count of 40 yields 32 and -3 yields 0, so callers can loop to the result without
  // leaving the table.
  return n < 0 ? 0 : (n > kAffixRecords ? kAffixRecords : n);
}

namespace {

bool ValidCode(const ItemCode& item, int32_t baseCount, const int32_t* affixCounts, bool destroyedToo) {
  const int32_t base = item.Base();
  const bool baseOk = (base >= 0 && base < baseCount && base < kBaseRecords) ||
                      (destroyedToo && (base == kDestroyedComponent || base == kDestroyedShield));
  if (!baseOk) return false;
  for (int32_t n = 1; n <= 5; ++n) {
    // Byte n belongs to affix table n - 1. Bytes after a -1 are checked too, although composition
    // stops there.
    if (item.b[n] != -1 && (item.b[n] < 0 || item.b[n] >= AffixCount(affixCounts, n - 1))) return false;
  }
  return true;
}

}  // namespace

bool IsValidComponent(const ItemCode& item) {
  const Tables& t = Current();
  return ValidCode(item, t.componentCount, t.componentAffixCount, true);
}
bool IsValidMissile(const ItemCode& item) {
  const Tables& t = Current();
  return ValidCode(item, t.missileCount, t.missileAffixCount, false);
}
bool IsValidUpgrade(const ItemCode& item) {
  const Tables& t = Current();
  return ValidCode(item, t.upgradeCount, t.upgradeAffixCount, false);
}

std::unique_ptr<Tables> NewTables() {
  auto tables = std::make_unique<Tables>();
  // This also overwrites the -1 bytes of each ItemCode in the designs, which then read as base 0,
  // not as empty slots.
  std::memset(static_cast<void*>(tables.get()), 0, sizeof(Tables));
  return tables;
}

Tables& Current() { return *Slot(); }

void Install(std::unique_ptr<Tables> tables) {
  if (tables) Slot() = std::move(tables);
}

void ResetUpgradeAffixes() {
  Tables& t = Current();
  std::memset(static_cast<void*>(t.upgradeAffix), 0, sizeof t.upgradeAffix);
  std::memset(t.upgradeAffixCount, 0, sizeof t.upgradeAffixCount);
}

void ResetComponentAffixes() {
  ResetUpgradeAffixes();
  Tables& t = Current();
  for (int32_t i : {kDestroyedComponent, kDestroyedShield}) {
    ComponentSpec& c = t.componentBase[i];
    c.health = 0;
    c.critical = 0;
    c.launchers = 0;
    c.mass = 0.0f;
    c.speedChange = 0.0f;
    c.accelerationChange = 0.0f;
    c.turnChange = 0;
    c.shieldEffect = i == kDestroyedShield ? 1 : 0;
  }
  std::memset(static_cast<void*>(t.componentAffix), 0, sizeof t.componentAffix);
  std::memset(t.componentAffixCount, 0, sizeof t.componentAffixCount);
}

void ResetMissileAffixes() {
  ResetComponentAffixes();
  Tables& t = Current();
  std::memset(static_cast<void*>(t.missileAffix), 0, sizeof t.missileAffix);
  std::memset(t.missileAffixCount, 0, sizeof t.missileAffixCount);
}

int32_t FindGreenPod() {
  const Tables& t = Current();
  for (int32_t i = 0; i < t.upgradeCount && i < kBaseRecords; ++i)
    if (Platform::CompareNoCase(t.upgradeBase[i].name, "Green Pod") == 0) return i;
  // 0 is also a real index, so the result alone does not tell a match in record 0 from no match.
  return 0;
}

}  // namespace Items
