/*
 * Flies missiles from firing to expiry. The constructor works out aim, fan and velocity, and the
 * first missile of a salvo constructs the others, which may wait in the shooter's frame until
 * Launch() puts them into the world. Update() then drives each step: it counts time and distance,
 * expires the missile into a child missile or wave, and searches for or steers at a target.
 * launchVelocity_ is the velocity the flight code trusts, and flag_ marks a spent missile that no
 * longer flies or splits.
 */
#include "game/world/Missile.h"

#include <cmath>

#include "engine/core/Trig.h"
#include "engine/core/TrigTables.h"
#include "game/world/PlayerTable.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/TargetSearch.h"
#include "game/world/Wave.h"

namespace {

using Math::Matrix4;
using Math::Vector3;

constexpr float kMapMin = -1000.0f;
constexpr float kMapMax = 1000.0f;

Vector3 Axis(const Matrix4& m, int c) { return Vector3(m.At(0, c), m.At(1, c), m.At(2, c)); }
Vector3 InAxes(const Vector3& v, const Matrix4& m) { return Matrix4::InverseRotate(v, m); }

// The cosine table entry for half a whole-degree angle, the index kept inside the table.
float HalfAngleCosine(float degrees) {
  // The fraction is dropped before halving and the halving rounds down too: 45.9 becomes 45, then
  // entry 22. A non-finite angle uses entry 0.
  int32_t whole = std::isfinite(degrees) ? int32_t(degrees) : 0;
  int32_t half = whole / 2;
  if (half < 0) half = 0;
  if (half > 359) half = 359;
  return Math::CosTable[half];
}

// Id 0 means no object. Other objects are looked up again at each use because they may have been
// removed since, so callers must handle null.
Manager::BasicObj* Find(uint32_t id) { return id != 0 ? Manager::TheObjectManager.FindById(id) : nullptr; }

}  // namespace

Missile::Missile(const Items::ItemCode& item, Manager::BasicObj* shooter, int32_t salvoIndex, int32_t split,
                 uint32_t firstShooterId, Manager::BasicObj* firstShooter, int32_t noCluster)
    : Manager::BasicObj(kMissile, &Manager::TheObjectManager, 0, 1, 2, 3.0f), item_(item) {
  SetClass(kClass);
  Items::ComposeMissile(spec_, item_);
  const Items::MissileSpec& s = spec_;
  // The casts separate a ship's shot from a split. The Gunner bonus, the aiming and the targeting
  // cost apply only when a ship fires.
  Ship* ship = dynamic_cast<Ship*>(shooter);
  Missile* parent = dynamic_cast<Missile*>(shooter);
  shooterRef_ = shooter != nullptr ? shooter->GetId() : 0;

  // 1. Body and the shooter's frame.
  SetBoxSize(3.0f, 7.0f, 3.0f);
  SetMass(s.mass);
  SetCollisionClass(1);
  const Matrix4 r = shooter != nullptr ? shooter->GetRotation() : Matrix4();
  launchRotation_ = r;

  // 2. Position, spread across the shooter's X axis.
  Vector3 p = shooter != nullptr ? shooter->GetPosition() : Vector3();
  if (s.word14 > 0) {
    const float l = float(s.word14);
    float offset = 0.0f;
    // With bit 0 of word18 the members are spaced evenly, otherwise at random. For word14 = 10 and
    // clusters = 4 the step is 5, so members 1 to 5 start at -10, -5, 0, 5 and 10.
    if ((s.word18 & 1) != 0) offset = s.clusters != 0 ? -l + float(salvoIndex - 1) * (2.0f * l / float(s.clusters)) : -l;
    else offset = Rand(-l, l);
    p = Vector3::Add(p, Vector3::Scale(Axis(r, 0), offset));
  }
  PlaceAt(p);

  // 3. Timers and the shot's identity.
  armingTime_ = float(s.byte32) * 0.1f;
  origin_ = GetId();
  // A split keeps its parent's identity, so it still counts as the same shot. The two kNoOrigin
  // cases below come later and override this.
  if (split != 0 && parent != nullptr) origin_ = parent->origin_;
  if (s.destroysMissiles != 0) {
    SetCollisionClass(2);
    origin_ = kNoOrigin;
  }
  if (noCluster != 0) origin_ = kNoOrigin;

  // 4. How much of the shooter's own motion the missile keeps.
  float m = 1.0f;
  // A fresh shot keeps the shooter's motion in full. A split keeps it only when the parent's
  // launchWord is 0.
  if (split != 0) m = parent != nullptr && parent->spec_.launchWord == 0 ? 1.0f : 0.0f;

  // 5. Speed, with the owner's Gunner bonus.
  float v = s.speed;
  if (ship != nullptr) {
    const float g = Match::PlayerCopy(Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot())).skills[Match::kGunner];
    // Grows faster than the skill: level 4 gives 4 * 5 * 1.1 = 22. The bonus is subtracted from a
    // negative speed, so a missile fired backwards also gets faster.
    const float bonus = g * 5.0f * (1.0f + g * 0.025f);
    v = v >= 0.0f ? v + bonus : v - bonus;
  }

  // 6. Aiming at the shooter's target.
  Manager::BasicObj* target = nullptr;
  bool guided = false;
  float q = 0.0f;
  const Vector3 shooterVelocity = shooter != nullptr ? shooter->GetVelocity() : Vector3();
  const float shooterSpeed = Math::Length(shooterVelocity);
  if (ship != nullptr) {
    target = Find(ship->GetTargetId());
    if (target != nullptr) targetId_ = target->GetId();
    // Targeting counts for at most 75, so an aim of -75 or less could never leave a positive
    // turning limit. The shot counts as guided even without a target, which changes how its
    // velocity is built in step 8.
    if (int32_t(ship->GetTargeting()) + s.aim > 0 && s.aim > -75) {
      guided = true;
      q = std::fmin(float(ship->GetTargeting()), 75.0f);
      if (target != nullptr) {
        const float sp = std::fabs(m * shooterSpeed) + v;
        const Matrix4 tr = target->GetRotation();
        const Vector3 d = InAxes(Vector3::Subtract(shooter->GetPosition(), target->GetPosition()), tr);
        const Vector3 tv = target->GetVelocity();
        const float u = Math::Length(tv);
        // Solves for the time t at which missile and target meet, in the target's axes and
        // ignoring z. The target is taken to fly along its own -Y at speed u, which gives dx² +
        // (dy + u*t)² = (sp*t)². For a target at rest 100 away and sp = 50 this yields t = 2.
        const float a = sp * sp - u * u, b = -2.0f * d.y * u, c = -(d.x * d.x + d.y * d.y);
        float t = (-b + std::sqrt(b * b - 4.0f * a * c)) / (2.0f * a);
        // A missile that splits into its own base type replaces the root with an estimate based on
        // its range. Launch() repeats both calculations, so a change here belongs there too.
        if (s.launchKind == uint8_t(item_.Base()) && s.launchWord == 0) {
          const Vector3 apart = Vector3::Subtract(target->GetPosition(), shooter->GetPosition());
          const float dist = Math::Length(apart) * 5.0f / 6.0f;
          const float k = 1.5f * s.speed * s.speed / float(s.range);
          t = (std::sqrt(2.0f * k * dist + 0.25f) - sp) / k;
        }
        Vector3 aim = InAxes(
            Vector3::Subtract(Vector3::Add(target->GetPosition(), Vector3::Scale(tv, t)), shooter->GetPosition()), r);
        // A negative speed flies tail first, so the aim is mirrored to turn the tail towards the
        // target.
        if (s.speed < 0.0f) aim = Vector3(-aim.x, -aim.y, aim.z);
        aim = Vector3::Normalized(aim);
        // Later members of a delayed salvo are not turned here. Launch() aims them once their wait
        // is over, from where they are then.
        if (!(s.float12 > 0.0f && salvoIndex != 1)) {
          float angle = std::fabs(Math::AcosDegrees(-aim.y));
          // The limit applies to either side of the shooter's heading: aim 20 and targeting 40
          // allow up to 30 degrees left or right.
          const float most = (float(s.aim) + q) * 0.5f;
          if (angle > most) angle = most;
          launchRotation_.TurnZ(aim.x < 0.0f ? -angle : angle);
        }
      }
    }
  }

  // 7. Fan.
  if (s.word13 > 0) {
    const float f = float(s.word13);
    if ((s.word18 & 1) != 0) {
      // Even fan: word13 = 30 and clusters = 2 give -15, 0 and 15 degrees. The random fan below
      // covers the same total width.
      launchRotation_.TurnZ(s.clusters != 0 ? -f / 2.0f + float(salvoIndex - 1) * f / float(s.clusters) : -f / 2.0f);
    } else {
      launchRotation_.TurnZ(Rand(-f, f) * 0.5f);
      if ((s.word18 & 2) == 0) {
        v += Rand(-f, f);
        // The random change may not stop the missile or reverse it, so at least 10 is kept in the
        // direction of the base speed.
        if (s.speed > 0.0f && v < 10.0f) v = 10.0f;
        if (s.speed < 0.0f && v > -10.0f) v = -10.0f;
      }
    }
  }

  // 8. Heading and velocity.
  SetRotation(launchRotation_);
  // Forward is the negative Y axis, here and throughout the flight code.
  const Vector3 f = Vector3::Negate(Axis(launchRotation_, 1));
  Vector3 velocity;
  if (guided) {
    // A guided shot puts the shooter's whole speed along its heading. An unguided one adds motion
    // along the shooter's course, sized by how far that course lines up with the heading; at right
    // angles it adds nothing.
    velocity = Vector3::Scale(f, std::fabs(m * shooterSpeed) + v);
  } else {
    const Vector3 along = shooterSpeed > 0.0f ? Vector3::Normalized(shooterVelocity) : Vector3();
    velocity = Vector3::Add(Vector3::Scale(f, v),
                            Vector3::Scale(along, std::fabs(float(Vector3::Dot(f, shooterVelocity)) * m)));
  }
  ApplyVelocity(velocity);
  launchVelocity_ = velocity;
  turnCountdown_ = 2;
  flightTime_ = float(s.duration);
  shooterId_ = shooter != nullptr ? shooter->GetId() : 0;
  // The direct shooter of a split is the expiring parent, so the ids are replaced by those of the
  // first shooter, and the turn countdown continues from the parent.
  if (split != 0) {
    shooterRef_ = firstShooter != nullptr ? firstShooter->GetId() : 0;
    shooterId_ = firstShooterId;
    turnCountdown_ = parent != nullptr ? parent->turnCountdown_ : 0;
  }
  targetingShare_ = guided ? q : 0.0f;

  // 9. The first member sounds and builds the rest of the salvo.
  if (salvoIndex == 1) {
    const Items::Tables& t = Items::Current();
    GameFx::PlayNear(int32_t(t.missileBase[uint8_t(item_.Base()) % Items::kBaseRecords].sound), 255, GetPosition());
    // A salvo has clusters + 1 missiles, with the index capped at 65. Members get an index above
    // 1, so they never enter this block and the recursion ends after one level.
    for (int32_t i = 2; i <= s.clusters + 1 && s.clusters > 0 && i <= 65; ++i) {
      Missile* member = new Missile(item_, shooter, i, split, firstShooterId, firstShooter, noCluster);
      // The member's constructor took its own id as origin. This overwrites it so that the whole
      // salvo shares one identity.
      member->origin_ = s.destroysMissiles != 0 || noCluster != 0 ? kNoOrigin : origin_;
    }
    // 10. Guidance costs the shooter its targeting.
    if (ship != nullptr && q > 0.0f) {
      float pay = q;
      // The cost together with aim stays within 360: aim 300 and q 75 cost 60. It is charged once
      // per salvo, as only the first member gets here.
      if (q + float(s.aim) > 360.0f) pay = 360.0f - float(s.aim);
      if (pay > 0.0f) {
        ship->AddTargetingBonus(int16_t(-int32_t(pay)));
        ship->RecomputeStats();
      }
    }
  }

  // 11. Later members wait in the shooter's frame.
  if (s.float12 > 0.0f && s.clusters > 0 && salvoIndex > 1 && shooter != nullptr) {
    // With float12 = 0.5 the third member waits 1.0. Position, velocity and rotation are stored
    // relative to the shooter, so that the member leaves from wherever the shooter is by then.
    launchDelay_ = float(salvoIndex - 1) * s.float12;
    Deactivate();
    const Vector3 sp = shooter->GetPosition();
    PlaceAt(InAxes(Vector3::Subtract(GetPosition(), sp), r));
    launchVelocity_ = InAxes(launchVelocity_, r);
    Matrix4 relative = Matrix4::Multiply(Matrix4::FromAxes(Axis(r, 0), Axis(r, 1), Axis(r, 2)), launchRotation_);
    launchRotation_ = relative;
    SetRotation(relative);
    SetVelocity(0.0f, 0.0f, 0.0f);
  }

  // 12. Trail.
  if ((s.word15 & 0xFF) != 0 && launchDelay_ <= 0.0f) {
    const Vector3 dir = Math::Length(velocity) > 0.0f ? Vector3::Negate(Vector3::Normalized(velocity)) : Vector3(0, 1, 0);
    trail_ = GameFx::NewEmitter(GameFx::ExhaustTexture, 10.0f, GetPosition(), dir, 10.0f, 30.0f, 0.2f,
                                std::fabs(s.speed) * 1.9f, 5.0f,
                                GameFx::Colour{s.firstColour[0], s.firstColour[1], s.firstColour[2], s.firstColour[3]},
                                GameFx::Colour{s.secondColour[0], s.secondColour[1], s.secondColour[2], s.secondColour[3]});
  }
}

Missile::~Missile() { GameFx::DeleteEmitter(trail_); }

// Marks the missile spent whatever the reason, so a later Update() neither flies nor splits it.
void Missile::OnRemove(uint32_t) { flag_ = 1; }

void Missile::TakePushedVelocity() {
  launchVelocity_ = GetVelocity();
  // spec_ is this missile's own copy, so the change reaches no other. Steer() now turns by zero
  // degrees.
  spec_.seeking = 0.0f;
}

// Ends the wait of a salvo member: converts its stored position, velocity and rotation from the
// shooter's frame to the world, then aims at the target again from there.
void Missile::Launch() {
  Activate();
  Manager::BasicObj* shooter = Find(shooterRef_);
  // Without the shooter there is no frame to convert from, so the missile is removed.
  if (shooter == nullptr) {
    Manager::TheObjectManager.RemoveObject(this, uint32_t(-1));
    return;
  }
  const Matrix4 sr = shooter->GetRotation();
  const Vector3 at = Vector3::Add(shooter->GetPosition(), Matrix4::TransformPoint(sr, GetPosition()));
  PlaceAt(at);
  const Vector3 velocity = Matrix4::TransformPoint(sr, launchVelocity_);
  ApplyVelocity(velocity);
  launchVelocity_ = GetVelocity();
  const Vector3 dir = Math::Length(velocity) > 0.0f ? Vector3::Negate(Vector3::Normalized(velocity)) : Vector3(0, 1, 0);
  trail_ = GameFx::NewEmitter(
      GameFx::SparkTexture, 10.0f, at, dir, 10.0f, 30.0f, 0.2f, std::fabs(spec_.speed) * 1.9f, 5.0f,
      GameFx::Colour{spec_.firstColour[0], spec_.firstColour[1], spec_.firstColour[2], spec_.firstColour[3]},
      GameFx::Colour{spec_.secondColour[0], spec_.secondColour[1], spec_.secondColour[2], spec_.secondColour[3]});
  Matrix4 rotation = Matrix4::Multiply(GetRotation(), sr);
  SetRotation(rotation);

  Manager::BasicObj* target = Find(targetId_);
  if (targetingShare_ > 0.0f && target != nullptr) {
    const Matrix4 tr = target->GetRotation();
    const Vector3 rel = InAxes(Vector3::Subtract(GetPosition(), target->GetPosition()), tr);
    const Vector3 tv = target->GetVelocity();
    const float u = Math::Length(tv), v = Math::Length(GetVelocity());
    const float p2 = v * v - u * u, p1 = -2.0f * rel.y * u, p0 = -(rel.x * rel.x + rel.y * rel.y);
    float t = (-p1 + std::sqrt(p1 * p1 - 4.0f * p2 * p0)) / (2.0f * p2);
    if (spec_.launchKind == uint8_t(item_.Base()) && spec_.launchWord == 0) {
      const float d = Math::Length(Vector3::Subtract(GetPosition(), target->GetPosition())) * 5.0f / 6.0f;
      const float k = 1.5f * spec_.speed * spec_.speed / float(spec_.range);
      t = (std::sqrt(2.0f * k * d + 0.25f) - v) / k;
    }
    Vector3 a = InAxes(Vector3::Subtract(Vector3::Add(target->GetPosition(), Vector3::Scale(tv, t)), GetPosition()),
                       launchRotation_);
    if (spec_.speed < 0.0f) a = Vector3(-a.x, -a.y, a.z);
    a = Vector3::Normalized(a);
    float angle = std::fabs(Math::AcosDegrees(-a.y));
    const float most = (float(spec_.aim) + targetingShare_) * 0.5f;
    if (angle > most) angle = most;
    // When the target cannot be caught, the square root can yield NaN, which also passes the limit
    // above. The missile then keeps its salvo heading.
    if (std::isfinite(angle)) {
      Matrix4 turned = launchRotation_;
      turned.TurnZ(a.x < 0.0f ? -angle : angle);
      rotation = Matrix4::Multiply(turned, rotation);
      SetRotation(rotation);
      const Vector3 along = Vector3::Scale(Axis(rotation, 1), -v);
      ApplyVelocity(along);
      launchVelocity_ = along;
    }
  }
  GameFx::PlayNear(int32_t(spec_.sound), 255, GetPosition());
}

void Missile::Expire(bool byRange) {
  // Set before anything else so that the range check later in the same Update() cannot expire the
  // missile a second time.
  flag_ = 1;
  // The code below still reads this object, so RemoveObject must not destroy it at once.
  Manager::TheObjectManager.RemoveObject(this, 0);
  const int32_t kind = GameFx::SparkKind(0.8f, 80.0f, 40.0f);
  const Vector3 at = GetPosition();
  for (int32_t i = 0, n = byRange ? 7 : 5; i < n; ++i)
    GameFx::Spawn(at, GameFx::TurnedZ(Vector3(1.0f, 0.0f, 0.0f), Rand(0.0f, 360.0f)), kind);
  // Expiry by time produces a child only if launchCount is set, while expiry by range goes on
  // regardless. The child is this item with launchKind as its base type, and becomes a wave or a
  // missile depending on that base record's kind.
  if (!byRange && spec_.launchCount == 0) return;
  Items::ItemCode child = item_;
  child.b[0] = int8_t(spec_.launchKind);
  const Items::Tables& t = Items::Current();
  Manager::BasicObj* shooter = Find(shooterRef_);
  if (t.missileBase[spec_.launchKind % Items::kBaseRecords].kind != 0) {
    Wave::Fire(child, this, shooterId_, origin_);
    return;
  }
  Missile* m = new Missile(child, this, 1, 1, shooterId_, shooter, 0);
  const Vector3 cv = m->GetVelocity();
  // Turns the child's body so that its -Y axis points along its flight. The length test avoids
  // normalising a velocity close to zero.
  if (!byRange && Math::LengthSquared(cv.x, cv.y, cv.z) > 0.001) {
    const Vector3 d = Vector3::Normalized(cv);
    const Vector3 y = Vector3::Negate(d);
    const Vector3 x = Vector3::Cross(y, Vector3(0.0f, 0.0f, 1.0f));
    m->SetRotation(Matrix4::FromAxes(Vector3(x.x, y.x, 0.0f), Vector3(x.y, y.y, 0.0f), Vector3(x.z, y.z, 1.0f)));
  }
}

void Missile::SearchTarget() {
  const Vector3 lv = launchVelocity_;
  const float l = Math::Length(lv);
  // The search cone points along the flight, so a missile without velocity has no direction to
  // search in.
  if (!(l > 0.0f)) return;
  const Vector3 dir = Vector3::Scale(lv, 1.0f / l);
  Ship* shooter = Manager::As<Ship>(Find(shooterRef_));
  const int32_t shooterTeam = shooter != nullptr ? shooter->GetTeam() : -1;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  targetId_ = TargetSearch::Find(GetPosition(), dir, HalfAngleCosine(spec_.angle), shooter, shooterTeam);
}

void Missile::Steer(float dt) {
  Manager::BasicObj* target = Find(targetId_);
  if (target == nullptr) {
    targetId_ = 0;
    return;
  }
  const float l = Math::Length(launchVelocity_);
  const Vector3 here = GetPosition();
  const Vector3 tp = target->GetPosition();
  // Aims ahead by the time needed to cover the present distance: 100 away at speed 50 leads by 2,
  // so a target moving at 10 is aimed at 20 ahead of its position.
  const float lead = l > 0.0f ? Math::Length(Vector3::Subtract(tp, here)) / l : 0.0f;
  const Vector3 point = Vector3::Add(tp, Vector3::Scale(target->GetVelocity(), lead));
  Matrix4 r = GetRotation();
  const Vector3 local = InAxes(Vector3::Subtract(point, here), r);
  const float turn = dt * spec_.seeking;
  r.TurnZ(local.x < 0.0f ? -turn : turn);
  SetRotation(r);
  // Turning changes the direction only; the speed l is kept.
  launchVelocity_ = Vector3::Scale(Axis(r, 1), -l);
  Ship* ts = Manager::As<Ship>(target);
  Ship* shooter = Manager::As<Ship>(Find(shooterRef_));
  // A cloaked enemy is dropped after this step's turn. If the shooter is not a ship or is gone,
  // any cloaked ship is dropped.
  if (ts != nullptr && ts->GetCloakTurns() != 0 && (shooter == nullptr || ts->GetTeam() != shooter->GetTeam()))
    targetId_ = 0;
}

void Missile::Update(float dt) {
  bool expireByTime = false;
  // 1. Flight bookkeeping.
  if (flag_ == 0 && launchDelay_ <= 0.0f) {
    work_[0] += float(spec_.word17) * dt * 4.0f * 360.0f / 127.0f;
    // Counts the larger of nominal and actual distance, so a slowed missile still uses up its
    // range: speed 50 slowed to 10 counts 5 for a step of 0.1.
    work_[1] += std::fmax(std::fabs(spec_.speed * dt), Math::Length(launchVelocity_) * dt);
    if (flightTime_ > 0.0f) flightTime_ -= dt;
    if (armingTime_ > 0.0f) {
      armingTime_ -= dt;
      // True only in the step in which the timer runs out. A missile whose timer started at 0
      // never expires by time.
      expireByTime = armingTime_ <= 0.0f;
    }
  } else if (flag_ == 0) {
    // 2. Waiting.
    launchDelay_ -= dt;
    if (launchDelay_ <= 0.0f) {
      Launch();
    }
  }
  // 4. Expiry by time.
  if (expireByTime) Expire(false);
  // 5. Range.
  if (flag_ == 0 && spec_.range > 0 && float(spec_.range) < work_[1]) Expire(true);
  // 6. Trail.
  if (trail_ >= 0) {
    const Vector3 v = GetVelocity();
    const float s = Math::Length(v);
    // A missile at rest keeps its emitter on itself, pointing nowhere.
    const Vector3 back = s > 0.0f ? Vector3::Scale(v, 1.0f / s) : Vector3();
    GameFx::SetEmitter(trail_, Vector3::Subtract(GetPosition(), Vector3::Scale(back, 6.0f)), Vector3::Negate(back), v);
  }
  // 7. Bounds.
  const Vector3 p = GetPosition();
  if (p.x > kMapMax || p.x < kMapMin || p.y > kMapMax || p.y < kMapMin) {
    // Leaving the map removes the missile without a child.
    Manager::TheObjectManager.RemoveObject(this, 0);
    return;
  }
  // 8. Flight control.
  if (flag_ != 0 || launchDelay_ > 0.0f) return;
  // Reapplied each step, so a change to the body's velocity alone does not last; a push has to go
  // through TakePushedVelocity().
  ApplyVelocity(launchVelocity_);
  SetAngularMomentum(0.0f, 0.0f, 0.0f);
  // Finding a target takes this step, and steering starts with the next. Without its shooter a
  // missile finds no new target but still follows the one it has, until flightTime_ runs out.
  if (targetId_ == 0 && spec_.noSeek == 0 && Find(shooterRef_) != nullptr) SearchTarget();
  else if (spec_.noSeek == 0 && targetId_ != 0 && flightTime_ > 0.0f) Steer(dt);
}
