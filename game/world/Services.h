#pragma once
// Services the game world calls in subsystems that sit above it (sound effects, the network
// state). The main module installs them at start-up; left empty, the world runs without
// them, as the headless tools do.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/Items.h"

class Ship;

namespace WorldServices {

// A sound-effect slot for the file (0 when it cannot be loaded).
extern int32_t (*loadSound)(const char* name, float distance, uint8_t positional);
extern void (*freeSound)(int32_t slot);
// Plays a slot at a volume 0-255, positioned when position is not null.
extern void (*playSound)(int32_t slot, int32_t volume, const Math::Vector3* position);

// True while this machine takes part in a networked game (missing art is then queued for
// download).
extern bool (*networkActive)();

// Later subsystems the turn reaches: each left empty, the turn runs without it.
// The damage model: a ship takes an amount (negative repairs) on a side, with flags.
extern void (*takeDamage)(Ship* ship, int32_t amount, int32_t side, int32_t flags);
// Weapons: a missile (record kind 0) or a wave fired by a ship, with salvo flags.
extern void (*fireMissile)(Ship* shooter, const Items::ItemCode& item, int32_t noCluster);
extern void (*fireWave)(Ship* shooter, const Items::ItemCode& item);
// The asteroid spawner, asked on every second step of a Last Man Standing turn.
extern void (*spawnAsteroids)();
// The world-wide effects of a step before the ships: asteroids, waves, particles.
extern void (*stepEffects)();
// The computer players at the start of a planned turn: the turn hook, each squad's path
// decisions, then each squad's launch plan, and last the learning from one of the local
// player's own ships.
extern void (*prepareComputerTurn)();
extern void (*planComputerSquad)(int32_t team, int32_t teamSlot);
extern void (*planComputerLaunches)(int32_t team, int32_t teamSlot);
extern void (*learnFromLocalShip)(Ship* ship);
// A key of the keyboard (scan code) held down now.
extern bool (*keyDown)(int32_t scanCode);
// The match protocol: this machine's turn has run; the match has ended.
extern void (*finishTurn)();
extern void (*endMatch)();
// The mission script's "EveryTurn".
extern void (*everyTurn)(int32_t turn);
// Kill rewards: a player is credited with a kill of another's ship.
extern void (*awardKill)(int32_t killer, int32_t victim);

int32_t LoadSound(const char* name, float distance, uint8_t positional);
void FreeSound(int32_t slot);
void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position);
bool NetworkActive();

}  // namespace WorldServices
