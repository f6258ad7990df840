// Weight learning: candidate plans for one of the local player's ships are scored field by
// field, and the planner weights are nudged by random hill-climbing until the candidate
// nearest the player's own choice scores best.
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Kernel.h"
#include "game/ai/AI.h"
#include "game/ai/Internal.h"
#include "game/world/GameRandom.h"

namespace AI {

using namespace Detail;

namespace {

// This sizes the static array in PlanTurn and bounds both later searches. Scoring runs once per
// candidate, while each learning step only reweighs the stored fields.
constexpr int32_t kCandidates = 100;

// One random path, kept as its end point and its unweighted terms. Each field is multiplied by the
// Tuning entry of the same index, so new weights can be tried without flying the path again.
struct Candidate {
  Vector3 destination;
  float fields[kWeights] = {};
};

float Weighted(const Candidate& c) {
  float s = 0.0f;
  for (int k = 0; k < 15; ++k) s += c.fields[k] * Tuning[k];
  return s;
}

// Adds into c.fields, so the candidate must arrive zeroed. It reads the ship's current curve and
// the global TurnDelta, so it has to run while the candidate's path is still set on the ship.
void ScoreFields(Ship* s, Manager::BasicObj* target, Candidate& c, const std::vector<Barriers::Barrier*>& barriers) {
  float* f = c.fields;
  const float* w = Tuning;
  const float l = Geometry::CurveLength(s->GetCurvePoint(0), s->GetCurvePoint(1), s->GetCurvePoint(2));
  f[1] += std::fabs(l - Math::Length(s->GetVelocity()));
  if (l < w[14]) f[13] += 1.0f;
  const float rate = TurnRange(s);
  // A turn rate of zero would make this a division by zero, so the term is left out.
  if (rate != 0.0f) f[2] += std::fabs(TurnDelta / rate);
  f[4] = w[4];
  f[5] = w[5];
  f[3] += ChooseLaunchPlan(int32_t(s->GetId()), 0, true, &f[4], &f[5], true);

  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  const float half = s->GetSize() * 0.5f, mass = s->GetMass();
  const bool fading = s->GetFadeTurns() > 0;
  Vector3 warp;
  MissileView mv;
  // Fourteen samples a tenth of a turn apart, from 0 to 1.3, so the check runs past the turn's
  // end. A contact lasting several samples is counted at each of them.
  for (int k = 0; k < 14; ++k) {
    const float t0 = float(k - 1) / 10.0f, t1 = float(k) / 10.0f;
    const Vector3 b = Add(PathPoint(s, t1), warp);
    // Both ends are clamped to the turn's end, so from k = 11 on they coincide and the heading has
    // no length. PredictWarp then returns no shift.
    const Vector3 dir = Unit(Sub(PathPoint(s, t1 < 1.0f ? t1 : 1.0f), PathPoint(s, t0 < 1.0f ? t0 : 1.0f)));
    for (int32_t j = 0; j < count; ++j) {
      Manager::BasicObj* o = list[j];
      if (Ship* other = Manager::As<Ship>(o)) {
        if (other != s && ClassesMeet(s, other)) {
          const bool friendShip = other->GetTeam() == s->GetTeam();
          const bool visible = other->GetCloakTurns() <= 0 ||
                               Len2(Sub(s->GetPosition(), other->GetPosition())) <
                                   float(s->GetScanRange()) * float(s->GetScanRange());
          const float om = other->GetMass();
          if (friendShip || (visible && om > mass)) {
            const float r = other->GetSize() * 0.5f + 4.0f;
            if (half + r > Math::Length(Sub(b, OtherPoint(other, t1)))) {
              // With masses 230 against 100 this is trunc(2.6) + 1 = 3. A lighter team mate can
              // make it negative, hence the absolute value below.
              const float m = std::trunc((om - mass) / 50.0f) + 1.0f;
              f[7] += friendShip ? std::fabs(m) * w[6] : m;
              f[0] += 1.0f;
            }
          } else if (visible && om < mass) {
            const float r = other->GetSize() * 0.5f;
            if (half + r > Math::Length(Sub(b, OtherPoint(other, t1)))) f[8] += std::trunc((mass - om) / 50.0f) + 1.0f;
          }
        }
        // Only the ship with the higher id is charged for crowding, so two team mates do not both
        // give way. The test compares squared distance with w[10] and does not depend on the
        // sample.
        if (other->GetTeam() == s->GetTeam() && other->GetId() < s->GetId() &&
            Len2(Sub(s->GetCurvePoint(2), other->GetCurvePoint(2))) < w[10])
          f[9] += 1.0f;
      } else if (Views().IsRock(o)) {
        if (fading) continue;
        const Vector3 p = Add(o->GetPosition(), Mul(o->GetVelocity(), t1));
        const float r = half + 27.0f;
        if (Len2(Sub(b, p)) < r * r) {
          f[7] += float(DesignOf(s).asteroidDamage);
          f[0] += 1.0f;
        }
      } else if (Views().MissileOf(o, &mv)) {
        const Vector3 p = Add(o->GetPosition(), Mul(o->GetVelocity(), t1));
        const float r = half + 9.0f;
        // Measured from where the ship is now, not from the sampled path point, so this adds the
        // same to every candidate.
        if (Len2(Sub(p, s->GetPosition())) < r * r) {
          f[7] += float(mv.power);
          if (mv.disables != 0) f[0] += 1.0f;
        }
      } else if (Wormholes::Wormhole* hole = Manager::As<Wormholes::Wormhole>(o)) {
        if (fading) continue;
        const float r = half + 32.0f + 1.0f;
        // The shift accumulates and moves the path points from the next sample on, because b was
        // already computed for this one.
        if (Len2(Sub(b, o->GetPosition())) < r * r) warp = Add(warp, PredictWarp(hole, b, dir));
      } else if (Barriers::Barrier* wall = Manager::As<Barriers::Barrier>(o)) {
        if (BarrierInWay(wall, s) && BarrierTouches(wall, b, half + 2.0f + 4.0f, t1)) {
          f[0] += 1.0f;
          f[7] += float(wall->GetRecord().damage);
        }
      }
    }
  }

  if (target != nullptr) {
    Vector3 x = target->GetPosition();
    if (const Ship* ts = Manager::As<Ship>(target)) x = CurveAt(ts, 1.5f);
    x = AroundBarriers(s, s->GetPosition(), x, barriers);
    // A wormhole as the target is reached by the path itself: no warp on its end.
    const Vector3 shift = Manager::As<Wormholes::Wormhole>(target) != nullptr ? Vector3() : warp;
    const Vector3 q = Add(s->GetCurvePoint(2), shift);
    const Vector3 e0 = Add(PathPoint(s, 0.99f), shift), e1 = Add(PathPoint(s, 1.0f), shift);
    f[11] += Math::Length(Sub(x, q));
    // The cosine between the final heading and the line to the aim point: 1 when heading straight
    // at it, -1 when heading directly away.
    f[12] += Dot(Unit(Sub(x, q)), Unit(Sub(e1, e0)));
  }
}

// Weights stay finite: a run of doublings would otherwise reach infinity and then NaN.
float Bounded(float w) {
  // NaN compares false with both limits and would otherwise fall through unchanged.
  if (std::isnan(w)) return 0.0f;
  if (w > kWeightLimit) return kWeightLimit;
  if (w < -kWeightLimit) return -kWeightLimit;
  return w;
}

}  // namespace

// Draws random paths, stores their fields, finds the one ending nearest `wanted`, then adjusts
// Tuning until that one wins. The ship's own destination is put back before learning starts, so
// the lasting result is in the weights.
void PlanTurn(Ship* ship, const Math::Vector3& wanted, float /*unused*/) {
  if (ship == nullptr) return;
  CurrentShip = ship;
  const Vector3 remembered = ship->GetCurvePoint(2);
  // Being static, the array keeps the previous call's values, and the fields are summed with +=,
  // so every entry is reset first. Calls must not overlap.
  static Candidate candidates[kCandidates];
  for (Candidate& c : candidates) c = Candidate();
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);

  Manager::BasicObj* target = nullptr;
  float nearest = 0.0f;
  for (int32_t j = 0; j < count; ++j) {
    Ship* e = Manager::As<Ship>(list[j]);
    if (e == nullptr || e == ship || e->IsDead() || e->GetTeam() == ship->GetTeam() || e->GetInvincibleTurns() > 0)
      continue;
    // A cloaked enemy still counts if any ship of the team, this one included, has it within scan
    // range.
    bool seen = e->GetCloakTurns() <= 0;
    for (int32_t k = 0; k < count && !seen; ++k) {
      const Ship* m = Manager::As<Ship>(list[k]);
      if (m == nullptr || m == e || m->GetTeam() != ship->GetTeam()) continue;
      const float r = float(m->GetScanRange());
      seen = Len2(Sub(m->GetPosition(), e->GetPosition())) <= r * r;
    }
    if (!seen) continue;
    const float d2 = Len2(Sub(e->GetPosition(), ship->GetPosition()));
    if (target == nullptr || d2 < nearest) {
      target = e;
      nearest = d2;
    }
  }
  if (Wormholes::Wormhole* detour = WormholeDetour(ship, target)) target = detour;
  const std::vector<Barriers::Barrier*> barriers = AllBarriers();

  for (Candidate& c : candidates) {
    // Each draw starts from the same destination; otherwise the random turns would add up from one
    // candidate to the next.
    SetDestination(ship, remembered);
    SpeedDelta = Rand(-1.0f, 1.0f);
    TurnDelta = Rand(-1.0f, 1.0f);
    ApplyTurn();
    const float accel = ship->GetAcceleration(), speed = ship->GetSpeed();
    SpeedDelta *= accel;
    if (SpeedDelta > accel) SpeedDelta = accel;
    if (SpeedDelta < -0.7f * accel) SpeedDelta = -0.7f * accel;
    if (speed + SpeedDelta > ship->GetTopSpeed()) SpeedDelta = ship->GetTopSpeed() - speed;
    // The minimum speed is applied last, so it wins over the other limits. With acceleration 20,
    // speed 50 and top speed 60, a draw of 0.8 gives 16, cut to 10.
    if (speed + SpeedDelta < 5.0f) SpeedDelta = 5.0f - speed;
    Vector3 d = Sub(ship->GetCurvePoint(2), ship->GetPosition());
    d = Add(d, Mul(Unit(d), SpeedDelta));
    FitDestination(Add(ship->GetPosition(), d));
    c.destination = ship->GetCurvePoint(2);
    Kernel::MutexLock hold(Manager::ObjActionLock());
    InitTuning();
    ScoreFields(ship, target, c, barriers);
  }
  SetDestination(ship, remembered);

  int32_t reference = 0;
  float refDistance = Len2(Sub(candidates[0].destination, wanted));
  for (int32_t i = 1; i < kCandidates; ++i) {
    const float d2 = Len2(Sub(candidates[i].destination, wanted));
    if (d2 < refDistance) {
      reference = i;
      refDistance = d2;
    }
  }

  for (int cycle = 0; cycle < 10; ++cycle) {
    float saved[kWeights];
    // Every trial in this cycle starts from this snapshot, so changes do not pile up within a
    // cycle. An improvement becomes the next cycle's snapshot.
    std::memcpy(saved, Tuning, sizeof saved);
    int32_t previous = -1;
    int32_t budget = 200;
    bool stop = false;
    for (;;) {
      int32_t best = -1;
      float bestScore = -1e35f;
      for (int32_t i = 0; i < kCandidates; ++i) {
        // The noise varies each score by about a tenth, so near-equal candidates can trade places
        // between passes even with unchanged weights.
        const float score = Weighted(candidates[i]) * Rand(0.9f, 1.1111112f);
        if (score > bestScore) {
          bestScore = score;
          best = i;
        }
      }
      // No candidate above the floor (weights that give NaN or -inf scores): nothing to
      // learn from this turn.
      if (best < 0 || best == reference) {
        stop = true;
        break;
      }
      // The first pass only records the winner under the unchanged weights, as the mark later
      // trials must beat.
      if (previous < 0) {
        previous = best;
        continue;
      }
      // Squared distances: if the first winner ended 20 away (400), a new one must come in below
      // 399. Leaving here keeps the changed weights.
      if (Len2(Sub(candidates[previous].destination, wanted)) - 1.0f > Len2(Sub(candidates[best].destination, wanted)))
        break;
      std::memcpy(Tuning, saved, sizeof saved);
      // The snapshot is already restored, so running out of budget leaves the weights as the cycle
      // found them.
      if (--budget <= 0) break;
      const int32_t k = Game::RandInt(0, 15);
      // The factor is positive, so a weight keeps its sign, and one at zero stays there.
      Tuning[k] = Bounded(Tuning[k] * Rand(0.5f, 2.0f));
    }
    if (stop) break;
  }
}

}  // namespace AI
