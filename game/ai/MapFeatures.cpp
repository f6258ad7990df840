// The map's features as the planners see them: barriers in a ship's way, the warp a wormhole
// would give, aim points moved round barriers and wormhole detours.
#include <algorithm>
#include <cmath>

#include "engine/core/Geometry.h"
#include "engine/core/Kernel.h"
#include "game/ai/Internal.h"
#include "game/world/CaptureThePod.h"
#include "game/world/Fx.h"
#include "game/world/GameRandom.h"
#include "game/world/ItemTables.h"
#include "game/world/Wave.h"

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

namespace {

// The distance from p to the segment from a to b.
float ToSegment(Vector3 p, Vector3 a, Vector3 b) {
  const Vector3 ab = Sub(b, a);
  const float l2 = Len2(ab);
  const float t = l2 > 0.0f ? std::clamp(Dot(Sub(p, a), ab) / l2, 0.0f, 1.0f) : 0.0f;
  return Math::Length(Sub(p, Add(a, Mul(ab, t))));
}

// Which side of the line from o through p the point q lies on: the sign of the cross product,
// 0 on the line.
float Side(Vector3 o, Vector3 p, Vector3 q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); }

// Whether the segments (a0, a1) and (b0, b1) of the plane come within `limit` of each other.
bool SegmentsWithin(Vector3 a0, Vector3 a1, Vector3 b0, Vector3 b1, float limit) {
  const float s0 = Side(a0, a1, b0), s1 = Side(a0, a1, b1), s2 = Side(b0, b1, a0), s3 = Side(b0, b1, a1);
  if (((s0 < 0.0f && s1 > 0.0f) || (s0 > 0.0f && s1 < 0.0f)) && ((s2 < 0.0f && s3 > 0.0f) || (s2 > 0.0f && s3 < 0.0f)))
    return true;
  return std::min(std::min(ToSegment(a0, b0, b1), ToSegment(a1, b0, b1)),
                  std::min(ToSegment(b0, a0, a1), ToSegment(b1, a0, a1))) < limit;
}

}  // namespace

std::vector<Barriers::Barrier*> AllBarriers() {
  std::vector<Barriers::Barrier*> out;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (Barriers::Barrier* b = Manager::As<Barriers::Barrier>(list[i])) out.push_back(b);
  return out;
}

Vector3 AroundBarriers(const Ship* s, Vector3 from, Vector3 aim, const std::vector<Barriers::Barrier*>& barriers) {
  for (const Barriers::Barrier* b : barriers) {
    // A gate that lets the ship through stands between nothing, and nothing lies beyond the
    // field's borders.
    if (b->IsBorder() || !BarrierInWay(b, s)) continue;
    const Vector3 a = b->GetEnd1(), c = b->GetEnd2();
    // Only a barrier between the two: one on the same line beyond either end is no wall, and
    // neither is one with both on the same side of it. An aim held against a wall lies within
    // reach of it from everywhere: sent round the wall from its own side too, the ships
    // gathered beyond the wall's end and never came for it.
    const float fromSide = Side(a, c, from), aimSide = Side(a, c, aim);
    if (!((fromSide < 0.0f && aimSide > 0.0f) || (fromSide > 0.0f && aimSide < 0.0f))) continue;
    if (!SegmentsWithin(from, aim, a, c, 35.0f)) continue;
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


bool RingHazard::Sweeps(Vector3 p, float t, float half) const {
  if (t < start || t > end) return false;
  const float r = std::min(radius + speed * (t - start), range);
  // The band the wave's own hit test uses for a ship of this size.
  const float band = Wave::kHitBand + half - Wave::kShipInset;
  const float d = Math::Length(Sub(p, Add(centre, Mul(drift, t))));
  return d > r - band && d < r + band;
}

std::vector<RingHazard> RingHazards(const Ship* s) {
  std::vector<RingHazard> out;
  const auto ring = [&](const Items::MissileSpec& spec) {
    RingHazard h;
    h.speed = spec.speed;
    h.range = float(spec.range);
    h.power = spec.power;
    h.disables = spec.disables;
    return h;
  };
  // A full ring only: an arc or a beam points where its shooter aimed it.
  const auto full = [](const Items::MissileSpec& spec) {
    return spec.kind == 1 && spec.word13 >= 360 && spec.range > 0 && spec.power > 0;
  };
  for (int32_t i = 0; i < Waves::Count(); ++i) {
    const Wave* w = Waves::At(i);
    if (w == nullptr || !full(w->GetSpec())) continue;
    bool hit = false;
    for (int32_t k = 0; k < w->GetHitCount() && !hit; ++k) hit = w->GetHit(k).objectId == s->GetId();
    if (hit) continue;
    const Items::MissileSpec& spec = w->GetSpec();
    RingHazard h = ring(spec);
    h.centre = w->GetPosition();
    h.drift = w->GetVelocity();
    h.radius = w->GetRadius();
    const float linger = float(spec.duration) * 0.1f;
    if (w->GetLinger() < 1.0e20f) h.end = w->GetLinger();
    else h.end = (h.speed > 0.0f ? (h.range - h.radius) / h.speed : 0.0f) + linger;
    out.push_back(h);
  }
  // A spawn brings back the ship at the head of its queue late in the turn, and its spawn
  // killer rings out ahead of it.
  Items::MissileSpec killer;
  Items::ComposeMissile(killer, Items::ItemCode(int8_t(Mission::CTP::SpawnKillerMissile)));
  if (!full(killer)) return out;
  int32_t count = 0;
  Manager::BasicObj* const* list = Objects(&count);
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t i = 0; i < count; ++i) {
    const Mission::CTP::Spawn* spawn = Manager::As<Mission::CTP::Spawn>(list[i]);
    if (spawn == nullptr || spawn->QueuedDesign(0) == -1 || spawn->GetRespawnsLeft() == 0) continue;
    RingHazard h = ring(killer);
    h.centre = Add(spawn->GetPosition(), Mul(spawn->GetFacing(), Mission::CTP::Spawn::kKillerAhead));
    h.start = 1.0f - Mission::CTP::kRespawnTimeLeft;
    h.end = h.start + (h.speed > 0.0f ? h.range / h.speed : 0.0f) + float(killer.duration) * 0.1f;
    out.push_back(h);
  }
  return out;
}

}  // namespace AI::Detail
