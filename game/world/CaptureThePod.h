#pragma once
// Bases and spawns of "Capture the Pod" and "Deathmatch": base b belongs to team b; a team
// brings pods into its base, and its destroyed ships come back through its spawns.
#include <cstdint>

#include "engine/core/Vector3.h"
#include "game/world/BasicObj.h"
#include "game/world/PlayerTable.h"

class Ship;

namespace Mission {
namespace CTP {

constexpr int32_t kQueueLength = 20;

class Base : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kBase;
  // The radius of its body: a carrier scores on touching it.
  static constexpr float kRadius = 34.0f;
  explicit Base(int32_t base);
  ~Base() override;
  int32_t GetBaseIndex() const { return base_; }

 private:
  int32_t base_;
};

class Spawn : public Manager::BasicObj {
 public:
  static constexpr Class kClass = Class::kSpawn;
  // Spawn p (from 0) of base b; respawns -1 for no limit.
  Spawn(int32_t base, int32_t p, int32_t respawns);
  ~Spawn() override;

  int32_t GetBaseIndex() const { return base_; }
  int32_t GetSpawnSlot() const { return slot_; }
  int32_t GetRespawnsLeft() const { return respawnsLeft_; }
  void SetRespawnsLeft(int32_t n) { respawnsLeft_ = n; }
  int32_t QueuedDesign(int32_t i) const { return designs_[i]; }
  uint8_t QueuedTeamSlot(int32_t i) const { return teamSlots_[i]; }
  uint32_t QueuedShipId(int32_t i) const { return shipIds_[i]; }
  Math::Vector3 GatePoint(int32_t k) const { return gate_[k]; }
  // The spawn direction the capture-the-pod table holds for this spawn.
  Math::Vector3 GetFacing() const VQ_REQUIRES(Match::PlayerDataLock());

  // A destroyed ship of the team waits in the queue; the base's next spawn moves on.
  static void QueueRespawn(Spawn* spawn, Ship* ship) VQ_REQUIRES(Match::PlayerDataLock());
  // Once a turn: the ship at the head of the queue comes back, and a spawn killer that spares
  // it rings out kKillerAhead ahead of the spawn along its facing; the queue moves up.
  static void RespawnNext(Spawn* spawn) VQ_REQUIRES(Match::PlayerDataLock());
  static constexpr float kKillerAhead = 35.0f;
  // The falling points of the gate (the view, once a frame, in the spawn's frame). The points
  // move by draws of `draw` (lo + r (hi - lo), r in [0, 1)): the view passes its own
  // generator, so that drawing frames never moves the game's.
  void DrawEffect(float seconds, float (*draw)(float lo, float hi));

 private:
  int32_t base_;
  int32_t slot_;
  int32_t designs_[kQueueLength];
  uint8_t teamSlots_[kQueueLength] = {};
  uint32_t shipIds_[kQueueLength] = {};
  int32_t respawnsLeft_;
  Math::Vector3 gate_[10];
};

// Row b, entry p: base b's spawn p (ids; 0 for none).
extern uint32_t SpawnTable[8][5];
// The spawn slot (1 to spawns per base) of base b that takes the next returning ship.
extern int32_t NextSpawn[8];
// The missile base record named "SpawnKiller".
extern int32_t SpawnKillerMissile;

// The capture-the-pod objects of the loaded map (game types 1 and 2): bases and pods (type 1)
// and spawns; pod scores and next spawns reset.
void CreateAll() VQ_REQUIRES(Match::PlayerDataLock());
Spawn* SpawnAt(int32_t base, int32_t p);
// The spawn of the team that takes the next returning ship, or null.
Spawn* NextSpawnOf(int32_t team) VQ_REQUIRES(Match::PlayerDataLock());
// Every spawn's respawn, base by base (the step, once a turn: its first step with less than
// kRespawnTimeLeft of the turn's time left, a turn lasting 1).
constexpr float kRespawnTimeLeft = 0.3f;
void RespawnAll() VQ_REQUIRES(Match::PlayerDataLock());
// Ships of the teams other than `team` still waiting at a spawn that will bring them back
// (the Deathmatch decision).
int32_t ShipsLeftToSpawnExcept(int32_t team) VQ_REQUIRES(Match::PlayerDataLock());
// The index of the first upgrade base named "Green Pod" (any case), 0 when none.
int32_t GreenPodBase();

}  // namespace CTP

// Where each team's pod lives: base t's first point (the bases fill it at match start).
extern Math::Vector3 PodHomes[8];

}  // namespace Mission

namespace Game {

// Pods scored by each team in Capture the Pod; two win.
extern int32_t PodScore[8];

}  // namespace Game
