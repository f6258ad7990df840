#pragma once
// Trigger zones: invisible boxes or spheres that report objects entering, staying in and
// leaving them to the mission script ("OnTrigEnter%s", "OnTrigger%s", "OnTrigExit%s").
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/PlayerTable.h"

namespace Triggers {

constexpr int32_t kInsideSlots = 100;

class MissTrigger : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kTrigger;
  // Row `index` of the loaded map's trigger table.
  explicit MissTrigger(int32_t index);
  ~MissTrigger() override;

  // The normal points from the zone to the object.
  void OnContact(Manager::BasicObj* object, const Math::Vector3& point, const Math::Vector3& normal);
  // Once per step: follow the attached object, count the contacts down, report the exits.
  void Step();
  // Clears every slot that holds the object, without an event.
  void ForgetObject(uint32_t objectId);

  void SetAttachedId(uint32_t id) { attachedId_ = id; }
  uint32_t GetAttachedId() const { return attachedId_; }
  void SetActive(bool on) { active_ = on ? 1 : 0; }
  bool IsActive() const { return active_ != 0; }
  int32_t GetIndex() const { return index_; }
  // The zone's name (empty for none).
  const char* GetName() const { return name_; }
  Math::Vector3 GetCentre() const { return position_; }
  // Objects inside, by id (0 for a free slot), and their counters.
  uint32_t InsideAt(int32_t slot) const { return inside_[slot]; }
  int32_t CounterAt(int32_t slot) const { return counters_[slot]; }

 private:
  void Raise(const char* format, Manager::BasicObj* object, const Math::Vector3& point, const Math::Vector3& normal);

  int32_t index_;
  uint8_t active_ = 1;
  Math::Vector3 position_;
  uint32_t attachedId_ = 0;
  char name_[12] = {};
  int32_t counters_[kInsideSlots] = {};
  // Ids, not pointers: an object removed meanwhile is simply not found.
  uint32_t inside_[kInsideSlots] = {};
};

// One zone per row of the loaded map's trigger table, in row order.
void CreateAll() VQ_REQUIRES(Match::PlayerDataLock());
// The removal callback: detaches and forgets the object in every zone.
void ForgetObject(Manager::BasicObj* object);

}  // namespace Triggers
