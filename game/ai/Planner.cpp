// Computer ships' turn decisions: a target, upgrades, and the best of a random sample of
// candidate paths scored against everything on the battlefield.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Kernel.h"
#include "engine/core/Matrix4.h"
#include "engine/core/Trig.h"
#include "game/ai/AI.h"
#include "game/ai/Internal.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Collision.h"
#include "game/world/GameRandom.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldTables.h"

namespace AI {

using namespace Detail;

namespace {

// An enemy with cloak turns left is seen by the team when some ship of the team (other than
// the enemy) has it within scan range, ends included.
bool SeenByTeam(const Ship* self, const Ship* enemy, Manager::BasicObj* const* list, int32_t count) {
  if (enemy->GetCloakTurns() <= 0) return true;
  for (int32_t k = 0; k < count; ++k) {
    const Ship* m = Manager::As<Ship>(list[k]);
    if (m == nullptr || m == enemy || m->GetTeam() != self->GetTeam()) continue;
    const float r = float(m->GetScanRange());
    if (Len2(Sub(m->GetPosition(), enemy->GetPosition())) <= r * r) return true;
  }
  return false;
}

// Seen by the planned ship alone, strictly within its own scan range.
bool SeenByShip(const Ship* self, const Ship* enemy) {
  if (enemy->GetCloakTurns() <= 0) return true;
  const float r = float(self->GetScanRange());
  return Len2(Sub(self->GetPosition(), enemy->GetPosition())) < r * r;
}

// Whether the ship holds a missile its launch plan fires at ships (ahead, aside or behind)
// and the launchers in use to launch it.
bool CanFire(const Ship* s) {
  const int32_t launchers = s->GetActiveLaunchers();
  if (launchers <= 0) return false;
  Items::MissileSpec m;
  for (int32_t n = 0; n < 40; ++n) {
    const Items::ItemCode item = s->GetMissileSlot(n);
    if (item.Base() < 0) continue;
    Items::ComposeMissile(m, item);
    const int32_t type = MissileType(m);
    if (type >= 1 && type <= 3 && m.power > 0 && m.launcherNeed <= launchers) return true;
  }
  return false;
}

bool AnyShipCanFire(Manager::BasicObj* const* list, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    const Ship* m = Manager::As<Ship>(list[k]);
    if (m != nullptr && !m->IsDead() && CanFire(m)) return true;
  }
  return false;
}

// The health of the ship's strongest intact critical component: a hit that deals this much
// destroys any one of them, so rams of it end the ship.
int32_t ToughestCritical(Ship* s) {
  int32_t most = 0;
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t base = s->GetComponentItem(k, i).Base();
      if (base < 0 || base >= Items::kDestroyedComponent) continue;
      const Items::ComponentSpec* c = s->GetComponentSpec(k, i);
      if (c != nullptr && c->critical != 0) most = std::max(most, c->health);
    }
  return most;
}

// Whether a ship rams `enemy` to some end: struck with its bow, the enemy's critical
// components fall one ram each, and the ship takes less than it deals whichever side of the
// enemy meets it (so the weaker of two rammers keeps off).
bool RamPays(Ship* s, Ship* enemy) {
  if (!ClassesMeet(s, enemy)) return false;
  const int32_t dealt = Game::RamDamage(enemy, s, 0);
  if (dealt < ToughestCritical(enemy)) return false;
  for (int32_t side = 0; side < 4; ++side)
    if (Game::RamDamage(s, enemy, side) >= dealt) return false;
  return true;
}

// Whether a path, by the chords between its samples 0.1 turn apart up to the turn's end,
// passes within `distance` of p.
template <size_t N>
bool PassesWithin(const Vector3 (&path)[N], Vector3 p, float distance) {
  static_assert(N > 10);
  for (size_t k = 0; k < 10; ++k) {
    const Vector3 a = path[k], chord = Sub(path[k + 1], a);
    const float l2 = Len2(chord);
    const float t = l2 > 0.0f ? std::clamp(Dot(Sub(p, a), chord) / l2, 0.0f, 1.0f) : 0.0f;
    if (Len2(Sub(p, Add(a, Mul(chord, t)))) < distance * distance) return true;
  }
  return false;
}

// The battlefield as one planned ship's candidates are scored against it. Nothing moves and
// nothing but the ship's own path changes while they are scored, so what each object can
// add, and where, is worked out once here; a candidate's score is left with the tests of
// its own path points. The terms are added in the order of the object list, as each
// object's own rule gives them.
class CandidateScorer {
 public:
  // A target with a pass radius (a pod, a base) is to be passed through, not only aimed at;
  // a rammed target is to be struck, whatever its mass.
  CandidateScorer(Ship* s, Manager::BasicObj* target, float passRadius, bool ram);
  float Score();

 private:
  static constexpr int kSamples = 14;
  struct Item {
    enum Kind : uint8_t { kShip, kRock, kWormhole, kBarrier, kMissile };
    Kind kind = kShip;
    // A ship: 1 a team mate or a heavier enemy it may collide with, 2 a lighter enemy (or the
    // rammed target) it may ram, 0 neither; whether it is a team mate of lower id whose
    // destination crowds.
    uint8_t collision = 0;
    bool friendShip = false;
    bool crowds = false;
    bool crowded = false;
    float mass = 0.0f;
    // A ship: the distance its predicted points must come within; a barrier: the distance
    // from its line.
    float hitDistance = 0.0f;
    // A rock or a wormhole: the square of the distance its centre must come within.
    float hitDistanceSquared = 0.0f;
    // A ship's predicted points, a rock's predicted positions, at the sample times.
    Vector3 at[kSamples];
    Vector3 destination;
    Wormholes::Wormhole* wormhole = nullptr;
    Vector3 position;
    BarrierSegment segment[kSamples];
    float damage = 0.0f;
    // A missile: the samples at which it passes close enough to hit the ship, one bit each.
    uint32_t hits = 0;
    int32_t power = 0, disables = 0;
    // A ship, a rock or a barrier: the box round what the path is tested against, and
    // whether the candidate's path comes near enough to test it.
    Box box;
    bool near = true;
  };
  // Whether the candidate's path, in the box `path`, may come within the item's hit distance.
  static bool Near(const Item& e, const Box& path);
  // How far beyond an item's box along x or y a path's box must lie for Near to fail: clear
  // plus slope times the path's largest coordinate; clear is negative for an item near
  // every path.
  static void Clearance(const Item& e, double* clear, double* slope);
  // Whether the enemy `target` lies within one and a half radii of the ship's tightest turn.
  static bool InsideTurn(Ship* s, Manager::BasicObj* target);
  // Whether the course the ship has brings an enemy onto its bow or stern line with a
  // missile that fires that way.
  bool HasShot();
  // Leaves out the items no candidate path of the ship can come near and none crowds.
  void DropItemsBeyondEnvelope(const Ship* s);
  // How far from the ship any candidate's destination lies, at most.
  static double DestinationRange(const Ship* s);
  // Whether another ship's predicted points all lie farther along x or y than `envelope` and
  // `clear` from the planned ship.
  bool BeyondEnvelope(const Ship* other, double clear, double envelope) const;
  // Each item's box in the plane, side by side with what every candidate reads of it: an item
  // whose box lies farther from the path's box along x or y than `clear` (and `slope` times
  // the path's extent) is not near, and most are passed over by that alone. `clear` is
  // negative for an item without a box, which is near every path.
  struct Footprint {
    double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0};
    double clear = -1.0, slope = 0.0;
    Vector3 destination;
    bool crowds = false;
    Item::Kind kind = Item::kShip;
  };
  std::vector<Footprint> footprints_;

  Ship* ship_;
  Manager::BasicObj* target_;
  Vector3 position_;
  float speed_, half_, mass_;
  std::vector<Item> items_;
  // The items a candidate's samples are tested against, in list order.
  std::vector<Item*> active_;
  // A wormhole ahead shifts the later samples by its warp: the path's box then bounds
  // nothing.
  bool warps_ = false;
  // The aim point, and where the ship aims once it is moved round the barriers.
  Vector3 aim_, aroundBarriers_;
  bool targetIsWormhole_ = false;
  // An armed ship too close to its enemy to turn onto it, with no shot on the course it has,
  // opens out instead of aiming: aimed at from there, it circled an enemy that turned inside
  // it and never brought its bow to bear.
  bool opensOut_ = false;
  float passRadius_ = 0.0f;
  std::vector<RingHazard> rings_;
  LaunchScorer launches_;
};

CandidateScorer::CandidateScorer(Ship* s, Manager::BasicObj* target, float passRadius, bool ram)
    // The launch points of a candidate's curve, up to 1.2 turns on, lie within 2.1 times the
    // destination's range (the control point within 1.3 times it).
    : ship_(s), target_(target), passRadius_(passRadius), launches_(int32_t(s->GetId()), 2.1 * DestinationRange(s)) {
  position_ = s->GetPosition();
  speed_ = Math::Length(s->GetVelocity());
  half_ = s->GetSize() * 0.5f;
  mass_ = s->GetMass();
  const bool fading = s->GetFadeTurns() > 0;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  MissileView mv;
  items_.reserve(size_t(count));
  // Without a wormhole to shift the samples, a ship beyond every candidate's path (by a box
  // round its whole predicted path) is left out before its points are worked out.
  bool holes = false;
  for (int32_t j = 0; j < count && !fading && !holes; ++j) holes = Manager::As<Wormholes::Wormhole>(list[j]) != nullptr;
  const double envelope = 2.4 * DestinationRange(s);
  const bool bounded = !holes && envelope < 1e7;
  for (int32_t j = 0; j < count; ++j) {
    Manager::BasicObj* o = list[j];
    Item e;
    if (Ship* other = Manager::As<Ship>(o)) {
      e.kind = Item::kShip;
      if (other != s) {
        e.friendShip = other->GetTeam() == s->GetTeam();
        const bool visible = e.friendShip || SeenByShip(s, other);
        if (visible && ClassesMeet(s, other)) {
          e.mass = other->GetMass();
          const float touching = half_ + other->GetSize() * 0.5f;
          if (ram && o == target) {
            e.collision = 2;
            e.hitDistance = touching;
          } else if (e.friendShip || e.mass > mass_) {
            e.collision = 1;
            e.hitDistance = touching + 4.0f;
          } else if (e.mass < mass_) {
            e.collision = 2;
            e.hitDistance = touching;
          }
        }
      }
      // A ship going for a pod or its base makes way for none of its team.
      e.crowds = passRadius <= 0.0f && other->GetTeam() == s->GetTeam() && other->GetId() < s->GetId();
      if (e.collision == 0 && !e.crowds) continue;
      if (bounded && !e.crowds && BeyondEnvelope(other, double(e.hitDistance) * (1.0 + 1e-5) * (1.0 + 1e-9), envelope)) continue;
      for (int k = 0; k < kSamples; ++k) {
        e.at[k] = OtherPoint(other, float(k) / 10.0f);
        e.box.Take(e.at[k]);
      }
      e.destination = other->GetCurvePoint(2);
    } else if (Views().IsRock(o)) {
      if (fading) continue;
      e.kind = Item::kRock;
      const Vector3 p = o->GetPosition(), v = o->GetVelocity();
      for (int k = 0; k < kSamples; ++k) {
        e.at[k] = Add(p, Mul(v, float(k) / 10.0f));
        e.box.Take(e.at[k]);
      }
      const float r = half_ + 27.0f;
      e.hitDistanceSquared = r * r;
    } else if (Views().MissileOf(o, &mv)) {
      // A missile's own flight is weighed against where the ship is now: the same for every
      // candidate.
      e.kind = Item::kMissile;
      const Vector3 p = o->GetPosition(), v = o->GetVelocity();
      const float r = half_ + 9.0f;
      for (int k = 0; k < kSamples; ++k)
        if (Len2(Sub(Add(p, Mul(v, float(k) / 10.0f)), position_)) < r * r) e.hits |= 1u << k;
      if (e.hits == 0) continue;
      e.power = mv.power;
      e.disables = mv.disables;
    } else if (Wormholes::Wormhole* hole = Manager::As<Wormholes::Wormhole>(o)) {
      if (fading) continue;
      e.kind = Item::kWormhole;
      e.wormhole = hole;
      e.position = o->GetPosition();
      const float r = half_ + 33.0f;
      e.hitDistanceSquared = r * r;
      warps_ = true;
    } else if (Barriers::Barrier* b = Manager::As<Barriers::Barrier>(o)) {
      if (!BarrierInWay(b, s)) continue;
      e.kind = Item::kBarrier;
      for (int k = 0; k < kSamples; ++k) {
        e.segment[k] = SegmentAt(b, float(k) / 10.0f);
        e.box.Take(e.segment[k].from);
        e.box.Take(Add(e.segment[k].from, e.segment[k].along));
      }
      e.hitDistance = half_ + 2.0f + 4.0f;
      e.damage = float(b->GetRecord().damage);
    } else {
      continue;
    }
    items_.push_back(e);
  }
  if (!warps_) DropItemsBeyondEnvelope(s);
  rings_ = RingHazards(s);
  active_.reserve(items_.size());
  footprints_.resize(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) {
    const Item& e = items_[i];
    Footprint& f = footprints_[i];
    f.crowds = e.crowds;
    f.destination = e.destination;
    f.kind = e.kind;
    for (int a = 0; a < 2; ++a) {
      f.lo[a] = e.box.lo[a];
      f.hi[a] = e.box.hi[a];
    }
    Clearance(e, &f.clear, &f.slope);
  }
  if (target_ != nullptr) {
    aim_ = target_->GetPosition();
    if (const Ship* ts = Manager::As<Ship>(target_)) aim_ = CurveAt(ts, 1.5f);
    targetIsWormhole_ = Manager::As<Wormholes::Wormhole>(target_) != nullptr;
    // Round the barriers from where the ship is, the same point for every candidate: judged
    // from each candidate's end, the aim leapt to the far target as soon as an end cleared a
    // barrier, and the ship kept to the ends behind it.
    aroundBarriers_ = AroundBarriers(s, position_, aim_, AllBarriers());
    opensOut_ = !ram && passRadius <= 0.0f && InsideTurn(s, target_) && CanFire(s) && !HasShot();
  }
}

bool CandidateScorer::InsideTurn(Ship* s, Manager::BasicObj* target) {
  const Ship* enemy = Manager::As<Ship>(target);
  const float rate = TurnRange(s);
  if (enemy == nullptr || !(rate > 0.0f)) return false;
  // The radius of the ship's tightest turn at its speed (a rate in degrees a turn).
  const float radius = Math::Length(s->GetVelocity()) * 57.29578f / rate;
  const float within = 1.5f * radius;
  return Len2(Sub(enemy->GetPosition(), s->GetPosition())) < within * within;
}

bool CandidateScorer::HasShot() {
  float ahead = 0.0f;
  launches_.Score(1.0f, 0.0f, &ahead, nullptr);
  return ahead > 0.0f;
}

void CandidateScorer::Clearance(const Item& e, double* clear, double* slope) {
  *clear = -1.0;
  *slope = 0.0;
  // Beyond the largest gap each kind's Near allows, by a hair.
  switch (e.kind) {
    case Item::kShip:
      *clear = double(e.hitDistance) * (1.0 + 1e-5) * (1.0 + 1e-9);
      break;
    case Item::kRock:
      *clear = std::sqrt(double(e.hitDistanceSquared) * (1.0 + 1e-5)) * (1.0 + 1e-9);
      break;
    case Item::kBarrier:
      *clear = (double(e.hitDistance) * (1.0 + 1e-5) + 1e-5 * (4.0 * e.box.Extent() + 1.0)) * (1.0 + 1e-9);
      *slope = 4e-5 * (1.0 + 1e-9);
      break;
    default:
      break;
  }
}

bool CandidateScorer::BeyondEnvelope(const Ship* other, double clear, double envelope) const {
  // Its predicted points: the curve from its curve point 0 up to its end, within the box of
  // the three curve points, then on along the end tangent (of the curve from its position)
  // for at most 30 hundredths of the turn.
  const Vector3 c0 = other->GetCurvePoint(0), c1 = other->GetCurvePoint(1), c2 = other->GetCurvePoint(2);
  const Vector3 e0 = Geometry::QuadraticBezier(other->GetPosition(), c1, c2, 0.99f);
  const Vector3 far = Add(c2, Mul(Sub(c2, e0), 30.001f));
  Box box;
  for (const Vector3& q : {c0, c1, c2, far}) box.Take(q);
  const double margin = 1e-4 * (16.0 * box.Extent() + 1.0);
  const double c = clear + margin;
  for (int a = 0; a < 2; ++a) {
    const double at = a == 0 ? position_.x : position_.y;
    if (box.lo[a] - (at + envelope) > c || (at - envelope) - box.hi[a] > c) return true;
  }
  return false;
}

double CandidateScorer::DestinationRange(const Ship* s) {
  // Every candidate's destination lies within the top speed (and the fitting's last push
  // forward, 100) of the ship, or where the turn left the old one.
  const Vector3 d0 = s->GetCurvePoint(2), p = s->GetPosition();
  const double old = std::sqrt(Math::LengthSquared(d0.x - p.x, d0.y - p.y, d0.z - p.z));
  return std::fmax(double(s->GetTopSpeed()) + 100.0, old) * (1.0 + 1e-3) + 1.0;
}

void CandidateScorer::DropItemsBeyondEnvelope(const Ship* s) {
  // The control point of a candidate's curve lies within 1.3 times its destination's range,
  // the curve between them, and the samples past its end within 1.4 times more. So every
  // path point lies within `envelope` of the ship, and an item farther than that and its
  // hit distance along x or y is near no candidate.
  const double envelope = 2.4 * DestinationRange(s);
  if (!(envelope < 1e7)) return;
  const double lo[2] = {double(position_.x) - envelope, double(position_.y) - envelope};
  const double hi[2] = {double(position_.x) + envelope, double(position_.y) + envelope};
  const double extent = double(Math::MaxAbs(position_)) + envelope;
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    Item& e = items_[i];
    double clear = 0.0, slope = 0.0;
    Clearance(e, &clear, &slope);
    bool beyond = false;
    if (!e.crowds && clear >= 0.0) {
      const double c = clear + slope * extent;
      for (int a = 0; a < 2; ++a) beyond = beyond || e.box.lo[a] - hi[a] > c || lo[a] - e.box.hi[a] > c;
    }
    if (beyond) continue;
    if (kept != i) items_[kept] = e;
    ++kept;
  }
  items_.resize(kept);
}

bool CandidateScorer::Near(const Item& e, const Box& path) {
  // Each margin is far beyond the rounding of the exact test it stands for: an item is
  // passed over only when that test cannot pass at any sample.
  const double gap = path.Gap(e.box);
  switch (e.kind) {
    case Item::kShip:
      return !(gap >= double(e.hitDistance) * (1.0 + 1e-5));
    case Item::kRock:
      return !(gap * gap >= double(e.hitDistanceSquared) * (1.0 + 1e-5));
    case Item::kBarrier:
      return !(gap >= double(e.hitDistance) * (1.0 + 1e-5) + 1e-5 * (4.0 * (path.Extent() + e.box.Extent()) + 1.0));
    default:
      return true;
  }
}

float CandidateScorer::Score() {
  InitTuning();
  Ship* s = ship_;
  const float* w = Tuning;
  float score = 0.0f;
  const Vector3 c0 = s->GetCurvePoint(0), c1 = s->GetCurvePoint(1), c2 = s->GetCurvePoint(2);
  const float l = Geometry::CurveLength(c0, c1, c2);
  score += std::fabs(l - speed_) * w[1];
  if (std::fabs(l) < w[14]) score += w[13];
  // A turn rate of 0 leaves no turn to weigh (0/0 otherwise).
  const float rate = TurnRange(s);
  if (rate != 0.0f) score += std::fabs(TurnDelta / rate) * w[2];
  score += launches_.Score(Tuning[4], Tuning[5]) * w[3];

  Vector3 path[kSamples];
  Box pathBox;
  for (int k = 0; k < kSamples; ++k) {
    path[k] = PathPoint(position_, c1, c2, float(k) / 10.0f);
    pathBox.Take(path[k]);
  }
  active_.clear();
  const double extent = pathBox.Extent();
  for (size_t i = 0; i < items_.size(); ++i) {
    const Footprint& f = footprints_[i];
    const bool crowded = f.crowds && Len2(Sub(c2, f.destination)) < w[10];
    bool near = warps_ || f.clear < 0.0;
    if (!near) {
      const double c = f.clear + f.slope * extent;
      const bool beyond = f.lo[0] - pathBox.hi[0] > c || pathBox.lo[0] - f.hi[0] > c || f.lo[1] - pathBox.hi[1] > c ||
                          pathBox.lo[1] - f.hi[1] > c;
      near = !beyond && Near(items_[i], pathBox);
    }
    if (near || crowded || f.kind == Item::kMissile) {
      Item& e = items_[i];
      e.near = near;
      e.crowded = crowded;
      active_.push_back(&e);
    }
  }
  const float rockDamage = float(DesignOf(s).asteroidDamage);
  Vector3 warp;
  for (int k = 0; k < kSamples; ++k) {
    const float t0 = float(k - 1) / 10.0f, t1 = float(k) / 10.0f;
    const Vector3 p1 = Add(path[k], warp);
    for (Item* item : active_) {
      Item& e = *item;
      switch (e.kind) {
        case Item::kShip:
          if (e.near && e.collision != 0 && Math::Length(Sub(p1, e.at[k])) < e.hitDistance) {
            if (e.collision == 1) {
              const float m = std::trunc((e.mass - mass_) / 50.0f) + 1.0f;
              score += e.friendShip ? std::fabs(m) * w[7] * w[6] + w[0] : m * w[7] + w[0];
            } else {
              score += (std::trunc(std::fabs(mass_ - e.mass) / 50.0f) + 1.0f) * w[8];
            }
          }
          if (e.crowded) score += w[9];
          break;
        case Item::kRock:
          if (e.near && Len2(Sub(p1, e.at[k])) < e.hitDistanceSquared) score += rockDamage * w[7] + w[0];
          break;
        case Item::kWormhole:
          if (Len2(Sub(p1, e.position)) < e.hitDistanceSquared) {
            // The heading of this stretch of the path, (0, 0, 0) once both ends lie at its end.
            const Vector3 dir = Unit(Sub(PathPoint(position_, c1, c2, t1 < 1.0f ? t1 : 1.0f),
                                         PathPoint(position_, c1, c2, t0 < 1.0f ? t0 : 1.0f)));
            warp = Add(warp, PredictWarp(e.wormhole, p1, dir));
          }
          break;
        case Item::kBarrier:
          if (e.near && Touches(e.segment[k], p1, e.hitDistance)) score += e.damage * w[7] + w[0];
          break;
        case Item::kMissile:
          if ((e.hits >> k) & 1u) {
            score += float(e.power) * w[7];
            if (e.disables != 0) score += w[0];
          }
          break;
      }
    }
  }

  // A ring that sweeps over the path hits once: weighed as a missile of its power.
  for (const RingHazard& ring : rings_) {
    for (int k = 0; k < kSamples; ++k) {
      if (!ring.Sweeps(path[k], float(k) / 10.0f, half_)) continue;
      score += float(ring.power) * w[7];
      if (ring.disables != 0) score += w[0];
      break;
    }
  }

  if (target_ != nullptr && !opensOut_) {
    const Vector3 aim = aroundBarriers_;
    // A wormhole as the target is reached by the path itself: no warp on its end.
    const Vector3 shift = targetIsWormhole_ ? Vector3() : warp;
    const Vector3 d = Add(c2, shift);
    const Vector3 h0 = Add(PathPoint(position_, c1, c2, 0.99f), shift), h1 = Add(PathPoint(position_, c1, c2, 1.0f), shift);
    score += Math::Length(Sub(aim, d)) * w[11];
    score += Dot(Unit(Sub(aim, d)), Unit(Sub(h1, h0))) * w[12];
    // A path that takes the pod or scores this turn is worth what a collision costs: aimed
    // at alone, the pod was flown past as often as through.
    if (passRadius_ > 0.0f && !targetIsWormhole_ && PassesWithin(path, aim_, 0.8f * passRadius_)) score -= w[0];
  }
  return score;
}

}  // namespace

int32_t CandidateCount() {
  const float f = ((9.0f - Difficulty / 10.0f) + 1.0f) / 10.0f;
  const float q = f * f;
  return int32_t(80.0f * q) + 2;
}

void PlanShipPath(Manager::BasicObj* target, float passRadius, bool ram) {
  Ship* s = CurrentShip;
  if (s == nullptr) return;
  const Vector3 d0 = s->GetCurvePoint(2);
  Vector3 best = d0;
  float bestScore = -1e35f;
  // A ship still drifting from a collision or a disabling hit tries nothing: only its curve
  // is rebuilt towards the destination it has.
  const int32_t n = s->GetDriftTurns() > 0 ? 0 : CandidateCount();
  std::unique_ptr<CandidateScorer> scorer;
  if (n > 0) {
    Kernel::MutexLock hold(Manager::ObjActionLock());
    scorer = std::make_unique<CandidateScorer>(s, target, passRadius, ram && Manager::As<Ship>(target) != nullptr);
  }
  const auto weigh = [&] {
    float score;
    {
      Kernel::MutexLock hold(Manager::ObjActionLock());
      score = scorer->Score();
    }
    if (score > bestScore) {
      bestScore = score;
      best = s->GetCurvePoint(2);
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    SetDestination(s, d0);
    SpeedDelta = Rand(-1.0f, 1.0f);
    TurnDelta = Rand(-1.0f, 1.0f);
    ApplyTurn();
    const float accel = s->GetAcceleration(), speed = s->GetSpeed();
    SpeedDelta *= accel;
    if (SpeedDelta > accel) SpeedDelta = accel;
    if (SpeedDelta < -0.7f * accel) SpeedDelta = -0.7f * accel;
    if (speed + SpeedDelta > s->GetTopSpeed()) SpeedDelta = s->GetTopSpeed() - speed;
    if (speed + SpeedDelta < 5.0f) SpeedDelta = 5.0f - speed;
    Vector3 v = Sub(s->GetCurvePoint(2), s->GetPosition());
    v = Add(v, Mul(Unit(v), SpeedDelta));
    FitDestination(Add(s->GetPosition(), v));
    weigh();
  }
  // A pod or a base is also tried head on: turned towards it as far as the ship may turn, the
  // ends that fit at its distance and beyond, so that a path through it is among the
  // candidates whenever the ship can fly one.
  if (n > 0 && passRadius > 0.0f && target != nullptr) {
    const Vector3 p = s->GetPosition(), to = Sub(target->GetPosition(), p), h = Unit(s->GetVelocity());
    const float rate = TurnRange(s) - 1.0f;
    float angle = Math::AcosDegrees(Dot(h, Unit(to)));
    if (!(angle < rate)) angle = rate > 0.0f ? rate : 0.0f;
    if (h.x * to.y - h.y * to.x < 0.0f) angle = -angle;
    Math::Matrix4 turn;
    turn.RotateZ(angle);
    const Vector3 ahead = Math::Matrix4::TransformPoint(turn, h);
    const float distance = Math::Length(to);
    for (const float beyond : {0.0f, 40.0f, 80.0f}) {
      SetDestination(s, d0);
      TurnDelta = angle;
      FitDestination(Add(p, Mul(ahead, distance + beyond)));
      weigh();
    }
  }
  SetDestination(s, best);
}

void UpdateShip(int32_t team, int32_t slot) {
  if (Enabled == 0) InitMatch();
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* s = Manager::As<Ship>(list[i]);
    if (s == nullptr || s->IsDead() || s->GetTeam() != team || s->GetTeamSlot() != uint8_t(slot)) continue;
    CurrentShip = s;

    Manager::BasicObj* target = nullptr;
    float nearest = 0.0f;
    for (int32_t j = 0; j < count; ++j) {
      Ship* e = Manager::As<Ship>(list[j]);
      if (e == nullptr || e == s || e->IsDead() || e->GetTeam() == s->GetTeam() || e->GetInvincibleTurns() > 0)
        continue;
      if (!SeenByTeam(s, e, list, count)) continue;
      const float d2 = Len2(Sub(e->GetPosition(), s->GetPosition()));
      if (target == nullptr || d2 < nearest) {
        target = e;
        nearest = d2;
      }
    }

    // In Capture the Pod a pod, a base or a carrier of the team's pod comes first, and a
    // wormhole is taken on the way only where it shortens the way.
    const PodGoal goal = PodObjective(s, list, count);
    float passRadius = 0.0f;
    if (goal.target != nullptr) {
      target = goal.target;
      passRadius = goal.passRadius;
      if (Wormholes::Wormhole* shortcut = WormholeShortcut(s, target)) target = shortcut;
    } else if (Wormholes::Wormhole* detour = WormholeDetour(s, target)) {
      target = detour;
    }
    // Once no ship of any side can fire a missile at a ship, only rams can end the match:
    // each ship goes for the nearest enemy it can end by ramming at less cost than the
    // enemy's, and keeps its target when there is none.
    Ship* prey = nullptr;
    if (goal.target == nullptr && !AnyShipCanFire(list, count)) {
      float nearestPrey = 0.0f;
      for (int32_t j = 0; j < count; ++j) {
        Ship* e = Manager::As<Ship>(list[j]);
        if (e == nullptr || e->IsDead() || e->GetTeam() == s->GetTeam() || e->GetInvincibleTurns() > 0) continue;
        if (!SeenByTeam(s, e, list, count) || !RamPays(s, e)) continue;
        const float d2 = Len2(Sub(e->GetPosition(), s->GetPosition()));
        if (prey == nullptr || d2 < nearestPrey) {
          prey = e;
          nearestPrey = d2;
        }
      }
      if (prey != nullptr) target = prey;
    }

    int8_t deficit = int8_t(GetHealthChange(s));
    bool cloakChance = Game::RandInt(0, 5) == 0;
    bool speedChance = Game::RandInt(0, 10) == 0;
    Items::UpgradeSpec u;
    for (int32_t k = 0; k < 5; ++k) {
      const Items::ItemCode item = s->GetUpgradeItem(k);
      if (item.Base() < 0 || s->IsUpgradeActive(k)) continue;
      Items::ComposeUpgrade(u, item);
      const int16_t r = int16_t(u.repairs);
      if (deficit != 0 && r < 0) {
        if (r > deficit || std::abs(r - deficit) <= 1) {
          s->ToggleUpgrade(k);
          deficit = int8_t(deficit - r);
        }
      } else if (cloakChance && u.cloaking > 0) {
        s->ToggleUpgrade(k);
        cloakChance = false;
      } else if (speedChance && u.speedBoost > 0.0f) {
        s->ToggleUpgrade(k);
        speedChance = false;
      }
    }
    if (goal.target != nullptr) MakeRoomForPod(s, goal);
    PlanShipPath(target, passRadius, prey != nullptr);
  }
}

}  // namespace AI
