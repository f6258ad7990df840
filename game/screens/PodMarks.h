#pragma once
// What the battlefield view marks round the pods and bases of Capture the Pod: how near a
// ship's centre must come to take a pod, or to score at its base, and whether the ship's
// planned path comes that near. The world's own bodies give the reach, so what is drawn is
// what the collision rules do. Kept apart from the frame so it runs without a window.
#include "engine/core/Vector3.h"

class Ship;
class Upgrade;

namespace PodMarks {

// The distance from a pod within which the ship's centre touches it (its body and the pod's).
float TakeReach(const Ship& ship);
// The distance from its base within which the ship's centre touches it and scores.
float ScoreReach(const Ship& ship);
// Whether the ship may take the pod it touches: the pick-up rule lets its team, and one of its
// five upgrade slots is free to hold it. A pod it may not take is sent home by its own team's
// touch when it lies away.
bool MayTake(const Ship& ship, Upgrade& pod);
// Whether the ship carries a pod.
bool Carries(const Ship& ship);
// Whether the ship's planned path, from its start to its destination, passes within `reach`
// of p.
bool PlanPasses(const Ship& ship, const Math::Vector3& p, float reach);

}  // namespace PodMarks
