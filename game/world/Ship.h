#pragma once
// The ship a player commands: a copy of one design's components, armory and upgrades, the
// statistics derived from them, its planned path for the turn and its chain of moves.
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/Items.h"

namespace Items {
struct ShipDesign;
}

class Ship : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kShip;
  // Launcher entries besides armory slots 0-39 and upgrade launchers 40-44.
  enum : int8_t { kEmpty = -1, kReserved = -2, kDisabled = -3, kSelfDestruct = -4 };
  static constexpr int32_t kFirstUpgradeLauncher = 40;  // upgrade slot u launches as 40 + u
  static bool IsLauncherEntry(int32_t entry) { return entry >= kSelfDestruct && entry < kFirstUpgradeLauncher + 5; }
  // A facing is a direction in the plane: of length 1, within the rounding of a turned ship's
  // axes. Orient takes any other it is given (a hand-written mission's) as its direction.
  static constexpr double kFacingSlack = 1e-3;  // on the length squared
  static bool IsFacing(float x, float y) { return std::fabs(double(x) * x + double(y) * y - 1.0) <= kFacingSlack; }

  // One planned manoeuvre; the first 24 bytes are the "ClientMove" payload.
  struct MoveRecord {
    static constexpr size_t kBytes = 32;
    uint32_t shipId = 0;
    double time = 0.0;
    float thrust = 0.0f;
    float turn = 0.0f;
    MoveRecord* newer = nullptr;
    MoveRecord* older = nullptr;

    // The 32 bytes as they travel; the links travel as zero and are set on arrival.
    void Write(uint8_t* out) const;
    void Read(const uint8_t* in);
    // Deletes every record behind the older link, one by one; with freeSelf also this one.
    static void DeleteChain(MoveRecord* record, bool freeSelf);
  };

  explicit Ship(uint32_t design);
  ~Ship() override;

  void OnRemove(uint32_t reason) override;
  uint32_t WriteCreateData(uint8_t* out) override;

  // Identity.
  uint32_t GetDesignIndex() const { return design_; }
  const Items::ShipDesign& GetDesign() const;
  // The ship's own design record refreshed from its live loadout: name, graphic, team-mask
  // texture, size, collision class, components, armory and upgrades over its design's other
  // fields. Valid until the next call on this ship.
  const Items::ShipDesign& BuildCurrentDesign();
  const char* GetName() const { return name_; }
  void SetName(const char* text);
  int8_t GetTeam() const { return team_; }
  void SetTeam(int8_t team) { team_ = team; }
  uint8_t GetTeamSlot() const { return teamSlot_; }
  void SetTeamSlot(uint8_t slot) { teamSlot_ = slot; }
  float GetSize() const { return size_; }
  // The radius of the ship's body in the physics world: what it touches (a pod, a base, a
  // rock) it touches within this of its centre plus the other body's radius.
  float BodyRadius() const { return BodyRadiusOf(size_); }
  static float BodyRadiusOf(float size) { return (size * 0.5f - 1.0f) * 0.5f; }
  bool IsDead() const { return dead_ != 0; }

  // What mission scripts change: look, size, mass, scanner and collision class.
  void SetTexture(uint32_t texture);
  void SetMaskTexture(uint32_t mask);
  // The picture the ship is drawn with (its design's until a script sets another).
  uint32_t GetGraphic() const { return texture_; }
  uint32_t GetMaskTexture() const { return mask_; }
  void SetBaseMass(float mass);
  // A size below 1 becomes 32; the body follows.
  void SetSize(float size);
  // The class the ship collides in when not faded; a faded ship's body stays in class 4.
  void SetCollisionClass(uint8_t cls);
  uint8_t GetShipCollisionClass() const { return designClass_; }
  void SetBaseScan(int8_t value);
  int8_t GetBaseScan() const { return int8_t(baseScan_); }
  // Turning to a heading then leaves the velocity alone.
  void SetBump() { bump_ = 1; }
  bool IsBumped() const { return bump_ != 0; }

  // Loadout.
  const Items::ComponentSpec* GetComponentSpec(int32_t kind, int32_t slot);
  const Items::ComponentSpec* GetStartComponentSpec(int32_t kind, int32_t slot);
  Items::ItemCode GetComponentItem(int32_t kind, int32_t slot) const { return components_[kind & 3][Slot10(slot)]; }
  // Writes a slot with its bookkeeping: the starting copy and the installation list follow a
  // real component or an emptying, never a destruction.
  void SetComponent(int32_t kind, int32_t slot, const Items::ItemCode& item, bool addFlag = false);
  // Damage (amount > 0) or repair (< 0) from a side; the shield effect number of the
  // component that stopped the damage, 0 for none.
  int32_t TakeDamage(int32_t amount, int32_t side, int8_t piercing);
  int32_t PickHitComponent(int32_t& side, int8_t piercing);
  // The components fitted since the ship was built, by (side, slot).
  int32_t GetInstallationCount() const { return installCount_; }
  void GetInstallation(int32_t i, int32_t* side, int32_t* slot) const;
  bool HasInstallation(int32_t kind, int32_t slot) const;
  bool TryAddInstallation(int32_t side, int32_t slot);
  // Self-destruct: the components fitted during the match that are still as fitted go with
  // the crew to the escape craft, round its four sides; the ship keeps the first ones its
  // components can save.
  void TransferToEscape(Ship* escape);
  void SetLastAttacker(uint8_t player, int32_t team) {
    if (team != team_) lastAttacker_ = player;
  }
  void SetStruck() { struck_ = 1; }
  uint8_t IsStruck() const { return struck_; }
  void RequestDriftRestore() { stepFlag_ = 1; }
  Items::ItemCode GetStartComponent(int32_t kind, int32_t slot) const { return startComponents_[kind & 3][Slot10(slot)]; }
  Items::ItemCode GetMissileSlot(int32_t slot) const { return armory_[Slot40(slot)]; }
  void SetMissileSlot(int32_t slot, const Items::ItemCode& item, bool alsoStarting);
  Items::ItemCode GetStartMissileSlot(int32_t slot) const { return startArmory_[Slot40(slot)]; }
  Items::ItemCode GetUpgradeItem(int32_t slot) const { return upgrades_[Slot5(slot)]; }
  void SetUpgradeItem(int32_t slot, const Items::ItemCode& item);
  bool IsUpgradeActive(int32_t slot) const { return upgradeActive_[Slot5(slot)] != 0; }
  void ToggleUpgrade(int32_t slot);
  int32_t CountComponentsWithValue();
  int32_t SumRamDamage(int32_t side);

  // Launchers.
  void AssignLauncher(int32_t mode, int32_t entry);
  int8_t GetLauncher(int32_t i) const { return launchers_[Slot10(i)]; }
  void SetLauncher(int32_t i, int8_t entry) { launchers_[Slot10(i)] = entry; }
  int32_t GetLauncherCount() const { return launcherCapacity_; }
  int32_t GetActiveLaunchers() const { return launcherCapacity_ - launchersTaken_; }
  uint8_t GetUsedLaunchers();
  bool HasLauncherEntry(int32_t entry) const;
  void RemoveLauncher(int32_t i);
  void DisableLaunchers(int16_t n);
  int16_t GetDisabledLaunchers() const { return disabledLaunchers_; }
  void ClearLaunchersTaken() { launchersTaken_ = 0; }
  void ToggleSelfDestruct();
  bool IsSelfDestructSet() const { return selfDestruct_ != 0; }

  // Derived statistics.
  void RecomputeStats();
  float GetTopSpeed() const { return topSpeed_; }
  float GetAcceleration() const { return acceleration_; }
  int32_t GetTurnRate() const { return turnRate_; }
  int16_t GetTargeting() const { return targeting_; }
  int16_t GetScanRange() const { return scanRange_; }
  float GetBaseMass() const { return baseMass_; }
  bool CountsOnlyDesignComponents() const { return countsOnly_ != 0; }
  void AddTargetingBonus(int16_t amount);
  void SetTargetingBonus(int16_t n);
  // The current targeting; the bonus stays, so the next recompute restores it.
  void SetTargeting(int16_t n) { targeting_ = n; }

  // Motion.
  // What a stop leaves a ship: a turn never ends with a ship slower than this, and one that
  // was stopped dead (against a wall, a gate, another ship), or held where it was for the
  // whole turn (HeldThisTurn), keeps this speed along its facing.
  static constexpr float kStopSpeed = 1.0f;
  // No faster than a stop leaves it: kStopSpeed, or what the drift left it when a turn ended
  // with the ship adrift (stopped by a collision), as long as it coasts on at that speed. A
  // ship that bounced off a gate ends the turn with a few units of speed along its facing,
  // still nose to the gate, and coasts back into it. Such a
  // ship has no heading worth turning from and may set off any way; the player's pointer and
  // the computer players both plan by this one rule.
  bool AtRest() const;
  // What the ship's last stop left it: the turn's end sets it for a ship that ended the turn
  // adrift, keeps it for one that coasted on at that speed, and sets kStopSpeed for one that
  // flew a plan of its own.
  float GetStopSpeed() const { return stopSpeed_; }
  void SetStopSpeed(float speed) { stopSpeed_ = speed; }
  // The turn's start notes where every ship stands.
  void NoteTurnStart() {
    turnStart_ = GetPosition();
    turnStartNoted_ = true;
  }
  // Held where it was: the ship ends the turn less than kHeldDistance from where it stood as
  // the turn began. A ship that a barrier or a gate held against its plan ends the turn so,
  // still at some speed along its facing: the turn's end stops it dead. False for a ship that
  // came into the match during the turn.
  bool HeldThisTurn() const;
  // Half the shortest path a plan may give (5): a plan, however short and bent, takes a ship
  // farther.
  static constexpr float kHeldDistance = 2.5f;
  float GetSpeed() const { return speed_; }
  void SetSpeedValue(float v) { speed_ = v; }
  void SetSpeedSetting(float v);
  // Steers the exhaust trail by the ship's motion; a cloaked ship shows none.
  void UpdateExhaust();
  int32_t GetEngineEmitter() const { return engineEmitter_; }
  void SetCurvePoint(float x, float y, float z, int32_t point, bool rebuild);
  Math::Vector3 GetCurvePoint(int32_t point) const { return curve_[point < 0 ? 0 : (point > 2 ? 2 : point)]; }
  void RebuildCurve();
  // The middle point of the path a rebuild would give from where the ship is now to
  // `destination`: the curve the ship flies once that destination is set.
  Math::Vector3 ControlPointFor(const Math::Vector3& destination) const;
  void Orient(float x, float y, float z);
  uint8_t GetDriftTurns() const { return driftTurns_; }
  void SetDriftTurns(uint8_t n) { driftTurns_ = n; }
  void SaveDriftState();
  void RestoreDriftState();
  uint8_t GetStepFlag() const { return stepFlag_; }
  void SetStepFlag(uint8_t f) { stepFlag_ = f; }

  // Turn counters.
  int16_t GetCloakTurns() const { return cloakTurns_; }
  int16_t GetInvincibleTurns() const { return invincibleTurns_; }
  int16_t GetFadeTurns() const { return fadeTurns_; }
  // Add n turns (fewer for n below 0); each count stays within 0 to 32767.
  void GiveCloak(int16_t n);
  void GiveInvincibility(int16_t n);
  void GiveFade(int16_t n);
  void CountDownCloak();
  void EndTurnCounters();

  // Moves.
  MoveRecord* GetMoveHead() const { return moveHead_; }
  void PushMove(MoveRecord* record);
  double GetTimeSinceHeadMove() const { return timeSinceHeadMove_; }
  void FlyStep(float dt);
  static void ApplyMove(Ship* ship, const MoveRecord& record, float span);
  // The state when the current move began (facing, position, velocity), which a late
  // direct-control move re-runs from on the machine that decides.
  void SaveMoveState();
  // Back to the saved position and velocity, turned toward the saved facing.
  void RestoreMoveState();

  // References to other objects are held by id, so a removed object leaves nothing dangling.
  uint32_t GetTargetId() const { return targetId_; }
  void SetTargetId(uint32_t id) { targetId_ = id; }
  // Turns since the current cloak began (0 in its first turn).
  int16_t GetCloakElapsed() const { return cloakTimer_; }
  // The battlefield view's values on the ship: its idle-pulse timer (counts down while its
  // owner has not looked at it this planning phase), whether it counts as cloaked for the
  // local player, and whether a scanner of the local team reveals it (both of the last
  // frame that drew it).
  float GetIdlePulse() const { return idlePulse_; }
  void SetIdlePulse(float t) { idlePulse_ = t; }
  int16_t GetSeenCloak() const { return seenCloak_; }
  void SetSeenCloak(int16_t n) { seenCloak_ = n; }
  uint8_t GetViewFlag() const { return revealed_; }
  void SetRevealed(uint8_t on) { revealed_ = on; }
  uint8_t GetLastAttacker() const { return lastAttacker_; }
  uint8_t GetEscapeDesign() const { return escapeDesign_; }
  Math::Vector3 GetLastPosition() const { return lastPosition_; }
  void SetLastPosition(const Math::Vector3& p) { lastPosition_ = p; }

 private:
  static int32_t Slot5(int32_t i) { return i < 0 ? 0 : (i > 4 ? 4 : i); }
  static int32_t Slot10(int32_t i) { return i < 0 ? 0 : (i > 9 ? 9 : i); }
  static int32_t Slot40(int32_t i) { return i < 0 ? 0 : (i > 39 ? 39 : i); }
  Math::Vector3 Facing() const;

  int8_t team_ = 0;
  uint8_t teamSlot_ = 0;
  char name_[32] = {};
  uint8_t baseScan_ = 0;
  float size_ = 32.0f;
  uint8_t designClass_ = 0;
  float baseMass_ = 0.0f;
  uint8_t countsOnly_ = 0;
  uint8_t escapeDesign_ = 0;
  uint32_t design_ = 0;
  Math::Vector3 curve_[3];
  Math::Vector3 driftVelocity_, driftPosition_, driftSpin_;
  Items::ItemCode startArmory_[40];
  Items::ItemCode armory_[40];
  int8_t launchers_[10];
  int32_t launcherCapacity_ = 0;
  int32_t accelerationComponents_ = 0;
  int8_t launchersTaken_ = 0;
  uint8_t lastAttacker_ = 255;
  float topSpeed_ = 0.0f;
  float acceleration_ = 0.0f;
  int32_t turnRate_ = 0;
  int16_t targeting_ = 0;
  uint32_t targetId_ = 0;
  Items::ItemCode components_[4][10];
  Items::ItemCode startComponents_[4][10];
  float speed_ = 1.0f;
  float stopSpeed_ = kStopSpeed;
  Math::Vector3 turnStart_;
  bool turnStartNoted_ = false;
  uint8_t selfDestruct_ = 0;
  int16_t cloakTurns_ = 0;
  int16_t cloakTimer_ = 0;
  int16_t invincibleTurns_ = 0;
  int16_t fadeTurns_ = 0;
  int16_t targetingBonus_ = 0;
  int16_t scanRange_ = 0;
  Items::ItemCode upgrades_[5];
  uint8_t upgradeActive_[5] = {};
  int16_t disabledLaunchers_ = 0;
  Math::Vector3 lastPosition_;
  int32_t engineEmitter_ = -1;
  Items::ComponentSpec specCache_;
  uint8_t stepFlag_ = 0;
  uint8_t driftTurns_ = 0;
  float driftFraction_ = 0.0f;
  MoveRecord* moveHead_ = nullptr;
  double timeSinceHeadMove_ = 0.0;
  Math::Vector3 savedFacing_{0.0f, 1.0f, 0.0f};
  Math::Vector3 savedPosition_;
  Math::Vector3 savedVelocity_;
  uint8_t dead_ = 0;
  int32_t preferredSlot_[3] = {-1, -1, -1};
  int8_t installCount_ = 0;
  int32_t installSide_[20] = {};
  int32_t installSlot_[20] = {};
  uint8_t struck_ = 0;
  uint32_t texture_ = 0;
  uint32_t mask_ = 0;
  uint8_t bump_ = 0;
  float idlePulse_ = 0.0f;
  int16_t seenCloak_ = 0;
  uint8_t revealed_ = 0;
  std::unique_ptr<Items::ShipDesign> current_;
};
