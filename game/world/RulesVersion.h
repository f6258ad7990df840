#pragma once
// The version of the rules a turn is played by. A recording keeps the moves and seeds of a
// match, not its outcome: a build whose turn engine plays the same moves and seeds to another
// state plays such a recording to another match. Every recording carries the version it was
// made by, and a playback of another version says so.
//
// Raise it by one in the change that makes the turn engine play honest moves to another state
// hash: the physics (physics/), the turn's steps and the objects' own rules (game/world:
// ships, missiles, damage, upgrades, asteroids, wormholes, barriers, pods, triggers, the
// random draws they make) and the mission script's calls into them. A change that keeps
// every hash (a refactoring, a faster search that finds the same pairs) keeps it. vqsim's
// test of the rules pins the turns its kept recordings play to under this number, and fails
// when they move without it.
#include <cstdint>

namespace Game {

// 0 is no version: recordings made before this number was kept.
constexpr uint32_t kRulesVersion = 2;

}  // namespace Game
