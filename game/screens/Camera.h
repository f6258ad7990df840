#pragma once
// The battlefield camera: a flat pan with two zoom levels, the ship selection by id and the
// reveal list of the local team's scanners. Kept apart from the frame so it runs without a
// window.
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Camera {

constexpr float kOffsetX = -400.0f;
constexpr float kOffsetY = -300.0f;
constexpr float kMapMin = -1000.0f;
constexpr float kMapMax = 1000.0f;
constexpr float kPanSpeed = 340.0f;
constexpr int32_t kRevealCapacity = 200;

struct View {
  Math::Vector3 pan{0.0f, 0.0f, 0.0f};
  float zoom = 1.0f;
  // The selected and hovered ships by id (0: none), so a ship leaving the world between
  // frames is simply not found again.
  uint32_t selectedId = 0;
  uint32_t hoveredId = 0;
};

// The middle button went down this frame: 1.0 and 0.5 swap.
float ToggledZoom(float zoom);
// Held arrow keys move the pan by 340 units per second each; opposite keys cancel.
void ApplyArrowKeys(View& view, bool left, bool right, bool up, bool down, float frameSeconds);
// Keeps the view centre at most 200 units past the map bounds; the upper bound wins on a
// map narrower than the view.
void ClampToBounds(View& view);

// Screen point of a world point (screen Y grows downwards, like world Y in this view).
void WorldToScreen(const View& view, const Math::Vector3& p, float* x, float* y);
// Pan that centres the view on a world point.
Math::Vector3 PanCentredOn(const Math::Vector3& p);

// The minimap's outline of what the main view shows, as lines inside the minimap's square:
// each side of the view's rectangle (screen points, x0 < x1, y0 < y1) that crosses the square
// is cut to it, and a side that lies outside it is not drawn, so that no line of the outline
// leaves the panel near the field's edges. Answers how many lines (two points each) were
// written, at most four.
struct MinimapRect {
  float x0, y0, x1, y1;
};
int32_t ClippedOutline(const MinimapRect& square, const MinimapRect& view, Math::Vector3 lines[8]);

// One candidate of the TAB walk: an own ship's id, in ascending id order.
// Answers the next own id after the current one, wrapping to the smallest; 0 when there is
// no own ship. A current id that is not an own ship counts as 0.
uint32_t NextOwnShip(const uint32_t* ownIds, int32_t count, uint32_t currentId);

// The scanners of the local team this frame; entries past the capacity are dropped.
struct RevealList {
  Math::Vector3 position[kRevealCapacity];
  float rangeSquared[kRevealCapacity];
  int32_t count = 0;
  void Clear() { count = 0; }
  bool Add(const Math::Vector3& p, float range);
  bool Reveals(const Math::Vector3& p) const;
};

// Planning time limit: the match's planning time for the own ships (30 s plus 10 s per ship),
// 0 without ships; a squad warping in at the coming turn counts with its own ship count instead.
float PlanningLimit(int32_t ownShips, bool squadArrivesNext, int32_t squadShips);

// The aiming arc's wedges, in degrees, for a targeting value and the hovered missile's aim
// modifier: wedges of up to 75 degrees laid over each other, the first widened or narrowed
// by the modifier, none when the two add up to nothing. Answers how many were written (at
// most `capacity`).
int32_t ArcWedges(int32_t targeting, int32_t aim, float* wedges, int32_t capacity);

}  // namespace Camera
