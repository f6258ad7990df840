/*
 * Keeps a floating item moving inside the map and packs it for sending. CountDownTimer runs the
 * pick-up delay down from one second, and BounceInBounds reads that delay to decide when the item
 * starts to slow.
 */
#include "game/world/Upgrade.h"

#include "engine/core/ByteStream.h"
#include "engine/core/Window.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

Upgrade::Upgrade(Ship* source, float x, float y, float z, const Items::ItemCode& item)
    : Manager::BasicObj(kAsteroidOrUpgrade, &Manager::TheObjectManager, 0, 0, 2, 0.0f), item_(item) {
  SetClass(kClass);
  SetPosition(x, y, z);
  SetSphereSize(kRadius);
  SetMass(9.0f);
  SetCollisionClass(1);
  sourceId_ = source != nullptr ? source->GetId() : 0;
}

uint32_t Upgrade::WriteCreateData(uint8_t* out) {
  Core::ByteWriter w(out, 22);
  // The 22 bytes are 4 for the source id, 12 for the position and the rest for the item code; a
  // missing source goes out as -1.
  w.i32(sourceId_ != 0 ? int32_t(sourceId_) : -1);
  const Math::Vector3 p = GetPosition();
  w.f32(p.x);
  w.f32(p.y);
  w.f32(p.z);
  for (int8_t b : item_.b) w.i8(b);
  return 22;
}

uint32_t Upgrade::GetValue() const {
  // The item's first four bytes as one little-endian word.
  return Core::ByteReader(item_.b, sizeof item_.b).u32();
}

// Composed anew into spec_ on each call, so a changed item shows at once, but an earlier returned
// reference sees the new values too.
const Items::UpgradeSpec& Upgrade::GetSpec() { return Items::ComposeUpgrade(spec_, item_); }

void Upgrade::CountDownTimer() {
  pickupDelay_ -= Window::frameSeconds;
  if (pickupDelay_ < 0.0f) pickupDelay_ = 0.0f;
}

void Upgrade::BounceInBounds() {
  const float dt = Window::frameSeconds;
  spinAngle_ += 300.0f * dt;
  Math::Vector3 p = GetPosition();
  Math::Vector3 v = GetVelocity();
  constexpr float kMin = -1000.0f, kMax = 1000.0f;
  float* coordinates[2] = {&p.x, &p.y};
  float* velocities[2] = {&v.x, &v.y};
  for (int axis = 0; axis < 2; ++axis) {
    // The position is clamped as well as the velocity reversed; left outside, the item would be
    // turned round again on the next step.
    if (*coordinates[axis] > kMax) {
      *coordinates[axis] = kMax;
      *velocities[axis] = -*velocities[axis];
    } else if (*coordinates[axis] < kMin) {
      *coordinates[axis] = kMin;
      *velocities[axis] = -*velocities[axis];
    }
  }
  // The factor applies per call, not per second: about half the speed is left after 14 steps.
  if (pickupDelay_ <= 0.0f) v = Math::Vector3::Scale(v, 0.95f);
  PlaceAt(p);
  ApplyVelocity(v);
}
