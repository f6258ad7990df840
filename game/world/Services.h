#pragma once
// Services the game world calls in subsystems that sit above it (sound effects, the network
// state). The main module installs them at start-up; left empty, the world runs without
// them, as the headless tools do.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/Items.h"

class Ship;
namespace Manager {
class BasicObj;
}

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
// The mission script's damage event: it may change the amount.
extern void (*raiseOnDamage)(Ship* ship, float* amount);
// The match protocol's chat line from a player, and the announcement of lost pilots.
extern void (*showChatLine)(int32_t sender, const char* text, float r, float g, float b);
extern void (*announcePilotsLost)(int32_t player);
// Money for a player (the Merchant bonus and the lobby report are the award's).
extern void (*awardMoney)(int32_t player, int32_t amount);
// The lobby's reports: experience gained by a killer, an item gained by the local player.
extern void (*reportExperience)(int32_t player, int32_t amount);
// The in-game view's kill timer, set when the local player scores a kill.
extern float KillTimer;
// The world-wide effects of a step before the ships: asteroids, waves, particles.
extern void (*stepEffects)();
// The computer players at the start of a planned turn: the turn hook, each squad's path
// decisions, then each squad's launch plan, and last the learning from one of the local
// player's own ships.
extern void (*prepareComputerTurn)();
extern void (*planComputerSquad)(int32_t team, int32_t teamSlot);
extern void (*planComputerLaunches)(int32_t team, int32_t teamSlot);
extern void (*learnFromLocalShip)(Ship* ship);
// A computer squad's move (its index in the mission's squads), sent like a player's after its
// launch plan; the computer players at the start and end of a match, and their release when
// the turn engine goes.
extern void (*sendComputerMove)(int32_t squad);
extern void (*computerMatchStarted)();
extern void (*computerMatchEnded)();
extern void (*freeComputerPlayers)();
// A key of the keyboard (scan code) held down now.
extern bool (*keyDown)(int32_t scanCode);
// The match protocol: this machine's turn has run; the match has ended.
extern void (*finishTurn)();
// The match protocol at the start of a turn (snapshot, turn start) and after a simulated
// turn (replay playback).
extern void (*turnStarting)();
extern void (*turnSimulated)();
extern void (*endMatch)();
// The mission script's "EveryTurn".
extern void (*everyTurn)(int32_t turn);
// The mission script's object groups and events. A group name is the object's record's (or a
// team's, "SHIPS", "TRIGGERS"); the hit event gets the collision's two objects in the order
// of the report, with its point and the normal from the first toward the second.
extern void (*addObjectToGroup)(const char* group, Manager::BasicObj* object);
extern void (*raiseOnHit)(Manager::BasicObj* a, Manager::BasicObj* b, const Math::Vector3& point,
                          const Math::Vector3& normal);
// A trigger zone's event: the function name formed from "OnTrigEnter%s", "OnTrigger%s" or
// "OnTrigExit%s" and the zone's name; the object goes into the group "TRIG".
extern void (*raiseTrigger)(const char* function, Manager::BasicObj* object, const Math::Vector3& point,
                            const Math::Vector3& normal);
// A ship that came into the match (at the start, warped in or respawned).
extern void (*raiseOnSpawn)(Manager::BasicObj* object);
// An object about to be deleted (the removal callback, before anything forgets it).
extern void (*raiseOnDestroy)(Manager::BasicObj* object);

void ShowChatLine(int32_t sender, const char* text, float r, float g, float b);
int32_t LoadSound(const char* name, float distance, uint8_t positional);
void FreeSound(int32_t slot);
void PlaySound(int32_t slot, int32_t volume, const Math::Vector3* position);
bool NetworkActive();
void AddObjectToGroup(const char* group, Manager::BasicObj* object);

}  // namespace WorldServices
