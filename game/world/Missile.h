#pragma once
// A fired missile: a small physics body that waits (later members of a salvo), flies at a
// constant speed, seeks and steers, and expires by time or range. Every machine makes and
// flies its own copy; other objects are named by id, never held.
#include <cstdint>

#include "engine/core/Matrix4.h"
#include "game/world/BasicObj.h"
#include "game/world/Items.h"

class Ship;

// A shot's identity, shared by its missiles and waves: the first missile's object id, a
// wave's own number (top bit set), or none once the shot has scored.
constexpr uint32_t kNoOrigin = 0xFFFFFFFFu;

class Missile : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kMissile;
  // shooter: the firing ship, or the missile it splits from. firstShooter/firstShooterId:
  // for a split, the ship that fired the first missile.
  Missile(const Items::ItemCode& item, Manager::BasicObj* shooter, int32_t salvoIndex, int32_t split,
          uint32_t firstShooterId, Manager::BasicObj* firstShooter, int32_t noCluster);
  ~Missile() override;

  void OnRemove(uint32_t reason) override;

  const Items::MissileSpec& GetSpec() const { return spec_; }
  Items::ItemCode GetItem() const { return item_; }
  uint32_t GetOrigin() const { return origin_; }
  void ClearOrigin() { origin_ = kNoOrigin; }
  // The ship (or object) that fired it, 0 for none.
  uint32_t GetShooterRef() const { return shooterRef_; }
  void SetShooterRef(uint32_t id) { shooterRef_ = id; }
  uint32_t GetOwnerId() const { return shooterId_; }
  uint32_t GetTargetId() const { return targetId_; }
  void SetTargetId(uint32_t id) { targetId_ = id; }
  Math::Vector3 GetLaunchVelocity() const { return launchVelocity_; }
  void SetLaunchVelocity(const Math::Vector3& v) { launchVelocity_ = v; }
  uint32_t GetTurnCountdown() const { return turnCountdown_; }
  void SetTurnCountdown(uint32_t n) { turnCountdown_ = n; }
  void CountDownTurn() {
    if (turnCountdown_ > 0) --turnCountdown_;
  }
  bool IsSpent() const { return flag_ != 0; }
  void SetSpent() { flag_ = 1; }
  float GetFlightTime() const { return flightTime_; }
  float GetArmingTime() const { return armingTime_; }
  float GetLaunchDelay() const { return launchDelay_; }
  float GetDistanceFlown() const { return work_[1]; }
  float GetSpin() const { return work_[0]; }
  // After a push the missile keeps the speed the push gave it and stops seeking.
  void TakePushedVelocity();
  // One step of flight; dt the step length.
  void Update(float dt);

 private:
  void Launch();
  void Expire(bool byRange);
  void SearchTarget();
  void Steer(float dt);

  uint32_t shooterRef_ = 0;
  uint32_t shooterId_ = 0;
  Items::ItemCode item_;
  uint32_t targetId_ = 0;
  uint32_t origin_ = kNoOrigin;
  Math::Vector3 launchVelocity_;
  int32_t trail_ = -1;
  uint32_t turnCountdown_ = 2;
  float flightTime_ = 0.0f;
  float armingTime_ = 0.0f;
  float work_[2] = {0.0f, 0.0f};
  Math::Matrix4 launchRotation_;
  float targetingShare_ = 0.0f;
  float launchDelay_ = 0.0f;
  uint8_t flag_ = 0;
  Items::MissileSpec spec_;
};
