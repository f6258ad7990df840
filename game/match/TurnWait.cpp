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

#include "engine/core/Console.h"
#include "engine/core/StopLog.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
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

double MoveWaitSeconds(int32_t ships, bool firstTurn, bool sandbox) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  if (sandbox) return f.sandboxWait;
  return PlanningSeconds(ships) + (firstTurn ? f.firstTurnExtra : 0.0) + f.grace;
}

double LateMoveSeconds(int32_t ships, bool firstTurn) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return PlanningSeconds(ships) + (firstTurn ? f.firstTurnExtra : 0.0) + f.transit;
}

double CatchUpSeconds(int32_t turns, size_t copyBytes) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return 2.0 * f.turnSeconds * double(turns > 0 ? turns : 0) + double(copyBytes) / f.copyRate;
}

double FinishWaitSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return f.turnSeconds + f.grace;
}

double SilenceSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return f.grace + 3.0 * f.keepAlive;
}

double StopSeconds() { return 2.0 * TurnWaitFiguresNow().keepAlive; }

double SeatWaitSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return FinishWaitSeconds() + double(Game::kClosingTurns) * f.turnSeconds + f.grace + f.grace;
}

double CopyWaitSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  return double(Replay::kMirrorBytes) / f.copyRate + f.grace;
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
// its first move, whose bound runs from its seat (0 once it has moved). And whether the watch
// has dropped the connection: it is named once.
struct FirstMove {
  int64_t seatedAt = 0;
  double catchUp = 0;  // seconds to take the copy and play it
};
FirstMove firstMove[kMaxSlots] VQ_GUARDED_BY(GamePhaseLock());
bool dropped[kMaxSlots] VQ_GUARDED_BY(GamePhaseLock()) = {};
// Host: the players the turn's waiting line has named in this planning phase (bit p: player
// p): a line is said once a wait, and again only for a player it has not named.
uint32_t waitingNamed VQ_GUARDED_BY(GamePhaseLock()) = 0;
// Client: the joins of the running match it heard of, each with when it was heard (NowMs) and
// until when its host may wait for the joiner to take its catch-up copy and play it, as the
// host said the copy's size; the joiner known by its name and squad's owner (a leave may give
// its record another place in the table), or not at all (a join this machine knows only by
// its own copy). The planning phase's are those heard from `joinsFrom` on: the phase's start,
// or for the phase a joiner enters, its copy's start.
struct Joiner {
  char name[sizeof PlayerRecord::name] = {};
  int32_t team = -1, teamSlot = -1;
  bool known = false;
  int64_t seenAt = 0, caughtUp = 0;
};
std::vector<Joiner> joinsSeen VQ_GUARDED_BY(GamePhaseLock());
int64_t joinsFrom VQ_GUARDED_BY(GamePhaseLock()) = 0;
// Client: the host's silences this planning phase (milliseconds), forgiven to its clocks.
std::atomic<int64_t> silenceForgiven{0};
// Client: when its own part of the turn went out (its turn-finished message; 0 before a
// match's first turn, which waits for nothing of its own), and what the planning phase's
// clock lost, as it began, to a stop of this machine's own (milliseconds).
int64_t ownPartAt VQ_GUARDED_BY(GamePhaseLock()) = 0;
std::atomic<int64_t> clockCut{0};
// Client: the match's bound for its host's silence as its match ended here (0: none), kept
// through the host's end until the host's wait room has answered (HostsEndUnanswered): the host
// may be stopped at any moment of its match, its end among them, and every client judges the
// stop by that bound, whatever it has seen of the end (one may still play out the turn the end
// came in, another be back in its wait room).
std::atomic<int64_t> endBoundMs{0};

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

// Client: what of its planning clock a phase that begins here now has lost to a stop of this
// machine's own. The host's word that began it may have waited through a stop that ended a
// moment ago: the host's phase, and its bound for this player's move, may then have begun as
// early as the stop, though not before this machine's own part of the turn went out. The clock
// keeps what that bound leaves, less a plan's transit.
int64_t ClockCutAt(int64_t now) VQ_REQUIRES(GamePhaseLock()) {
  if (NetworkModeNow() != 1 || ReplayPlayback || SettingsNow().sandbox != 0) return 0;
  const Core::Stop stop = Core::Stops().LastBy(now);
  if (!stop.Any() || now - stop.to > Milliseconds(StopSeconds())) return 0;
  // Its own part gone out after the stop, the host's word came after that, as it was read.
  const int64_t from = std::max(ownPartAt, stop.from);
  if (from >= stop.to) return 0;
  const int64_t lost = now - from;
  const TurnWaitFigures f = TurnWaitFiguresNow();
  const int64_t cut = lost - Milliseconds(std::max(0.0, f.grace - f.transit));
  if (cut <= 0) return 0;
  Console::Printf("Match: this machine did not run for %.1f s as its planning began: its planning clock is %.1f s short\n",
                  double(stop.Length()) / 1000.0, double(cut) / 1000.0);
  return cut;
}

}  // namespace

int64_t BoundEnds(int64_t since, int64_t ms, int64_t now) { return since + ms + Core::Stops().Within(since, now); }

void PlanningStarts() {
  planningSince = NowMs();
  waitingNamed = 0;
  joinsFrom = planningSince;
  silenceForgiven.store(0);
  clockCut.store(ClockCutAt(planningSince));
}

void OwnPartDone() { ownPartAt = NowMs(); }

void TurnStarts() { turnSince = NowMs(); }

void PlayerMoved(int32_t slot) {
  if (slot > 0 && slot < kMaxSlots) firstMove[slot] = FirstMove();
}

void ResetTurnWatch() {
  planningSince = NowMs();
  turnSince = 0;
  waitingNamed = 0;
  joinsFrom = planningSince;
  joinsSeen.clear();
  silenceForgiven.store(0);
  ownPartAt = 0;
  clockCut.store(0);
  for (FirstMove& f : firstMove) f = FirstMove();
  for (bool& d : dropped) d = false;
  // A playback's start is no match of the host's.
  if (!ReplayPlayback) endBoundMs.store(0);
}

void JoinSeen(int32_t player, int64_t since, size_t copyBytes) {
  std::erase_if(joinsSeen, [](const Joiner& j) VQ_REQUIRES(GamePhaseLock()) { return j.seenAt < joinsFrom; });
  Joiner& j = joinsSeen.emplace_back();
  if (player >= 0 && player < kComputer) {
    const PlayerRecord& r = PlayerTable[player];
    std::memcpy(j.name, r.name, sizeof j.name);
    j.team = r.team;
    j.teamSlot = r.teamSlot;
    j.known = true;
  }
  // An older host does not say the copy's size: the most a copy holds. No copy holds more.
  const size_t bytes = copyBytes == 0 ? Replay::kMirrorBytes : std::min(copyBytes, Replay::kMirrorBytes);
  j.seenAt = since;
  j.caughtUp = since + Milliseconds(CatchUpSeconds(TurnCounter - 1, bytes));
}

void JoinsFrom(int64_t since) { joinsFrom = since; }

void HostHeardAfter(int64_t since, int64_t now) {
  // This machine's own stops are no silence of its host's.
  const int64_t silent = now - since - Core::Stops().Within(since, now);
  if (silent > Milliseconds(StopSeconds())) silenceForgiven.fetch_add(silent);
}

void SeatTaken(int32_t slot, size_t copyBytes) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  dropped[slot] = false;
  firstMove[slot] = FirstMove();
  Kernel::MutexLock players(PlayerDataLock());
  const int32_t p = NetIdToPlayer[slot];
  if (NetworkMode != 2 || p <= 0 || p >= PlayerCount || !HostInMatch() || WaitFlags[p] != 2) return;
  // The copy holds every turn played so far; the joiner plays them before its first move.
  firstMove[slot].seatedAt = NowMs();
  firstMove[slot].catchUp = CatchUpSeconds(TurnCounter - 1, copyBytes);
}

void Dropped(int32_t slot) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (slot > 0 && slot < kMaxSlots) dropped[slot] = true;
}

bool DroppedByWatch(int32_t slot) { return slot > 0 && slot < kMaxSlots && dropped[slot]; }

namespace {

// When a seated player's move bound in this planning phase ends, as reckoned at `now`: its
// planning time with the grace from the phase's start, or for a joiner its catch-up and that
// from its seat, whichever is later.
int64_t MoveBoundEnds(int32_t p, int32_t slot, int64_t now)
    VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  const bool sandbox = Settings.sandbox != 0;
  const int32_t ships = PlanningShipsOf(PlayerTable[p]);
  const int64_t ends = BoundEnds(planningSince, Milliseconds(MoveWaitSeconds(ships, TurnCounter == 1, sandbox)), now);
  const FirstMove& first = firstMove[slot];
  if (first.seatedAt == 0) return ends;
  return std::max(ends, BoundEnds(first.seatedAt, Milliseconds(first.catchUp + MoveWaitSeconds(ships, false, sandbox)), now));
}

// The longest any seated player of the running match may take for its move in this planning
// phase, from the phase's start (0 outside one), as reckoned at `now`.
double LongestMoveBound(int64_t now) VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  if (!HostPlanning() && HostStageNow() != HostStage::kAllIn) return 0;
  int64_t longest = planningSince;
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p) {
    if (WaitFlags[p] != 2) continue;
    const uint32_t slot = PlayerTable[p].networkId;
    const bool seatedHere = NetworkMode == 2 && p > 0 && slot > 0 && slot < uint32_t(kMaxSlots) && NetIdToPlayer[slot] == p;
    longest = std::max(longest, seatedHere ? MoveBoundEnds(p, int32_t(slot), now)
                                           : BoundEnds(planningSince,
                                                       Milliseconds(MoveWaitSeconds(PlanningShipsOf(PlayerTable[p]),
                                                                                    TurnCounter == 1, Settings.sandbox != 0)),
                                                       now));
  }
  return double(longest - planningSince) / 1000.0;
}

// Why a seated player of the host's running match is overdue in its part of the turn; empty
// while it is not. No bound in a decided match's closing turns, which nobody plans; where the
// planning clock is held (a sandbox), a move has the sandbox's own.
std::string PartOverdue(int32_t p, int32_t slot, const TurnView& turn, int64_t now)
    VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  if (!HostPlaysUndecided() || WaitFlags[p] != 2) return "";
  const HostStage stage = HostStageNow();
  const bool planning = stage == HostStage::kPlanning || stage == HostStage::kMoveSent;
  // With object replication on, no turn-finished message is sent.
  const bool finishing = stage == HostStage::kTurn && !Settings.replication;
  const int32_t number = TurnCounter;
  char why[160] = {};
  if (planning) {
    if (turn.Moved(p)) return "";
    const bool sandbox = Settings.sandbox != 0;
    const int32_t ships = PlanningShipsOf(PlayerTable[p]);
    const double seconds = MoveWaitSeconds(ships, number == 1, sandbox);
    const FirstMove& first = firstMove[slot];
    const double firstSeconds = first.catchUp + MoveWaitSeconds(ships, false, sandbox);
    if (first.seatedAt != 0 && first.seatedAt + Milliseconds(firstSeconds) > planningSince + Milliseconds(seconds)) {
      if (now <= BoundEnds(first.seatedAt, Milliseconds(firstSeconds), now)) return "";
      std::snprintf(why, sizeof why, "it did not catch up with the match and move within %d seconds.",
                    int(WholeSeconds(firstSeconds)));
    } else {
      if (now <= BoundEnds(planningSince, Milliseconds(seconds), now)) return "";
      std::snprintf(why, sizeof why, "its move for turn %d did not come within %d seconds.", int(number),
                    int(WholeSeconds(seconds)));
    }
  } else if (finishing) {
    if (turn.Finished(p)) return "";
    const double seconds = FinishWaitSeconds();
    if (now <= BoundEnds(turnSince, Milliseconds(seconds), now)) return "";
    // The turn counter has moved on at the turn's start.
    std::snprintf(why, sizeof why, "it did not finish turn %d within %d seconds.", int(number - 1),
                  int(WholeSeconds(seconds)));
  }
  return why;
}

}  // namespace

std::vector<Overdue> OverduePlayers(int64_t now) {
  std::vector<Overdue> out;
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode != 2) return out;
  const TurnView turn = TurnNow();
  const double silence = SilenceSeconds();
  for (int32_t slot = 1; slot < kMaxSlots; ++slot) {
    const int32_t p = NetIdToPlayer[slot];
    if (p <= 0 || p >= PlayerCount || p >= kComputer || dropped[slot]) continue;
    std::string why = PartOverdue(p, slot, turn, now);
    // While the match is planned, a player that says nothing (its machine paused, or waiting
    // on something) is judged by its own move bound too: it may wake and move within it.
    const bool planned = HostPlanning() && WaitFlags[p] == 2;
    const bool silent = why.empty() && now > BoundEnds(lastHeard[slot].load(), Milliseconds(silence), now) &&
                        (!planned || now > MoveBoundEnds(p, slot, now));
    if (silent) why = "nothing came from it for " + std::to_string(WholeSeconds(silence)) + " seconds.";
    if (why.empty()) continue;
    const PlayerRecord& r = PlayerTable[p];
    out.push_back({slot, std::string(r.name, strnlen(r.name, sizeof r.name)) + kDropped + why, silent});
  }
  return out;
}

std::vector<LatePlayer> LatePlayers(int64_t now) {
  std::vector<LatePlayer> out;
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  const uint8_t mode = NetworkMode;
  // A client's moves are awaited until every one is in.
  const bool planning = PlanningTurn() && !AllMovesIn();
  // A host plans in the planning of its undecided match's turns.
  if (mode == 2 && !HostPlanning()) return out;
  // A client plans only in the planning of its host's turns: not while it catches up, nor once
  // it has left or its match is decided or has ended.
  if (mode == 1 && (!planning || StageNow() == Stage::kLeft || !PlanningTurn())) return out;
  if (mode != 1 && mode != 2) return out;
  const TurnView turn = TurnNow();
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p) {
    if (WaitFlags[p] != 2) continue;
    const PlayerRecord& r = PlayerTable[p];
    const int32_t ships = PlanningShipsOf(r);
    int64_t late = BoundEnds(planningSince, Milliseconds(LateMoveSeconds(ships, TurnCounter == 1)), now);
    if (p == LocalPlayer) {
      // This machine's own plan.
      if (mode == 2 ? HostStageNow() == HostStage::kMoveSent : !OwnMoveAwaited()) continue;
    } else if (mode == 2) {
      const uint32_t slot = r.networkId;
      if (slot == 0 || slot >= uint32_t(kMaxSlots) || NetIdToPlayer[slot] != p || dropped[slot] || turn.Moved(p))
        continue;
      // A joiner plans once it has played its catch-up copy.
      if (const FirstMove& first = firstMove[slot]; first.seatedAt != 0)
        late = std::max(late, BoundEnds(first.seatedAt, Milliseconds(first.catchUp + LateMoveSeconds(ships, false)), now));
    } else {
      // A client hears of each move: its player's, or (in the turn it joined in) its squads'
      // owner's. A player its host drops leaves the table.
      if (turn.Moved(p) || turn.MovedAsOwner(r.team, r.teamSlot) || LeavePending(p)) continue;
      // A joiner plans once it has played its catch-up copy, as long as its host said it takes.
      for (const Joiner& j : joinsSeen)
        if (j.known && j.seenAt >= joinsFrom && r.team == j.team && r.teamSlot == j.teamSlot &&
            std::memcmp(r.name, j.name, sizeof r.name) == 0)
          late = std::max(late, BoundEnds(j.seenAt, j.caughtUp - j.seenAt + Milliseconds(LateMoveSeconds(ships, false)), now));
    }
    if (now > late) out.push_back({p, late});
  }
  return out;
}

WaitingNotice WaitingLine(int64_t now) {
  if (NetworkModeNow() != 2) return {};
  WaitingNotice line = WaitingNoticeAt(now);
  uint32_t named = 0;
  for (const WaitedPlayer& w : line.players) named |= w.player < 32 ? 1u << w.player : 0u;
  Kernel::MutexLock phase(GamePhaseLock());
  if ((named & ~waitingNamed) == 0) return {};
  return line;
}

void WaitingLineSaid(int64_t now) {
  const std::vector<LatePlayer> late = LatePlayers(now);
  Kernel::MutexLock phase(GamePhaseLock());
  for (const LatePlayer& l : late) waitingNamed |= l.player < 32 ? 1u << l.player : 0u;
}

namespace {

// Client: whether its host's running match is being planned, live, as this machine knows it.
bool HostPlans() VQ_REQUIRES(GamePhaseLock(), PlayerDataLock()) {
  return NetworkMode == 1 && PlanningTurn();
}

// Client: when its host's planning phase is overdue: every player's move bound and a grace
// more than the host's own (the host's drop of a player and its word of it come over the link).
int64_t HostPlanningDue() VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  const double grace = TurnWaitFiguresNow().grace;
  double longest = 0;
  const bool sandbox = Settings.sandbox != 0;
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (WaitFlags[p] == 2)
      longest = std::max(longest, MoveWaitSeconds(PlanningShipsOf(PlayerTable[p]), TurnCounter == 1, sandbox));
  int64_t due = planningSince + Milliseconds(longest + grace);
  // A joiner's move may come as late as its catch-up allows, as its host has said.
  for (const Joiner& j : joinsSeen)
    if (j.seenAt >= joinsFrom) due = std::max(due, j.caughtUp + Milliseconds(longest + grace));
  return due;
}

// Client: how long its host may say nothing in the live match played here: as long as the host
// may keep a turn waiting for any player's move (the first turn's countdown counted in every
// turn) and the grace: the same in planning, with the turn's moves all in and while its play
// runs, so that a host paused at any moment of a turn is judged alike by every client, whatever
// each has seen of the turn.
double LiveMatchHostSeconds() VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  double longest = 0;
  const bool sandbox = Settings.sandbox != 0;
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (WaitFlags[p] == 2) longest = std::max(longest, MoveWaitSeconds(PlanningShipsOf(PlayerTable[p]), true, sandbox));
  return std::max(SilenceSeconds(), longest + TurnWaitFiguresNow().grace);
}

// Client: how long its host may say nothing. The match's bound from a live match's start here
// through the host's end of it, until the host's wait room has answered (as the match ended
// here, the bound is kept as it stood); elsewhere the silence limit.
double SilentHostSeconds() VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  if (NetworkMode != 1) return SilenceSeconds();
  if (InLiveMatch()) return LiveMatchHostSeconds();
  if (const int64_t kept = endBoundMs.load(); kept > 0 && HostsEndUnanswered()) return double(kept) / 1000.0;
  return SilenceSeconds();
}

// Client: what of its host's silences its clocks forgive (milliseconds): those of this
// planning phase, the one going on now among them, at most the silence it allows. A paused
// host is judged by its silence, not by the clocks its pause ran down. (This machine's own
// stops are no silence of its host's: each bound leaves them out as it is.)
int64_t SilenceCredit(int64_t now) VQ_REQUIRES(GamePhaseLock(), Manager::ObjActionLock(), PlayerDataLock()) {
  const int64_t heard = lastHeard[0].load();
  const int64_t silent = now - heard - Core::Stops().Within(heard, now);
  const int64_t ongoing = silent > Milliseconds(StopSeconds()) ? silent : 0;
  return std::min(silenceForgiven.load() + ongoing, Milliseconds(SilentHostSeconds()));
}

}  // namespace

void KeepHostsBoundThroughItsEnd() {
  if (NetworkModeNow() != 1 || ReplayPlayback) return;
  Kernel::MutexLock phase(GamePhaseLock());
  if (!InLiveMatch()) return;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  endBoundMs.store(Milliseconds(LiveMatchHostSeconds()));
}

double HostSilenceSeconds() {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  return SilentHostSeconds();
}

int64_t HostSilenceCredit(int64_t now) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  return SilenceCredit(now);
}

bool HostSilent(int64_t now) {
  // The silence limit first: the longer bound is read under the match's locks. This machine's
  // own stops are no silence of its host's.
  const int64_t heard = lastHeard[0].load();
  const int64_t silent = now - heard - Core::Stops().Within(heard, now);
  return silent > Milliseconds(SilenceSeconds()) && silent > Milliseconds(HostSilenceSeconds());
}

double StallLimitSeconds() {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  double longest = 0;
  {
    Kernel::MutexLock phase(GamePhaseLock());
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    if (NetworkMode == 2) {
      longest = LongestMoveBound(NowMs());
    } else if (NetworkMode == 1) {
      // Its host's stage and turn bounds, each as long again as the silence it forgives.
      if (HostPlans()) longest = double(HostPlanningDue() - planningSince) / 1000.0;
      longest = std::max(longest, StageBoundSeconds()) + SilentHostSeconds();
    }
  }
  // A grace beyond the match's own verdicts, so that they come first, with their reasons.
  return std::max(SilenceSeconds(), longest) + f.grace;
}

// The ended match's players have had a turn's end and a grace to say their last words and come
// back; past that the host's end is over, whoever has not come back.
void NoteEndWait(int64_t now) {
  // Looked at every pass of the watchdog: the lock only while an end lasts.
  if (HostStageNow() != HostStage::kEnded) return;
  Kernel::MutexLock phase(GamePhaseLock());
  if (HostStageNow() != HostStage::kEnded) return;
  const double seconds = FinishWaitSeconds() + TurnWaitFiguresNow().grace;
  if (now > BoundEnds(HostStageSince(), Milliseconds(seconds), now)) RaiseHost(HostEvent::kEndWaitOver);
}

std::string OverdueHost(int64_t now) {
  Kernel::MutexLock phase(GamePhaseLock());
  Kernel::MutexLock objects(Manager::ObjActionLock());
  Kernel::MutexLock players(PlayerDataLock());
  // Only the host's turns of an undecided match: not a catch-up, the closing turns, nor a
  // turn its end waits for.
  if (NetworkMode != 1 || (!PlanningTurn() && MatchStage() != Stage::kTurn)) return "";
  const TurnView turn = TurnNow();
  const double grace = TurnWaitFiguresNow().grace;
  const int64_t forgiven = SilenceCredit(now);
  char why[160] = {};
  // The reason names the bound; a forgiven silence only comes on top of it.
  const Stage stage = MatchStage();
  if (stage == Stage::kMoveSent || stage == Stage::kFirstTurn || AllMovesIn()) {
    const int64_t due = HostPlanningDue();
    if (now <= BoundEnds(joinsFrom, due - joinsFrom, now) + forgiven) return "";
    std::snprintf(why, sizeof why, "no turn started within %d seconds of its planning",
                  int(WholeSeconds(double(due - planningSince) / 1000.0)));
  } else if (stage == Stage::kTurn && GameThreadSleeps() && !Settings.replication) {
    const double seconds = FinishWaitSeconds() + grace;
    if (now <= BoundEnds(turnSince, Milliseconds(seconds), now) + forgiven) return "";
    std::snprintf(why, sizeof why, "turn %d did not end within %d seconds", int(TurnCounter - 1), int(WholeSeconds(seconds)));
  } else {
    return "";
  }
  return why;
}

}  // namespace Internal

float PlanningClockAtStart(float seconds) {
  return std::max(0.0f, seconds - float(Internal::clockCut.load()) / 1000.0f);
}

}  // namespace Match
