#include "game/screens/PointerOrders.h"

#include <cmath>

#include "engine/core/TrigTables.h"
#include "game/world/Curves.h"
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

// Steps 2.1-2.4 of one pass: 1 accepted, 0 not, -1 outside the turn rate. A ship at rest has
// no heading to turn from and may set off any way (AtRest).
int32_t Judge(const Ship& ship, const Vector3& t, const Vector3& heading, float cosTurn, bool atRest) {
  const Vector3 p = ship.GetPosition();
  const float q = float(Vector3::Dot(heading, Vector3::Normalized(Vector3::Subtract(t, p))));
  if (!atRest && q < cosTurn) return -1;
  const float length = FlownLength(ship, t);
  const float e = length - ship.GetSpeed();
  const float a = ship.GetAcceleration();
  const bool speedOk = (e > 0.0f && e < a) || (e > -0.7f * a && e < 0.0f);
  return speedOk && length < ship.GetTopSpeed() && length >= kShortestPath ? 1 : 0;
}

}  // namespace

bool AtRest(const Ship& ship) {
  const Vector3 v = ship.GetVelocity();
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) < kShortestPath;
}

const char* WhyNoCourse(const Ship& ship) {
  if (ship.GetDriftTurns() != 0) return "is out of control this turn: it drifts from a collision";
  if (!(FastestSpeed(ship) > kShortestPath)) return "cannot move: what drives it is lost";
  return nullptr;
}

bool Reachable(const Ship& ship, const Vector3& destination) {
  const Vector3 heading = NormalizedOrRaw(ship.GetVelocity());
  return Judge(ship, destination, heading, CosOfDegrees(ship.GetTurnRate()), AtRest(ship)) == 1;
}

void EnvelopeCorners(const Ship& ship, Vector3 out[kEnvelopeCorners]) {
  const Vector3 p = ship.GetPosition(), v = ship.GetVelocity();
  if (AtRest(ship)) {
    // Every way is open: a hexagon at the farthest it goes.
    const float fastest = FastestSpeed(ship);
    for (int32_t k = 0; k < kEnvelopeCorners; ++k) {
      const int32_t degrees = 60 * k;
      out[k] = Vector3::Add(p, Vector3(CosOfDegrees(degrees) * fastest, SinOfDegrees(degrees) * fastest, 0.0f));
    }
    return;
  }
  const float c = CosOfDegrees(ship.GetTurnRate()), s = SinOfDegrees(ship.GetTurnRate());
  const Vector3 left = Vector3::Normalized(Vector3(v.x * c - v.y * s, v.x * s + v.y * c, 0.0f));
  const Vector3 right = Vector3::Normalized(Vector3(v.x * c + v.y * s, -v.x * s + v.y * c, 0.0f));
  const Vector3 ahead = Vector3::Normalized(v);
  const float slowest = SlowestSpeed(ship), fastest = FastestSpeed(ship);
  const Vector3 directions[kEnvelopeCorners] = {left, left, ahead, right, right, ahead};
  const float speeds[kEnvelopeCorners] = {slowest, fastest, fastest, fastest, slowest, slowest};
  for (int32_t k = 0; k < kEnvelopeCorners; ++k) out[k] = Vector3::Add(p, Scaled(directions[k], speeds[k]));
}

Vector3 FinalHeading(const Ship& ship) {
  const Vector3 p0 = ship.GetCurvePoint(0), p1 = ship.GetCurvePoint(1), p2 = ship.GetCurvePoint(2);
  return Vector3::Normalized(Vector3::Subtract(p2, Geometry::QuadraticBezier(p0, p1, p2, 0.99f)));
}

bool DragDestination(Ship& ship, const Vector3& pointer) {
  const Vector3 p = ship.GetPosition();
  const Vector3 ahead = Vector3::Add(p, ship.GetVelocity());
  const Vector3 heading = NormalizedOrRaw(ship.GetVelocity());
  const float cosTurn = CosOfDegrees(ship.GetTurnRate());
  const bool atRest = AtRest(ship);
  Vector3 t(pointer.x, pointer.y, 0.0f);
  for (int32_t pass = 0; pass < kDragPasses; ++pass) {
    const int32_t verdict = Judge(ship, t, heading, cosTurn, atRest);
    if (verdict < 0) {
      // Past the turn rate: pull towards the straight-ahead point.
      t = Vector3::Add(t, Scaled(Vector3::Subtract(ahead, t), 0.02f));
      continue;
    }
    if (verdict == 1) {
      ship.SetCurvePoint(t.x, t.y, t.z, 2, true);
      return true;
    }
    const float e = FlownLength(ship, t) - ship.GetSpeed();
    const Vector3 n = Vector3::Normalized(Vector3::Subtract(t, p));
    t = e < 0.0f ? Vector3::Add(t, n) : Vector3::Subtract(t, n);
  }
  return false;
}

}  // namespace PointerOrders
