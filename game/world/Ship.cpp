/*
 * Builds a ship from a design record, derives its statistics from what is fitted, and moves it.
 * The constructor copies the design's components, armory and upgrades; RecomputeStats then works
 * out mass, speed, turning, launchers, targeting and scan range from those copies, and the item
 * setters here run it again after a change. Facing is the second column of the rotation, negated,
 * and the steering code takes thrust and velocity from it. The planned path is rebuilt from
 * position and velocity, so both must be up to date before its end point is set. Moves hang in a
 * linked chain that the ship owns and deletes.
 */
#include "game/world/Ship.h"

#include <algorithm>

#include <cmath>
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/core/Matrix4.h"
#include "engine/core/Window.h"
#include "game/world/PlayerTable.h"
#include "game/world/Curves.h"
#include "game/world/Fx.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Stats.h"
#include "script/Groups.h"

namespace {

using Math::Vector3;

// Takes a column of the rotation, not a row. Column 1 points out of the tail, so callers negate it
// to get the facing.
Vector3 Axis(const Math::Matrix4& m, int axis) { return Vector3(m.At(0, axis), m.At(1, axis), m.At(2, axis)); }

Vector3 Scaled(const Vector3& v, float s) { return Vector3::Scale(v, s); }

float LengthOf(const Vector3& v) { return Math::Length(v.x, v.y, v.z); }

Math::Matrix4 AxesMatrix(const Vector3& x, const Vector3& y, const Vector3& z) {
  Math::Matrix4 m;
  const Vector3 axes[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    m.m[0 + 4 * c] = axes[c].x;
    m.m[1 + 4 * c] = axes[c].y;
    m.m[2 + 4 * c] = axes[c].z;
  }
  return m;
}

// The index must lie below both the loaded count and the fixed table size. A -1 that arrives as
// unsigned is huge and so also gives 0.
uint32_t CheckedDesign(uint32_t design) {
  const Items::Tables& t = Items::Current();
  return design < uint32_t(t.designCount) && design < uint32_t(Items::kDesigns) ? design : 0;
}

// Timed states count whole turns from 0 to 32767: taking more turns than are left leaves none
// (a cloak below 0 would never count down to its end), and a sum past 16 bits does not wrap
// into a count below 0.
int16_t AddTurns(int16_t turns, int16_t n) {
  // Summed in 32 bits before the cut: 32767 + 10 gives 32777 and is held at 32767, while 3 + -5
  // gives -2 and becomes 0.
  const int32_t sum = int32_t(turns) + int32_t(n);
  return int16_t(sum < 0 ? 0 : (sum > INT16_MAX ? INT16_MAX : sum));
}

}  // namespace

// The fields fill 4 + 4 + 8 + 4 + 4 + 8 = 32 bytes; the first gap puts the time at offset 8. Read
// must skip the same gap.
void Ship::MoveRecord::Write(uint8_t* out) const {
  Core::ByteWriter w(out, kBytes);
  w.u32(shipId);
  w.zeros(4);
  w.f64(time);
  w.f32(thrust);
  w.f32(turn);
  w.zeros(8);
}

void Ship::MoveRecord::Read(const uint8_t* in) {
  Core::ByteReader r(in, kBytes);
  shipId = r.u32();
  r.skip(4);
  time = r.f64();
  thrust = r.f32();
  turn = r.f32();
  newer = older = nullptr;
}

// Walks the chain in a loop, so a long one costs no stack depth. The older link is cleared first,
// which leaves a kept record as a valid chain of one.
void Ship::MoveRecord::DeleteChain(MoveRecord* record, bool freeSelf) {
  if (record == nullptr) return;
  MoveRecord* next = record->older;
  record->older = nullptr;
  while (next != nullptr) {
    MoveRecord* after = next->older;
    next->older = nullptr;
    delete next;
    next = after;
  }
  if (freeSelf) delete record;
}

Ship::Ship(uint32_t design) : Manager::BasicObj(kShip, &Manager::TheObjectManager, 0, 0, 2, 8.0f) {
  SetClass(kClass);
  // An index from a record or a message that names no loaded design builds design 0.
  design_ = CheckedDesign(design);
  const Items::ShipDesign& d = GetDesign();
  // A design of size 0 (or less) gets the body a size-32 design gets, not a negative one.
  const float designSize = d.size > 0.0f ? d.size : 32.0f;
  // A size of 32 gives a radius of (16 - 1) * 0.5 = 7.5.
  SetSphereSize(BodyRadiusOf(designSize));
  SetMass(d.mass);
  SetPosition(0.0f, 0.0f, 0.0f);
  BasicObj::SetCollisionClass(0);
  size_ = designSize;
  SetName(d.name);
  baseScan_ = d.baseScan;
  baseMass_ = d.mass;
  countsOnly_ = d.countsOnlyDesignComponents;
  escapeDesign_ = d.escapeDesign;
  designClass_ = d.collisionClass;
  if (designClass_ != 0) BasicObj::SetCollisionClass(designClass_);
  texture_ = d.picture;
  mask_ = d.mask;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) components_[k][i] = startComponents_[k][i] = d.components[k][i];
  for (int n = 0; n < 40; ++n) armory_[n] = startArmory_[n] = d.armory[n];
  // The array has no initialiser of its own, and 0 would mean armory slot 0, so every entry must
  // be set to empty before anything reads it.
  for (int8_t& l : launchers_) l = kEmpty;
  for (int u = 0; u < 5; ++u) upgrades_[u] = d.upgrades[u];
  SetCurvePoint(0.0f, 0.0f, 0.0f, 2, true);
  // Needs the components, armory and upgrades copied above, as it reads all three.
  RecomputeStats();
  launchersTaken_ = 0;
  const Items::Tables& t = Items::Current();
  for (int n = 0; n < 40; ++n) {
    if (armory_[n].IsEmpty()) continue;
    const uint8_t cls = t.missileBase[uint8_t(armory_[n].Base()) % Items::kBaseRecords].byte23;
    // Keeps the first armory slot found for each class from 1 to 3. With classes 0, 2, 2 in slots
    // 0, 1, 2, preferredSlot_[1] becomes 1 and the later slot 2 is ignored.
    if (cls >= 1 && cls <= 3 && preferredSlot_[cls - 1] < 0) preferredSlot_[cls - 1] = n;
  }
  // The engine's exhaust: yellow flame cooling to violet, thinned and steered every step.
  engineEmitter_ = GameFx::NewEmitter(GameFx::ExhaustTexture, 8.0f, GetPosition(),
                                      Vector3::Negate(Vector3::Normalized(GetVelocity())), 30.0f, 50.0f, 0.6f, 20.0f,
                                      10.0f, GameFx::Colour{1.0f, 1.0f, 0.0f, 1.0f},
                                      GameFx::Colour{0.6549f, 0.0f, 0.9019f, 0.4f});
  // An idle record with no thrust and no turn heads the chain from the start, so the first
  // PushMove already has a previous move to link to.
  moveHead_ = new MoveRecord();
  moveHead_->shipId = GetId();
  moveHead_->time = Game::WorldClock;
}

Ship::~Ship() {
  GameFx::DeleteEmitter(engineEmitter_);
  MoveRecord::DeleteChain(moveHead_, true);
  moveHead_ = nullptr;
}

const Items::ShipDesign& Ship::GetDesign() const { return Items::Current().designs[design_ % Items::kDesigns]; }

const Items::ShipDesign& Ship::BuildCurrentDesign() {
  if (current_ == nullptr) current_ = std::make_unique<Items::ShipDesign>();
  Items::ShipDesign& d = *current_;
  d = GetDesign();
  std::memset(d.name, 0, sizeof d.name);
  // Copies no more than the smaller of the two name buffers; the last byte is then forced to zero
  // so the name always ends.
  std::memcpy(d.name, name_, sizeof name_ < sizeof d.name ? sizeof name_ : sizeof d.name);
  d.name[sizeof d.name - 1] = 0;
  d.picture = texture_;
  d.mask = mask_;
  d.size = size_;
  d.collisionClass = designClass_;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) d.components[k][i] = components_[k][i];
  for (int i = 0; i < 40; ++i) d.armory[i] = armory_[i];
  for (int i = 0; i < 5; ++i) d.upgrades[i] = upgrades_[i];
  return d;
}

uint32_t Ship::WriteCreateData(uint8_t* out) {
  Core::ByteWriter w(out, 4);
  w.u32(design_);
  return 4;
}

void Ship::SetName(const char* text) {
  // Must run before the buffer is cleared, because name_ still holds the old group's name. The
  // text must not point into name_ itself, or the clearing would wipe it before the copy. Names
  // are cut at 31 characters.
  Script::MoveObjectBetweenGroups(name_, text, this);
  std::memset(name_, 0, sizeof name_);
  if (text != nullptr) std::strncpy(name_, text, sizeof name_ - 1);
}

// Composes into the ship's one specCache_, which GetStartComponentSpec fills too, so copy the spec
// before asking for another. The kind wraps to 0-3, the slot is held to 0-9, and an empty slot
// gives null.
const Items::ComponentSpec* Ship::GetComponentSpec(int32_t kind, int32_t slot) {
  const Items::ItemCode& item = components_[kind & 3][Slot10(slot)];
  if (item.IsEmpty()) return nullptr;
  return &Items::ComposeComponent(specCache_, item);
}

const Items::ComponentSpec* Ship::GetStartComponentSpec(int32_t kind, int32_t slot) {
  const Items::ItemCode& item = startComponents_[kind & 3][Slot10(slot)];
  if (item.IsEmpty()) return nullptr;
  return &Items::ComposeComponent(specCache_, item);
}

void Ship::SetMissileSlot(int32_t slot, const Items::ItemCode& item, bool alsoStarting) {
  armory_[Slot40(slot)] = item;
  if (alsoStarting) startArmory_[Slot40(slot)] = item;
  RecomputeStats();
}

// The slot's active flag stays as it was, so an item put into an active slot takes effect at once
// in the recompute.
void Ship::SetUpgradeItem(int32_t slot, const Items::ItemCode& item) {
  upgrades_[Slot5(slot)] = item;
  RecomputeStats();
}

int32_t Ship::CountComponentsWithValue() {
  int32_t n = 0;
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 10; ++i) {
      const Items::ItemCode& item = components_[k][i];
      if (!item.IsEmpty() && Items::ComposedCritical(item) != 0) ++n;
    }
  return n;
}

int32_t Ship::SumRamDamage(int32_t side) {
  int32_t sum = 0;
  for (int i = 0; i < 10; ++i) {
    const int8_t base = components_[side & 3][i].Base();
    // Empty slots have a base below 0; destroyed components start at kDestroyedComponent. Neither
    // adds ram damage.
    if (base < 0 || base >= Items::kDestroyedComponent) continue;
    if (const Items::ComponentSpec* s = GetComponentSpec(side, i)) sum += s->ramDamage;
  }
  return sum;
}

// Adds up the launcher need of loaded armory entries only: two missiles needing 1 and 2 give 3.
// Upgrade launchers and the negative markers count for nothing here.
uint8_t Ship::GetUsedLaunchers() {
  uint8_t used = 0;
  Items::MissileSpec spec;
  for (int8_t entry : launchers_) {
    if (entry < 0 || entry > 39 || armory_[entry].IsEmpty()) continue;
    used = uint8_t(used + Items::ComposeMissile(spec, armory_[entry]).launcherNeed);
  }
  return used;
}

bool Ship::HasLauncherEntry(int32_t entry) const {
  for (int8_t l : launchers_)
    if (l == entry) return true;
  return false;
}

// Mode -1 reserves the first empty launcher and ignores the entry, mode 1 loads the entry, and
// mode 0 unloads it. Other modes do nothing, and a refused load is silent, so a caller that must
// know has to look at the launchers afterwards.
void Ship::AssignLauncher(int32_t mode, int32_t entry) {
  if (mode == -1) {
    for (int8_t& l : launchers_) {
      if (l == kEmpty) {
        l = kReserved;
        return;
      }
    }
    mode = 1;
  }
  if (mode == 1) {
    if (entry >= 0 && entry <= 39) {
      if (armory_[entry].IsEmpty()) return;
      Items::MissileSpec spec;
      const int32_t need = Items::ComposeMissile(spec, armory_[entry]).launcherNeed;
      // With 3 launchers used and 4 active, a missile needing 2 is refused, since 5 > 4. Entries
      // 40-44 skip this test and need only an empty place in the array.
      if (int8_t(GetUsedLaunchers()) + need > GetActiveLaunchers()) return;
    } else if (entry < 40 || entry > 44) {
      return;
    }
    for (int8_t& l : launchers_) {
      if (l == kEmpty) {
        l = int8_t(entry);
        return;
      }
    }
    return;
  }
  if (mode != 0) return;
  // Only the first match is unloaded, so the same missile slot loaded twice stays loaded once.
  for (int8_t& l : launchers_) {
    if (l == entry) {
      l = kEmpty;
      break;
    }
  }
  // Closes the gaps and keeps the firing order: 3, empty, 7 becomes 3, 7, empty.
  for (int i = 0; i < 10; ++i) {
    if (launchers_[i] != kEmpty) continue;
    for (int j = i + 1; j < 10; ++j) {
      if (launchers_[j] != kEmpty) {
        launchers_[i] = launchers_[j];
        launchers_[j] = kEmpty;
        break;
      }
    }
  }
}

// Shifts the later entries down over the removed one. Disabled launchers sit at the front, so
// their count drops first when one of them goes, and the front is then marked again to match the
// count.
void Ship::RemoveLauncher(int32_t i) {
  const int32_t at = Slot10(i);
  if (launchers_[at] == kDisabled) --disabledLaunchers_;
  for (int j = at; j < 9; ++j) launchers_[j] = launchers_[j + 1];
  launchers_[9] = kEmpty;
  for (int j = 0; j < disabledLaunchers_ && j < 10; ++j) launchers_[j] = kDisabled;
}

void Ship::DisableLaunchers(int16_t n) {
  disabledLaunchers_ = int16_t(disabledLaunchers_ + n);
  // Whatever was loaded in the front launchers is overwritten and lost. The count may pass 10, so
  // the loop also stops at the end of the array.
  for (int j = 0; j < disabledLaunchers_ && j < 10; ++j)
    if (launchers_[j] != kDisabled) launchers_[j] = kDisabled;
}

void Ship::ToggleSelfDestruct() {
  selfDestruct_ = selfDestruct_ ? 0 : 1;
  if (selfDestruct_) {
    // The marker takes the first empty launcher; when all ten are taken, only the flag records the
    // order.
    for (int8_t& l : launchers_) {
      if (l == kEmpty) {
        l = kSelfDestruct;
        return;
      }
    }
    return;
  }
  // Removal pulls the next entry into place i, so the index moves on only when nothing was
  // removed.
  for (int i = 0; i < 10;) {
    if (launchers_[i] == kSelfDestruct) RemoveLauncher(i);
    else ++i;
  }
}

void Ship::ToggleUpgrade(int32_t slot) {
  const int32_t u = Slot5(slot);
  Items::UpgradeSpec spec;
  if (upgradeActive_[u]) {
    upgradeActive_[u] = 0;
    if (upgrades_[u].IsEmpty()) return;
    Items::ComposeUpgrade(spec, upgrades_[u]);
    // Runs after the active flag is cleared, so the speed cap and launcher count used below no
    // longer include this upgrade.
    RecomputeStats();
    if (spec.throwable > 0.0f) AssignLauncher(0, 40 + u);
    // The top speed may just have dropped, so the current setting is applied again to cap it and
    // redraw the path: a setting of 130 under a new top speed of 100 becomes 100, unless
    // countsOnly_ lifts the cap.
    if (spec.speedBoost > 0.0001f || spec.turning > 0) SetSpeedSetting(speed_);
    // Unload from the back until the launchers fit again. Armory slot 0 is passed over, so
    // a ship whose only overload is slot 0 would loop for ever: a few passes are enough.
    for (int pass = 0; pass < 10 && GetActiveLaunchers() < int8_t(GetUsedLaunchers()); ++pass) {
      for (int i = 9; i >= 0 && GetActiveLaunchers() < int8_t(GetUsedLaunchers()); --i)
        if (launchers_[i] != 0) AssignLauncher(0, launchers_[i]);
    }
    return;
  }
  upgradeActive_[u] = 1;
  if (upgrades_[u].IsEmpty()) return;
  Items::ComposeUpgrade(spec, upgrades_[u]);
  RecomputeStats();
  if (spec.throwable > 0.0f) AssignLauncher(1, 40 + u);
}

// Starts every total afresh, so repeated calls do not pile up. The order matters: item sums and
// upgrade limits come first, then scaling by mass, then the owner's skills, and the minimums last.
void Ship::RecomputeStats() {
  launcherCapacity_ = 0;
  topSpeed_ = 0.0f;
  acceleration_ = 0.0f;
  turnRate_ = 0;
  accelerationComponents_ = 0;
  targeting_ = targetingBonus_;
  scanRange_ = int16_t(baseScan_ + 50);
  float mass = baseMass_;
  const Items::ShipDesign& design = GetDesign();
  for (int i = 0; i < 10; ++i) {
    for (int k = 0; k < 4; ++k) {
      if (components_[k][i].IsEmpty()) continue;
      // A copy, because the GetStartComponentSpec call below reuses the same cache.
      const Items::ComponentSpec s = *GetComponentSpec(k, i);
      launcherCapacity_ += s.launchers;
      // With countsOnly_ set, a component changes speed, acceleration and turning only if it
      // matches the design's item in that very slot. Its launchers, targeting and scanners count
      // either way.
      const bool counts = countsOnly_ == 0 || Items::SameItem(components_[k][i], design.components[k][i]);
      if (counts) {
        // Sides 0 and 2 give speed and acceleration in full but only turning losses; sides 1 and 3
        // do the reverse. A part with +10 speed and +5 turning adds 10 speed on side 0, but 5
        // turning on side 1.
        if (k == 0 || k == 2) {
          topSpeed_ += s.speedChange;
          acceleration_ += s.accelerationChange;
          if (s.turnChange < 0) turnRate_ += s.turnChange;
        } else {
          if (s.speedChange < 0.0f) topSpeed_ += s.speedChange;
          if (s.accelerationChange < 0.0f) acceleration_ += s.accelerationChange;
          turnRate_ += s.turnChange;
        }
      }
      // The mass is that of the component the slot started with, counted while the slot is not
      // empty.
      if (const Items::ComponentSpec* start = GetStartComponentSpec(k, i)) mass += start->mass;
      targeting_ = int16_t(targeting_ + s.targeting);
      scanRange_ = int16_t(scanRange_ + s.scanners);
      if (s.accelerationChange > 0.0f) ++accelerationComponents_;
    }
  }
  Items::MissileSpec missile;
  for (const Items::ItemCode& item : armory_)
    if (item.Base() != -1) mass += Items::ComposeMissile(missile, item).mass;
  // Keeps the active count from going below 0 here: a capacity of 2 with 3 taken becomes 2 taken,
  // none active.
  if (launcherCapacity_ - launchersTaken_ < 0) launchersTaken_ = int8_t(launcherCapacity_);
  Items::UpgradeSpec u;
  for (int slot = 0; slot < 5; ++slot) {
    if (upgrades_[slot].IsEmpty()) continue;
    Items::ComposeUpgrade(u, upgrades_[slot]);
    mass += u.mass;
    // A limit of 0 means none. Limits act on the running value in slot order, so a limit of 50 in
    // slot 0 and an active boost of 10 in slot 1 end at 70.
    if (u.carrySpeedLimit > 0.0f && topSpeed_ > u.carrySpeedLimit) topSpeed_ = u.carrySpeedLimit;
    if (u.carryAccelerationLimit > 0.0f && acceleration_ > u.carryAccelerationLimit)
      acceleration_ = u.carryAccelerationLimit;
    if (upgradeActive_[slot]) {
      acceleration_ += u.speedBoost;
      topSpeed_ += 2.0f * u.speedBoost;
      turnRate_ += u.turning;
      launcherCapacity_ += u.launchers;
      targeting_ = int16_t(targeting_ + u.targeting);
    }
  }
  SetMass(mass);
  // A hull with nothing in it weighs nothing; its values are then left unscaled rather
  // than divided by zero.
  if (mass > 0.0f) {
    // A mass of 200 leaves the values unchanged and 400 halves them: 300 becomes 150.
    topSpeed_ = topSpeed_ * 200.0f / mass;
    acceleration_ = acceleration_ * 200.0f / mass;
    turnRate_ = int32_t(float(turnRate_) * 200.0f / mass);
  }
  // Skill bonuses come after the mass scaling, so a heavy load does not shrink them. A pilot skill
  // of 4 adds 35 to top speed (35.2 cut), 17 to acceleration and 8 to turning.
  const Match::PlayerRecord owner = Match::PlayerCopy(Match::FindPlayerSlot(team_, teamSlot_));
  const float p = owner.skills[Match::kPilot];
  topSpeed_ += float(int32_t((0.025f * p + 1.0f) * 8.0f * p));
  acceleration_ += float(int32_t((0.025f * p + 1.0f) * 4.0f * p));
  turnRate_ += int32_t((0.025f * p + 1.0f) * 2.0f * p);
  // The minimums come last, so no mix of penalties and load leaves a ship unable to move or turn.
  if (turnRate_ < 5) turnRate_ = 5;
  if (acceleration_ < 5.0f) acceleration_ = 5.0f;
  if (topSpeed_ < 10.0f) topSpeed_ = 10.0f;
  if (topSpeed_ < 120.0f && countsOnly_) topSpeed_ = 120.0f;
  const float s = owner.skills[Match::kSniper];
  // A sniper skill of 5 gives 6.75, cut to 6, plus 1 makes 7; a skill of 0 still gives 1.
  targeting_ = int16_t(targeting_ + int32_t((0.025f * s + 1.0f) * 1.2f * s) + 1);
  const float r = owner.skills[Match::kScanner];
  scanRange_ = int16_t(scanRange_ + int32_t((0.025f * r + 1.0f) * 8.0f * r));
}

void Ship::AddTargetingBonus(int16_t amount) {
  // The bonus is kept apart from targeting_, which each recompute rebuilds from it.
  targetingBonus_ = int16_t(targetingBonus_ + amount);
  RecomputeStats();
}

void Ship::SetTargetingBonus(int16_t n) {
  targetingBonus_ = n;
  RecomputeStats();
}

Vector3 Ship::Facing() const { return Vector3::Negate(Axis(GetRotation(), 1)); }

void Ship::SetSpeedSetting(float v) {
  if (v > topSpeed_ && countsOnly_ == 0) v = topSpeed_;
  speed_ = v;
  const Vector3 a = Axis(GetRotation(), 1);
  const Vector3 velocity = Scaled(a, -v);
  // The velocity must be set before the curve point, since the rebuild reads it. The end point
  // lies one second of flight straight ahead.
  ApplyVelocity(velocity);
  const Vector3 end = Vector3::Add(GetPosition(), velocity);
  SetCurvePoint(end.x, end.y, end.z, 2, true);
  UpdateExhaust();
}

bool Ship::AtRest() const {
  // The margin covers the rounding of a unit facing scaled by the stop speed.
  return LengthOf(GetVelocity()) <= std::max(kStopSpeed, stopSpeed_) * 1.001f;
}

bool Ship::HeldThisTurn() const {
  return turnStartNoted_ && LengthOf(Vector3::Subtract(GetPosition(), turnStart_)) < kHeldDistance;
}

void Ship::UpdateExhaust() {
  GameFx::SetTrail(engineEmitter_, GetPosition(), GetVelocity());
  // A cloaked ship's trail would give it away: it is sent far off the map.
  if (cloakTurns_ != 0) GameFx::SetEmitter(engineEmitter_, Vector3(90000.0f, 0.0f, 0.0f), Vector3(), Vector3());
}

// Setting the end point with rebuild on replaces points 0 and 1, so values written to those two
// last only until then.
void Ship::SetCurvePoint(float x, float y, float z, int32_t point, bool rebuild) {
  const int32_t at = point < 0 ? 0 : (point > 2 ? 2 : point);
  curve_[at] = Vector3(x, y, z);
  if (at == 2 && rebuild) RebuildCurve();
}

void Ship::RebuildCurve() {
  curve_[0] = GetPosition();
  curve_[1] = ControlPointFor(curve_[2]);
}

Math::Vector3 Ship::ControlPointFor(const Math::Vector3& destination) const {
  const Vector3 from = GetPosition();
  const Vector3 u = Vector3::Normalized(GetVelocity());
  const Vector3 d = Vector3::Subtract(destination, from);
  const float along = float(Vector3::Dot(d, u));
  const float across = LengthOf(Vector3::Subtract(d, Scaled(u, along)));
  // The middle point lies on the current line of flight, so the path leaves along it. From the
  // origin flying along x to (10, 4), along is 10 and across 4, which puts it at 3 + 5.5 = 8.5 on
  // x.
  return Vector3::Add(from, Scaled(u, 0.75f * across + 0.55f * along));
}

void Ship::Orient(float x, float y, float z) {
  // A facing of another length (a hand-written mission's) would turn the ship by a stretched
  // matrix and speed it by its length: it is taken as its direction, and one of no length (or
  // no number) leaves the ship facing as it does. A facing of length 1 is taken as it is.
  Vector3 d(x, y, z);
  const double l2 = Math::LengthSquared(x, y, z);
  // The test is negated so that a length that is not a number fails it and is dealt with here too.
  if (!(std::fabs(l2 - 1.0) <= kFacingSlack))
    d = l2 > double(1e-6f) && std::isfinite(l2) ? Vector3::Normalized(d) : Facing();
  const Vector3 up(0.0f, 0.0f, 1.0f);
  // The second column is the reversed direction, so Facing gives d back.
  SetRotation(AxesMatrix(Vector3::Cross(Vector3::Negate(d), up), Vector3::Negate(d), up));
  // A drifting or bumped ship turns without changing its course.
  if (driftTurns_ == 0 && bump_ == 0) ApplyVelocity(Scaled(d, speed_));
}

void Ship::SetTexture(uint32_t texture) {
  texture_ = texture;
  Stats::SetShipTexture(GetId(), texture);
}

void Ship::SetMaskTexture(uint32_t mask) {
  mask_ = mask;
  Stats::SetShipMask(GetId(), mask);
}

void Ship::SetBaseMass(float mass) {
  // Swaps the old base mass for the new in the total: 250 with a base going from 100 to 130 gives
  // 280. Speed and turning follow only at the next RecomputeStats.
  SetMass(GetMass() + mass - baseMass_);
  baseMass_ = mass;
}

void Ship::SetSize(float size) {
  size_ = size < 1.0f ? 32.0f : size;
  // The waves' reach tests read the sizes.
  if (GetManager() != nullptr) GetManager()->Touch();
  SetSphereSize(BodyRadiusOf(size_));
  SetCollisionClass(designClass_);
  // The reported size is one byte, so larger sizes are sent as 255; converting a bigger float
  // directly would be undefined.
  const float whole = size_ < 255.0f ? size_ : 255.0f;
  Stats::SetShipSize(GetId(), uint8_t(whole));
}

void Ship::SetCollisionClass(uint8_t cls) {
  designClass_ = cls;
  // While a fade lasts the body stays in class 4; the class stored here comes back when
  // EndTurnCounters ends the fade.
  BasicObj::SetCollisionClass(fadeTurns_ < 1 ? cls : 4);
}

void Ship::SetBaseScan(int8_t value) {
  scanRange_ = int16_t(scanRange_ + (value - int8_t(baseScan_)));
  baseScan_ = uint8_t(value);
}

void Ship::SaveDriftState() {
  const Vector3 v = GetVelocity(), p = GetPosition(), l = GetAngularMomentum();
  // Only motion in the plane and spin about z are kept, so a restore also clears any tilt or
  // height.
  driftVelocity_ = Vector3(v.x, v.y, 0.0f);
  driftPosition_ = Vector3(p.x, p.y, 0.0f);
  driftSpin_ = Vector3(0.0f, 0.0f, l.z);
}

void Ship::RestoreDriftState() {
  ApplyVelocity(driftVelocity_);
  // Places the ship one frame beyond the saved point, so it drifts on instead of standing still:
  // from x 5 at speed 10 with a frame of 0.02 s it goes to 5.2.
  PlaceAt(Vector3::Add(driftPosition_, Scaled(driftVelocity_, Window::frameSeconds)));
  SetAngularMomentum(driftSpin_.x, driftSpin_.y, driftSpin_.z);
  stepFlag_ = 0;
}

void Ship::GiveCloak(int16_t n) {
  // Tested before the turns are added: a new cloak starts its elapsed count at 0, while extending
  // a running one keeps it.
  if (cloakTurns_ <= 0) cloakTimer_ = 0;
  cloakTurns_ = AddTurns(cloakTurns_, n);
}

void Ship::GiveInvincibility(int16_t n) { invincibleTurns_ = AddTurns(invincibleTurns_, n); }

void Ship::GiveFade(int16_t n) {
  fadeTurns_ = AddTurns(fadeTurns_, n);
  if (fadeTurns_ > 0) BasicObj::SetCollisionClass(4);
}

// There is no floor at 0, so this is for a ship whose cloak is running.
void Ship::CountDownCloak() {
  cloakTurns_ = int16_t(cloakTurns_ - 1);
  cloakTimer_ = int16_t(cloakTimer_ + 1);
}

void Ship::EndTurnCounters() {
  if (--invincibleTurns_ <= 0) invincibleTurns_ = 0;
  if (--fadeTurns_ <= 0) fadeTurns_ = 0;
  // A ship whose own class is 4 is held at one fade turn and so counts as faded for good.
  if (designClass_ == 4) fadeTurns_ = 1;
  BasicObj::SetCollisionClass(fadeTurns_ > 0 ? 4 : designClass_);
  // Clears the turn's bonus and recomputes, which also drops any value set through SetTargeting.
  SetTargetingBonus(0);
}

// The ship takes ownership, so the record must come from new. Everything older than the head is
// deleted before linking, which leaves the new move and the one before it.
void Ship::PushMove(MoveRecord* record) {
  if (record == nullptr) return;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  if (moveHead_ != nullptr) MoveRecord::DeleteChain(moveHead_, false);
  record->older = moveHead_;
  record->newer = nullptr;
  if (moveHead_ != nullptr) moveHead_->newer = record;
  moveHead_ = record;
  timeSinceHeadMove_ = 0.0;
}

void Ship::SaveMoveState() {
  savedFacing_ = Vector3::Negate(Axis(GetRotation(), 1));
  savedPosition_ = GetPosition();
  savedVelocity_ = GetVelocity();
}

void Ship::RestoreMoveState() {
  // Turned first: turning also sets the velocity along the new facing.
  Orient(savedFacing_.x, savedFacing_.y, savedFacing_.z);
  PlaceAt(savedPosition_);
  ApplyVelocity(savedVelocity_);
}

void Ship::FlyStep(float dt) {
  timeSinceHeadMove_ += double(dt);
  const float r = moveHead_ != nullptr ? moveHead_->turn : 0.0f;
  const float h = moveHead_ != nullptr ? moveHead_->thrust : 0.0f;
  // Drift takes away steering: a driftFraction_ of 0.25 leaves three quarters of both turn and
  // thrust.
  const float control = 1.0f - driftFraction_;
  if (r != 0.0f) {
    Math::Matrix4 m = GetRotation();
    m.RotateZ(dt * r * control);
    SetRotation(m);
  }
  if (h != 0.0f) {
    const Vector3 q = GetVelocity();
    const float a = dt * h * control;
    // Thrust wears the old motion down by 3a and adds 4a along the facing. At speed 100 straight
    // ahead with a = 1 that gives 97 + 4 = 101; sideways motion only shrinks, so the ship swings
    // round to its heading.
    float s = LengthOf(q) - std::fabs(3.0f * a);
    if (s < 0.0f) s = 0.0f;
    Vector3 v = Vector3::Add(Scaled(Vector3::Normalized(q), s), Scaled(Axis(GetRotation(), 1), -4.0f * a));
    if (LengthOf(v) > topSpeed_) v = Scaled(Vector3::Normalized(v), topSpeed_);
    ApplyVelocity(v);
    // Adds just the share of the step owed to the change in velocity; the straight part, v times
    // dt, is not added here, while ApplyMove adds it itself.
    PlaceAt(Vector3::Add(GetPosition(), Scaled(Vector3::Subtract(v, q), 0.5f * dt)));
  }
}

// Re-flies a move at once in steps of 0.02 s, at full control whatever the drift, and leaves the
// move chain and its timer alone. A span that is zero, negative or not a number does nothing.
void Ship::ApplyMove(Ship* ship, const MoveRecord& record, float span) {
  if (ship == nullptr || !(span > 0.0f)) return;
  float t = 0.0f;
  while (t < span) {
    float dt = 0.02f;
    bool last = false;
    // The last step is shortened to fit: a span of 0.05 runs as 0.02, 0.02 and 0.01. The flag ends
    // the loop even if rounding leaves t just short of the span.
    if (t + 0.02f > span) {
      dt = span - t;
      last = true;
    }
    t += dt;
    const Vector3 v = ship->GetVelocity();
    ship->PlaceAt(Vector3::Add(ship->GetPosition(), Scaled(v, dt)));
    if (record.turn != 0.0f) {
      Math::Matrix4 m = ship->GetRotation();
      m.RotateZ(dt * record.turn);
      ship->SetRotation(m);
    }
    if (record.thrust != 0.0f) {
      const float a = dt * record.thrust;
      float speed = LengthOf(v) - std::fabs(3.0f * a);
      if (speed < 0.0f) speed = 0.0f;
      Vector3 next = Scaled(Vector3::Normalized(v), speed);
      next = Vector3::Add(next, Scaled(Axis(ship->GetRotation(), 1), -4.0f * a));
      if (LengthOf(next) > ship->GetTopSpeed()) next = Scaled(Vector3::Normalized(next), ship->GetTopSpeed());
      ship->ApplyVelocity(next);
      // v is still the velocity from the start of the step, so this adds half the change over dt
      // to the straight move made above.
      ship->PlaceAt(Vector3::Add(ship->GetPosition(), Scaled(Vector3::Subtract(next, v), 0.5f * dt)));
    }
    if (last) break;
  }
}
