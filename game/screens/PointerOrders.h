#pragma once
// What the pointer means on the battlefield: the world point under it, the ship parts it
// lies on, the planned path's points, and the search that keeps a dragged destination
// inside what the ship can reach in one turn. Kept apart from the frame so it runs without
// a window.
#include <cstdint>
#include <string>

#include "engine/core/Vector3.h"
#include "game/screens/Camera.h"

class Ship;

namespace PointerOrders {

// Points tested against the pointer along a planned path: B(i / 19), i = 0..19.
constexpr int32_t kPathPoints = 20;
// A left press is a click until the pointer, with the button held, has gone more than this
// many pixels from where it went down on either axis: a click selects and changes no plan (a
// hand holding a click jitters a pixel or two, and a press on a ship's centre lies on its own
// path). Only then does a destination drag begin.
constexpr float kClickSlop = 3.0f;
bool LeftTheClick(float pressX, float pressY, float x, float y);

// The battlefield point under a screen pixel.
Math::Vector3 ScreenToWorld(const Camera::View& view, float x, float y);
// The ship's destination marker (16 units round curve point 2) lies under the world point.
bool MarkerUnder(const Ship& ship, const Math::Vector3& w);
// The ship's body (its size round its position) lies under the world point.
bool BodyUnder(const Ship& ship, const Math::Vector3& w);
// The planned path at t = i / 19, i = 0..19, on the ship's three curve points.
void PathPoints(const Ship& ship, Math::Vector3 out[kPathPoints]);
// Some path point B(i / 19), i >= 1, lies within 4 pixels of the screen point on both axes.
bool PathUnder(const Camera::View& view, const Ship& ship, float x, float y);
// Cosine of a whole-degree turn rate. The rate comes from the ship's components and may lie
// outside 0..359; it is wrapped into the table's range first.
float CosOfDegrees(int32_t degrees);
float SinOfDegrees(int32_t degrees);
// The envelope's speeds: fastest = speed + acceleration up to the top speed; slowest =
// speed - 0.7 acceleration, at least 5. A course's path is longer than the slowest and
// shorter than the fastest (and never the speed itself): where the slowest is not below the
// fastest, no course is open.
float FastestSpeed(const Ship& ship);
float SlowestSpeed(const Ship& ship);
// The shortest path a destination may give.
constexpr float kShortestPath = 5.0f;
// A destination the ship can reach this turn: within its turn rate of straight ahead (any way
// for a ship at rest, Ship::AtRest), and a path length that its acceleration can make of its
// speed, below its top speed and at least 5.
bool Reachable(const Ship& ship, const Math::Vector3& destination);
// Why the player's own ship can be given no course this turn, in words for the player, or
// null when it can: out of control (drifting from a collision or a warp, for this turn), its
// drive damaged, or otherwise unable to move (no path length is open to it).
const char* WhyNoCourse(const Ship& ship);
// Why a dragged destination stops short of the point the pointer is on: the point is reached
// (or lies a hair from a reachable one), no course is open (WhyNoCourse), the ship cannot turn
// that way while under way, or the point lies beyond the farthest or within the shortest path
// its drive allows this turn. `words` say it for the player, after the ship's name and
// without the full stop, with the figure the ship is held to (degrees or units) and, where
// damage to its drive lowers that figure, that (for a turn: a component that turned it is
// destroyed); empty for a point reached.
struct ShortOf {
  enum Kind : uint8_t { kReached, kNoCourse, kTurn, kTooFar, kTooNear };
  Kind kind = kReached;
  std::string words;
};
ShortOf WhyShortOf(const Ship& ship, const Math::Vector3& point);
// The reachable destination nearest to a point (the point itself when it is reachable), or
// false when no destination is.
bool NearestReachable(const Ship& ship, const Math::Vector3& point, Math::Vector3* nearest);
// The envelope drawn while a destination is dragged, as a closed ring of six corners: the
// velocity turned by the turn rate to the left, then straight ahead, then to the right, at
// the slowest and fastest speeds (left slowest, left fastest, ahead fastest, right fastest,
// right slowest, ahead slowest), from the ship's position. A ship at rest: a hexagon round
// it at the fastest speed. Each corner stands where a path of that length ends.
constexpr int32_t kEnvelopeCorners = 6;
void EnvelopeCorners(const Ship& ship, Math::Vector3 out[kEnvelopeCorners]);
// The direction the ship faces as it arrives: from B(0.99) to the destination, normalised.
Math::Vector3 FinalHeading(const Ship& ship);
// One frame of the drag towards the pointer's world point: the destination becomes the
// reachable point nearest the pointer (curve rebuilt) and true is answered; with none
// reachable the destination stays where it was.
bool DragDestination(Ship& ship, const Math::Vector3& pointer);

}  // namespace PointerOrders
