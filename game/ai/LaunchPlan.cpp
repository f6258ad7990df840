// Launch plans: which armory missile each computer ship launches at each of the ten launch
// steps of the turn, and the score mode the path planners weigh candidate paths with.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Kernel.h"
#include "game/ai/AI.h"
#include "game/ai/Internal.h"
#include "game/world/PlayerTable.h"
#include "game/world/CaptureThePod.h"
#include "game/world/GameRandom.h"
#include "platform/MessageBox.h"

namespace AI {

using namespace Detail;

namespace {

constexpr float kDefensive = -1e35f;
constexpr float kEmptyCost = 1e35f;
constexpr int32_t kMaxShips = 256;
constexpr int32_t kMaxMissiles = 1000;

// What the owner's Gunner level adds to the speed of the ship's missiles (taken from a
// speed of 0 or less).
float GunnerLevelBonus(const Ship* ship) {
  float g = 0.0f;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    g = float(Match::Player(Match::FindPlayerSlot(ship->GetTeam(), ship->GetTeamSlot())).skills[Match::kGunner]);
  }
  return (g * 0.025f + 1.0f) * (g * 5.0f);
}

float GunnerBonus(const Ship* ship, float missileSpeed) {
  const float bonus = GunnerLevelBonus(ship);
  return missileSpeed > 0.0f ? bonus : -bonus;
}

float EffectiveSpeed(const Ship* ship, const Items::MissileSpec& m, float path) { return path + m.speed + GunnerBonus(ship, m.speed); }

Vector3 HeadingAt(const Ship* s, float tau) { return Unit(Sub(CurveAt(s, tau + 0.01f), CurveAt(s, tau))); }

// A box round a ship's movement curve (not clamped) over the parameters s0 to s1, widened far
// beyond the rounding of the curve's float samples.
void CurveBox(const Ship* e, double s0, double s1, double (&lo)[3], double (&hi)[3]) {
  const Vector3 c[3] = {e->GetCurvePoint(0), e->GetCurvePoint(1), e->GetCurvePoint(2)};
  const double margin = 1e-4 * (16.0 * std::fmax(std::fmax(Math::MaxAbs(c[0]), Math::MaxAbs(c[1])), Math::MaxAbs(c[2])) + 1.0);
  const double from[3] = {c[0].x, c[0].y, c[0].z}, via[3] = {c[1].x, c[1].y, c[1].z}, to[3] = {c[2].x, c[2].y, c[2].z};
  for (int a = 0; a < 3; ++a) {
    // The curve's coordinate as a polynomial in its parameter, over [s0, s1].
    const double k0 = from[a], k1 = 2.0 * (via[a] - from[a]), k2 = from[a] - 2.0 * via[a] + to[a];
    const double v0 = k0 + s0 * (k1 + s0 * k2), v1 = k0 + s1 * (k1 + s1 * k2);
    double low = std::min(v0, v1), high = std::max(v0, v1);
    if (k2 != 0.0) {
      const double top = -k1 / (2.0 * k2);
      if (top > s0 && top < s1) {
        const double v = k0 + top * (k1 + top * k2);
        low = std::min(low, v);
        high = std::max(high, v);
      }
    }
    lo[a] = low - margin;
    hi[a] = high + margin;
  }
}

struct Battlefield {
  std::vector<Ship*> ships;
  std::vector<int32_t> tally;
  std::vector<uint8_t> visible;
  std::vector<Manager::BasicObj*> missiles;
  std::vector<MissileView> missileViews;
  std::vector<Manager::BasicObj*> asteroids;
  std::vector<Barriers::Barrier*> missileBarriers;

  // The per-call tables hold 256 ships and 1000 missiles; any beyond are left out of the
  // plan rather than written past the tables.
  void Gather() {
    int32_t count = 0;
    Manager::BasicObj* const* list = Objects(&count);
    MissileView mv;
    for (int32_t i = 0; i < count; ++i) {
      if (Ship* s = Manager::As<Ship>(list[i])) {
        if (!s->IsDead() && int32_t(ships.size()) < kMaxShips) ships.push_back(s);
      } else if (Views().MissileOf(list[i], &mv)) {
        if (int32_t(missiles.size()) < kMaxMissiles) {
          missiles.push_back(list[i]);
          missileViews.push_back(mv);
        }
      } else if (Barriers::Barrier* b = Manager::As<Barriers::Barrier>(list[i])) {
        if (b->GetRecord().hitsMissiles != 0) missileBarriers.push_back(b);
      } else if (list[i]->GetClass() != Manager::BasicObj::Class::kSpawn && Views().IsRock(list[i])) {
        // Only asteroids stop a missile on its way; a spawn is a hazard to ships alone.
        asteroids.push_back(list[i]);
      }
    }
    tally.assign(ships.size(), 0);
    visible.assign(ships.size(), 0);
  }

  void MarkVisible(int32_t team) {
    for (size_t i = 0; i < ships.size(); ++i) {
      const Ship* s = ships[i];
      bool seen = s->GetCloakTurns() == 0 || s->GetTeam() == team;
      for (size_t k = 0; k < ships.size() && !seen; ++k) {
        const Ship* m = ships[k];
        if (m->GetTeam() != team) continue;
        const float r = float(m->GetScanRange());
        seen = Len2(Sub(m->GetPosition(), s->GetPosition())) <= r * r;
      }
      visible[i] = seen ? 1 : 0;
    }
  }

  // Total health, summed once per ship and call.
  int32_t Health(size_t i) {
    if (health.size() != ships.size()) health.assign(ships.size(), INT32_MIN);
    if (health[i] == INT32_MIN) health[i] = GetTotalHealth(ships[i]);
    return health[i];
  }
  std::vector<int32_t> health;

  int32_t IndexOf(const Ship* s) const {
    for (size_t i = 0; i < ships.size(); ++i)
      if (ships[i] == s) return int32_t(i);
    return -1;
  }

  // A ship's path as every attacker at launch step k sees it: its heading then, the length
  // of the attack windows on it, and a box round its curve over the windows' times, widened
  // far beyond the rounding of the curve's samples. The curves stay as they are for the
  // whole call, so each is worked out once.
  struct Track {
    bool ready = false;
    Vector3 heading;
    float length = 0.0f;
    double middle[3] = {}, half[3] = {};
  };
  std::vector<Track> tracks;
  const Track& TrackOf(size_t i, int32_t k) {
    if (tracks.size() != ships.size() * 10) tracks.assign(ships.size() * 10, Track());
    Track& t = tracks[i * 10 + size_t(k)];
    if (t.ready) return t;
    t.ready = true;
    const Ship* e = ships[i];
    const float tau = float(k) * 0.1f;
    t.heading = HeadingAt(e, tau);
    t.length = 2.0f * Dot(t.heading, Unit(Sub(e->GetCurvePoint(2), e->GetCurvePoint(0))));
    if (t.length < 1.0f - tau) t.length = 1.0f - tau;
    double lo[3], hi[3];
    CurveBox(e, double(tau), double(tau) + double(t.length) * (1.0 + 1e-6) + 1e-6, lo, hi);
    for (int a = 0; a < 3; ++a) {
      t.middle[a] = 0.5 * (lo[a] + hi[a]);
      t.half[a] = 0.5 * (hi[a] - lo[a]);
    }
    return t;
  }
};

struct Entry {
  int32_t slot = -1;
  float cost = kEmptyCost;
  int32_t target = -1;  // the target's index in the battlefield, -1 for none
};

int32_t Clusters(const Items::MissileSpec& m) { return m.clusters + 1; }

// A ship's armory composed once per call, with the length of its path for the turn: the
// search runs for every enemy, window and step, and neither changes meanwhile.
struct Armory {
  Items::MissileSpec spec[40];
  bool present[40] = {};
  float path = 0.0f;
  float gunner = 0.0f;
  explicit Armory(const Ship* ship) : gunner(GunnerLevelBonus(ship)) {
    path = Geometry::CurveLength(ship->GetCurvePoint(0), ship->GetCurvePoint(1), ship->GetCurvePoint(2));
    for (int32_t n = 0; n < 40; ++n) {
      const Items::ItemCode item = ship->GetMissileSlot(n);
      present[n] = item.Base() >= 0;
      if (present[n]) Items::ComposeMissile(spec[n], item);
    }
  }
  float Bonus(float missileSpeed) const { return missileSpeed > 0.0f ? gunner : -gunner; }
};

Items::MissileSpec SlotMissile(const Ship* ship, int32_t slot) {
  Items::MissileSpec m{};
  if (slot >= 0 && slot < 40) Items::ComposeMissile(m, ship->GetMissileSlot(slot));
  return m;
}

}  // namespace

const PathSamples& Detail::SamplesOf(const Ship* s) {
  struct Kept {
    Vector3 curve[3];
    PathSamples samples;
  };
  // By ship id; a ship whose curve points differ in any bit from those kept gets its samples
  // afresh. Cleared now and then, so ids of ships long gone do not pile up.
  static std::unordered_map<uint32_t, Kept> kept;
  const Vector3 curve[3] = {s->GetCurvePoint(0), s->GetCurvePoint(1), s->GetCurvePoint(2)};
  if (kept.size() > 4096) kept.clear();
  auto [it, added] = kept.try_emplace(s->GetId());
  Kept& k = it->second;
  if (!added && std::memcmp(k.curve, curve, sizeof curve) == 0) return k.samples;
  std::memcpy(k.curve, curve, sizeof curve);
  PathSamples& p = k.samples;
  p = PathSamples();
  for (int i = 0; i < 10; ++i) {
    const float tau = float(i) * 0.1f;
    p.now[i] = CurveAt(s, tau);
    p.later[i] = CurveAt(s, tau + 0.3f);
    p.heading[i] = HeadingAt(s, tau);
    p.across[i] = AcrossOf(p.heading[i]);
    p.nowBox.Take(p.now[i]);
    p.laterBox.Take(p.later[i]);
  }
  return p;
}

LaunchScorer::LaunchScorer(int32_t shipId, double envelope) {
  // The per-call ship table of the plan: the living ships, at most kMaxShips of them.
  std::vector<Ship*> ships;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  for (int32_t i = 0; i < count && int32_t(ships.size()) < kMaxShips; ++i)
    if (Ship* s = Manager::As<Ship>(list[i]); s != nullptr && !s->IsDead()) ships.push_back(s);
  for (Ship* s : ships)
    if (int32_t(s->GetId()) == shipId) self_ = s;
  if (self_ == nullptr) return;
  reach_ = self_->GetSize() * 0.5f + 2.0f;
  // The enemies the ship's team sees: those without cloak turns, or within the scan range of
  // one of the team's ships.
  const int32_t team = self_->GetTeam();
  for (Ship* o : ships) {
    if (o->GetTeam() == team) continue;
    bool seen = o->GetCloakTurns() == 0;
    for (size_t k = 0; k < ships.size() && !seen; ++k) {
      const Ship* m = ships[k];
      if (m->GetTeam() != team) continue;
      const float r = float(m->GetScanRange());
      seen = Len2(Sub(m->GetPosition(), o->GetPosition())) <= r * r;
    }
    if (!seen) continue;
    const PathSamples& samples = SamplesOf(o);
    if (envelope > 0.0 && envelope < 1e7) {
      // Beyond the range of every launch point along x or y for both scores.
      const Vector3 at = self_->GetPosition();
      const double reach = envelope + 300.0 * (1.0 + 1e-5) * (1.0 + 1e-9);
      auto beyond = [&](const Box& b) {
        return b.lo[0] > at.x + reach || b.hi[0] < at.x - reach || b.lo[1] > at.y + reach || b.hi[1] < at.y - reach;
      };
      if (beyond(samples.laterBox) && beyond(samples.nowBox)) continue;
    }
    Enemy& e = enemies_.emplace_back();
    static_cast<PathSamples&>(e) = samples;
    e.ship = o;
    e.reach = o->GetSize() * 0.5f + 2.0f;
    e.clearance = ClearanceOf(e.reach);
    footprints_.push_back({{e.laterBox.lo[0], e.laterBox.lo[1], e.laterBox.hi[0], e.laterBox.hi[1]},
                           {e.nowBox.lo[0], e.nowBox.lo[1], e.nowBox.hi[0], e.nowBox.hi[1]}});
  }
  const size_t n = enemies_.size();
  lanes_.resize(n * 10);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < 10; ++k) {
      const Enemy& e = enemies_[i];
      lanes_[k * n + i] = {e.later[k].x, e.later[k].y, e.now[k].x, e.now[k].y, e.across[k].x, e.across[k].y};
    }
}

float LaunchScorer::Score(float weightA, float weightB, float* scoreA, float* scoreB) {
  if (scoreA != nullptr) *scoreA = 0.0f;
  if (scoreB != nullptr) *scoreB = 0.0f;
  if (self_ == nullptr) return 0.0f;
  // The ship's points at the launch steps, and the enemies whose points come within the range
  // of 300 of them (by their boxes, with a margin far beyond the rounding of the squared
  // distances): the others add to neither score.
  Vector3 p[10], p3[10];
  Box pBox, p3Box;
  for (int k = 0; k < 10; ++k) {
    const float tau = float(k) * 0.1f;
    p[k] = CurveAt(self_, tau);
    p3[k] = CurveAt(self_, tau + 0.3f);
    pBox.Take(p[k]);
    p3Box.Take(p3[k]);
  }
  const double range = 300.0 * (1.0 + 1e-5);
  inRange_.clear();
  // An enemy whose box lies beyond the range along x or y is beyond it: only the others' box
  // distances are worked out.
  const double reachA[4] = {pBox.lo[0] - range, pBox.lo[1] - range, pBox.hi[0] + range, pBox.hi[1] + range};
  const double reachB[4] = {p3Box.lo[0] - range, p3Box.lo[1] - range, p3Box.hi[0] + range, p3Box.hi[1] + range};
  for (size_t i = 0; i < enemies_.size(); ++i) {
    const Footprint& f = footprints_[i];
    const bool beyondA = f.later[0] > reachA[2] || f.later[1] > reachA[3] || f.later[2] < reachA[0] || f.later[3] < reachA[1];
    const bool beyondB = f.now[0] > reachB[2] || f.now[1] > reachB[3] || f.now[2] < reachB[0] || f.now[3] < reachB[1];
    if (beyondA && beyondB) continue;
    Enemy& e = enemies_[i];
    e.inRangeA = !beyondA && !(pBox.Gap(e.laterBox) >= range);
    e.inRangeB = !beyondB && !(p3Box.Gap(e.nowBox) >= range);
    if (e.inRangeA || e.inRangeB) inRange_.push_back(int32_t(i));
  }
  float a = 0.0f, b = 0.0f;
  for (int k = 0; k < 10 && !inRange_.empty(); ++k) {
    const float tau = float(k) * 0.1f;
    const Vector3 h = HeadingAt(self_, tau);
    const Across across = AcrossOf(h);
    const double clearance = ClearanceOf(reach_);
    // A point well clear of a line across it is neither near it nor in need of its range
    // test: most pairs end there. The range tests then come before the line distances.
    const double px = p[k].x, py = p[k].y, p3x = p3[k].x, p3y = p3[k].y;
    const Lane* lanes = lanes_.data() + size_t(k) * enemies_.size();
    for (const int32_t i : inRange_) {
      const Lane& lane = lanes[i];
      Enemy& e = enemies_[size_t(i)];
      if (e.inRangeA && !(std::fabs((lane.laterX - px) * across.x + (lane.laterY - py) * across.y) > e.clearance)) {
        const Vector3& q3 = e.later[k];
        if (Len2(Sub(q3, p[k])) < 90000.0f && Math::DistancePointToLine(q3, p[k], h) <= e.reach) {
          const float fwd = Dot(Sub(q3, p[k]), h);
          // Each armory is summed once, when first needed.
          int32_t& power = fwd >= 0.0f ? ahead_ : behind_;
          if (power < 0) power = ArmoryFirepower(self_, fwd >= 0.0f ? 1 : 3);
          if (power > 0 && fwd != 0.0f) a += 1.0f / std::fabs(fwd / 50.0f);
        }
      }
      if (!e.inRangeB || std::fabs((p3x - lane.nowX) * lane.acrossX + (p3y - lane.nowY) * lane.acrossY) > clearance)
        continue;
      const Vector3& q = e.now[k];
      if (Len2(Sub(p3[k], q)) >= 90000.0f) continue;
      if (Math::DistancePointToLine(p3[k], q, e.heading[k]) <= reach_) {
        const Vector3 j = e.heading[k];
        const float fwd = Dot(Sub(p3[k], q), j);
        int32_t& power = fwd >= 0.0f ? e.ahead : e.behind;
        if (power < 0) power = ArmoryFirepower(e.ship, fwd >= 0.0f ? 1 : 3);
        if (power > 0 && fwd != 0.0f) b += 1.0f / std::fabs(fwd / 50.0f);
      }
    }
  }
  const float cap = float(self_->GetActiveLaunchers());
  if (a > cap) a = cap;
  if (scoreA != nullptr) *scoreA = a;
  if (scoreB != nullptr) *scoreB = b;
  return a * weightA + b * weightB;
}

namespace {

bool BestSlot(const Armory& armory, Ship* target, int32_t* slot, float* cost, float* hitTime,
              int32_t typeFilter, const int32_t* excluded, float t0, float offset0, float t1, float offset1) {
  if (*cost == kDefensive) return false;
  const float path = armory.path;
  bool improved = false;
  for (int32_t n = 0; n < 40; ++n) {
    if (!armory.present[n] || InList(excluded, n)) continue;
    const Items::MissileSpec& m = armory.spec[n];
    const int32_t type = MissileType(m);
    if (!(type == typeFilter || (typeFilter == 0 && type != 4 && type != 5 && type != 6))) continue;
    if (typeFilter == 5) {
      *cost = kDefensive;
      *slot = n;
      *hitTime = 0.0f;
      improved = true;
      continue;
    }
    const float v = (typeFilter == 2 ? 0.0f : path) + m.speed + armory.Bonus(m.speed);
    // Equal ends give no window to spread the target's offset over.
    const float span = t1 - t0;
    if (MissileKind(m) == 2) {
      int32_t hits = 0;
      float t = t0;
      for (; t <= t1 && t <= float(m.duration) * 0.1f; t += 0.03f) {
        const float off = span != 0.0f ? ((t1 - t0 - t) * offset0 + offset1 * t) / span : offset0;
        if (off <= LaunchThreshold + m.speed) ++hits;
      }
      if (hits > 0) {
        const float x = -(float(m.power) * float(hits)) + offset0 * 0.01f + t;
        if (x < *cost) {
          *cost = x;
          *slot = n;
          *hitTime = t;
          improved = true;
        }
      }
      continue;
    }
    const float radius = (target != nullptr ? target->GetSize() : 0.0f) * 0.5f + LaunchThreshold;
    for (float t = t0; t <= t1; t += 0.03f) {
      if (!SpanOverlaps(offset0, offset1, t * v, radius)) continue;
      const float x = -(float(m.power) * float(Clusters(m))) + t * 0.1f;
      if (x < *cost) {
        *cost = x;
        *slot = n;
        *hitTime = t;
        improved = true;
      }
    }
  }
  return improved;
}

}  // namespace

bool BestMissileSlot(Ship* ship, Ship* target, int32_t* slot, float* cost, float* hitTime, int32_t typeFilter,
                     const int32_t* excluded, float t0, float offset0, float t1, float offset1) {
  if (*cost == kDefensive) return false;
  const Armory armory(ship);
  return BestSlot(armory, target, slot, cost, hitTime, typeFilter, excluded, t0, offset0, t1, offset1);
}

namespace {

// The attack windows sample an enemy's curve at t = 0, 0.01, ... (the float sums) while t
// is below the window's length, at most a little over 2.
constexpr int32_t kWindowTimes = 512;
const float* WindowTimes() {
  static const std::array<float, kWindowTimes> times = [] {
    std::array<float, kWindowTimes> a{};
    float t = 0.0f;
    for (float& x : a) {
      x = t;
      t += 0.01f;
    }
    return a;
  }();
  return times.data();
}

// The attack windows on one enemy at one launch step. The enemy's curve is sampled at the
// window times; window a takes the samples whose side offset from the firing line is within
// the bound (with their forward offsets), window b those whose forward offset is (with their
// side offsets), and each keeps only its first and last sample.
class WindowSearch {
 public:
  WindowSearch(const Vector3 (&curve)[3], float tau, Vector3 p, Vector3 h, Vector3 side, float bound)
      : curve_(curve), tau_(tau), p_(p), h_(h), side_(side), bound_(bound) {}

  void Run(float length, Window* a, Window* b) {
    const float* times = WindowTimes();
    if (!(length < times[kWindowTimes - 1])) {
      for (float t = 0.0f; t < length; t += 0.01f) {
        float fwd, sd;
        Offsets(t, &fwd, &sd);
        if (std::fabs(sd) <= bound_) a->Extend(t, fwd);
        if (std::fabs(fwd) <= bound_) b->Extend(t, sd);
      }
      return;
    }
    // The first and last samples are looked for from either end; a stretch of samples whose
    // piece of the curve keeps clear of a line is passed over without them.
    Prepare();
    const int32_t n = int32_t(std::lower_bound(times, times + kWindowTimes, length) - times);
    Forward(0, n);
    Backward(0, n);
    if (firstA_ >= 0) {
      a->Extend(times[firstA_], offFirstA_);
      a->Extend(times[lastA_], offLastA_);
    }
    if (firstB_ >= 0) {
      b->Extend(times[firstB_], offFirstB_);
      b->Extend(times[lastB_], offLastB_);
    }
  }

 private:
  static constexpr int32_t kRun = 10;

  void Offsets(float t, float* fwd, float* sd) const {
    const Vector3 q = Sub(Geometry::QuadraticBezier(curve_[0], curve_[1], curve_[2], tau_ + t), p_);
    *fwd = Dot(q, h_);
    *sd = Dot(q, side_);
  }

  // The two offsets as polynomials in the curve parameter s (the curve is quadratic), in
  // double, and a margin far beyond the rounding of the samples.
  void Prepare() {
    const Vector3* c = curve_;
    const double a[3] = {double(c[0].x) - p_.x, double(c[0].y) - p_.y, double(c[0].z) - p_.z};
    const double b[3] = {2.0 * (double(c[1].x) - c[0].x), 2.0 * (double(c[1].y) - c[0].y), 2.0 * (double(c[1].z) - c[0].z)};
    const double q[3] = {double(c[0].x) - 2.0 * c[1].x + c[2].x, double(c[0].y) - 2.0 * c[1].y + c[2].y,
                         double(c[0].z) - 2.0 * c[1].z + c[2].z};
    const double* terms[3] = {a, b, q};
    for (int i = 0; i < 3; ++i) {
      fwdPoly_[i] = terms[i][0] * h_.x + terms[i][1] * h_.y + terms[i][2] * h_.z;
      sidePoly_[i] = terms[i][0] * side_.x + terms[i][1] * side_.y + terms[i][2] * side_.z;
      bounded_ = bounded_ && std::isfinite(fwdPoly_[i]) && std::isfinite(sidePoly_[i]);
    }
    const double extent = std::fmax(std::fmax(Math::MaxAbs(c[0]), Math::MaxAbs(c[1])), std::fmax(Math::MaxAbs(c[2]), Math::MaxAbs(p_)));
    clear_ = double(bound_) + 1e-4 * (16.0 * extent + 1.0);
  }

  // Whether |k0 + k1 s + k2 s^2| stays above the clear bound over [s0, s1].
  bool Beyond(const double (&k)[3], double s0, double s1) const {
    const double v0 = k[0] + s0 * (k[1] + s0 * k[2]), v1 = k[0] + s1 * (k[1] + s1 * k[2]);
    double lo = std::min(v0, v1), hi = std::max(v0, v1);
    if (k[2] != 0.0) {
      const double s = -k[1] / (2.0 * k[2]);
      if (s > s0 && s < s1) {
        const double v = k[0] + s * (k[1] + s * k[2]);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    return lo > clear_ || hi < -clear_;
  }

  // The windows the samples from .. to - 1 may add to (1 window a, 2 window b), of `want`.
  int May(int32_t from, int32_t to, int want) const {
    if (!bounded_) return want;
    const float* times = WindowTimes();
    const double s0 = double(tau_) + times[from] - 1e-6, s1 = double(tau_) + times[to - 1] + 1e-6;
    return want & ((Beyond(sidePoly_, s0, s1) ? 0 : 1) | (Beyond(fwdPoly_, s0, s1) ? 0 : 2));
  }

  // The first sample of each window, from the front; true once both are found.
  bool Forward(int32_t from, int32_t to) {
    const int want = (firstA_ < 0 ? 1 : 0) | (firstB_ < 0 ? 2 : 0);
    if (want == 0) return true;
    if (from >= to || May(from, to, want) == 0) return false;
    if (to - from > kRun) {
      const int32_t middle = from + (to - from) / 2;
      return Forward(from, middle) || Forward(middle, to);
    }
    const float* times = WindowTimes();
    for (int32_t j = from; j < to; ++j) {
      float fwd, sd;
      Offsets(times[j], &fwd, &sd);
      if (firstA_ < 0 && std::fabs(sd) <= bound_) {
        firstA_ = j;
        offFirstA_ = fwd;
      }
      if (firstB_ < 0 && std::fabs(fwd) <= bound_) {
        firstB_ = j;
        offFirstB_ = sd;
      }
    }
    return firstA_ >= 0 && firstB_ >= 0;
  }

  // The last sample of each window that has a first one, from the back.
  bool Backward(int32_t from, int32_t to) {
    const int want = (firstA_ >= 0 && lastA_ < 0 ? 1 : 0) | (firstB_ >= 0 && lastB_ < 0 ? 2 : 0);
    if (want == 0) return true;
    if (from >= to || May(from, to, want) == 0) return false;
    if (to - from > kRun) {
      const int32_t middle = from + (to - from) / 2;
      return Backward(middle, to) || Backward(from, middle);
    }
    const float* times = WindowTimes();
    for (int32_t j = to - 1; j >= from; --j) {
      float fwd, sd;
      Offsets(times[j], &fwd, &sd);
      if (firstA_ >= 0 && lastA_ < 0 && std::fabs(sd) <= bound_) {
        lastA_ = j;
        offLastA_ = fwd;
      }
      if (firstB_ >= 0 && lastB_ < 0 && std::fabs(fwd) <= bound_) {
        lastB_ = j;
        offLastB_ = sd;
      }
    }
    return (firstA_ < 0 || lastA_ >= 0) && (firstB_ < 0 || lastB_ >= 0);
  }

  const Vector3 (&curve_)[3];
  const float tau_;
  const Vector3 p_, h_, side_;
  const float bound_;
  double fwdPoly_[3] = {}, sidePoly_[3] = {};
  bool bounded_ = true;
  double clear_ = 0.0;
  int32_t firstA_ = -1, firstB_ = -1, lastA_ = -1, lastB_ = -1;
  float offFirstA_ = 0.0f, offFirstB_ = 0.0f, offLastA_ = 0.0f, offLastB_ = 0.0f;
};

}  // namespace

void Detail::AttackWindows(const Vector3 (&curve)[3], float tau, Vector3 p, Vector3 h, Vector3 side, float bound,
                           float length, Window* a, Window* b) {
  WindowSearch(curve, tau, p, h, side, bound).Run(length, a, b);
}

namespace {

// The missiles that will reach the ship at launch step k, by Power.
int32_t Threat(Ship* ship, const Battlefield& f, int32_t k) {
  const float tau = float(k) * 0.1f;
  int32_t threat = 0;
  for (size_t i = 0; i < f.missiles.size(); ++i) {
    const MissileView& mv = f.missileViews[i];
    if (mv.shooterId == ship->GetId() && mv.counter >= 1) continue;
    Vector3 at = Add(f.missiles[i]->GetPosition(), Mul(mv.motion, tau));
    if (Len2(Sub(at, CurveAt(ship, tau))) > 10000.0f) continue;
    for (float s = float(k); s <= float(k) + 5.0f; s += 0.33f) {
      at = Add(at, Mul(mv.motion, (s - float(k)) * 0.1f));
      if (Len2(Sub(at, CurveAt(ship, tau + (s - float(k)) * 0.1f))) <= 361.0f) {
        threat += mv.power;
        break;
      }
    }
  }
  return threat;
}

int32_t Pressure(Ship* ship, const Battlefield& f, float tau) {
  if (ship->GetCloakTurns() != 0) return 0;
  int32_t pressure = 0;
  const Vector3 at = ship->GetPosition();
  for (size_t i = 0; i < f.ships.size(); ++i) {
    Ship* e = f.ships[i];
    if (e->GetTeam() == ship->GetTeam() || f.visible[i] == 0 || e->GetLauncherCount() == 0) continue;
    // An enemy 190 or more away adds nothing whatever its heading: its line is not looked at.
    const float d2 = Len2(Sub(at, e->GetPosition()));
    if (!(d2 < 36100.0f)) continue;
    const Vector3 a = CurveAt(e, tau);
    if (!(Math::DistancePointToLine(at, a, HeadingAt(e, tau)) < ship->GetSize() * 0.5f + 3.0f)) continue;
    pressure += d2 < 2500.0f ? 10 : d2 < 8100.0f ? 7 : d2 < 22500.0f ? 5 : 3;
  }
  return pressure;
}

// Whether a planned launch would hit a friend, an asteroid on its way, or a barrier.
bool Rejected(Ship* ship, const Battlefield& f, const Items::MissileSpec& m, float tau, float hit) {
  const Vector3 p = CurveAt(ship, tau), h = HeadingAt(ship, tau);
  const Vector3 side = Unit(Vector3::Cross(h, Vector3(0.0f, 0.0f, 1.0f)));
  const float path = Geometry::CurveLength(ship->GetCurvePoint(0), ship->GetCurvePoint(1), ship->GetCurvePoint(2));
  const float v = EffectiveSpeed(ship, m, path);
  const int32_t type = MissileType(m), kind = MissileKind(m);
  if (m.power > 0 && type != 4) {
    // How near the firing point a friend's curve must come for any test below to reject: the
    // area tests by their radii, the tests along the firing lines by the line's half width
    // and the distance the missile covers in the time tested. A kind-0 area missile without
    // an area factor rejects at any distance.
    const double speed = std::fabs(double(m.speed)), flown = std::fabs(double(v)) * (double(hit) + 0.11);
    double near = -1.0;
    bool anywhere = false;
    if (type == 0) {
      const double area = kind == 0 ? double(MissileAreaFactor(m)) * 0.1 * std::fabs(double(v))
                        : kind == 1 ? double(MissileAreaRadius(m))
                        : kind == 2 ? speed
                                    : -16.0;
      anywhere = kind == 0 && MissileAreaFactor(m) == 0;
      near = std::fmax(near, 16.0 + area);
    }
    if (type == 1 || type == 3) near = std::fmax(near, 19.0 + std::fmax(flown, speed));
    if (type == 2) near = std::fmax(near, 19.0 + speed * (double(hit) + 0.11));
    near = near * (1.0 + 1e-3) + 1.0;
    for (Ship* q : f.ships) {
      if (q == ship || q->GetTeam() != ship->GetTeam()) continue;
      if (!anywhere && std::isfinite(near)) {
        double lo[3], hi[3];
        CurveBox(q, double(tau), double(tau) + double(hit) * (1.0 + 1e-6) + 1e-6, lo, hi);
        const double at[3] = {p.x, p.y, p.z};
        double gap = 0.0;
        for (int a = 0; a < 3; ++a) gap = std::fmax(gap, std::fmax(lo[a] - at[a], at[a] - hi[a]));
        if (gap > near) continue;
      }
      for (float t = tau; t < tau + hit; t += 0.02f) {
        const Vector3 at = CurveAt(q, t);
        if (type == 0) {
          const float d = Math::Length(Sub(at, p));
          if ((kind == 0 && MissileAreaFactor(m) == 0) || (kind == 0 && d - 16.0f < float(MissileAreaFactor(m)) * 0.1f * v) ||
              (kind == 1 && d - 16.0f < float(MissileAreaRadius(m))) || (kind == 2 && d - 16.0f < m.speed))
            return true;
        }
        if (Math::DistancePointToLine(at, p, h) < 19.0f) {
          const float fwd = Dot(Sub(at, p), h);
          const bool passes = v != 0.0f && std::fabs(std::fabs(fwd / v) - (t - tau)) < 0.1f;
          if (type == 3 && kind == 0 && fwd < 0.0f && v < 0.0f && passes) return true;
          if (type == 1 && kind == 0 && fwd > 0.0f && v > 0.0f && passes) return true;
          if (type == 1 && kind == 2 && fwd > 0.0f && fwd <= m.speed && t == tau) return true;
        }
        if (Math::DistancePointToLine(at, p, side) < 19.0f && type == 2 && m.speed != 0.0f) {
          const float fs = Dot(Sub(at, p), side);
          if (std::fabs(std::fabs(fs) / m.speed - (t - tau)) < 0.1f) return true;
        }
      }
    }
  }
  if (kind == 0) {
    for (Manager::BasicObj* a : f.asteroids) {
      const Vector3 at = a->GetPosition();
      if (!(Math::DistancePointToLine(at, p, h) < 31.0f)) continue;
      const float fwd = Dot(Sub(at, p), h), reach = v * hit;
      if (fwd >= 0.0f ? (fwd > 0.0f && fwd < reach) : fwd > reach) return true;
    }
    for (const Barriers::Barrier* b : f.missileBarriers)
      for (float s = 0.0f; s < hit; s += 0.02f)
        if (BarrierTouches(b, Add(p, Mul(h, v * s)), 5.0f, tau + s)) return true;
  }
  return false;
}

// The missiles a window of one kind can be searched with at a launch step (present, not
// planned yet, of the window's types) and how far they reach: t x v over the window's
// times, with v the effective speed of each. A missile scored by exposure time (kind 2)
// has no such bound.
struct Reach {
  bool any = false, unbounded = false;
  float slowest = 0.0f, fastest = 0.0f;
  void Take(float v, bool exposure) {
    unbounded = unbounded || exposure;
    slowest = any ? std::fmin(slowest, v) : v;
    fastest = any ? std::fmax(fastest, v) : v;
    any = true;
  }
  // Whether no missile can meet a target whose offsets along the firing line lie within
  // [lo, hi], `radius` round it, over window times of 0 to `length`.
  bool Misses(double lo, double hi, float radius, float length) const {
    if (!any) return true;
    if (unbounded) return false;
    const double l = double(length) * (1.0 + 1e-6) + 1e-6, r = double(radius) * (1.0 + 1e-5) + 1e-3;
    const double near = std::min({0.0, l * slowest, l * fastest}), far = std::max({0.0, l * slowest, l * fastest});
    return lo - r > far * (1.0 + 1e-6) + 1e-3 || hi + r < near * (1.0 + 1e-6) - 1e-3;
  }
};

// The range of (q - p) . u over a box, widened by a hair beyond its own rounding.
void Project(const double (&middle)[3], const double (&half)[3], Vector3 p, Vector3 u, double* from, double* to) {
  const double centre = (middle[0] - p.x) * u.x + (middle[1] - p.y) * u.y + (middle[2] - p.z) * u.z;
  const double spread = (half[0] * std::fabs(u.x) + half[1] * std::fabs(u.y) + half[2] * std::fabs(u.z)) * (1.0 + 1e-9) +
                        1e-9 * std::fabs(centre);
  *from = centre - spread;
  *to = centre + spread;
}

void PlanShip(Ship* ship, Battlefield& f) {
  ship->SetTargetId(0);
  const Armory armory(ship);
  Entry plan[10];
  int32_t launches = 0;
  int32_t first = ship->GetDisabledLaunchers();
  if (first < 0) first = 0;
  for (int32_t k = first; k < 10; ++k) {
    if (Difficulty > 55.0f) {
      const int32_t n = int32_t(10.0f - Difficulty / 10.0f);
      const int32_t hi = n == 1 ? 30 : n == 2 ? 50 : n == 3 ? 75 : n == 4 ? 90 : 0;
      const int32_t r = hi > 0 ? Game::RandInt(0, hi) : 0;
      if (r < 20) continue;
    }
    const float tau = float(k) * 0.1f;
    int32_t slot = -1;
    float cost = kEmptyCost, hit = 0.0f;
    Ship* target = nullptr;
    int32_t excluded[10];
    for (int i = 0; i < 10; ++i) excluded[i] = plan[i].slot;

    if (launches == 0) {
      int32_t threat = ship->GetInvincibleTurns() != 0 ? -1000 : Threat(ship, f, k);
      const int32_t sum = threat + Pressure(ship, f, tau);
      if (sum >= 6 || (sum >= 3 && GetHealthFraction(ship) < 0.6))
        BestSlot(armory, nullptr, &slot, &cost, &hit, 5, excluded, 0.0f, 0.0f, 0.0f, 0.0f);
    }

    const Vector3 p = CurveAt(ship, tau), h = HeadingAt(ship, tau);
    const Vector3 side = Unit(Vector3::Cross(h, Vector3(0.0f, 0.0f, 1.0f)));
    // Window a is searched with the missiles of types 1 and 3 (ahead and behind), window b with
    // those of type 2.
    Reach reachA, reachB;
    for (int32_t n = 0; n < 40; ++n) {
      if (!armory.present[n] || InList(excluded, n)) continue;
      const Items::MissileSpec& m = armory.spec[n];
      const int32_t type = MissileType(m);
      if (type == 1 || type == 3) reachA.Take(armory.path + m.speed + armory.Bonus(m.speed), MissileKind(m) == 2);
      if (type == 2) reachB.Take(m.speed + armory.Bonus(m.speed), MissileKind(m) == 2);
    }
    for (size_t i = 0; i < f.ships.size(); ++i) {
      Ship* e = f.ships[i];
      if (!reachA.any && !reachB.any) break;
      if (e->GetTeam() == ship->GetTeam() || f.visible[i] == 0) continue;
      const Battlefield::Track& track = f.TrackOf(i, k);
      const float l = track.length;
      const float bound = e->GetSize() * 0.5f + LaunchThreshold + 4.0f;
      // An enemy whose curve over the windows' times keeps clear of both firing lines, or
      // beyond every missile's reach along them, gives no window a search can take: it is
      // passed over. (Without a sample at all, as for a length that is not a number, the
      // windows are empty.)
      bool wantA = reachA.any, wantB = reachB.any;
      if (!(l == l)) continue;
      double fwdLo, fwdHi, sideLo, sideHi;
      Project(track.middle, track.half, p, h, &fwdLo, &fwdHi);
      Project(track.middle, track.half, p, side, &sideLo, &sideHi);
      const double edge = double(bound) * (1.0 + 1e-6) + 1e-3;
      const float radius = e->GetSize() * 0.5f + LaunchThreshold;
      if (sideLo > edge || sideHi < -edge || reachA.Misses(fwdLo, fwdHi, radius, l)) wantA = false;
      if (fwdLo > edge || fwdHi < -edge || reachB.Misses(sideLo, sideHi, radius, l)) wantB = false;
      // Enemies already dealt their total health this call are left alone (summed last: the
      // sum is the costly test).
      if (!wantA && !wantB) continue;
      if (f.tally[i] >= f.Health(i)) continue;
      Window a, b;
      const Vector3 curve[3] = {e->GetCurvePoint(0), e->GetCurvePoint(1), e->GetCurvePoint(2)};
      AttackWindows(curve, tau, p, h, side, bound, l, &a, &b);
      auto search = [&](const Window& w, int32_t filter) {
        if (w.t1 < 0.0f) return;
        const int32_t before = slot;
        Ship* const previous = target;
        if (!BestSlot(armory, e, &slot, &cost, &hit, filter, excluded, w.t0, w.off0, w.t1, w.off1)) return;
        if (previous != nullptr && before >= 0) {
          const Items::MissileSpec pm = SlotMissile(ship, before);
          f.tally[size_t(f.IndexOf(previous))] -= pm.power * Clusters(pm);
        }
        const Items::MissileSpec nm = SlotMissile(ship, slot);
        f.tally[i] += nm.power * Clusters(nm);
        target = e;
      };
      if (wantA) search(a, a.off0 >= 0.0f ? 1 : 3);
      if (wantB) search(b, 2);
    }

    if (slot < 0) continue;
    const Items::MissileSpec m = SlotMissile(ship, slot);
    const int32_t baseType = Items::Current().missileBase[uint8_t(ship->GetMissileSlot(slot).Base()) % Items::kBaseRecords].byte23;
    const int32_t type = MissileType(m);
    if (type != 5 && type != 6 && Rejected(ship, f, m, tau, hit)) continue;
    if (target == nullptr) {
      ship->SetTargetId(0);
    } else if (launches == 0) {
      ship->SetTargetId(type == 4 ? target->GetId() : 0);
    }
    if (type != 5 && baseType != 6) ++launches;
    plan[k].slot = slot;
    plan[k].cost = cost;
    plan[k].target = target != nullptr ? f.IndexOf(target) : -1;
  }

  // Fitting the plan to the launchers.
  int32_t demand = 0;
  for (const Entry& e : plan)
    if (e.slot >= 0) demand += SlotMissile(ship, e.slot).launcherNeed;
  if (demand > ship->GetActiveLaunchers()) {
    int32_t extra = 0;
    Items::UpgradeSpec u;
    for (int32_t k = 0; k < 5; ++k) {
      const Items::ItemCode item = ship->GetUpgradeItem(k);
      if (item.Base() < 0 || ship->IsUpgradeActive(k)) continue;
      if (Items::ComposeUpgrade(u, item).launchers > 0) extra += u.launchers;
    }
    if (demand - extra <= ship->GetActiveLaunchers()) {
      for (int32_t k = 0; k < 5 && ship->GetActiveLaunchers() < demand; ++k) {
        const Items::ItemCode item = ship->GetUpgradeItem(k);
        if (item.Base() < 0 || ship->IsUpgradeActive(k)) continue;
        if (Items::ComposeUpgrade(u, item).launchers > 0) ship->ToggleUpgrade(k);
      }
    }
  }
  while (demand > ship->GetActiveLaunchers()) {
    int32_t worst = -1;
    float worstCost = -1e36f;
    for (int32_t k = 0; k < 10; ++k)
      if (plan[k].slot >= 0 && plan[k].cost > worstCost) {
        worst = k;
        worstCost = plan[k].cost;
      }
    if (worst < 0) {
      // Nothing left to empty: say so once and load nothing rather than loop for ever.
      Platform::MessageBox("Error", "Invalid launch protocol for AI", Platform::kMessageBoxOk | Platform::kMessageBoxLogOnly);
      break;
    }
    // An emptied entry gives its damage back: otherwise a ship with missiles and no launcher
    // books its target every call and the armed ships after it never fire at that target.
    const Items::MissileSpec dropped = SlotMissile(ship, plan[worst].slot);
    if (plan[worst].target >= 0) f.tally[size_t(plan[worst].target)] -= dropped.power * Clusters(dropped);
    demand -= dropped.launcherNeed;
    plan[worst].slot = -1;
    plan[worst].cost = kEmptyCost;
  }

  for (int32_t k = first; k < 10; ++k) {
    if (plan[k].slot >= 0) ship->AssignLauncher(1, plan[k].slot);
    else ship->AssignLauncher(-1, 0);
  }
}

}  // namespace

float ChooseLaunchPlan(int32_t teamOrId, int32_t teamSlot, bool scoreOnly, float* weightA, float* weightB,
                       bool storeScores) {
  Kernel::MutexLock hold(Manager::ObjActionLock());
  if (scoreOnly) {
    LaunchScorer scorer(teamOrId);
    if (!scorer.Found()) return 0.0f;
    float a = 0.0f, b = 0.0f;
    const float result = scorer.Score(*weightA, *weightB, &a, &b);
    if (storeScores) {
      *weightA = a;
      *weightB = b;
    }
    return result;
  }
  Battlefield f;
  f.Gather();
  f.MarkVisible(teamOrId);
  for (Ship* s : f.ships)
    if (s->GetTeam() == teamOrId && s->GetTeamSlot() == uint8_t(teamSlot)) PlanShip(s, f);
  return 0.0f;
}

}  // namespace AI
