#pragma once
// The computer players: process-wide planner state, the path planner of computer ships,
// the launch plans that load their launchers, the weight learning that follows the local
// player's own choices, and the small measures of ships and armories they judge by.
// Everything runs on the machine that decides the match, inside the turn start, so the
// plans travel as moves like a human's.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Vector3.h"
#include "game/world/Items.h"
#include "game/world/PlayerTable.h"

class Ship;
namespace Manager {
class BasicObj;
}
namespace Tournament {
class RandomMatches;
}

namespace AI {

class Genome;

// Match state.
extern int32_t Enabled;
// 0, 10, ... 90; the level shown to players is 10 - Difficulty / 10.
extern float Difficulty;
extern float LaunchThreshold;
extern Genome** Population;
extern uint8_t TournamentMode;
extern int32_t GenomeInputs;
extern int32_t GenomeSecondWord;
// Made with the program (one pass of random pairings) and destroyed at exit; the game
// configures it but runs no tournament.
extern Tournament::RandomMatches GlobalTournament;

// Planner scratch values and weights.
extern Ship* CurrentShip;
extern float TurnDelta;
extern float SpeedDelta;
constexpr int32_t kWeights = 30;
extern float Tuning[kWeights];
extern uint8_t TuningReady;
// Learned weights are kept inside +-kWeightLimit, so repeated doubling never reaches
// infinity.
constexpr float kWeightLimit = 1e12f;

// The launch threshold's draw, made once at a fixed point of start-up (after the game's
// generator is seeded for the run) so that it is the same on every run.
void InitLaunchThreshold();
void InitMatch();
void EndMatch();
void FreePlayers();
// Back to the start-of-run values (tests and tools that play several runs in one process).
void ResetForRun();

void PrepareTurn();
void InitTuning();
void ApplyTurn();
void FitDestination(const Math::Vector3& wanted);

// Steering steps that nothing in the game calls (the 32-bit value is only passed on).
extern Math::Vector3 AimPointA;
extern Math::Vector3 AimPointB;
extern float AimSlope;
extern float AimSide;
extern Manager::BasicObj* AimTarget;
void SteerStep(float radians, float amount);
void SteerToSlope(int32_t value, float amount);
void SteerBySide(int32_t value, float amount);
void SteerToAimPointA(int32_t value, float amount) VQ_REQUIRES(Match::PlayerDataLock());
void SteerToAimPointB(int32_t value, float amount) VQ_REQUIRES(Match::PlayerDataLock());
void SteerToOwnBase(int32_t value, float amount) VQ_REQUIRES(Match::PlayerDataLock());
void SteerToNearestEnemyBase(int32_t value, float amount) VQ_REQUIRES(Match::PlayerDataLock());
void EngageAimTarget(int32_t value, float amount) VQ_REQUIRES(Match::PlayerDataLock());
void IncreaseTurn(int32_t value, float amount);
void DecreaseTurn(int32_t value, float amount);
void IncreaseSpeed(int32_t value, float amount);
void DecreaseSpeed(int32_t value, float amount);

// One squad of a computer player: target, wormhole detour, upgrades and path.
void UpdateShip(int32_t team, int32_t slot);
// With a pass radius, the target (a pod, a base) is to be passed within it, not only aimed at;
// with `ram`, a target ship is to be struck: meeting it is a gain, whatever its mass.
void PlanShipPath(Manager::BasicObj* target, float passRadius = 0.0f, bool ram = false);
// The number of candidate paths tried at the current difficulty.
int32_t CandidateCount();

// The weight learning from one of the local player's ships.
void PlanTurn(Ship* ship, const Math::Vector3& wanted, float unused);

// Launch plans (plan mode for a team and slot; score mode for one ship id).
float ChooseLaunchPlan(int32_t teamOrId, int32_t teamSlot, bool scoreOnly, float* weightA, float* weightB,
                       bool storeScores);
bool BestMissileSlot(Ship* ship, Ship* target, int32_t* slot, float* cost, float* hitTime, int32_t typeFilter,
                     const int32_t* excluded, float t0, float offset0, float t1, float offset1);

// Measures.
int32_t GetTotalHealth(Ship* ship);
double GetHealthFraction(Ship* ship);
int32_t GetHealthChange(Ship* ship);
int32_t ArmoryFirepower(Ship* ship, int32_t type);
bool InList(const int32_t* list10, int32_t value);
bool SpanOverlaps(float e1, float e2, float v, float r);

// Fields of the composed missile record under the names the planners use.
inline int32_t MissileType(const Items::MissileSpec& m) { return m.byte23; }
inline int32_t MissileKind(const Items::MissileSpec& m) { return m.kind; }
inline int32_t MissileAreaRadius(const Items::MissileSpec& m) { return m.range; }
inline int32_t MissileAreaFactor(const Items::MissileSpec& m) { return m.byte32; }

// Objects of the later weapons and map subsystems, seen through a small view installed with
// the computer players (Install); the do-nothing view sees none of them.
struct MissileView {
  uint32_t shooterId = 0;
  int32_t counter = 0;
  Math::Vector3 motion;  // per turn
  // Of its composed record: the Power and how many of a hit ship's launchers it disables.
  int32_t power = 0;
  int32_t disables = 0;
};
class WorldViews {
 public:
  virtual ~WorldViews() = default;
  // A missile, and what the planners weigh of it; false for any other object.
  virtual bool MissileOf(Manager::BasicObj* object, MissileView* out) = 0;
  // A rock a ship's path must keep clear of.
  virtual bool IsRock(Manager::BasicObj* object) = 0;
};
class NoViews final : public WorldViews {
 public:
  bool MissileOf(Manager::BasicObj*, MissileView*) override { return false; }
  bool IsRock(Manager::BasicObj*) override { return false; }
};
void InstallViews(WorldViews* views);
// The installed view (the do-nothing one while the slot is empty).
WorldViews& Views();
// "computer players' views" while the slot is empty.
std::vector<std::string> EmptySlots();

// The start-up of the game and the tools: the computer players take the world's slot for
// them (World::ToComputers) and see the missiles and rocks through their views.
void Install();

}  // namespace AI
