#include "game/screens/PointerOrders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/core/TrigTables.h"
#include "game/world/Curves.h"
#include "game/world/ItemTables.h"
#include "game/world/Items.h"
#include "game/world/Ship.h"

namespace PointerOrders {

using Math::Vector3;

namespace {

Vector3 Scaled(const Vector3& v, float s) { return Vector3(v.x * s, v.y * s, v.z * s); }

Vector3 NormalizedOrRaw(const Vector3& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length < 0.001f) return v;
  return Scaled(v, 1.0f / length);
}

}  // namespace

Vector3 ScreenToWorld(const Camera::View& view, float x, float y) {
  const float zoom = view.zoom > 0.0f ? view.zoom : 1.0f;
  return Vector3((x + Camera::kOffsetX) / zoom - (view.pan.x + Camera::kOffsetX),
                 (y + Camera::kOffsetY) / zoom - (view.pan.y + Camera::kOffsetY), 0.0f);
}

bool MarkerUnder(const Ship& ship, const Vector3& w) {
  const Vector3 d = ship.GetCurvePoint(2);
  return std::fabs(w.x - d.x) < 16.0f && std::fabs(w.y - d.y) < 16.0f;
}

bool BodyUnder(const Ship& ship, const Vector3& w) {
  const Vector3 p = ship.GetPosition();
  const float half = ship.GetSize() * 0.5f;
  return std::fabs(w.x - p.x) < half && std::fabs(w.y - p.y) < half;
}

void PathPoints(const Ship& ship, Vector3 out[kPathPoints]) {
  const Vector3 p0 = ship.GetCurvePoint(0), p1 = ship.GetCurvePoint(1), p2 = ship.GetCurvePoint(2);
  out[0] = p0;
  for (int32_t i = 1; i < kPathPoints; ++i) {
    out[i] = Geometry::QuadraticBezier(p0, p1, p2, float(i) / float(kPathPoints - 1));
  }
}

bool PathUnder(const Camera::View& view, const Ship& ship, float x, float y) {
  Vector3 points[kPathPoints];
  PathPoints(ship, points);
  for (int32_t i = 1; i < kPathPoints; ++i) {
    float sx = 0.0f, sy = 0.0f;
    Camera::WorldToScreen(view, points[i], &sx, &sy);
    if (std::fabs(sx - x) <= 4.0f && std::fabs(sy - y) <= 4.0f) return true;
  }
  return false;
}

bool LeftTheClick(float pressX, float pressY, float x, float y) {
  return std::fabs(x - pressX) > kClickSlop || std::fabs(y - pressY) > kClickSlop;
}

namespace {

int32_t TableIndex(int32_t degrees) {
  const int32_t index = degrees % 360;
  return index < 0 ? index + 360 : index;
}

}  // namespace

float CosOfDegrees(int32_t degrees) { return Math::CosTable[TableIndex(degrees)]; }
float SinOfDegrees(int32_t degrees) { return Math::SinTable[TableIndex(degrees)]; }

float FastestSpeed(const Ship& ship) {
  const float fastest = ship.GetSpeed() + ship.GetAcceleration();
  return fastest > ship.GetTopSpeed() ? ship.GetTopSpeed() : fastest;
}

float SlowestSpeed(const Ship& ship) {
  const float slowest = ship.GetSpeed() - 0.7f * ship.GetAcceleration();
  return slowest < kShortestPath ? kShortestPath : slowest;
}

namespace {

// The length of the path the ship flies once `t` is its destination. The curve is rebuilt
// round t when it is set, so its present middle point (made for the last destination) says
// nothing of it: measured through that, a destination on the ship itself passed as a loop out
// and back, and the rebuilt path had no length at all.
float FlownLength(const Ship& ship, const Vector3& t) {
  return Geometry::CurveLength(ship.GetPosition(), ship.ControlPointFor(t), t);
}

// The rounding of a product of two unit vectors: a destination straight ahead passes a turn
// rate of 0.
constexpr float kCosineSlack = 1e-6f;

// Steps 2.1-2.4 of one pass: 1 accepted, 0 not, -1 outside the turn rate.
int32_t Judge(const Ship& ship, const Vector3& t, const Vector3& heading, float cosTurn, bool atRest) {
  const Vector3 p = ship.GetPosition();
  const float q = float(Vector3::Dot(heading, Vector3::Normalized(Vector3::Subtract(t, p))));
  if (!atRest && q < cosTurn - kCosineSlack) return -1;
  const float length = FlownLength(ship, t);
  const float e = length - ship.GetSpeed();
  const float a = ship.GetAcceleration();
  const bool speedOk = (e > 0.0f && e < a) || (e > -0.7f * a && e < 0.0f);
  return speedOk && length < ship.GetTopSpeed() && length >= kShortestPath ? 1 : 0;
}

// The way the ship faces for its turn rate: its velocity's direction, or, stopped dead, any
// fixed way (a ship at rest may set off in every direction).
Vector3 Heading(const Ship& ship) {
  const Vector3 h = NormalizedOrRaw(ship.GetVelocity());
  return Vector3::Dot(h, h) > 0.0 ? h : Vector3(1.0f, 0.0f, 0.0f);
}

// The heading turned about Z by whole or fractional degrees.
Vector3 Turned(const Vector3& h, float degrees) {
  const float r = degrees * 0.017453292f, c = std::cos(r), s = std::sin(r);
  return Vector3(h.x * c - h.y * s, h.x * s + h.y * c, 0.0f);
}

// Paths to points along one direction from the ship are one path scaled: a point's path is
// its distance times this.
float LengthPerUnit(const Ship& ship, const Vector3& direction) {
  constexpr float kProbe = 100.0f;
  return FlownLength(ship, Vector3::Add(ship.GetPosition(), Scaled(direction, kProbe))) / kProbe;
}

// The widest turn off the heading that the turn rate allows, 0..180 degrees (the cone its
// cosine bounds); 180 for a ship at rest.
float TurnLimit(const Ship& ship) {
  if (ship.AtRest()) return 180.0f;
  const int32_t index = TableIndex(ship.GetTurnRate());
  return float(index <= 180 ? index : 360 - index);
}

// Some engine of the ship (a component it started with that speeds it up) is destroyed.
bool DriveDamaged(const Ship& ship) {
  Items::ComponentSpec start;
  for (int32_t side = 0; side < 4; ++side) {
    for (int32_t slot = 0; slot < 10; ++slot) {
      const Items::ItemCode now = ship.GetComponentItem(side, slot), was = ship.GetStartComponent(side, slot);
      const bool destroyed = now.Base() == Items::kDestroyedComponent || now.Base() == Items::kDestroyedShield;
      if (destroyed && Items::IsValidComponent(was) && Items::ComposeComponent(start, was).accelerationChange > 0.0f)
        return true;
    }
  }
  return false;
}

// Some component of the ship that turned it is destroyed: one on a flank (where turning counts
// for the ship) that gave it turning when it was fitted. Its turn rate is then lower than its
// own, and that, not its speed, is what holds it to it.
bool TurningDamaged(const Ship& ship) {
  Items::ComponentSpec start;
  for (const int32_t side : {1, 3}) {
    for (int32_t slot = 0; slot < 10; ++slot) {
      const Items::ItemCode now = ship.GetComponentItem(side, slot), was = ship.GetStartComponent(side, slot);
      const bool destroyed = now.Base() == Items::kDestroyedComponent || now.Base() == Items::kDestroyedShield;
      if (destroyed && Items::IsValidComponent(was) && Items::ComposeComponent(start, was).turnChange > 0) return true;
    }
  }
  return false;
}

std::string Words(const char* format, int32_t figure) {
  char text[128];
  std::snprintf(text, sizeof text, format, figure);
  return text;
}

}  // namespace

const char* WhyNoCourse(const Ship& ship) {
  if (ship.GetDriftTurns() != 0) return "is out of control this turn: it drifts from a collision";
  if (SlowestSpeed(ship) < FastestSpeed(ship)) return nullptr;
  // What a ship can do with its speed is its drive's: a lost engine is the likely cause.
  return DriveDamaged(ship) ? "cannot move: its drive is damaged" : "is unable to move this turn";
}

ShortOf WhyShortOf(const Ship& ship, const Vector3& point) {
  if (const char* why = WhyNoCourse(ship)) return {ShortOf::kNoCourse, why};
  const Vector3 w(point.x, point.y, 0.0f);
  if (Reachable(ship, w)) return {};
  const Vector3 to = Vector3::Subtract(w, ship.GetPosition());
  if (!ship.AtRest() && Vector3::Dot(to, to) > 1e-6 &&
      float(Vector3::Dot(NormalizedOrRaw(ship.GetVelocity()), Vector3::Normalized(to))) <
          CosOfDegrees(ship.GetTurnRate()) - kCosineSlack)
  {
    // Under way, a ship keeps within its turn rate of the way it goes, however slowly it goes.
    const int32_t most = int32_t(TurnLimit(ship));
    return {ShortOf::kTurn, TurningDamaged(ship)
                                ? Words("cannot turn that far while under way: its drive is damaged, %d degrees at most", most)
                                : Words("cannot turn that far while under way: %d degrees at most", most)};
  }
  const float length = FlownLength(ship, w), slowest = SlowestSpeed(ship), fastest = FastestSpeed(ship);
  const bool damaged = DriveDamaged(ship);
  if (!(length < fastest)) {
    const int32_t most = int32_t(std::floor(fastest));
    return {ShortOf::kTooFar, damaged ? Words("cannot go that far: its drive is damaged, %d units at most", most)
                                      : Words("cannot go that far: %d units at most this turn", most)};
  }
  if (!(length > slowest)) {
    const int32_t least = int32_t(std::ceil(slowest));
    // Held to the shortest path any plan may give, or by how much its drive can slow it.
    if (!(slowest > kShortestPath)) return {ShortOf::kTooNear, Words("cannot go so short a way: %d units at least", least)};
    return {ShortOf::kTooNear, damaged ? Words("cannot slow that much: its drive is damaged, %d units at least", least)
                                       : Words("is moving too fast to stop that short: %d units at least", least)};
  }
  // Only the ship's own speed exactly, which a hair either way reaches.
  return {};
}

bool Reachable(const Ship& ship, const Vector3& destination) {
  return Judge(ship, destination, NormalizedOrRaw(ship.GetVelocity()), CosOfDegrees(ship.GetTurnRate()), ship.AtRest()) == 1;
}

bool NearestReachable(const Ship& ship, const Vector3& point, Vector3* nearest) {
  const Vector3 w(point.x, point.y, 0.0f);
  if (Reachable(ship, w)) {
    *nearest = w;
    return true;
  }
  const float slowest = SlowestSpeed(ship), fastest = FastestSpeed(ship);
  if (!(slowest < fastest)) return false;
  // Along each direction the ship may take, the reachable points are one stretch of the ray:
  // the one nearest the point is the point's foot on the ray, kept within the stretch. The
  // directions are whole degrees across the turn rate, its edges, and the point's own.
  const Vector3 p = ship.GetPosition(), heading = Heading(ship), toPoint = Vector3::Subtract(w, p);
  const float limit = TurnLimit(ship);
  std::vector<Vector3> directions;
  for (float degrees = -std::floor(limit); degrees <= limit; degrees += 1.0f) directions.push_back(Turned(heading, degrees));
  for (const float edge : {-limit, limit}) directions.push_back(Turned(heading, edge * (1.0f - 1e-4f)));
  if (Vector3::Dot(toPoint, toPoint) > 1e-6 &&
      (limit >= 180.0f || Vector3::Dot(heading, Vector3::Normalized(toPoint)) >= CosOfDegrees(ship.GetTurnRate())))
    directions.push_back(Vector3::Normalized(toPoint));
  struct Candidate {
    Vector3 at;
    double distance;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(directions.size() * 3);
  for (const Vector3& d : directions) {
    const float perUnit = LengthPerUnit(ship, d);
    if (!(perUnit > 0.0f)) continue;
    // The stretch's ends are open (and the shortest path's rounding may fall short): keep a
    // hair inside them.
    const float nearEnd = slowest / perUnit * (1.0f + 1e-4f), farEnd = fastest / perUnit * (1.0f - 1e-4f);
    if (!(nearEnd < farEnd)) continue;
    const float foot = std::clamp(float(Vector3::Dot(toPoint, d)), nearEnd, farEnd);
    // The ship's own speed is no course: beside the foot, a hair either way.
    for (const float t : {foot, std::min(foot * 1.001f, farEnd), std::max(foot * 0.999f, nearEnd)}) {
      const Vector3 at = Vector3::Add(p, Scaled(d, t)), off = Vector3::Subtract(w, at);
      candidates.push_back({at, Vector3::Dot(off, off)});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (const Candidate& c : candidates) {
    if (!Reachable(ship, c.at)) continue;
    *nearest = c.at;
    return true;
  }
  return false;
}

void EnvelopeCorners(const Ship& ship, Vector3 out[kEnvelopeCorners]) {
  const Vector3 p = ship.GetPosition(), v = ship.GetVelocity();
  Vector3 directions[kEnvelopeCorners];
  float speeds[kEnvelopeCorners];
  const float slowest = SlowestSpeed(ship), fastest = FastestSpeed(ship);
  if (ship.AtRest()) {
    // Every way is open: a hexagon at the farthest it goes.
    for (int32_t k = 0; k < kEnvelopeCorners; ++k) {
      const int32_t degrees = 60 * k;
      directions[k] = Vector3(CosOfDegrees(degrees), SinOfDegrees(degrees), 0.0f);
      speeds[k] = fastest;
    }
  } else {
    const float c = CosOfDegrees(ship.GetTurnRate()), s = SinOfDegrees(ship.GetTurnRate());
    const Vector3 left = Vector3::Normalized(Vector3(v.x * c - v.y * s, v.x * s + v.y * c, 0.0f));
    const Vector3 right = Vector3::Normalized(Vector3(v.x * c + v.y * s, -v.x * s + v.y * c, 0.0f));
    const Vector3 ahead = Vector3::Normalized(v);
    const Vector3 ring[kEnvelopeCorners] = {left, left, ahead, right, right, ahead};
    const float lengths[kEnvelopeCorners] = {slowest, fastest, fastest, fastest, slowest, slowest};
    for (int32_t k = 0; k < kEnvelopeCorners; ++k) directions[k] = ring[k], speeds[k] = lengths[k];
  }
  // A path off to the side bends, and is longer than the way to its end: the corner stands at
  // the end of a path of the corner's length, where the drag stops the marker.
  for (int32_t k = 0; k < kEnvelopeCorners; ++k) {
    const float perUnit = LengthPerUnit(ship, directions[k]);
    out[k] = Vector3::Add(p, Scaled(directions[k], perUnit > 0.0f ? speeds[k] / perUnit : speeds[k]));
  }
}

Vector3 FinalHeading(const Ship& ship) {
  const Vector3 p0 = ship.GetCurvePoint(0), p1 = ship.GetCurvePoint(1), p2 = ship.GetCurvePoint(2);
  return Vector3::Normalized(Vector3::Subtract(p2, Geometry::QuadraticBezier(p0, p1, p2, 0.99f)));
}

bool DragDestination(Ship& ship, const Vector3& pointer) {
  Vector3 t;
  if (!NearestReachable(ship, pointer, &t)) return false;
  ship.SetCurvePoint(t.x, t.y, t.z, 2, true);
  return true;
}

}  // namespace PointerOrders
