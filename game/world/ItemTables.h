#pragma once
// The item tables the game-data file fills: per kind a base table of 128 records and five
// affix tables of 32, the ship designs, the awards and the general sounds.
#include <cstdint>
#include <memory>

#include "game/world/Items.h"

namespace Items {

constexpr int32_t kBaseRecords = 128;
constexpr int32_t kAffixTables = 5;
constexpr int32_t kAffixRecords = 32;
constexpr int32_t kDesigns = 128;
constexpr int32_t kAwards = 128;
constexpr int32_t kGeneralSounds = 15;
// Component base records 126 and 127 stand for a destroyed component and a destroyed
// shield component; the file's components end before them.
constexpr int32_t kDestroyedComponent = 126;
constexpr int32_t kDestroyedShield = 127;
constexpr int32_t kMaxFileComponents = 126;

struct ShipDesign {
  char name[64];
  uint32_t picture;
  uint32_t mask;
  float mass;
  ItemCode components[4][10];
  ItemCode armory[40];
  uint8_t collisionClass;
  int8_t asteroidDamage;
  uint8_t selfDestructWeapon;
  uint8_t randomDesign;
  uint8_t baseScan;
  uint8_t wingCount;
  float size;
  uint8_t escapeDesign;
  uint8_t countsOnlyDesignComponents;
  ItemCode upgrades[5];
};

struct Award {
  char name[32];
  uint32_t picture;
  uint8_t series;
  uint8_t minimumKills;
  float accuracy;
  uint8_t shotCount;
  int16_t money;
  int16_t experience;
};

struct Tables {
  ComponentSpec componentBase[kBaseRecords];
  ComponentSpec componentAffix[kAffixTables][kAffixRecords];
  MissileSpec missileBase[kBaseRecords];
  MissileSpec missileAffix[kAffixTables][kAffixRecords];
  UpgradeSpec upgradeBase[kBaseRecords];
  UpgradeSpec upgradeAffix[kAffixTables][kAffixRecords];
  ShipDesign designs[kDesigns];
  Award awards[kAwards];
  int32_t missileCount;
  int32_t componentCount;
  int32_t designCount;
  int32_t upgradeCount;
  int32_t awardCount;
  int32_t missileAffixCount[kAffixTables];
  int32_t componentAffixCount[kAffixTables];
  int32_t upgradeAffixCount[kAffixTables];
  int32_t generalSounds[kGeneralSounds];
};

// The tables in use; zero from program start. Never null.
Tables& Current();
// Replaces the tables in use (the loader, after a whole file was read and checked).
void Install(std::unique_ptr<Tables> tables);
// A zeroed table set.
std::unique_ptr<Tables> NewTables();

void ResetMissileAffixes();
void ResetComponentAffixes();
void ResetUpgradeAffixes();

// The records in use of affix table t (0-4) of a kind, from that kind's counts: the count
// held to the table's size, 0 for a table outside 0-4.
int32_t AffixCount(const int32_t* counts, int32_t t);

// Whether a code from outside (the lobby, a message, a record) names only loaded records: a
// base index within the kind's count (for components also the two destroyed records) and
// each affix -1 or within its table's count. An empty slot is no item.
bool IsValidComponent(const ItemCode& item);
bool IsValidMissile(const ItemCode& item);
bool IsValidUpgrade(const ItemCode& item);

// Index of the first upgrade base record named exactly "Green Pod" (the pods of teams 1-7
// follow it), 0 when there is none.
int32_t FindGreenPod();

}  // namespace Items
