#pragma once
// The turn engine: GameThread plays one turn of game time in fixed steps, the same steps
// with the same seeds on every machine; SpeedSetter, just before it in every pass, scales
// the frame time. A change that makes it play the same moves to another state raises
// Game::kRulesVersion (game/world/RulesVersion.h): recordings of the earlier rules then say so.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/core/Kernel.h"
#include "game/world/PlayerTable.h"

class Ship;
namespace Items {
struct MissileSpec;
}

class SpeedSetter : public Kernel::Thread {
 public:
  SpeedSetter() : Kernel::Thread("SpeedSetter", 62, false) {}
  void Run() override;
};

class GameThread : public Kernel::Thread {
 public:
  GameThread();
  ~GameThread() override;

  void OnSleep() override;
  void Run() override;
  // The start of a turn.
  void OnWake() override;

  // Wakes the turn from any thread. On the main thread this is the kernel's wake; from
  // another thread the task is set awake at once and the start of the turn is queued for the
  // start of the next main-loop pass (SpeedSetter drains the queue).
  void RequestWake();
  // Work another thread asks of the main thread between turns (a client's resync or removal
  // from its host, the messages held back during a playback): done at the start of the next
  // pass, in the order asked and in order with the queued starts of a turn; work asked for
  // while a turn is played waits for its end. Any thread; with no turn engine it is done at
  // once.
  static void QueueBetweenTurns(std::function<void()> job);
  // Runs the queued starts of a turn and the work between turns, on the main thread.
  static void DrainWakeQueue();
  bool IsWakeQueued() const { return wakeQueued_.load(); }

  uint32_t GetSeed() const { return seed_; }
  void SetSeed(uint32_t seed);

  static void StepCallback() VQ_REQUIRES(Match::PlayerDataLock());
  static bool StopCallback() VQ_REQUIRES(Match::PlayerDataLock());
  bool BeforeStep() VQ_REQUIRES(Match::PlayerDataLock());
  // One fixed step of the game's own work (after the physics advance).
  void Step() VQ_REQUIRES(Match::PlayerDataLock());

  float GetTurnTimeLeft() const { return turnTimeLeft_; }
  float GetTenthTimer() const { return tenthTimer_; }
  uint8_t GetLateTurnFlag() const { return lateTurn_; }

  // Called at the end of every step with the steps of the turn so far (tools and tests).
  void (*stepObserver)() = nullptr;

 private:
  // The start of a turn, in its steps: the computers plan, the match is told, the turn's
  // clock and seed begin, then two passes over the ships (paths and every-second-turn
  // upkeep, then destinations, upgrades and the first launcher entry).
  void StartTurn();
  void PlanComputerSquads() VQ_REQUIRES(Match::PlayerDataLock());
  void ClearMoveStates() VQ_REQUIRES(Match::PlayerDataLock());
  void BeginTurnClock();
  void ReleaseFirstLauncher(Ship* ship) VQ_REQUIRES(Match::PlayerDataLock());
  void EndTurn() VQ_REQUIRES(Match::PlayerDataLock());
  // True when the match was decided; the closing turns then start here.
  bool DecideWinner(int32_t firstTeam, int32_t secondTeam) VQ_REQUIRES(Match::PlayerDataLock());
  void UpdateShip(Ship* ship, bool firingTick, float startTimeLeft) VQ_REQUIRES(Match::PlayerDataLock());
  void ReleaseLauncher(Ship* ship) VQ_REQUIRES(Match::PlayerDataLock());
  void ArrivalEffects(float dt) VQ_REQUIRES(Match::PlayerDataLock());

  float turnTimeLeft_ = 1.0f;
  float tenthTimer_ = 0.0f;
  uint32_t seed_ = 0;
  uint8_t lateTurn_ = 0;
  uint8_t podSpawn_ = 0;
  float damping_ = 0.94f;
  std::thread::id mainThread_;
  std::atomic<bool> wakeQueued_{false};
  // Orders a wake from another thread with the drain of its queued start.
  std::mutex wakeMutex_;
  // What is queued for the main thread, under wakeMutex_: work between turns, and an empty
  // entry for the start of a turn (one at most, while wakeQueued_ is set).
  std::deque<std::function<void()>> queue_;
};

namespace Game {

extern GameThread* TheGameThread;
extern SpeedSetter* TheSpeedSetter;
extern float SpeedFactor;
// During replay playback: 1 = the view starts each next turn only on SPACE, 0 = at once.
// Every playback starts with it set; Z toggles it in a solo playback, and a networked game
// (a client catching up) holds it at 0.
extern uint8_t ReplayStepMode;
extern int32_t StepsThisTurn;
extern uint32_t TotalSteps;
extern int32_t WinnerTeam;
// A decided match plays this many closing turns before its end; TurnsAfterWin counts them down
// (-1 while undecided).
constexpr int32_t kClosingTurns = 2;
extern int32_t TurnsAfterWin;
// Random draws of the whole run: the draw counter is added up before every reseed.
extern uint64_t TotalDraws;
uint64_t DrawsSoFar();
// Of those, the draws of the computer players' planning: only a machine that plans makes them
// (not a client, not a replay), so the rest are the turns' own, equal on every machine.
extern uint64_t PlanningDraws;

// Whether firing the item counts as a shot in the statistics: only what can score a hit
// (power above 0) and does not merely stop missiles.
bool CountsAsShot(const Items::MissileSpec& spec);

// Carries out a ship's self-destruct order.
void SelfDestruct(Ship* ship) VQ_REQUIRES(Match::PlayerDataLock());

// This machine hosts, or plays with no network peer.
bool IsHostOrOffline();
// This machine decides game events: it hosts or plays alone, or the match replicates nothing.
bool IsLocalAuthority();

}  // namespace Game
