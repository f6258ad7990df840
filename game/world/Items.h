#pragma once
// Items: a six-byte code naming a base record and up to five affix records of one kind
// (component, missile, upgrade). The full record is composed from the item tables whenever
// it is needed and never stored.
#include <cstdint>

namespace Items {

// Byte 0 the base index (negative: empty slot); bytes 1-3 prefixes, 4-5 suffixes, each an
// index into affix table n of the kind or -1. Composition stops at the first negative affix.
struct ItemCode {
  int8_t b[6] = {-1, -1, -1, -1, -1, -1};

  ItemCode() = default;
  explicit ItemCode(int8_t base) : b{base, -1, -1, -1, -1, -1} {}
  bool IsEmpty() const { return b[0] < 0; }
  int8_t Base() const { return b[0]; }
};

bool SameItem(const ItemCode& a, const ItemCode& b);

struct ComponentSpec {
  char name[128];
  uint32_t image;
  int32_t health;
  int16_t critical;
  int16_t launchers;
  int16_t shieldEffect;
  float mass;
  float speedChange;
  float accelerationChange;
  int32_t turnChange;
  int16_t targeting;
  int16_t scanners;
  int16_t healing;
  int16_t replenish;
  uint8_t healsIfDestroyed;
  int8_t ramDamage;
  uint16_t weight;
  uint32_t price;
  uint8_t componentsSaved;
  uint16_t saveCostDivisor;
  char description[256];
};

struct MissileSpec {
  char name[128];
  uint32_t sound;
  uint32_t image;
  float speed;
  float seeking;
  float mass;
  int16_t noSeek;
  float angle;
  int32_t power;
  int32_t duration;
  int32_t clusters;
  float float12;
  int32_t word13;
  int32_t word14;
  int16_t word15;
  int16_t destroysMissiles;
  int16_t word17;
  int16_t word18;
  uint16_t range;
  int16_t launchCount;
  uint8_t launchKind;
  int16_t launchWord;
  uint8_t byte23;
  int16_t piercing;
  int16_t disables;
  int32_t push;  // hundredths
  int16_t kind;
  int16_t replenish;
  int16_t refillsMissiles;
  int16_t launcherNeed;
  int16_t aim;
  uint8_t byte32;
  int16_t weight;
  uint32_t price;
  float firstColour[4];
  float secondColour[4];
  char description[256];
};

struct UpgradeSpec {
  char name[128];
  uint32_t sound;
  uint32_t image;
  float mass;
  float speedBoost;
  int16_t launchers;
  int16_t cloaking;
  int16_t invincibility;
  int16_t phaseOut;
  int16_t repairs;
  int16_t turning;
  int16_t targeting;
  float throwable;
  int8_t ownerTeam;
  uint32_t mask;
  int8_t pickupRule;
  uint8_t missionCritical;
  float carrySpeedLimit;
  float carryAccelerationLimit;
  uint16_t weight;
  uint32_t price;
  uint8_t spawnedAlly;
  uint8_t allyKeepsSlot;
  char description[258];
};

ComponentSpec& ComposeComponent(ComponentSpec& out, const ItemCode& item);
// The critical field of ComposeComponent's record alone (the turn step asks it of every
// component of every ship at every step).
int16_t ComposedCritical(const ItemCode& item);
MissileSpec& ComposeMissile(MissileSpec& out, const ItemCode& item);
UpgradeSpec& ComposeUpgrade(UpgradeSpec& out, const ItemCode& item);

void ApplyComponentPrefix(ComponentSpec& target, const ComponentSpec& affix);
void ApplyComponentSuffix(ComponentSpec& target, const ComponentSpec& affix);
void ApplyMissilePrefix(MissileSpec& target, const MissileSpec& affix);
void ApplyMissileSuffix(MissileSpec& target, const MissileSpec& affix);
void ApplyUpgradePrefix(UpgradeSpec& target, const UpgradeSpec& affix);
void ApplyUpgradeSuffix(UpgradeSpec& target, const UpgradeSpec& affix);

// The weighted roll over affix table t + 1 of a kind (t 0-4): -1 when nothing has weight.
int8_t RollComponentAffix(int32_t t);
int8_t RollMissileAffix(int32_t t);
int8_t RollUpgradeAffix(int32_t t);

// Rolls until the affix suits the item. After kMaxPickDraws unsuitable draws the pick gives
// up with -1 (no affix): the same draws, and so the same answer, on every machine.
constexpr int32_t kMaxPickDraws = 64;
int8_t PickWeightedComponent(int32_t t, const ItemCode& item);
int8_t PickWeightedMissile(int32_t t, int32_t baseIndex);
int8_t PickWeightedUpgrade(int32_t t);

}  // namespace Items
