/*
 * Turns six-byte item codes into full records and draws random affixes for new ones. Composition
 * copies the base record, then folds in each affix in code order: its numbers, its description and
 * its part of the name. The rolls choose an affix by weight, and the picks repeat a roll while the
 * result does not suit the item. Everything reads the tables from Current, so those must be loaded
 * first. The rolls use the game's random numbers, so an added or dropped draw changes what later
 * calls receive.
 */
#include "game/world/Items.h"

#include <cstring>

#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"

namespace Items {

namespace {

// dst = dst + src within dst's capacity: a name or description that would not fit is cut.
void Append(char* dst, size_t capacity, const char* src) {
  // dst must already hold a terminated string. The loop stops one byte short of capacity to leave
  // room for the terminator.
  size_t at = std::strlen(dst);
  for (size_t i = 0; src[i] != '\0' && at + 1 < capacity; ++i) dst[at++] = src[i];
  dst[at] = '\0';
}

template <size_t N>
void PrefixName(char (&name)[N], const char* affixName) {
  // The name is both source and destination, so the new one is built apart: "Fast" before "Pod"
  // gives "Fast\nPod". When it is too long, the end of the old name is lost, not the prefix.
  char work[N] = {};
  Append(work, N, affixName);
  Append(work, N, "\n");
  Append(work, N, name);
  std::memcpy(name, work, N);
}

template <size_t N>
void SuffixName(char (&name)[N], const char* affixName) {
  // Tested before anything is appended, so a second suffix does not repeat the phrase: "Pod" with
  // "Sun" and then "Moon" becomes "Pod\nof The\nSun\nMoon".
  const bool hasThe = std::strstr(name, "The") != nullptr;
  Append(name, N, "\n");
  if (!hasThe) Append(name, N, "of The\n");
  Append(name, N, affixName);
}

template <size_t N>
void AppendDescription(char (&description)[N], const char* affixDescription) {
  Append(description, N, affixDescription);
  if (affixDescription[0] != '\0') Append(description, N, "\n");
}

void CombineComponent(ComponentSpec& t, const ComponentSpec& a) {
  t.health += a.health;
  t.critical = int16_t(t.critical + a.critical);
  t.launchers = int16_t(t.launchers + a.launchers);
  t.shieldEffect = int16_t(t.shieldEffect + a.shieldEffect);
  t.mass += a.mass;
  t.speedChange += a.speedChange;
  t.accelerationChange += a.accelerationChange;
  t.turnChange += a.turnChange;
  t.targeting = int16_t(t.targeting + a.targeting);
  t.scanners = int16_t(t.scanners + a.scanners);
  // A draining item keeps its drain whatever its further affixes hold.
  if (t.healing <= 0) t.healing = int16_t(t.healing + a.healing);
  t.replenish = int16_t(t.replenish + a.replenish);
  t.healsIfDestroyed = uint8_t(t.healsIfDestroyed + a.healsIfDestroyed);
  t.ramDamage = int8_t(t.ramDamage + a.ramDamage);
  t.weight = uint16_t(t.weight + a.weight);
  t.price += a.price;
  t.componentsSaved = uint8_t(t.componentsSaved + a.componentsSaved);
  // The smallest nonzero divisor wins and 0 means none: 0 with 5 gives 5, 5 with 3 gives 3, and 5
  // with 0 stays 5.
  if (t.saveCostDivisor == 0 || (a.saveCostDivisor != 0 && a.saveCostDivisor < t.saveCostDivisor))
    t.saveCostDivisor = a.saveCostDivisor;
  AppendDescription(t.description, a.description);
}

void CombineMissile(MissileSpec& t, const MissileSpec& a) {
  // An affix raises the speed in the direction the missile already has: -5 with an affix of 2
  // becomes -7.
  if (t.speed >= 0.0f) t.speed += a.speed;
  else t.speed -= a.speed;
  // Clusters must be added before seeking, which is divided by the new total: a gain of 3 at 5
  // clusters in all adds 3 / 2 = 1.5.
  t.clusters += a.clusters;
  t.seeking += a.seeking / (1.0f + 0.2f * float(t.clusters));
  t.mass += a.mass;
  t.noSeek = int16_t(t.noSeek + a.noSeek);
  if (t.noSeek < 0) t.noSeek = 0;
  t.angle += a.angle;
  if (t.angle > 360.0f) t.angle = 360.0f;
  // Only the affix's own clusters weaken its power, not the total: 30 power with 5 clusters adds
  // 30 / 1.5 = 20. Fractions are cut off.
  t.power += int32_t(float(a.power) / (1.0f + 0.1f * float(a.clusters)));
  t.duration += a.duration;
  t.float12 += a.float12 + a.float12;
  t.word13 += a.word13;
  t.word14 += a.word14;
  t.destroysMissiles = int16_t(t.destroysMissiles + a.destroysMissiles);
  // An affix with neither a launch count nor a range leaves all the launch fields alone. Otherwise
  // a nonzero range replaces the old one instead of adding to it, and the first nonzero launchKind
  // stays.
  if (a.launchCount != 0 || a.range != 0) {
    t.launchCount = int16_t(t.launchCount + a.launchCount);
    if (a.range != 0) t.range = a.range;
    if (t.launchKind == 0) t.launchKind = a.launchKind;
    t.launchWord = int16_t(t.launchWord + a.launchWord);
  }
  t.piercing = int16_t(t.piercing + a.piercing);
  t.disables = int16_t(t.disables + a.disables);
  // The first nonzero push sets the direction and later affixes only strengthen it: -200 with +50
  // becomes -250.
  const int32_t size = a.push < 0 ? -a.push : a.push;
  if (t.push == 0) t.push += a.push;
  else if (t.push > 0) t.push += size;
  else t.push -= size;
  t.replenish = int16_t(t.replenish + a.replenish);
  t.refillsMissiles = int16_t(t.refillsMissiles + a.refillsMissiles);
  t.launcherNeed = int16_t(t.launcherNeed + a.launcherNeed);
  if (t.launcherNeed < 0) t.launcherNeed = 0;
  t.aim = int16_t(t.aim + a.aim);
  t.byte32 = uint8_t(t.byte32 + a.byte32);
  t.weight = int16_t(t.weight + a.weight);
  t.price += a.price;
  AppendDescription(t.description, a.description);
}

// Fields not summed here, such as ownerTeam, mask and pickupRule, come from the base record alone.
void CombineUpgrade(UpgradeSpec& t, const UpgradeSpec& a) {
  t.mass += a.mass;
  t.speedBoost += a.speedBoost;
  t.launchers = int16_t(t.launchers + a.launchers);
  t.cloaking = int16_t(t.cloaking + a.cloaking);
  t.invincibility = int16_t(t.invincibility + a.invincibility);
  t.phaseOut = int16_t(t.phaseOut + a.phaseOut);
  t.repairs = int16_t(t.repairs + a.repairs);
  t.turning = int16_t(t.turning + a.turning);
  t.targeting = int16_t(t.targeting + a.targeting);
  t.throwable += a.throwable;
  t.carrySpeedLimit += a.carrySpeedLimit;
  t.carryAccelerationLimit += a.carryAccelerationLimit;
  t.weight = uint16_t(t.weight + a.weight);
  t.price += a.price;
  AppendDescription(t.description, a.description);
}

// Steps 1-5 of composition, shared by the three kinds.
// The item's affix records in order (three prefixes, then two suffixes), up to the first
// empty byte: visit(n, record) for n = 1 ..
template <class Spec, class Visit>
void ForEachAffix(const ItemCode& item, const Spec (*affix)[kAffixRecords], Visit visit) {
  // A gap ends the walk: with bytes 2, -1, 7 only record 2 of the first table is visited. The
  // remainder keeps the index inside the table, so a byte of 40 reads record 8.
  for (int n = 1; n <= 5; ++n) {
    if (item.b[n] < 0) break;
    visit(n, affix[n - 1][item.b[n] % kAffixRecords]);
  }
}

template <class Spec, class Prefix, class Suffix>
Spec& Compose(Spec& out, const ItemCode& item, const Spec* base, const Spec (*affix)[kAffixRecords],
              Prefix prefix, Suffix suffix) {
  // A copy, so the tables stay unchanged. The unsigned cast keeps a negative base in range: -1
  // becomes 255, and 255 % 128 reads record 127.
  Spec work = base[uint8_t(item.b[0]) % kBaseRecords];
  ForEachAffix(item, affix, [&](int n, const Spec& a) {
    if (n <= 3) prefix(work, a);
    else suffix(work, a);
  });
  out = work;
  return out;
}

// Draws a number up to the sum of the weights and walks the table, subtracting each weight until
// the number falls below zero. With weights 5, 0, 3 a draw of 4 picks index 0 and a draw of 5
// picks index 2; a zero weight is never picked. Both loops must narrow the weight alike, or the
// sum and the walk would disagree. A draw is made even when the sum is 0.
template <class Spec, class Weight>
int8_t Roll(const Spec* table, int32_t count, Weight weight) {
  int32_t sum = 0;
  for (int32_t i = 0; i < count; ++i) sum += int16_t(weight(table[i]));
  int32_t r = Game::RandInt(0, sum);
  for (int32_t i = 0; i < count; ++i) {
    r -= int16_t(weight(table[i]));
    if (r < 0) return int8_t(i);
  }
  return -1;
}

}  // namespace

// Compares all six bytes, so two codes that differ only after their first -1 count as different
// although they compose alike.
bool SameItem(const ItemCode& a, const ItemCode& b) { return std::memcmp(a.b, b.b, sizeof a.b) == 0; }

// Prefixes and suffixes combine numbers and descriptions in the same way; only the place of the
// affix's name differs.
void ApplyComponentPrefix(ComponentSpec& t, const ComponentSpec& a) {
  CombineComponent(t, a);
  PrefixName(t.name, a.name);
}
void ApplyComponentSuffix(ComponentSpec& t, const ComponentSpec& a) {
  CombineComponent(t, a);
  SuffixName(t.name, a.name);
}
void ApplyMissilePrefix(MissileSpec& t, const MissileSpec& a) {
  CombineMissile(t, a);
  PrefixName(t.name, a.name);
}
void ApplyMissileSuffix(MissileSpec& t, const MissileSpec& a) {
  CombineMissile(t, a);
  SuffixName(t.name, a.name);
}
void ApplyUpgradePrefix(UpgradeSpec& t, const UpgradeSpec& a) {
  CombineUpgrade(t, a);
  PrefixName(t.name, a.name);
}
void ApplyUpgradeSuffix(UpgradeSpec& t, const UpgradeSpec& a) {
  CombineUpgrade(t, a);
  SuffixName(t.name, a.name);
}

ComponentSpec& ComposeComponent(ComponentSpec& out, const ItemCode& item) {
  const Tables& t = Current();
  return Compose(out, item, t.componentBase, t.componentAffix, ApplyComponentPrefix, ApplyComponentSuffix);
}
// Spares the copying of a whole record with its texts. It must follow any change to how
// CombineComponent treats critical; sharing ForEachAffix already keeps the choice of affixes the
// same.
int16_t ComposedCritical(const ItemCode& item) {
  const Tables& t = Current();
  // As CombineComponent adds it up.
  int16_t critical = t.componentBase[uint8_t(item.b[0]) % kBaseRecords].critical;
  ForEachAffix(item, t.componentAffix,
               [&](int, const ComponentSpec& a) { critical = int16_t(critical + a.critical); });
  return critical;
}
MissileSpec& ComposeMissile(MissileSpec& out, const ItemCode& item) {
  const Tables& t = Current();
  return Compose(out, item, t.missileBase, t.missileAffix, ApplyMissilePrefix, ApplyMissileSuffix);
}
UpgradeSpec& ComposeUpgrade(UpgradeSpec& out, const ItemCode& item) {
  const Tables& t = Current();
  return Compose(out, item, t.upgradeBase, t.upgradeAffix, ApplyUpgradePrefix, ApplyUpgradeSuffix);
}

int8_t RollComponentAffix(int32_t t) {
  const Tables& tables = Current();
  // Checked before t indexes the tables; a bad t returns without using up a random number.
  if (t < 0 || t >= kAffixTables) return -1;
  return Roll(tables.componentAffix[t], AffixCount(tables.componentAffixCount, t),
              [](const ComponentSpec& s) { return s.weight; });
}
int8_t RollMissileAffix(int32_t t) {
  const Tables& tables = Current();
  if (t < 0 || t >= kAffixTables) return -1;
  return Roll(tables.missileAffix[t], AffixCount(tables.missileAffixCount, t),
              [](const MissileSpec& s) { return s.weight; });
}
int8_t RollUpgradeAffix(int32_t t) {
  const Tables& tables = Current();
  if (t < 0 || t >= kAffixTables) return -1;
  return Roll(tables.upgradeAffix[t], AffixCount(tables.upgradeAffixCount, t),
              [](const UpgradeSpec& s) { return s.weight; });
}

int8_t PickWeightedComponent(int32_t t, const ItemCode& item) {
  const Tables& tables = Current();
  for (int32_t draw = 0; draw < kMaxPickDraws; ++draw) {
    const int8_t i = RollComponentAffix(t);
    // A failed roll ends the pick at once; only unsuitable records are drawn again.
    if (i < 0) return i;
    const ComponentSpec& record = tables.componentAffix[t][i];
    // The item is composed only when the drawn record makes the answer matter. An item that
    // already has healsIfDestroyed does not get it twice.
    if (record.healsIfDestroyed != 0) {
      ComponentSpec composed;
      if (ComposeComponent(composed, item).healsIfDestroyed != 0) continue;
    }
    // CombineComponent leaves a positive healing as it is, so a negative one would have no effect
    // on such an item.
    if (record.healing < 0) {
      ComponentSpec composed;
      if (ComposeComponent(composed, item).healing > 0) continue;
    }
    return i;
  }
  return -1;
}

int8_t PickWeightedMissile(int32_t t, int32_t baseIndex) {
  const Tables& tables = Current();
  const MissileSpec& base = tables.missileBase[uint32_t(baseIndex) % kBaseRecords];
  for (int32_t draw = 0; draw < kMaxPickDraws; ++draw) {
    const int8_t i = RollMissileAffix(t);
    if (i < 0) return i;
    const MissileSpec& record = tables.missileAffix[t][i];
    // These three tests look at the base record alone, so affixes already chosen for the missile
    // play no part.
    if (record.aim > 0 && base.aim <= -360) continue;
    if (record.speed > 0.0f && base.kind == 2) continue;
    if (record.piercing > 0 && base.piercing > 0) continue;
    return i;
  }
  return -1;
}

// Upgrades have no suitability rule, so one roll decides.
int8_t PickWeightedUpgrade(int32_t t) { return RollUpgradeAffix(t); }

}  // namespace Items
