// Computer ships' turn decisions: a target, upgrades, and the best of a random sample of
// candidate paths scored against everything on the battlefield.
#include <cmath>
#include <vector>

#include "engine/core/Geometry.h"
#include "engine/core/Kernel.h"
#include "game/ai/AI.h"
#include "game/ai/Internal.h"
#include "game/world/GameRandom.h"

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

// The battlefield as the scoring sees it, sorted into kinds once per planned ship: nothing
// moves while its candidates are scored.
struct Seen {
  enum Kind { kShip, kAsteroid, kMissile, kWormhole, kBarrier, kOther };
  Manager::BasicObj* object = nullptr;
  Ship* ship = nullptr;
  Wormholes::Wormhole* wormhole = nullptr;
  Barriers::Barrier* barrier = nullptr;
  Kind kind = kOther;
  MissileView missile;
  // A ship's predicted points at the fourteen sample times.
  Vector3 points[14];
};

std::vector<Seen> Survey() {
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  std::vector<Seen> seen(size_t(count > 0 ? count : 0));
  for (int32_t j = 0; j < count; ++j) {
    Seen& e = seen[size_t(j)];
    e.object = list[j];
    if ((e.ship = Manager::As<Ship>(list[j])) != nullptr) {
      e.kind = Seen::kShip;
      for (int k = 0; k < 14; ++k) e.points[k] = OtherPoint(e.ship, float(k) / 10.0f);
    } else if (Views.asteroid != nullptr && Views.asteroid(list[j])) e.kind = Seen::kAsteroid;
    else if (Views.missile != nullptr && Views.missile(list[j], &e.missile)) e.kind = Seen::kMissile;
    else if ((e.wormhole = Manager::As<Wormholes::Wormhole>(list[j])) != nullptr) e.kind = Seen::kWormhole;
    else if ((e.barrier = Manager::As<Barriers::Barrier>(list[j])) != nullptr) e.kind = Seen::kBarrier;
  }
  return seen;
}

float Score(Ship* s, Manager::BasicObj* target, const std::vector<Seen>& seen,
            const std::vector<Barriers::Barrier*>& barriers) {
  InitTuning();
  const float* w = Tuning;
  float score = 0.0f;
  const float l = Geometry::CurveLength(s->GetCurvePoint(0), s->GetCurvePoint(1), s->GetCurvePoint(2));
  score += std::fabs(l - Len(s->GetVelocity())) * w[1];
  if (std::fabs(l) < w[14]) score += w[13];
  // A turn rate of 0 leaves no turn to weigh (0/0 otherwise).
  const float rate = float(s->GetTurnRate());
  if (rate != 0.0f) score += std::fabs(TurnDelta / rate) * w[2];
  score += ChooseLaunchPlan(int32_t(s->GetId()), 0, true, &Tuning[4], &Tuning[5], false) * w[3];

  const float half = s->GetSize() * 0.5f;
  const float mass = s->GetMass();
  const bool fading = s->GetFadeTurns() > 0;
  Vector3 warp;
  for (int k = 0; k < 14; ++k) {
    const float t0 = float(k - 1) / 10.0f, t1 = float(k) / 10.0f;
    const Vector3 p1 = Add(PathPoint(s, t1), warp);
    // The heading of this stretch of the path, (0, 0, 0) once both ends lie at its end.
    const Vector3 dir = Unit(Sub(PathPoint(s, t1 < 1.0f ? t1 : 1.0f), PathPoint(s, t0 < 1.0f ? t0 : 1.0f)));
    for (const Seen& e : seen) {
      Manager::BasicObj* o = e.object;
      if (e.kind == Seen::kShip) {
        Ship* other = e.ship;
        if (other != s) {
          const bool friendShip = other->GetTeam() == s->GetTeam();
          const bool visible = friendShip || SeenByShip(s, other);
          if (visible && ClassesMeet(s, other)) {
            const float om = other->GetMass();
            const float reach = half + other->GetSize() * 0.5f;
            if (friendShip || om > mass) {
              const Vector3 q1 = e.points[k];
              if (Len(Sub(p1, q1)) < reach + 4.0f) {
                const float m = std::trunc((om - mass) / 50.0f) + 1.0f;
                score += friendShip ? std::fabs(m) * w[7] * w[6] + w[0] : m * w[7] + w[0];
              }
            } else if (om < mass) {
              const Vector3 q1 = e.points[k];
              if (Len(Sub(p1, q1)) < reach) score += (std::trunc((mass - om) / 50.0f) + 1.0f) * w[8];
            }
          }
        }
        if (other->GetTeam() == s->GetTeam() && other->GetId() < s->GetId() &&
            Len2(Sub(s->GetCurvePoint(2), other->GetCurvePoint(2))) < w[10])
          score += w[9];
      } else if (e.kind == Seen::kAsteroid) {
        if (fading) continue;
        const Vector3 at = Add(o->GetPosition(), Mul(o->GetVelocity(), t1));
        const float r = half + 27.0f;
        if (Len2(Sub(p1, at)) < r * r) score += float(DesignOf(s).asteroidDamage) * w[7] + w[0];
      } else if (e.kind == Seen::kWormhole) {
        if (fading) continue;
        const float r = half + 33.0f;
        if (Len2(Sub(p1, o->GetPosition())) < r * r) warp = Add(warp, PredictWarp(e.wormhole, p1, dir));
      } else if (e.kind == Seen::kBarrier) {
        if (BarrierInWay(e.barrier, s) && BarrierTouches(e.barrier, p1, half + 2.0f + 4.0f, t1))
          score += float(e.barrier->GetRecord().damage) * w[7] + w[0];
      } else if (e.kind == Seen::kMissile) {
        const Vector3 at = Add(o->GetPosition(), Mul(o->GetVelocity(), t1));
        const float r = half + 9.0f;
        if (Len2(Sub(at, s->GetPosition())) < r * r) {
          score += float(e.missile.power) * w[7];
          if (e.missile.disables != 0) score += w[0];
        }
      }
    }
  }

  if (target != nullptr) {
    Vector3 aim = target->GetPosition();
    if (const Ship* ts = Manager::As<Ship>(target)) aim = CurveAt(ts, 1.5f);
    aim = AroundBarriers(s, aim, barriers);
    // A wormhole as the target is reached by the path itself: no warp on its end.
    const Vector3 shift = Manager::As<Wormholes::Wormhole>(target) != nullptr ? Vector3() : warp;
    const Vector3 d = Add(s->GetCurvePoint(2), shift);
    const Vector3 h0 = Add(PathPoint(s, 0.99f), shift), h1 = Add(PathPoint(s, 1.0f), shift);
    score += Len(Sub(aim, d)) * w[11];
    score += Dot(Unit(Sub(aim, d)), Unit(Sub(h1, h0))) * w[12];
  }
  return score;
}

}  // namespace

int32_t CandidateCount() {
  const float f = ((9.0f - Difficulty / 10.0f) + 1.0f) / 10.0f;
  const float q = f * f;
  return int32_t(80.0f * q) + 2;
}

void PlanShipPath(Manager::BasicObj* target) {
  Ship* s = CurrentShip;
  if (s == nullptr) return;
  const Vector3 d0 = s->GetCurvePoint(2);
  Vector3 best = d0;
  float bestScore = -1e35f;
  // A ship still drifting from a collision or a disabling hit tries nothing: only its curve
  // is rebuilt towards the destination it has.
  const int32_t n = s->GetDriftTurns() > 0 ? 0 : CandidateCount();
  const std::vector<Seen> seen = n > 0 ? Survey() : std::vector<Seen>();
  const std::vector<Barriers::Barrier*> barriers = n > 0 ? AllBarriers() : std::vector<Barriers::Barrier*>();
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
    float score;
    {
      Kernel::MutexLock hold(Manager::ObjActionLock());
      score = Score(s, target, seen, barriers);
    }
    if (score > bestScore) {
      bestScore = score;
      best = s->GetCurvePoint(2);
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

    if (Wormholes::Wormhole* detour = WormholeDetour(s, target)) target = detour;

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
    PlanShipPath(target);
  }
}

}  // namespace AI
