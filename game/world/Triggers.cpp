/*
 * Turns physical contacts with map zones into script calls for entering, staying and leaving.
 * CreateAll builds one zone per map row; OnContact then notes the id of each touching object in a
 * fixed slot and refreshes its counter, while Step runs the counters down and reports an exit once
 * the contacts stop. Both work on the same slots, so Step has to run once for each round of
 * contacts. When an object is removed, ForgetObject drops its id from the zones without an exit
 * call.
 */
#include "game/world/Triggers.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/ScriptGroup.h"
#include "platform/MessageBox.h"
#include "script/GameEvents.h"

namespace Triggers {

using Math::Vector3;

namespace {

// The rotation that turns the unit Z axis onto d (about the axis Z x d); the identity for a
// zero direction or one along Z.
Math::Matrix4 TurnZToward(const Vector3& direction) {
  Math::Matrix4 m;
  const double len = std::sqrt(Math::LengthSquared(direction.x, direction.y, direction.z));
  // Written as a negation so that a NaN length also returns the identity.
  if (!(len > 0.0)) return m;
  const double dx = direction.x / len, dy = direction.y / len, dz = direction.z / len;
  const double s = std::sqrt(dx * dx + dy * dy);
  // Along Z the divisor s would be zero, so the half turn for -Z is made about X instead.
  if (s < 1e-9) {
    if (dz < 0.0) m.RotateX(180.0f);
    return m;
  }
  const double kx = -dy / s, ky = dx / s;  // unit axis Z x d
  const double c = dz, n = s, t = 1.0 - c;
  // Rotation by axis and angle with no Z part in the axis. For direction (1, 0, 0), kx = 0, ky =
  // 1, c = 0 and t = 1, and the third column becomes (1, 0, 0): Z lands on X.
  const double r[3][3] = {{c + kx * kx * t, kx * ky * t, ky * n},
                          {kx * ky * t, c + ky * ky * t, -kx * n},
                          {-ky * n, kx * n, c}};
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) m.m[row + 4 * col] = float(r[row][col]);
  return m;
}

}  // namespace

MissTrigger::MissTrigger(int32_t index)
    : Manager::BasicObj(kTrigger, &Manager::TheObjectManager, 0, 1, 4, 0.0f), index_(index) {
  SetClass(kClass);
  // An index outside the table leaves the zone without name, shape or script groups.
  if (index < 0 || size_t(index) >= Mission::Triggers.size()) return;
  const MissionFile::TriggerRecord& r = Mission::Triggers[size_t(index)];
  position_ = r.centre;
  const std::string name = MissionFile::IdText(r.id);
  // Names are cut to 11 characters plus the terminator; the cut name is the one used for the group
  // and the script functions.
  std::snprintf(name_, sizeof name_, "%s", name.c_str());
  if (r.circular == 0) {
    // A box of width x height x 10.
    SetBoxSize(r.size.x * 0.5f, r.size.y * 0.5f, 5.0f);
    SetRotation(TurnZToward(r.direction));
  } else {
    SetSphereSize(r.size.x * 0.5f);
  }
  SetCollisionClass(7);
  PlaceAt(position_);
  World::JoinScriptGroup("TRIGGERS", this);
  World::JoinScriptGroup(name_, this);
}

MissTrigger::~MissTrigger() = default;

void MissTrigger::Raise(const char* format, Manager::BasicObj* object, const Vector3& point, const Vector3& normal) {
  char function[64];
  std::snprintf(function, sizeof function, format, name_);
  Script::RaiseTrigger(function, object, point, normal);
}

void MissTrigger::OnContact(Manager::BasicObj* object, const Vector3& point, const Vector3& normal) {
  // 1.
  if (object == nullptr || active_ == 0 || object->GetId() == attachedId_) return;
  const uint32_t id = object->GetId();
  // 2.
  for (int32_t i = 0; i < kInsideSlots; ++i) {
    if (inside_[i] != id) continue;
    counters_[i] = 2;
    Raise("OnTrigger%s", object, point, normal);
    return;
  }
  // 3.
  for (int32_t i = 0; i < kInsideSlots; ++i) {
    // Free slots are taken only after the whole list was searched: one may lie before the object's
    // own slot, and using it would enter the object twice.
    if (inside_[i] != 0) continue;
    inside_[i] = id;
    counters_[i] = 2;
    Raise("OnTrigEnter%s", object, point, normal);
    return;
  }
  // 4. A full list ends the game. The contacts that come before the main loop sees the quit
  // flag ask nothing more of the person.
  if (Window::quitFlag.load() != 0) return;
  Platform::MessageBox("ERROR", "Not enough collision slots for trigger!", Platform::kMessageBoxOk);
  Window::quitFlag.store(1);
}

void MissTrigger::Step() {
  // 1-2. A zone without attachment is put back at its own centre every step.
  if (attachedId_ != 0) {
    // If the attached object is not found, the zone stays at the last place it followed it to.
    if (const Manager::BasicObj* a = Manager::TheObjectManager.FindById(attachedId_)) position_ = a->GetPosition();
  }
  PlaceAt(position_);
  // 3.
  for (int32_t i = 0; i < kInsideSlots; ++i) {
    if (inside_[i] == 0) continue;
    // A contact sets 2, so one step without contact leaves 1 and the second reaches 0 and reports
    // the exit.
    if (--counters_[i] >= 1) continue;
    Manager::BasicObj* object = Manager::TheObjectManager.FindById(inside_[i]);
    // The slot is freed even when the object no longer exists; only the exit call is then left
    // out.
    inside_[i] = 0;
    counters_[i] = 0;
    if (object != nullptr) Raise("OnTrigExit%s", object, object->GetPosition(), Vector3(0.0f, 0.0f, 1.0f));
  }
}

void MissTrigger::ForgetObject(uint32_t objectId) {
  // 0 marks a free slot and is no object's id here.
  if (objectId == 0) return;
  for (int32_t i = 0; i < kInsideSlots; ++i) {
    if (inside_[i] != objectId) continue;
    inside_[i] = 0;
    counters_[i] = 0;
  }
}

void CreateAll() {
  for (size_t i = 0; i < Mission::Triggers.size(); ++i) {
    MissTrigger* t = new MissTrigger(int32_t(i));
    if (t->GetBody() == nullptr) {
      delete t;
      Console::Printf("Triggers: the physics world has no body left for trigger %d", int(i));
    }
  }
}

void ForgetObject(Manager::BasicObj* object) {
  if (object == nullptr) return;
  const uint32_t id = object->GetId();
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    MissTrigger* t = Manager::As<MissTrigger>(list[i]);
    if (t == nullptr) continue;
    // Detaching leaves the zone where it last stood, since Step then keeps placing it at
    // position_.
    if (t->GetAttachedId() == id) t->SetAttachedId(0);
    t->ForgetObject(id);
  }
}

}  // namespace Triggers
