/*
 * Moves, tests and draws the rings and beams that ships and missiles fire. Fire and Chain build a
 * wave from an item code and hand it to a fixed list that owns it. StepAll advances each wave,
 * deletes it when Advance returns true and otherwise tests it against the objects, where a hit can
 * damage, push and chain a further wave into the same list. Shooters and targets are held as ids
 * and looked up when needed, so they may vanish between steps. The waves and missiles of one shot
 * share an origin number, through which the shot is counted as a hit once.
 */
#include "game/world/Wave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/Trig.h"
#include "engine/core/TrigTables.h"
#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/Asteroids.h"
#include "game/world/ShipDestruction.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"

namespace {

using Math::Matrix4;
using Math::Vector3;

// Owns its waves. The first `count` entries are filled without gaps, in no lasting order, since
// StepAll fills a hole with the last wave.
Wave* list[Waves::kMaxWaves] = {};
int32_t count = 0;
uint32_t nextSerial = 0;

// Cosine of half an arc in whole degrees, the index wrapped into the table.
float HalfArcCosine(int32_t arc) {
  // Halving in whole degrees drops the half of an odd arc: 90 gives the cosine of 45 degrees, and
  // 91 does too. A full 360 gives index 180, the lowest cosine, so no direction falls outside.
  int32_t i = (arc / 2) % 360;
  if (i < 0) i += 360;
  return Math::CosTable[i];
}

Manager::BasicObj* Find(uint32_t id) { return id != 0 ? Manager::TheObjectManager.FindById(id) : nullptr; }

const Items::MissileSpec& BaseOf(int32_t index) {
  // The cast and the remainder bring any index, negative ones included, into the table.
  return Items::Current().missileBase[uint8_t(index) % Items::kBaseRecords];
}

}  // namespace

Wave::Wave(const Items::ItemCode& item) : item_(item) {
  Items::ComposeMissile(spec_, item_);
  // The top bit is always set, so serials stay in 0x80000000 to 0xFFFFFFFF while the counter below
  // it wraps. A wave is its own origin until Fire or Chain says otherwise.
  serial_ = 0x80000000u | (nextSerial++ & 0x7FFFFFFFu);
  origin_ = serial_;
  for (Hit& h : hits_) h = Hit{0, 0.0f};
}

Wave::~Wave() {
  // Gives back the use taken in StartParticles, under the same word15 condition, so the two must
  // change together.
  if (spec_.word15 != 0 && particleKind_ >= 0) GameFx::ReleaseKindUse(particleKind_);
}

void Wave::StartParticles() {
  if (spec_.word15 == 0) return;
  // Each wave takes a kind of its own because Advance redefines its colours as the wave fades; a
  // shared kind would fade the particles of other waves too.
  particleKind_ = GameFx::NewKind();
  GameFx::DefineKind(particleKind_, GameFx::ExhaustTexture, 0.7f, 0.0f, 0.0f,
                     GameFx::Colour{spec_.firstColour[0], spec_.firstColour[1], spec_.firstColour[2], spec_.firstColour[3]},
                     GameFx::Colour{spec_.secondColour[0], spec_.secondColour[1], spec_.secondColour[2], spec_.secondColour[3]},
                     10.0f);
  GameFx::AddKindUse(particleKind_);
}

Wave* Wave::Fire(const Items::ItemCode& item, Manager::BasicObj* shooter, uint32_t shooterId, uint32_t origin) {
  // Checked before the wave is built, so a refused shot uses up no serial and the later Add finds
  // room.
  if (count >= Waves::kMaxWaves) {
    Console::Printf("The wave list is full: a wave was not fired\n");
    return nullptr;
  }
  Wave* w = new Wave(item);
  const Items::MissileSpec& s = w->spec_;
  // shooterId_ is the id credited with hits and spared by them, as the caller gives it.
  // shooterRef_ is the object the wave came from and may follow. Forget clears only the second, so
  // a kill is still credited after the shooter has gone.
  w->shooterId_ = shooterId;
  w->shooterRef_ = shooter != nullptr ? shooter->GetId() : 0;
  if (origin != 0) w->origin_ = origin;
  bool missileLaunchWord = false;
  bool guided = false;
  if (shooter != nullptr) {
    w->position_ = shooter->GetPosition();
    Matrix4 r = shooter->GetRotation();
    // A wave's forward direction is +Y, which this half turn lays along the shooter's -Y.
    r.RotateZ(180.0f);
    w->orientation_ = r;
    if (const Missile* m = Manager::As<Missile>(shooter)) missileLaunchWord = m->GetSpec().launchWord != 0;
  }
  if (Ship* ship = Manager::As<Ship>(shooter)) {
    Manager::BasicObj* target = Find(ship->GetTargetId());
    // Homing needs a living target entry, some targeting left once the item's aim is added, and an
    // aim above -75.
    if (target != nullptr && int32_t(ship->GetTargeting()) + s.aim > 0 && s.aim > -75) {
      guided = true;
      Vector3 point = target->GetPosition();
      if (s.kind != 2 && s.speed != 0.0f) {
        const float d = Math::Length(Vector3::Subtract(point, w->position_));
        // Leads the target by the time the ring needs to its present distance: 100 units at speed
        // 50 adds two seconds of the target's velocity. Beams are not led, as their speed field
        // serves as their length.
        point = Vector3::Add(point, Vector3::Scale(target->GetVelocity(), d / s.speed));
      }
      const Vector3 a = Vector3::Normalized(Matrix4::InverseRotate(Vector3::Subtract(point, w->position_), w->orientation_));
      float q = std::fmin(float(ship->GetTargeting()), 75.0f);
      float angle = Math::AcosDegrees(a.y);
      // The turn is limited to half the cone of aim plus targeting. With aim 30 and targeting 90,
      // q is 75, the cone 105 and the largest turn 52.5 degrees.
      const float most = (float(s.aim) + q) * 0.5f;
      if (angle > most) angle = most;
      // A positive turn about Z carries +Y toward -X, so a target on the +X side needs a negative
      // one.
      w->orientation_.TurnZ(a.x > 0.0f ? -angle : angle);
      w->targetRef_ = target->GetId();
      w->aim_ = int16_t(int32_t(float(s.aim) + q));
      // Only what completes a full circle is charged to the ship: aim 300 with q 75 makes 375, so
      // 60 is taken from its targeting rather than 75.
      if (int32_t(float(s.aim) + q) > 360) q = 360.0f - float(s.aim);
      ship->SetTargeting(int16_t(ship->GetTargeting() - int32_t(q)));
    }
  }
  // Only an unguided wave drifts with its shooter. A launch word on the wave, or on the missile
  // that fired it, leaves the velocity alone.
  if (shooter != nullptr && s.launchWord == 0 && !guided && !missileLaunchWord) w->velocity_ = shooter->GetVelocity();
  GameFx::PlayAt(int32_t(BaseOf(item.Base()).sound), 255, w->position_);
  Waves::Add(w);
  w->StartParticles();
  return w;
}

Wave* Wave::Chain(const Items::ItemCode& item, const Wave& parent, uint32_t shooterId, uint32_t origin) {
  if (count >= Waves::kMaxWaves) {
    Console::Printf("The wave list is full: a follow-up wave was not fired\n");
    return nullptr;
  }
  Wave* w = new Wave(item);
  w->position_ = parent.position_;
  w->shooterId_ = shooterId;
  w->origin_ = origin != 0 ? origin : parent.serial_;
  // The scored mark passes to the follow-up, so a shot that has already counted does not count
  // again through its children.
  w->scored_ = parent.scored_;
  GameFx::PlayAt(int32_t(BaseOf(item.Base()).sound), 255, w->position_);
  Waves::Add(w);
  w->StartParticles();
  return w;
}

void Wave::Forget(uint32_t id) {
  if (shooterRef_ == id) shooterRef_ = 0;
  if (targetRef_ == id) targetRef_ = 0;
}

// True means the hit is new and its effects should be applied; false means the object is still
// listed or there is no room. Slots are taken in order and hitCount_ never goes down, so an object
// struck again after its timer ran out takes a further slot.
bool Wave::RegisterHit(Manager::BasicObj* object, bool countable) {
  const uint32_t id = object->GetId();
  for (int32_t i = 0; i < hitCount_; ++i)
    if (hits_[i].objectId == id) return false;
  // A full list treats everything else as already hit.
  if (hitCount_ >= kMaxHits) return false;
  // The timer is the pause in seconds before the same object can be struck again: 4 clusters give
  // 0.5 - 0.2 = 0.3. Above 10 clusters it starts negative, and Advance leaves a negative timer
  // alone, so the entry stays.
  hits_[hitCount_++] = Hit{id, 0.5f - 0.05f * float(spec_.clusters)};
  // A shot counts as a hit at most once, with some power, and only against another team.
  if (countable && spec_.destroysMissiles == 0 && scored_ == 0 && origin_ != kNoOrigin && spec_.power >= 1) {
    const int32_t shooterTeam = Stats::GetShipTeam(shooterId_);
    const Ship* ship = Manager::As<Ship>(object);
    const int32_t objectTeam = ship != nullptr ? ship->GetTeam() : -1;
    if (shooterTeam != objectTeam) {
      Stats::CountShotHit(shooterId_);
      scored_ = 1;
      // Clears the origin on the shot's other waves and missiles, and on this wave once it is
      // listed. The number is passed by value, so clearing origin_ on the way does not disturb the
      // search.
      Waves::SetShotScored(origin_);
    }
  }
  return true;
}

void Wave::AddImmune(const Manager::BasicObj* object) {
  if (object == nullptr) return;
  for (int32_t i = 0; i < hitCount_; ++i)
    if (hits_[i].objectId == object->GetId()) return;
  if (hitCount_ >= kMaxHits) return;
  // 200 seconds against at most about half a second for a normal hit with no negative cluster
  // value: in effect the object is spared.
  hits_[hitCount_++] = Hit{object->GetId(), 200.0f};
}

// Returns true when the wave is over, and the caller then deletes it. The order matters: the place
// and direction are settled first, then particles are laid on the ring at its present radius, and
// only then does the radius grow and get checked against the range.
bool Wave::Advance(float dt) {
  const Items::MissileSpec& s = spec_;
  const bool fixed = s.launchWord != 0;
  // 1.
  if (!fixed) position_ = Vector3::Add(position_, Vector3::Scale(velocity_, dt));
  // 2.
  for (int32_t i = 0; i < kAgedHits && i < hitCount_; ++i) {
    Hit& h = hits_[i];
    if (h.timer > 0.0f) {
      h.timer -= dt;
      // An id of 0 matches no listed object, so the object can be struck again. Only the first
      // kAgedHits entries are aged; later ones hold for the wave's life.
      if (h.timer <= 0.0f) h.objectId = 0;
    } else if (h.timer == 0.0f) {
      h.objectId = 0;
    }
    if (h.timer == 1.0f) h.timer = 0.0f;
  }
  // 3.
  if (s.word17 != 0) orientation_.TurnZ(float(s.word17) * dt * 4.0f * 360.0f / 127.0f);
  Ship* shooter = Manager::As<Ship>(Find(shooterRef_));
  // 4.
  if (s.kind == 1 && (s.word13 > 359 || s.word17 != 0) && shooter != nullptr) position_ = shooter->GetPosition();
  // 5.
  if (s.kind == 2 && shooter != nullptr) {
    Manager::BasicObj* target = Find(targetRef_);
    // Without a target to hold, a beam takes the ship's heading afresh each step. While it holds
    // one it keeps its own direction, and the turns below add up from step to step.
    if (s.word17 == 0 && (aim_ <= 0 || target == nullptr)) {
      Matrix4 r = shooter->GetRotation();
      r.RotateZ(180.0f);
      orientation_ = r;
    }
    position_ = shooter->GetPosition();
    if (target != nullptr && aim_ > 0) {
      const Vector3 a =
          Vector3::Normalized(Matrix4::InverseRotate(Vector3::Subtract(target->GetPosition(), position_), orientation_));
      float angle = Math::AcosDegrees(a.y);
      // At most half the cone is turned in a step: aim_ 105 allows 52.5 degrees.
      if (angle > float(aim_) * 0.5f) angle = float(aim_) * 0.5f;
      orientation_.TurnZ(a.x > 0.0f ? -angle : angle);
    }
    // A beam does not grow; its radius is its length and is set from the speed field.
    radius_ = s.speed;
  }
  // 6. Particles along the ring.
  if (s.kind == 1 && s.word15 != 0) {
    const float k = (1.0f - Fade()) * 0.5f + 0.5f;
    GameFx::DefineKind(particleKind_, GameFx::ExhaustTexture, 0.7f, 0.0f, 0.0f,
                       GameFx::Colour{k * s.firstColour[0], k * s.firstColour[1], k * s.firstColour[2], k * s.firstColour[3]},
                       GameFx::Colour{k * s.secondColour[0], k * s.secondColour[1], k * s.secondColour[2],
                                      k * s.secondColour[3]},
                       10.0f);
    // A full ring makes 100 particles a second, a narrower arc its share.
    const float amount = float(s.word13) / 360.0f * 100.0f * dt;
    int32_t n = int32_t(amount);
    // The fraction is settled by chance so that the average holds at any frame rate. With dt 0.025
    // a full ring is due 2.5: two are made, and a third half of the time.
    if (Rand(0.0f, 1.0f) < amount - float(n)) ++n;
    const float arc = float(s.word13);
    for (int32_t i = 0; i < n; ++i) {
      // A random angle within the arc, centred on +Y, at the ring's present radius.
      const Vector3 local = GameFx::TurnedZ(Vector3(0.0f, radius_, 0.0f), -arc * 0.5f + Rand(0.0f, 1.0f) * arc);
      const Vector3 at = Vector3::Add(position_, Matrix4::TransformPoint(orientation_, local));
      GameFx::Spawn(at, fixed ? Vector3() : velocity_, particleKind_);
    }
  }
  // 7.
  radius_ += dt * s.speed;
  // 8.
  if (s.kind == 1 && s.range == 0) return true;
  if (radius_ >= float(s.range) || s.kind == 2) {
    if (s.duration < 1) return true;
    // A huge linger_ means the final phase has not begun. It is then set to tenths of a second, so
    // duration 15 becomes 1.5, and counting down begins on the next step.
    if (linger_ > 1.0e20f) {
      linger_ = float(s.duration) * 0.1f;
    } else {
      linger_ -= dt;
      if (linger_ <= 0.0f) return true;
    }
    // While it lingers the wave is held at its full size, undoing the growth added above.
    radius_ = s.kind == 2 ? s.speed : float(s.range);
  }
  return false;
}

// Runs from 0 for a fresh wave toward 1 at its end. Without a duration it is the share of the
// range covered: 50 of 200 gives 0.25. With one it stays 0 until the range is reached, then
// follows the linger time: duration 20 with 0.5 seconds left gives (2 - 0.5) / 2 = 0.75.
float Wave::Fade() const {
  const Items::MissileSpec& s = spec_;
  const float range = float(s.range);
  float f = range != 0.0f ? radius_ / range : 0.0f;
  if (s.duration > 0) {
    const float tenths = float(s.duration) * 0.1f;
    f = radius_ < range ? 0.0f : (tenths - (linger_ > 1.0e20f ? tenths : linger_)) / tenths;
  }
  return f;
}

void Wave::FollowUp(const Manager::BasicObj* struck) {
  const Items::MissileSpec& s = spec_;
  if (s.launchCount == 0) return;
  const Items::MissileSpec& chained = BaseOf(s.launchKind);
  // Only a full circle can follow, as Chain gives the new wave a place but no heading.
  if (chained.kind == 0 || chained.word13 <= 359) return;
  // A ring that names its own base as follow-up would otherwise set off another at each hit
  // without end.
  if (s.word13 >= 359 && int32_t(s.launchKind) == int32_t(item_.Base())) return;
  Items::ItemCode child = item_;
  // The child keeps the other bytes of the item code and changes only its base.
  child.b[0] = int8_t(s.launchKind);
  Wave* w = Chain(child, *this, shooterId_, serial_);
  if (w == nullptr) return;
  const Vector3 p = struck->GetPosition();
  w->SetPosition(p.x, p.y, p.z);
  // The child starts at the struck object's centre and would strike it again at once. Missiles are
  // left out because their hits never consult the hit list.
  if (struck->GetClass() != Manager::BasicObj::Class::kMissile) w->AddImmune(struck);
  // The blow to this ship has been dealt with by the parent, so the child must not count the shot
  // again.
  if (struck->GetClass() == Manager::BasicObj::Class::kShip) w->SetScored();
}

void Wave::HitMissile(Missile* m) {
  const Items::MissileSpec& s = spec_;
  // Read before the missile may be removed; the sparks, push and sound below all use this place.
  const Vector3 p = m->GetPosition();
  if (s.destroysMissiles != 0) {
    Manager::TheObjectManager.RemoveObject(m, 0);
    m->SetSpent();
    const int32_t kind = GameFx::SparkKind(0.8f, 120.0f, 80.0f);
    for (int32_t i = 0; i < 8; ++i) GameFx::Spawn(p, GameFx::TurnedZ(Vector3(0.0f, 1.0f, 0.0f), Rand(-360.0f, 0.0f)), kind);
  }
  FollowUp(m);
  if (s.disables != 0 && s.push != 0) {
    const Vector3 u = Vector3::Normalized(Vector3::Subtract(p, position_));
    // Missiles get a thousandth of the push that ships and asteroids get: 500 becomes an impulse
    // of 0.5.
    const Vector3 impulse = Vector3::Scale(u, float(s.push) / 1000.0f);
    // The push acts 2 units from the centre, on the side facing the wave.
    const Vector3 at = Vector3::Subtract(p, Vector3::Scale(u, 2.0f));
    m->ApplyImpulse(impulse.x, impulse.y, impulse.z, at.x, at.y, at.z);
    m->TakePushedVelocity();
  }
  GameFx::PlayAt(Items::Current().generalSounds[9], 200, p);
}

void Wave::HitAsteroid(Asteroids::Asteroid* rock) {
  const Items::MissileSpec& s = spec_;
  // Taken before the damage, which may burst the asteroid.
  const Vector3 p = rock->GetPosition();
  // 1-2. The follow-up is made before a burst removes the asteroid's body from the list.
  Asteroids::Damage(rock, s.power);
  FollowUp(rock);
  // 3.
  const Vector3 u = Vector3::Normalized(Vector3::Subtract(p, position_));
  if (s.disables != 0 && s.push != 0) {
    const Vector3 impulse = Vector3::Scale(u, float(s.push));
    const Vector3 at = Vector3::Subtract(p, Vector3::Scale(u, 16.0f));
    rock->ApplyImpulse(impulse.x, impulse.y, impulse.z, at.x, at.y, at.z);
  }
  // 4. Sparks fly back toward the wave's centre.
  const Vector3 back = Vector3::Negate(u);
  const int32_t n = s.power * 4;
  if (n <= 0) return;
  const int32_t kind = GameFx::SparkKind(0.8f, 120.0f, 80.0f);
  // Sparks start 8 units from the centre on the side facing the wave, up to 40 degrees to either
  // side of the way back.
  const Vector3 from = Vector3::Add(p, Vector3::Scale(back, 8.0f));
  for (int32_t i = 0; i < n; ++i) GameFx::Spawn(from, GameFx::TurnedZ(back, Rand(-40.0f, 40.0f)), kind);
}

void Wave::HitShip(Ship* ship) {
  const Items::MissileSpec& s = spec_;
  const Vector3 p = ship->GetPosition();
  const Vector3 world = Vector3::Normalized(Vector3::Subtract(p, position_));
  // 1. The side facing the wave's centre.
  const Vector3 u = Matrix4::InverseRotate(world, ship->GetRotation());
  int32_t side;
  // u points away from the wave in the ship's own axes, and its larger part picks the side, a tie
  // going to Y. A wave on the ship's +X side gives a negative u.x and so side 1.
  if (std::fabs(u.y) < std::fabs(u.x)) side = u.x > 0.0f ? 3 : 1;
  else side = u.y > 0.0f ? 0 : 2;
  // 2.
  GameFx::PlayAt(Items::Current().generalSounds[9], 200, p);
  // 3.
  if (s.disables != 0) {
    ship->SetStruck();
    ship->DisableLaunchers(s.disables);
    // A fading ship is still struck and has its launchers disabled, but is not pushed.
    if (s.push != 0 && ship->GetFadeTurns() == 0) {
      const Vector3 impulse = Vector3::Scale(world, float(s.push));
      const Vector3 at = Vector3::Subtract(p, Vector3::Scale(world, 12.0f));
      ship->ApplyImpulse(impulse.x, impulse.y, impulse.z, at.x, at.y, at.z);
    }
  }
  // 4.
  if (s.refillsMissiles != 0) {
    for (int32_t slot = 0; slot < 40; ++slot) {
      const Items::ItemCode start = ship->GetStartMissileSlot(slot);
      // Refills only slots that held a missile at the start, are empty now and whose base record
      // allows replenishing. What the slot still holds is never replaced.
      if (start.IsEmpty() || !ship->GetMissileSlot(slot).IsEmpty() || BaseOf(start.Base()).replenish == 0) continue;
      ship->SetMissileSlot(slot, start, false);
    }
  }
  // 5.
  FollowUp(ship);
  // 6.
  const int32_t n = ship->TakeDamage(s.power, side, int8_t(s.piercing & 0xFF));
  // A result of 0 shows no effect; others are passed on less one.
  if (n != 0) GameFx::AddObjectEffect(ship, side, n - 1);
  // 7.
  if (ship->CountComponentsWithValue() == 0 && !ship->IsDead()) {
    Game::Kill kill;
    kill.killerShipId = shooterId_;
    kill.killerTeam = Stats::GetShipTeam(shooterId_);
    kill.picture = BaseOf(item_.Base()).image;
    kill.width = 8.0f;
    kill.height = 16.0f;
    kill.angle = 90.0f;
    kill.reason = shooterId_;
    kill.byStatsOwner = true;
    Game::DestroyShip(ship, kill);
  }
  // 8.
  GameFx::SparkBurst(Vector3::Add(p, Vector3::Scale(world, -12.0f)), Vector3::Negate(world), s.power * 4, -40.0f,
                     40.0f, 120.0f, 80.0f);
}

namespace {

// Bounds on how much the wave's rotation can lengthen or shorten an offset: |R^T w|^2 lies
// between low x |w|^2 and high x |w|^2 (Gershgorin's discs of R R^T), widened by far more
// than the rounding of the exact test. False when the rotation is too far from one to
// bound usefully; every object is then tested exactly.
bool RotationBounds(const Matrix4& m, double* low, double* high) {
  double g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      g[i][j] = double(m.At(i, 0)) * m.At(j, 0) + double(m.At(i, 1)) * m.At(j, 1) + double(m.At(i, 2)) * m.At(j, 2);
  double lo = 1e300, hi = 0.0;
  for (int i = 0; i < 3; ++i) {
    double off = 0.0;
    for (int j = 0; j < 3; ++j)
      if (j != i) off += std::fabs(g[i][j]);
    // For an exact rotation the diagonal is 1 and the rest 0, so both bounds are 1. A diagonal of
    // 1.01 with 0.02 beside it gives 0.99 and 1.03.
    lo = std::min(lo, g[i][i] - off);
    hi = std::max(hi, g[i][i] + off);
  }
  if (!(lo > 0.5) || !(hi < 2.0)) return false;
  *low = lo * (1.0 - 1e-5);
  *high = hi * (1.0 + 1e-5);
  return true;
}

}  // namespace

namespace {

// The objects a wave can hit (ships, asteroids and missiles) by their x, as the object list
// stood at one generation of the manager: while it stands, their places are those the list
// gives. Objects at no finite place are left out: no wave can hit them.
class Reachable {
 public:
  // The list indices, ascending, of the objects within `reach` of p along each axis.
  void Near(const Vector3& p, double reach, bool missiles, std::vector<int32_t>* out) {
    Refresh();
    out->clear();
    // The list is sorted by x, so the search jumps to the first entry in reach and the loop stops
    // at the first beyond it; y and z are checked one by one.
    auto from = std::lower_bound(byX_.begin(), byX_.end(), double(p.x) - reach,
                                 [](const Entry& e, double x) { return double(e.x) < x; });
    for (auto e = from; e != byX_.end() && double(e->x) <= double(p.x) + reach; ++e) {
      if (!missiles && e->missile) continue;
      if (std::fabs(double(e->y) - p.y) <= reach && std::fabs(double(e->z) - p.z) <= reach) out->push_back(e->index);
    }
    // Back into object list order, since hits have effects and must come in the order a plain pass
    // over the list would give.
    std::sort(out->begin(), out->end());
  }
  // The largest hit radius among them.
  float MostReach() {
    Refresh();
    return most_;
  }

 private:
  struct Entry {
    float x, y, z;
    int32_t index;
    bool missile;
  };
  void Refresh() {
    const Manager::ObjectManager& m = Manager::TheObjectManager;
    // The table is shared by all waves and rebuilt only when the manager's generation has moved
    // on, so several waves in one step can use the same one.
    if (built_ && generation_ == m.Generation()) return;
    built_ = true;
    generation_ = m.Generation();
    byX_.clear();
    // 12 is the hit radius TestObject gives an asteroid, so it is the floor even with no large
    // ship about.
    most_ = 12.0f;
    int32_t n = 0;
    Manager::BasicObj* const* objects = m.GetObjects(&n);
    for (int32_t i = 0; i < n; ++i) {
      const Manager::BasicObj::Class c = objects[i]->GetClass();
      if (c != Manager::BasicObj::Class::kShip && c != Manager::BasicObj::Class::kAsteroid &&
          c != Manager::BasicObj::Class::kMissile)
        continue;
      const Vector3 p = objects[i]->GetPosition();
      // A NaN x would also break the ordering that the sort and the search rely on.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      byX_.push_back(Entry{p.x, p.y, p.z, i, c == Manager::BasicObj::Class::kMissile});
      // Has to match the ship radius in TestObject. If that grew and this did not, rings would
      // pass over large ships without testing them.
      if (c == Manager::BasicObj::Class::kShip) most_ = std::fmax(most_, static_cast<const Ship*>(objects[i])->GetSize() * 0.5f - Wave::kShipInset);
    }
    std::sort(byX_.begin(), byX_.end(), [](const Entry& a, const Entry& b) { return a.x < b.x; });
  }

  bool built_ = false;
  uint64_t generation_ = 0;
  std::vector<Entry> byX_;
  float most_ = 12.0f;
};

Reachable reachable;

}  // namespace

void Wave::TestObjects() {
  const Items::MissileSpec& s = spec_;
  // Only rings and beams hit anything, and nothing from a centre off the number line (a wave
  // fired by something whose position went to NaN): every offset from it is NaN or infinite.
  if (s.kind != 1 && s.kind != 2) return;
  if (!std::isfinite(position_.x) || !std::isfinite(position_.y) || !std::isfinite(position_.z)) return;
  const bool missilesCount = s.destroysMissiles != 0 || s.push != 0;
  // A beam narrows over its last tenth of a second: 0.05 seconds left gives half the width.
  const float beamWidth = linger_ < 0.1f ? linger_ / 0.1f : 1.0f;
  // A ring's reach test passes every object the exact test could hit: one whose offset from
  // the centre is, by its length, surely inside or outside the band whatever the rotation is
  // passed over without rotating it. (A beam's test ignores the height over its plane, so
  // the length of the offset bounds nothing there.)
  double low = 0.0, high = 0.0;
  const bool bounded = s.kind == 1 && RotationBounds(orientation_, &low, &high);
  Manager::ObjectManager& manager = Manager::TheObjectManager;
  int32_t n = 0;
  Manager::BasicObj* const* objects = manager.GetObjects(&n);
  // Beams, and rings whose rotation could not be bounded, test the whole list.
  if (!bounded) {
    for (int32_t i = 0; i < n; ++i) TestObject(objects[i], missilesCount, beamWidth, bounded, low, high);
    return;
  }
  // A ring looks only at the objects within its outer edge along each axis (by the largest
  // hit radius, and a margin beyond the rotation's and the offsets' rounding), in list order.
  // A hit that changes the world (moves, adds or removes an object) leaves the rest of the
  // list to be tested in full, as if every object were tested in turn.
  const double reach = (double(radius_) + double(kHitBand) + reachable.MostReach()) / std::sqrt(low) * (1.0 + 1e-6) + 1e-3;
  std::vector<int32_t> near;
  reachable.Near(position_, reach, missilesCount, &near);
  // Taken right after Near, so it names the state of the world the indices belong to.
  const uint64_t generation = manager.Generation();
  int32_t next = 0;
  for (const int32_t i : near) {
    // Checked before each test, because a hit may have moved, added or removed objects. If near
    // holds 3 and 8 and the hit on 3 changes the world, the loop stops before 8 and the pass below
    // goes on from 4.
    if (manager.Generation() != generation) break;
    TestObject(objects[i], missilesCount, beamWidth, bounded, low, high);
    next = i + 1;
  }
  if (manager.Generation() != generation)
    for (int32_t i = next; i < n; ++i) TestObject(objects[i], missilesCount, beamWidth, bounded, low, high);
}

void Wave::TestObject(Manager::BasicObj* o, bool missilesCount, float beamWidth, bool bounded, double low,
                      double high) {
  const Items::MissileSpec& s = spec_;
  // The shooter is spared by the id credited with the wave, not by the object it started from.
  if (o->GetId() == shooterId_) return;
  Ship* ship = nullptr;
  Missile* missile = nullptr;
  float h = 12.0f;
  const Manager::BasicObj::Class c = o->GetClass();
  if (c == Manager::BasicObj::Class::kShip) {
    ship = static_cast<Ship*>(o);
    h = ship->GetSize() * 0.5f - kShipInset;
  } else if (c == Manager::BasicObj::Class::kMissile) {
    if (!missilesCount) return;
    missile = static_cast<Missile*>(o);
    h = 2.0f;
  }
  const Vector3 offset = Vector3::Subtract(o->GetPosition(), position_);
  if (bounded) {
    const double sq = Math::LengthSquared(offset.x, offset.y, offset.z);
    const double r = radius_, inner = r - double(kHitBand) - h, outer = r + double(kHitBand) + h;
    // Cheap rejection by length alone: even at the bound that favours a hit, the rotated offset
    // lies outside the band.
    if (sq * low >= outer * outer || sq * high <= inner * inner) return;
  }
  Vector3 d = Matrix4::InverseRotate(offset, orientation_);
  bool hit = false;
  if (s.kind == 1) {
    const double r = radius_, sq = Math::LengthSquared(d.x, d.y, d.z);
    const double inner = r - double(kHitBand) - h, outer = r + double(kHitBand) + h;
    if (inner * inner < sq && sq < outer * outer) {
      // Moves the object sideways toward the middle line by its own radius, so one whose edge
      // reaches into the arc counts. With h 12, an x of 5 becomes 0, straight ahead, and 20
      // becomes 8.
      d.x = d.x > 0.0f ? std::fmax(0.0f, d.x - h) : std::fmin(0.0f, d.x + h);
      d = Vector3::Normalized(d);
      // After normalising, d.y is the cosine of the angle from the forward direction, so a larger
      // value means nearer the middle of the arc.
      hit = d.y >= HalfArcCosine(s.word13);
    }
  } else {
    // A strip from the root to the beam's length, widened by the object's radius at the sides and
    // far end; nothing behind the root is hit.
    hit = std::fabs(d.x) <= kHitBand * beamWidth + h && d.y >= 0.0f && d.y <= h + s.speed;
  }
  if (!hit) return;
  if (missile != nullptr) {
    // A missile of a salvo (a positive cluster value) rides through the wave.
    if (missile->GetSpec().clusters <= 0) HitMissile(missile);
  } else if (c == Manager::BasicObj::Class::kAsteroid) {
    Asteroids::Asteroid* rock = static_cast<Asteroids::Asteroid*>(o);
    // Asteroids are registered as not countable, so they never score a shot.
    if (RegisterHit(rock, false)) HitAsteroid(rock);
  } else if (ship != nullptr) {
    // The dead test comes first, so a wreck takes up no hit slot.
    if (!ship->IsDead() && RegisterHit(ship, true)) HitShip(ship);
  }
}

namespace Waves {

// On false the list has not taken the wave, and it still belongs to the caller.
bool Add(Wave* wave) {
  if (wave == nullptr || count >= kMaxWaves) return false;
  list[count++] = wave;
  return true;
}

void StepAll() {
  // Held for the whole pass, since hits change objects and remove them.
  Kernel::MutexLock hold(Manager::ObjActionLock());
  const float dt = Window::frameSeconds;
  // `count` is read anew each time round: a follow-up wave added by a hit lands at the end and is
  // stepped in this same pass.
  for (int32_t i = 0; i < count;) {
    Wave* w = list[i];
    if (w->Advance(dt)) {
      delete w;
      // The last wave fills the gap, and i stays so that it is stepped too. With A, B, C and A
      // ended, the list is C, B. If the ended wave is itself the last, its slot is just cleared.
      list[i] = list[count - 1];
      list[--count] = nullptr;
      continue;
    }
    w->TestObjects();
    ++i;
  }
}

int32_t Count() { return count; }
Wave* At(int32_t i) { return i >= 0 && i < count ? list[i] : nullptr; }

void ClearAll() {
  for (int32_t i = 0; i < count; ++i) {
    delete list[i];
    list[i] = nullptr;
  }
  count = 0;
  // Numbering starts over, which is possible because no wave with an old serial is left in the
  // list.
  nextSerial = 0;
}

void Forget() { ClearAll(); }

void ForgetObject(const Manager::BasicObj* object) {
  if (object == nullptr) return;
  for (int32_t i = 0; i < count; ++i) list[i]->Forget(object->GetId());
}

namespace {

constexpr int32_t kMostSegments = 12;

// A ring's arc as up to twelve segments of 30 degrees, each a quad across the band. The
// picture is read across its middle rows, inner edge to outer edge, so a wave's picture
// (drawn as its cross-section) shows as concentric light.
void DrawRing(Gfx::GfxEngine* gfx, const Wave& w, uint32_t texture) {
  const Items::MissileSpec& s = w.GetSpec();
  const float arc = float(std::min(s.word13, 360));
  // An empty arc or radius draws nothing; NaN fails both tests as well.
  if (!(arc > 0.0f) || !(w.GetRadius() > 0.0f)) return;
  // Brightness falls from full to half over the wave's life, like the particles' colours in
  // Advance.
  const float k = (1.0f - w.Fade()) * 0.5f + 0.5f;
  gfx->Colour4(k * s.firstColour[0], k * s.firstColour[1], k * s.firstColour[2], k);
  const float inner = std::max(0.0f, w.GetRadius() - Wave::kHitBand), outer = w.GetRadius() + Wave::kHitBand;
  float xyz[kMostSegments * 12], st[kMostSegments * 8];
  int32_t quads = 0;
  // The small margin keeps rounding from adding a sliver at the end. Arc 100 gives starts at -50,
  // -20, 10 and 40, the last quad covering only 10 degrees.
  for (float from = -arc * 0.5f; from < arc * 0.5f - 0.001f && quads < kMostSegments; from += 30.0f) {
    const float to = std::min(from + 30.0f, arc * 0.5f);
    // The wave's forward direction (+Y) is the middle of the arc.
    const float a0 = from * 0.017453293f, a1 = to * 0.017453293f;
    const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    const float corners[4][2] = {{-s0 * inner, c0 * inner}, {-s0 * outer, c0 * outer},
                                 {-s1 * outer, c1 * outer}, {-s1 * inner, c1 * inner}};
    const float coords[4][2] = {{0.0f, 0.47f}, {1.0f, 0.47f}, {1.0f, 0.53f}, {0.0f, 0.53f}};
    for (int c = 0; c < 4; ++c) {
      xyz[quads * 12 + c * 3 + 0] = corners[c][0];
      xyz[quads * 12 + c * 3 + 1] = corners[c][1];
      xyz[quads * 12 + c * 3 + 2] = 0.0f;
      st[quads * 8 + c * 2 + 0] = coords[c][0];
      st[quads * 8 + c * 2 + 1] = coords[c][1];
    }
    ++quads;
  }
  gfx->DrawTexturedQuads(xyz, st, quads, texture);
}

// A beam: a strip of its length along +Y, its picture stretched along it, narrowing as it
// ends and flickering; a glow at its root in the shooter's team colour.
void DrawBeam(Gfx::GfxEngine* gfx, const Wave& w, uint32_t texture) {
  const Items::MissileSpec& s = w.GetSpec();
  // Before the final phase linger is only a marker, so 0 stands in and the beam shows its full
  // width.
  const float linger = w.GetLinger() > 1.0e20f ? 0.0f : w.GetLinger();
  // The flicker moves the width between 0.8 and 1.0 of itself, about three times a second.
  const float half = Wave::kHitBand * w.BeamWidth() * (0.9f + 0.1f * std::cos(20.0f * linger));
  const float length = w.GetRadius();
  if (length > 0.0f && half > 0.0f) {
    gfx->Colour4(s.firstColour[0], s.firstColour[1], s.firstColour[2], 1.0f);
    gfx->DrawTexturedQuadUV(0.0f, length * 0.5f, half, length * 0.5f, texture, 0.0f, 0.06f, 1.0f, 0.94f);
  }
  const GameFx::Colour team = GameFx::TeamColour(Stats::GetShipTeam(w.GetShooterId()));
  gfx->Colour4(team.r, team.g, team.b, 1.0f);
  if (GameFx::WarpMoteTexture != 0) gfx->DrawTexturedQuad(0.0f, 0.0f, 8.0f, 8.0f, GameFx::WarpMoteTexture);
}

}  // namespace

void DrawAll(float zoom) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr || count == 0 || !(zoom > 0.0f)) return;
  // World points relative to the middle of the view.
  const Vector3 shift = GameFx::ListenerPoint(Vector3());
  gfx->SetBlendMode(6, 1);
  gfx->SetDepthMode(2, false);
  for (int32_t i = 0; i < count; ++i) {
    const Wave& w = *list[i];
    const Vector3 p = Vector3::Add(w.GetPosition(), shift);
    // Waves wholly out of view are skipped: radius 50 at zoom 2 is drawn up to 300 units from the
    // middle.
    const double reach = (double(w.GetRadius()) + 550.0) / double(zoom);
    if (Math::LengthSquared(p.x, p.y, 0.0f) > reach * reach) continue;
    const uint32_t texture = BaseOf(w.GetItem().Base()).image;
    gfx->PushMatrix();
    gfx->Translate(p.x, p.y, 1.0f);
    gfx->MultMatrix(w.GetOrientation());
    if (w.GetSpec().kind == 1) DrawRing(gfx, w, texture);
    else if (w.GetSpec().kind == 2) DrawBeam(gfx, w, texture);
    gfx->PopMatrix();
  }
  // Puts back blending, depth and white, so that what is drawn afterwards does not inherit the
  // waves' settings.
  gfx->SetBlendMode(6, 7);
  gfx->SetDepthMode(2, true);
  gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
}

void SetShotScored(uint32_t origin) {
  if (origin == kNoOrigin) return;
  for (int32_t i = 0; i < count; ++i)
    if (list[i]->GetOrigin() == origin) list[i]->ClearOrigin();
  // RegisterHit gets here from StepAll, which already holds this lock on the same thread, so the
  // mutex has to allow being taken again.
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t n = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&n);
  for (int32_t i = 0; i < n; ++i)
    if (Missile* m = Manager::As<Missile>(objects[i]); m != nullptr && m->GetOrigin() == origin) m->ClearOrigin();
}

}  // namespace Waves
