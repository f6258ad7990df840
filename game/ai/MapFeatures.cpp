// The map's features as the planners see them: barriers in a ship's way, the warp a wormhole
// would give, aim points moved round barriers and wormhole detours.
#include <cmath>

#include "engine/core/Geometry.h"
#include "game/ai/Internal.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"

namespace AI::Detail {

BarrierSegment SegmentAt(const Barriers::Barrier* b, float timeAhead) {
  const Barriers::Record& r = b->GetRecord();
  Vector3 e1 = r.from, e2 = r.to;
  if (r.spinning != 0.0f) {
    const float angle = timeAhead * r.spinning + b->GetStepAngle();
    const Vector3 pivot = b->GetPivot();
    e1 = Add(GameFx::TurnedZ(Sub(e1, pivot), angle), pivot);
    e2 = Add(GameFx::TurnedZ(Sub(e2, pivot), angle), pivot);
  }
  BarrierSegment s;
  s.from = e1;
  s.along = Sub(e2, e1);
  s.length = Math::Length(s.along);
  return s;
}

Vector3 PredictWarp(const Wormholes::Wormhole* w, Vector3 p, Vector3 d) {
  const Vector3 e = w->GetPosition();
  const Vector3 off = Sub(p, e);
  if (Dot(off, d) > -0.000001f) return Vector3();
  const int32_t limit = Wormholes::Count < Wormholes::kMaxWormholes ? Wormholes::Count : Wormholes::kMaxWormholes;
  int32_t n = 0;
  for (int32_t i = 0; i < limit; ++i) {
    const Wormholes::Wormhole* o = Wormholes::List[i];
    if (o != nullptr && o != w && o->GetTeam() == w->GetTeam()) ++n;
  }
  int32_t k = Game::RandInt(0, n);
  for (int32_t i = 0; i < limit; ++i) {
    const Wormholes::Wormhole* o = Wormholes::List[i];
    if (o == nullptr || o == w || o->GetTeam() != w->GetTeam()) continue;
    if (--k < 0) return Sub(Sub(o->GetPosition(), off), p);
  }
  return Vector3();
}

std::vector<Barriers::Barrier*> AllBarriers() {
  std::vector<Barriers::Barrier*> out;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Barriers::Barrier* b = Manager::As<Barriers::Barrier>(list[i])) out.push_back(b);
  return out;
}

Vector3 AroundBarriers(const Ship* s, Vector3 aim, const std::vector<Barriers::Barrier*>& barriers) {
  for (const Barriers::Barrier* b : barriers) {
    // A gate that lets the ship through stands between nothing.
    if (!BarrierInWay(b, s)) continue;
    const Vector3 a = b->GetEnd1(), c = b->GetEnd2();
    if (!Math::ClosestApproachBelow(s->GetCurvePoint(2), aim, a, c, 35.0f)) continue;
    aim = Len2(Sub(a, aim)) < Len2(Sub(c, aim)) ? Add(a, Mul(Unit(Sub(a, c)), 60.0f))
                                                : Add(c, Mul(Unit(Sub(c, a)), 60.0f));
  }
  return aim;
}

Wormholes::Wormhole* WormholeDetour(const Ship* s, const Manager::BasicObj* target) {
  if (target == nullptr || s->GetFadeTurns() > 0) return nullptr;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  const Vector3 p = s->GetPosition(), t = target->GetPosition();
  const float straight = Len2(Sub(p, t));
  Wormholes::Wormhole* best = nullptr;
  float bestCost = 1e30f;
  for (int32_t i = 0; i < count; ++i) {
    Wormholes::Wormhole* w = Manager::As<Wormholes::Wormhole>(list[i]);
    if (w == nullptr) continue;
    const Vector3 q = PredictWarp(w, p, Sub(w->GetPosition(), p));
    if (!(Len2(Sub(Add(p, q), t)) < straight)) continue;
    const float cost = Len2(Sub(Add(w->GetPosition(), q), t));
    if (cost < bestCost) {
      bestCost = cost;
      best = w;
    }
  }
  return best;
}

}  // namespace AI::Detail
