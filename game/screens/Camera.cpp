/*
 * Does the arithmetic of the battlefield view: panning, zooming, clamping, minimap outline, ship
 * cycling, scanner coverage and aiming wedges. The functions keep no state; the caller passes in
 * the View or arrays to work on. Neither the zoom toggle nor the arrow keys respect the map
 * bounds, so ClampToBounds has to run after them.
 */
#include "game/screens/Camera.h"

#include <algorithm>

#include "game/match/TurnWait.h"

namespace Camera {

float ToggledZoom(float zoom) { return zoom == 1.0f ? 0.5f : 1.0f; }

void ApplyArrowKeys(View& view, bool left, bool right, bool up, bool down, float frameSeconds) {
  // The step scales with frame time, so speed does not depend on frame rate: half a second moves
  // the pan by 170 units.
  const float v = kPanSpeed * frameSeconds;
  if (left) view.pan.x += v;
  if (right) view.pan.x -= v;
  if (down) view.pan.y -= v;
  if (up) view.pan.y += v;
}

void ClampToBounds(View& view) {
  // Works on the world point at the screen centre, which is the negated pan plus offset. Half the
  // visible size shrinks the range: at zoom 1 the centre's x stays within -800 to 800, at zoom 0.5
  // within -400 to 400. Zoom must not be zero.
  float qx = -(view.pan.x + kOffsetX);
  float qy = -(view.pan.y + kOffsetY);
  const float hx = 400.0f / view.zoom;
  const float hy = 300.0f / view.zoom;
  qx = std::max(qx, kMapMin - 200.0f + hx);
  qy = std::max(qy, kMapMin - 200.0f + hy);
  qx = std::min(qx, kMapMax + 200.0f - hx);
  qy = std::min(qy, kMapMax + 200.0f - hy);
  view.pan.x = -qx - kOffsetX;
  view.pan.y = -qy - kOffsetY;
}

void WorldToScreen(const View& view, const Math::Vector3& p, float* x, float* y) {
  *x = 400.0f + view.zoom * (p.x + view.pan.x + kOffsetX);
  *y = 300.0f + view.zoom * (p.y + view.pan.y + kOffsetY);
}

// With a square of 0 to 100 both ways and a view of x 50 to 150, y 20 to 60, the right side is
// dropped and three lines are written. A view that encloses the square on all sides writes none.
int32_t ClippedOutline(const MinimapRect& square, const MinimapRect& view, Math::Vector3 lines[8]) {
  // The part of the view inside the square; nothing when they do not meet.
  const float x0 = std::max(view.x0, square.x0), x1 = std::min(view.x1, square.x1);
  const float y0 = std::max(view.y0, square.y0), y1 = std::min(view.y1, square.y1);
  if (x0 > x1 || y0 > y1) return 0;
  int32_t n = 0;
  auto line = [&](float ax, float ay, float bx, float by) {
    lines[2 * n] = Math::Vector3(ax, ay, 0.0f);
    lines[2 * n + 1] = Math::Vector3(bx, by, 0.0f);
    ++n;
  };
  // A side is drawn only where it lies within the square's span across it.
  if (view.x0 >= square.x0) line(view.x0, y0, view.x0, y1);
  if (view.y1 <= square.y1) line(x0, view.y1, x1, view.y1);
  if (view.x1 <= square.x1) line(view.x1, y1, view.x1, y0);
  if (view.y0 >= square.y0) line(x1, view.y0, x0, view.y0);
  return n;
}

Math::Vector3 PanCentredOn(const Math::Vector3& p) { return Math::Vector3(-p.x - kOffsetX, -p.y - kOffsetY, -p.z); }

uint32_t NextOwnShip(const uint32_t* ownIds, int32_t count, uint32_t currentId) {
  bool currentIsOwn = false;
  for (int32_t i = 0; i < count; ++i) currentIsOwn = currentIsOwn || ownIds[i] == currentId;
  // Ids 3, 7, 9: from 7 the answer is 9, from 9 it wraps to 3, and from a foreign 5 it is also 3.
  // The first larger id is returned at once, which is why the list must be ascending.
  const uint32_t previous = currentIsOwn ? currentId : 0;
  uint32_t smallest = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (ownIds[i] > previous) return ownIds[i];
    if (smallest == 0 || ownIds[i] < smallest) smallest = ownIds[i];
  }
  return smallest;
}

bool RevealList::Add(const Math::Vector3& p, float range) {
  if (count >= kRevealCapacity) return false;
  position[count] = p;
  rangeSquared[count] = range * range;
  ++count;
  return true;
}

bool RevealList::Reveals(const Math::Vector3& p) const {
  for (int32_t i = 0; i < count; ++i) {
    const float dx = p.x - position[i].x;
    const float dy = p.y - position[i].y;
    // Squares are compared to avoid a root. A point exactly at the range is not revealed, so a
    // range of 0 reveals nothing.
    if (dx * dx + dy * dy < rangeSquared[i]) return true;
  }
  return false;
}

float PlanningLimit(int32_t ownShips, bool squadArrivesNext, int32_t squadShips) {
  // The host's bound on a player's move is reckoned from the same figures.
  if (squadArrivesNext) return float(Match::PlanningSeconds(squadShips));
  return ownShips > 0 ? float(Match::PlanningSeconds(ownShips)) : 0.0f;
}

int32_t ArcWedges(int32_t targeting, int32_t aim, float* wedges, int32_t capacity) {
  if (targeting + aim <= 0) return 0;
  int32_t count = 0;
  float remaining = float(targeting);
  bool first = true;
  // Targeting 200 with aim 10 gives 85, 75 and 40: the modifier goes into the first wedge and is
  // taken off the remainder with it. The small threshold keeps rounding residue from adding a
  // sliver.
  while (remaining > 0.0001f && count < capacity) {
    float wedge = std::min(remaining, 75.0f);
    if (first) wedge += float(aim);
    first = false;
    wedge = std::min(wedge, 360.0f);
    remaining -= wedge;
    wedges[count++] = wedge;
  }
  return count;
}

}  // namespace Camera
