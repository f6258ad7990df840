// The turn watch: the figures of the turn's waits, the clocks the protocol starts, and what is
// overdue by them on the host (a player's part in the turn) and on a client (its host's turn).
#include "game/match/TurnWait.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "game/match/SessionInternal.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"

namespace Match {

namespace {

// A leaf: set before a match, read by the view each frame and by the host's watchdog.
std::mutex& FiguresLock() {
  static std::mutex* m = new std::mutex();
  return *m;
}
TurnWaitFigures figures;

}  // namespace

void SetTurnWaitFigures(const TurnWaitFigures& f) {
  std::lock_guard<std::mutex> hold(FiguresLock());
  figures = f;
}

TurnWaitFigures TurnWaitFiguresNow() {
  std::lock_guard<std::mutex> hold(FiguresLock());
  return figures;
}

double PlanningSeconds(int32_t ships) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return f.planningBase + f.planningPerShip * double(ships > 0 ? ships : 0);
}

double MoveWaitSeconds(int32_t ships, bool firstTurn) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return PlanningSeconds(ships) + (firstTurn ? f.firstTurnExtra : 0.0) + f.grace;
}

double CatchUpWaitSeconds(int32_t turns) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return f.turnSeconds * double(turns > 0 ? turns : 0) + PlanningSeconds(0) + f.grace;
}

double FinishWaitSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return f.turnSeconds + f.grace;
}

float PlanningClockAfter(float left, float limit, float seconds, bool sandbox) {
  if (left > 0.0f && (!sandbox || left > limit)) return left - seconds;
  return left;
}

namespace Internal {

namespace {

// When the planning phase being played began, and when the turn being played started
// (NowMs). Each player's bound is reckoned from them.
int64_t planningSince VQ_GUARDED_BY(GamePhaseLock()) = 0;
int64_t turnSince VQ_GUARDED_BY(GamePhaseLock()) = 0;
// Host, per connection: a player who joined the running match plays its catch-up copy before
// its first move, which has a bound of its own (until when, and its seconds; 0 once it has
// moved). And whether the connection has been named overdue in this match: it is dropped once.
struct FirstMove {
  int64_t due = 0;
  int32_t seconds = 0;
};
FirstMove firstMove[kMaxSlots] VQ_GUARDED_BY(GamePhaseLock());
bool overdueSaid[kMaxSlots] VQ_GUARDED_BY(GamePhaseLock()) = {};
// Client: when a player last joined the running match in this turn (0: none), and the turns
// of its catch-up copy.
std::atomic<int64_t> joinSeenAt{0};
std::atomic<int32_t> joinSeenTurns{0};

// The ships a player's planning time is reckoned with: every ship of its owner in the world, as
// its view counts them (lost ones too), and the ships of its squads still to arrive, which its
// view counts instead when they come at the next turn. Never fewer than the view's.
int32_t PlanningShipsOf(const PlayerRecord& r) VQ_REQUIRES(Manager::ObjActionLock(), PlayerDataLock()) {
  int32_t ships = 0;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    const Ship* s = dynamic_cast<const Ship*>(list[i]);
    if (s != nullptr && s->GetTeam() == r.team && s->GetTeamSlot() == r.teamSlot) ++ships;
  }
  for (int32_t q = 0; q < Mission::SquadCount; ++q) {
    const Mission::SquadRecord& squad = Mission::Squads[q];
    if (squad.team == r.team && squad.teamSlot == r.teamSlot && squad.arrivalTurn > 0 &&
        squad.arrivalTurn >= TurnCounter - 1)
      ships += squad.shipCount;
  }
  return ships;
}

int32_t WholeSeconds(double seconds) { return int32_t(std::ceil(seconds)); }

int64_t Milliseconds(double seconds) { return int64_t(std::ceil(seconds * 1000.0)); }

}  // namespace

void PlanningStarts() {
  planningSince = NowMs();
  joinSeenAt.store(0);
}

void TurnStarts() { turnSince = NowMs(); }

void PlayerMoved(int32_t slot) {
  if (slot > 0 && slot < kMaxSlots) firstMove[slot] = FirstMove();
}

void ResetTurnWatch() {
  planningSince = NowMs();
  turnSince = 0;
  joinSeenAt.store(0);
  for (FirstMove& f : firstMove) f = FirstMove();
  for (bool& said : overdueSaid) said = false;
}

void JoinSeen(int32_t turns) {
  joinSeenTurns.store(turns);
  joinSeenAt.store(NowMs());
}

void SeatTaken(int32_t slot) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  overdueSaid[slot] = false;
  firstMove[slot] = FirstMove();
  Kernel::MutexLock players(PlayerDataLock());
  const int32_t p = NetIdToPlayer[slot];
  if (NetworkMode != 2 || p <= 0 || p >= PlayerCount || TurnCounter == -1 || WaitFlags[p] != 2) return;
  // The copy holds every turn played so far; the joiner plays them before its first move.
  const double seconds = CatchUpWaitSeconds(TurnCounter - 1);
  firstMove[slot].due = NowMs() + Milliseconds(seconds);
  firstMove[slot].seconds = WholeSeconds(seconds);
}

std::vector<Overdue> OverduePlayers(int64_t now) {
  std::vector<Overdue> out;
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  // No bound where the planning clock is held (a sandbox's turn starts by ADVANCE alone), nor
  // in a decided match's closing turns, which nobody plans.
  if (NetworkMode != 2 || TurnCounter == -1 || ReplayPlayback || Settings.sandbox != 0 || Game::WinnerTeam >= 0) return out;
  const TurnView turn = TurnNow();
  const bool planning = TurnPhase == P_COLLECTING_MOVES || TurnPhase == P_MOVE_SENT;
  // With object replication on, no turn-finished message is sent.
  const bool finishing = TurnPhase == P_WAITING_FOR_READY && turn.running && !Settings.replication;
  if (!planning && !finishing) return out;
  const int32_t number = TurnCounter;
  for (int32_t p = 1; p < PlayerCount && p < kComputer; ++p) {
    const PlayerRecord& r = PlayerTable[p];
    const uint32_t slot = r.networkId;
    if (WaitFlags[p] != 2 || slot == 0 || slot >= uint32_t(kMaxSlots) || NetIdToPlayer[slot] != p || overdueSaid[slot])
      continue;
    char why[160] = {};
    if (planning) {
      if (turn.Moved(p)) continue;
      const double seconds = MoveWaitSeconds(PlanningShipsOf(r), number == 1);
      const FirstMove& first = firstMove[slot];
      if (first.due != 0 && first.due > planningSince + Milliseconds(seconds)) {
        if (now <= first.due) continue;
        std::snprintf(why, sizeof why, "it did not catch up with the match and move within %d seconds.", int(first.seconds));
      } else {
        if (now <= planningSince + Milliseconds(seconds)) continue;
        std::snprintf(why, sizeof why, "its move for turn %d did not come within %d seconds.", int(number),
                      int(WholeSeconds(seconds)));
      }
    } else {
      if (turn.Finished(p)) continue;
      const double seconds = FinishWaitSeconds();
      if (now <= turnSince + Milliseconds(seconds)) continue;
      // The turn counter has moved on at the turn's start.
      std::snprintf(why, sizeof why, "it did not finish turn %d within %d seconds.", int(number - 1),
                    int(WholeSeconds(seconds)));
    }
    overdueSaid[slot] = true;
    out.push_back({int32_t(slot), std::string(r.name, strnlen(r.name, sizeof r.name)) + " was dropped: " + why});
  }
  return out;
}

std::string OverdueHost(int64_t now) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode != 1 || TurnCounter == -1 || ReplayPlayback || catchUpPending.load() || awaitingPhase.load() ||
      Settings.sandbox != 0 || Game::WinnerTeam >= 0)
    return "";
  const TurnView turn = TurnNow();
  // A grace more than the host's own: the host's drop of a player and its word of it come
  // over the link.
  const double grace = TurnWaitFiguresNow().grace;
  char why[160] = {};
  if (TurnPhase == P_MOVE_SENT || (TurnPhase == P_WAITING_FOR_READY && !turn.running)) {
    double longest = 0;
    for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
      if (WaitFlags[p] == 2) longest = std::max(longest, MoveWaitSeconds(PlanningShipsOf(PlayerTable[p]), TurnCounter == 1));
    int64_t due = planningSince + Milliseconds(longest + grace);
    if (const int64_t joined = joinSeenAt.load(); joined != 0)
      due = std::max(due, joined + Milliseconds(CatchUpWaitSeconds(joinSeenTurns.load()) + grace));
    if (now <= due) return "";
    std::snprintf(why, sizeof why, "no turn started within %d seconds of its planning",
                  int(WholeSeconds(double(due - planningSince) / 1000.0)));
  } else if (TurnPhase == P_WAITING_FOR_READY && turn.running && GameThreadSleeps() && !Settings.replication) {
    const double seconds = FinishWaitSeconds() + grace;
    if (now <= turnSince + Milliseconds(seconds)) return "";
    std::snprintf(why, sizeof why, "turn %d did not end within %d seconds", int(TurnCounter - 1), int(WholeSeconds(seconds)));
  } else {
    return "";
  }
  return why;
}

}  // namespace Internal

}  // namespace Match
