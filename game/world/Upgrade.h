#pragma once
// An upgrade item floating in space as a pick-up.
#include <cstdint>

#include "game/world/BasicObj.h"
#include "game/world/Items.h"

class Ship;

class Upgrade : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kUpgrade;
  // The radius of its body: a ship takes it on touching it.
  static constexpr float kRadius = 3.5f;
  Upgrade(Ship* source, float x, float y, float z, const Items::ItemCode& item);

  uint32_t WriteCreateData(uint8_t* out) override;

  Items::ItemCode GetItem() const { return item_; }
  void SetItem(const Items::ItemCode& item) { item_ = item; }
  // The first 32 bits of the item: base byte and affixes 1-3, little-endian.
  uint32_t GetValue() const;
  float GetPickupDelay() const { return pickupDelay_; }
  float GetSpinAngle() const { return spinAngle_; }
  // The ship the item came from, by id (0 for none): a ship removed meanwhile is not found.
  uint32_t GetSourceId() const { return sourceId_; }
  const Items::UpgradeSpec& GetSpec();
  // Spins, bounces off the map edges and, once its delay is over, slows by 5 % a step.
  void BounceInBounds();
  // Delay -= the frame time; below 0 it becomes exactly 0.
  void CountDownTimer();

 private:
  Items::ItemCode item_;
  float spinAngle_ = 0.0f;
  float pickupDelay_ = 1.0f;
  uint32_t sourceId_ = 0;
  Items::UpgradeSpec spec_;
};
