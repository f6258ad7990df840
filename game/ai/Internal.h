#pragma once
// Small vector and path helpers shared by the planners.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/world/Barriers.h"
#include "game/world/Curves.h"
#include "game/world/ItemTables.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/Wormholes.h"

namespace AI::Detail {

using Math::Vector3;

inline Vector3 Add(Vector3 a, Vector3 b) { return Vector3::Add(a, b); }
inline Vector3 Sub(Vector3 a, Vector3 b) { return Vector3::Subtract(a, b); }
inline Vector3 Mul(Vector3 a, float s) { return Vector3::Scale(a, s); }
inline Vector3 Unit(Vector3 a) { return Vector3::Normalized(a); }
inline float Dot(Vector3 a, Vector3 b) { return float(Vector3::Dot(a, b)); }
inline float Len2(Vector3 a) { return a.x * a.x + a.y * a.y + a.z * a.z; }

// A point of a planned path, the curve from p through control c to destination d; past the
// end it goes on along the end tangent.
inline Vector3 PathPoint(Vector3 p, Vector3 c, Vector3 d, float t) {
  const Vector3 end = Geometry::QuadraticBezier(p, c, d, t < 1.0f ? t : 1.0f);
  if (!(t > 1.0f)) return end;
  const Vector3 before = Geometry::QuadraticBezier(p, c, d, 0.99f);
  return Add(end, Mul(Sub(end, before), (t - 1.0f) * 100.0f));
}

// A point of the ship's planned path, the curve starting at the ship's position.
inline Vector3 PathPoint(const Ship* s, float t) {
  return PathPoint(s->GetPosition(), s->GetCurvePoint(1), s->GetCurvePoint(2), t);
}

// Another ship's predicted point: its own curve from its curve point 0, continued with the
// tangent of the curve from its position.
inline Vector3 OtherPoint(const Ship* s, float t) {
  const Vector3 c0 = s->GetCurvePoint(0), c1 = s->GetCurvePoint(1), c2 = s->GetCurvePoint(2);
  const Vector3 q = Geometry::QuadraticBezier(c0, c1, c2, t < 1.0f ? t : 1.0f);
  if (!(t > 1.0f)) return q;
  const Vector3 p = s->GetPosition();
  const Vector3 e1 = Geometry::QuadraticBezier(p, c1, c2, 1.0f), e0 = Geometry::QuadraticBezier(p, c1, c2, 0.99f);
  return Add(q, Mul(Sub(e1, e0), (t - 1.0f) * 100.0f));
}

// The movement curve itself at any parameter (not clamped).
inline Vector3 CurveAt(const Ship* s, float t) {
  return Geometry::QuadraticBezier(s->GetCurvePoint(0), s->GetCurvePoint(1), s->GetCurvePoint(2), t);
}

inline void SetDestination(Ship* s, Vector3 d) { s->SetCurvePoint(d.x, d.y, d.z, 2, true); }

// The widest turn a candidate may make, in degrees: the turn rate, or any way for a ship at
// rest (Ship::AtRest), which has no heading to turn from; stopped nose to a gate, it could
// only have been sent on into the gate.
inline float TurnRange(const Ship* s) { return s->AtRest() ? 180.0f : float(s->GetTurnRate()); }

inline Manager::BasicObj* const* Objects(int32_t* count) { return Manager::TheObjectManager.GetObjects(count); }

// A box round points, in double: the planners' reach tests pass over what lies too far from a
// path to touch it before working out the exact test. A NaN point is left out (no exact test
// passes on it either).
struct Box {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  void Take(Vector3 p) {
    const double v[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      if (v[a] < lo[a]) lo[a] = v[a];
      if (v[a] > hi[a]) hi[a] = v[a];
    }
  }
  // The distance between the two boxes, 0 when they meet.
  double Gap(const Box& o) const {
    double sum = 0.0;
    for (int a = 0; a < 3; ++a) {
      const double d = std::max(0.0, std::max(lo[a] - o.hi[a], o.lo[a] - hi[a]));
      sum += d * d;
    }
    return std::sqrt(sum);
  }
  // The largest absolute coordinate, a scale for rounding margins.
  double Extent() const {
    double e = 0.0;
    for (int a = 0; a < 3; ++a) e = std::max(e, std::max(std::fabs(lo[a]), std::fabs(hi[a])));
    return e;
  }
};

// A unit vector square to a line's direction, in the plane; zero when the direction has no
// part in the plane. A point's offset along it is at most its distance from the line.
struct Across {
  double x = 0.0, y = 0.0;
};
inline Across AcrossOf(Vector3 dir) {
  const double l = std::sqrt(double(dir.x) * dir.x + double(dir.y) * dir.y);
  if (!(l > 1e-3)) return Across();
  return Across{dir.y / l, -dir.x / l};
}
// The least offset across a line beyond which a point is surely farther from it than the
// limit: a margin far beyond the rounding of Math::DistancePointToLine for points within a
// few thousand units of the line's point.
inline double ClearanceOf(float limit) { return double(limit) * (1.0 + 1e-4) + 1e-2; }


inline const Items::ShipDesign& DesignOf(const Ship* s) { return s->GetDesign(); }

// Both may collide: neither is phased (4), and both are ordinary (0) or both are class 3.
inline bool ClassesMeet(const Ship* a, const Ship* b) {
  const int32_t ca = DesignOf(a).collisionClass, cb = DesignOf(b).collisionClass;
  if (ca == 4 || cb == 4) return false;
  return (ca == 3 && cb == 3) || (ca == 0 && cb == 0);
}

// A barrier in a ship's way: one that blocks ships while the ship is not fading, or one that
// blocks fading ships while it fades, unless it spares the ship's team. A team's own gate lets
// its ships through (the collision rules push and hurt none of them), so they may plan
// through it; taken for a wall, it shut them in beside their base.
inline bool BarrierInWay(const Barriers::Barrier* b, const Ship* s) {
  const Barriers::Record& r = b->GetRecord();
  const bool fading = s->GetFadeTurns() > 0;
  if (int32_t(r.team) == int32_t(s->GetTeam())) return false;
  return (r.hitsShips != 0 && !fading) || (r.hitsPhased != 0 && fading);
}

// A barrier's segment `timeAhead` turns from now (its spin carried on; the velocity is not
// extrapolated).
struct BarrierSegment {
  Vector3 from, along;
  float length = 0.0f;
};
BarrierSegment SegmentAt(const Barriers::Barrier* b, float timeAhead);

// Whether a circle at p touches the segment.
inline bool Touches(const BarrierSegment& segment, Vector3 p, float radius) {
  Vector3 off = Sub(p, segment.from);
  if (segment.length > 0.0f) {
    float at = Dot(off, segment.along) / segment.length;
    if (at < 0.0f) at = 0.0f;
    if (at > segment.length) at = segment.length;
    off = Sub(off, Mul(segment.along, at / segment.length));
  }
  return Math::Length(off) < radius;
}

// Whether a circle at p touches the barrier `timeAhead` turns from now.
inline bool BarrierTouches(const Barriers::Barrier* b, Vector3 p, float radius, float timeAhead) {
  return Touches(SegmentAt(b, timeAhead), p, radius);
}

// The displacement the wormhole would give a point moving along d: none unless the point
// moves towards it; otherwise one of the other wormholes of its group, drawn with the game's
// generator, is the exit.
Vector3 PredictWarp(const Wormholes::Wormhole* w, Vector3 p, Vector3 d);

// The aim point moved round every barrier (in list order) in the ship's way that stands
// between it and `from`, the ship's position.
Vector3 AroundBarriers(const Ship* s, Vector3 from, Vector3 aim, const std::vector<Barriers::Barrier*>& barriers);
// The barriers of the battlefield, in list order.
std::vector<Barriers::Barrier*> AllBarriers();

// An expanding ring of a wave a ship's path must keep clear of: one on the field, or the one
// a spawn fires when it brings a ship back this turn. Its band hits what it sweeps over.
struct RingHazard {
  // Its centre at t turns from now: centre + drift x t.
  Vector3 centre, drift;
  // It is live from `start` to `end` turns from now; its radius is `radius` at `start` and
  // grows by `speed` a turn up to `range`.
  float start = 0.0f, end = 0.0f, radius = 0.0f, speed = 0.0f, range = 0.0f;
  int32_t power = 0, disables = 0;
  // Whether a ship of half size `half` at p, t turns from now, lies in its band.
  bool Sweeps(Vector3 p, float t, float half) const;
};
// The full rings that may still hit the ship: the waves on the field that have not hit it,
// and the spawn killers of the spawns whose next ship comes back this turn.
std::vector<RingHazard> RingHazards(const Ship* s);

// The wormhole that brings the ship nearer its target than flying straight, the one whose
// exit lies nearest the target; null when none does.
Wormholes::Wormhole* WormholeDetour(const Ship* s, const Manager::BasicObj* target);

// What a computer ship goes for in Capture the Pod, where only a pod brought home scores: a
// carrier heads for its own base; any other ship for the nearest of the pods its team wants
// (an enemy's, or its own lying away from home, which its touch sends back) and the enemy
// ships carrying its own pod away. Fighting goes on meanwhile (the launch plans choose their
// targets themselves). No target in a match of another kind, or when nothing of the sort is
// on the field: the ship keeps its enemy target.
struct PodGoal {
  Manager::BasicObj* target = nullptr;
  // A pod or a base: how near the ship's centre must pass to take or score; 0 for a ship.
  float passRadius = 0.0f;
};
PodGoal PodObjective(const Ship* s, Manager::BasicObj* const* list, int32_t count);
// Whether the ship carries a pod (a mission-critical upgrade).
bool CarriesPod(const Ship* s);
// A ship going for a pod it may take, its five upgrade slots full, switches on an upgrade
// that is spent when used: the slot is free by the time it gets there.
void MakeRoomForPod(Ship* s, const PodGoal& goal);
// The wormhole whose way (to its mouth, then on from its exit) is shorter than the straight
// way to the target; null when none is.
Wormholes::Wormhole* WormholeShortcut(const Ship* s, const Manager::BasicObj* target);

// An attack window on an enemy's curve: the first and last of its samples that pass the
// window's test, with their offsets; empty (t1 below 0) when none does.
struct Window {
  float t0 = 12.0f, off0 = 0.0f, t1 = -12.0f, off1 = 0.0f;
  void Extend(float t, float off) {
    if (t < t0) {
      t0 = t;
      off0 = off;
    }
    if (t > t1) {
      t1 = t;
      off1 = off;
    }
  }
};

// The two attack windows at launch time tau on an enemy's curve (c0, c1, c2), sampled at
// tau + t for t = 0, 0.01, ... (float sums) while t < length. With the firing point p, the
// heading h and the side axis: window a takes the samples whose side offset is within the
// bound, with their forward offsets; window b those whose forward offset is, with their side
// offsets.
void AttackWindows(const Vector3 (&curve)[3], float tau, Vector3 p, Vector3 h, Vector3 side, float bound, float length,
                   Window* a, Window* b);

// A ship's path at the ten launch steps: its curve points then and 0.3 turns on, its
// headings and the unit vectors across them, and the boxes round the two sets of points.
struct PathSamples {
  Vector3 now[10], later[10], heading[10];
  Across across[10];
  Box nowBox, laterBox;
};
// The samples of a ship's path as its curve stands. They depend on its three curve points
// alone, so they are worked out again only when those have changed.
const PathSamples& SamplesOf(const Ship* s);

// The launch-plan score of one ship's paths (ChooseLaunchPlan's score mode). Everything but
// the ship's own path is read once, when it is made: the path planner scores every candidate
// path of a ship with one of these. The caller holds "Obj_Action" while it lives.
class LaunchScorer {
 public:
  // The ship of this id among the living ships of the per-call table. With `envelope`, every
  // path the ship will be scored on keeps its launch points within that distance of where it
  // is: enemies beyond it and the range are left out.
  explicit LaunchScorer(int32_t shipId, double envelope = -1.0);
  // False when no such ship was found: it then scores 0.
  bool Found() const { return self_ != nullptr; }
  // scoreA x weightA + scoreB x weightB for the ship's path as it stands; the two scores in
  // *scoreA and *scoreB when asked for.
  float Score(float weightA, float weightB, float* scoreA = nullptr, float* scoreB = nullptr);

 private:
  // A ship's path as every other ship's launch scoring reads it.
  struct Enemy : PathSamples {
    Ship* ship = nullptr;
    // Its reach for the ship's fire: half its size + 2; the offset across a firing line
    // beyond which it is surely out of that reach.
    float reach = 0.0f;
    double clearance = 0.0;
    // Its armory's firepower ahead and behind, summed when first needed (-1 before).
    int32_t ahead = -1, behind = -1;
    // Whether the ship's path comes within range of it, for each of the two scores.
    bool inRangeA = false, inRangeB = false;
  };
  Ship* self_ = nullptr;
  float reach_ = 0.0f;
  int32_t ahead_ = -1, behind_ = -1;
  std::vector<Enemy> enemies_;
  // The enemies in range of a candidate's path, by their places in enemies_.
  std::vector<int32_t> inRange_;
  // Each enemy's boxes in the plane, side by side: most enemies lie beyond the range, and
  // these pass them over before their boxes' distances are worked out.
  struct Footprint {
    double later[4], now[4];  // low x, low y, high x, high y
  };
  std::vector<Footprint> footprints_;
  // What the tests across the firing lines read, launch step after launch step, enemy after
  // enemy ([step x enemies + enemy]): most pairs end with those tests.
  struct Lane {
    float laterX, laterY, nowX, nowY;
    double acrossX, acrossY;
  };
  std::vector<Lane> lanes_;
};

}  // namespace AI::Detail
