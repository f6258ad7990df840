#pragma once
// The turn watch (TurnWait.cpp): the clocks of the turn's waits, told by the protocol, and
// what is overdue by them. Not for use outside game/match.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/match/SessionInternal.h"
#include "game/match/WaitNotice.h"

namespace Match::Internal {

// The clocks of the turn's waits, told by the protocol, and what is overdue by them. Every
// bound this machine holds another to leaves out the time this machine itself did not run
// (Core::Stops): the other had no part in it.
// When a bound of `ms` that began at `since` ends, as this machine reckons it at `now`: its
// own stops in between put the end off by as long.
int64_t BoundEnds(int64_t since, int64_t ms, int64_t now);
// Under "GamePhase": a planning phase starts (a turn completed, a match started, a joiner's
// catch-up played), a turn starts, a connection's player has moved (a joiner's catch-up bound
// is over), a match or session starts afresh. A client's planning clock loses what a stop of
// its own just before the phase began took of its host's bound (PlanningClockAtStart).
void PlanningStarts() VQ_REQUIRES(GamePhaseLock());
// Client, under "GamePhase": its own part of what its host's next planning phase waits for has
// gone out (its turn-finished message, or a joiner's catch-up played): that phase cannot have
// begun before it.
void OwnPartDone() VQ_REQUIRES(GamePhaseLock());
void TurnStarts() VQ_REQUIRES(GamePhaseLock());
void PlayerMoved(int32_t slot) VQ_REQUIRES(GamePhaseLock());
void ResetTurnWatch() VQ_REQUIRES(GamePhaseLock());
// Host: a connection's join has been taken (in the wait room, or in the running match with a
// catch-up copy of `copyBytes` to take and play first).
void SeatTaken(int32_t slot, size_t copyBytes) VQ_REQUIRES(GamePhaseLock());
// Client, under "GamePhase" and "PlayerData": a player (its place in the table; -1: a join
// this machine knows only by its own copy) joined the running match at `since` (NowMs), its
// host sending it a catch-up copy of `copyBytes` (as the host says it; 0: not said, the most a
// copy holds) of the turns played so far: the host may wait for it to take the copy and play
// it before its move. The planning phase's joins are those from its start on, or from
// `JoinsFrom` (the phase a joiner enters takes the joins heard since its own copy began).
void JoinSeen(int32_t player, int64_t since, size_t copyBytes) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
void JoinsFrom(int64_t since) VQ_REQUIRES(GamePhaseLock());
// Client: a message of its host has come at `now`, its last before it at `since`. A silence
// longer than StopSeconds (this machine's own stops left out: they are no silence of the
// host's) is forgiven to the clocks by which the host's turns and stages are judged (this
// planning phase's, at most the silence the host may keep): a paused host is judged by its
// silence alone.
void HostHeardAfter(int64_t since, int64_t now);
// Client: its live match ends here; the match's bound for its host's silence is kept as it
// stands, through the host's end, until the host's wait room has answered (HostsEndUnanswered).
// Takes "GamePhase", "Obj_Action" and "PlayerData" (its caller holds all three, or none after
// "GamePhase").
void KeepHostsBoundThroughItsEnd();
// Client: how long its host may say nothing (from a live match's start here until its host's
// wait room has answered after the match's end, as long as the host may keep a turn waiting:
// the same in every moment of the turn and of the end), and the silences forgiven to its
// clocks at `now` (milliseconds). Each takes "GamePhase", "Obj_Action" and "PlayerData".
double HostSilenceSeconds();
int64_t HostSilenceCredit(int64_t now);
// Host: a seated player whose part in the turn has not come in its time (its move while the
// turn is planned, its turn-finished message while the turn runs, and for a player who joined
// the running match its first move after the catch-up), or whose connection has said nothing
// for the silence limit (`silent`). `text` says who is dropped and why. A connection the
// watch has dropped is not named again. Takes "GamePhase", "Obj_Action" and "PlayerData".
struct Overdue {
  int32_t slot;
  std::string text;
  bool silent = false;
};
std::vector<Overdue> OverduePlayers(int64_t now);
// Host: the watch has dropped the connection. Takes "GamePhase".
void Dropped(int32_t slot);
bool DroppedByWatch(int32_t slot) VQ_REQUIRES(GamePhaseLock());
// The players of the running match (this machine's own among them) whose planning time, and
// a plan's transit beyond it, has passed without their move, in the table's order, each with
// the moment it was. A host reckons each from its own clocks and bounds; a client from the
// moves its host passed on, its own planning clock and the joins and leaves it heard of.
// None outside the live planning of a networked match. Takes "GamePhase", "Obj_Action" and
// "PlayerData".
struct LatePlayer {
  int32_t player;
  int64_t since;
};
std::vector<LatePlayer> LatePlayers(int64_t now);
// Host: the line that tells every machine whom the turn is waiting for, the late players
// named, as this machine's notice has them (SeenBy gives another machine's); said once a wait:
// no players when there are none, or when the line has named each of them in this planning
// phase already (WaitingLineSaid, with the moment). Takes the locks of LatePlayers.
WaitingNotice WaitingLine(int64_t now);
void WaitingLineSaid(int64_t now);
// A player as the waiting line and the notice name it: its name, and where another player of
// the table has the same name, its team, or its team and place in it where that is shared too
// ("Player (RED)", "Player (GREEN 2)"). Under "PlayerData".
std::string PlayerLabel(int32_t player) VQ_REQUIRES(PlayerDataLock());
// Client: its host has said nothing for longer than it may (HostSilenceSeconds). Takes
// "GamePhase", "Obj_Action" and "PlayerData".
bool HostSilent(int64_t now);
// How long a link's queue may sit without moving: never under the silence limit, nor under any
// player's move bound in the phase being planned (a client: its host's), and a grace beyond,
// so that the match's own verdicts, with their reasons, come first. Takes "GamePhase",
// "Obj_Action" and "PlayerData".
double StallLimitSeconds();
// Client: what its host has kept it waiting for past every player's time and the grace (each
// player moves or is dropped by its host within its bound, a joiner's catch-up counted, as the
// host says it), with its own move sent: the turn's start, or, with its own part of the turn
// played, the turn's end; the host's forgiven silences added; empty while nothing is overdue.
// Takes "GamePhase", "Obj_Action", "PlayerData".
std::string OverdueHost(int64_t now);

}  // namespace Match::Internal
