#pragma once
// Where each of a ship's ten launchers fires during the coming turn and what its missile
// covers, worked out from the ship's plan and its armory. Kept apart from the drawing so it
// runs without a window; the view draws what this answers.
#include <cstdint>

#include "engine/core/Vector3.h"

class Ship;

namespace LaunchPreviews {

constexpr int32_t kLaunchers = 10;

struct Preview {
  enum Kind : uint8_t { kNothing, kMissile, kSelfDestruct };
  Kind kind = kNothing;
  float t = 0.0f;                    // launch time within the turn
  Math::Vector3 point;               // where it leaves the ship (world)
  Math::Vector3 heading{0, -1, 0};   // unit direction the ship faces there
  // Missile previews: the reach ahead (negative: behind), the coverage, the burst.
  float reach = 0.0f;
  bool ring = false;                 // covers all round: a ring of radius |reach|
  float spread = 0.0f;               // cone degrees; 0 or less a single line
  bool burst = false;
  float burstAt = 0.0f;              // distance ahead of the launch point
  float burstRadius = 0.0f;
  int16_t missileKind = 0;
  uint32_t picture = 0;
  // Self-destruct: the blast's radius.
  float radius = 0.0f;
};

// The turn time of launcher 0's shot: 1 - time left + the countdown to the next tenth tick
// (0 while the players plan).
float LaunchStart(float turnTimeLeft, float tickCountdown);
// The ship's point and heading at turn time t: on its planned curve, or, while it drifts
// after a collision, on the decaying drift with its own facing. `speed` is the ship's speed
// value there (the path's length, or the drift's signed speed).
void LaunchPoint(const Ship& ship, float t, Math::Vector3* point, Math::Vector3* heading, float* speed);
// The ten launchers' previews for a turn whose launcher 0 fires at `start`. Entries that name
// no loaded armory slot (empty, reserved, disabled, upgrade launchers, out of range) get
// kNothing.
void Compute(const Ship& ship, float start, Preview out[kLaunchers]);
// The blast radius shown for a self-destruct: the design's self-destruct missile's range, or
// 30 when it has no power (or the design names no missile record).
float SelfDestructRadius(const Ship& ship);

}  // namespace LaunchPreviews
