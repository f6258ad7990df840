#pragma once
// How long a match waits for each player's part in a turn. A player plans for its planning
// time, and the battlefield view hands its plan over when that has run out; the host gives
// each seated player that time and a grace beyond it for its move, a player who joined the
// running match the time to play its catch-up copy besides, and every player a turn's play
// and the grace for its turn-finished message. A player who stays connected but takes no part
// (a machine whose main loop hangs while its network thread answers, a connection that only
// keeps alive) is dropped when its time is up, so that it cannot stop the match for the others.
// A connection that says nothing at all, not even its keep-alives, is taken as lost once it
// has been silent for the grace and a few keep-alive periods: a machine held up for less than
// the grace (a pause, a slow link) keeps its seat, and its turn bounds judge it.
//
// Where the planning clock is held (a sandbox: its turn starts by ADVANCE alone), a player
// has a long bound of its own without a move. Once a player's planning time has passed without
// its move, every machine shows whom the turn is waiting for until it starts, and the host
// says it once on the chat line: a match that stands still with no word looks hung.
//
// The figures are kept here alone: the view's planning clock and the host's bounds both read
// them, so the bound never falls below the time an honest player takes. A tool or a test may
// give smaller ones before a match.
#include <cstddef>
#include <cstdint>

namespace Match {

struct TurnWaitFigures {
  double planningBase = 30.0;     // seconds of planning a turn ...
  double planningPerShip = 10.0;  // ... and for each of the player's ships
  double firstTurnExtra = 4.0;    // the first turn's start countdown
  double grace = 30.0;            // beyond a player's own time: its link, a slow machine
  double turnSeconds = 2.0;       // one turn played at the normal pace (a catch-up plays faster)
  double keepAlive = 2.0;         // every machine says at least this often that it is there
  double sandboxWait = 600.0;     // a move where the planning clock is held
  double transit = 5.0;           // a plan handed over as its time runs out is this long on its way
  double copyRate = 2000.0;       // bytes a second: the slowest link a catch-up copy is given time on
  double waitingRepeat = 20.0;    // the notice of whom a turn waits for lights up again this often
  // What the host passes on of one player's chat and drawings, which no person typing or
  // drawing meets: so many lines a second after a burst of so many (a drawing is sent each
  // frame the pointer moves while it is drawn).
  double chatPerSecond = 4.0;
  double chatBurst = 20.0;
  double drawPerSecond = 100.0;
  double drawBurst = 600.0;
  // What one player's link takes of everyone's chat and drawings together: so many senders'
  // worth of the budgets above, however many send.
  double relayShare = 2.0;
};

void SetTurnWaitFigures(const TurnWaitFigures& figures);
TurnWaitFigures TurnWaitFiguresNow();

// A player's planning time with that many ships (without ships: the base).
double PlanningSeconds(int32_t ships);
// From the start of a planning phase, how long the host waits for a player's move: the
// player's planning time (with the countdown on the first turn) and the grace; in a sandbox,
// whose planning clock is held, the sandbox's own bound.
double MoveWaitSeconds(int32_t ships, bool firstTurn, bool sandbox = false);
// From the start of a planning phase, when a player's move is late and the turn is said to be
// waiting for it: its planning time (with the countdown on the first turn) and the transit.
double LateMoveSeconds(int32_t ships, bool firstTurn);
// How long a player who joined the running match may take to receive its catch-up copy of
// `turns` turns and `copyBytes` bytes over the slowest link, and to play it at half the
// normal pace. From its join the host waits that long for its first move, and then as for
// any move (its planning time with its ships and the grace, or a sandbox's bound).
double CatchUpSeconds(int32_t turns, size_t copyBytes);
// From the start of a turn, how long the host waits for a player's turn-finished message.
double FinishWaitSeconds();
// How long a connection may say nothing before it is taken as lost: the grace and three
// keep-alive periods (the last keep-alive before a pause may have gone out a period before
// it, the first after it a moment later).
double SilenceSeconds();
// How long this machine may go without running (its watch of its own stops sees a gap) before
// that time is a stop of its own, which it holds no other machine to: two keep-alive periods,
// the longest silence a peer takes for nothing.
double StopSeconds();
// How long a client waits for its host to seat it. A host holds a join only while a turn is
// about to run or runs (a join that comes while it plans is seated at once): the turn's play
// and the others' turn-finished messages, a decided match's closing turns before its end, the
// grace a client gives its host on a turn's end, and a grace for the seat's own messages.
double SeatWaitSeconds();
// How long a client takes the running match's catch-up copy in all: the most a copy holds
// over the slowest link, and the grace.
double CopyWaitSeconds();

// The planning clock a frame of `seconds` later: it runs down past zero, except that in a
// sandbox it stops at the limit, where only the first turn's start countdown above it runs.
// The battlefield view's clock, and the one of a headless player that leaves the hand-over
// to it.
float PlanningClockAfter(float left, float limit, float seconds, bool sandbox);
// What a planning clock of `seconds` starts at on this machine as a planning phase begins:
// all of it, unless the phase began here just after a stop of this machine's own, its host's
// word of it waiting through the stop (a client stopped as the match starts, or as a turn's
// end came): its host's phase may have begun as early as the stop did, or as this machine's
// own part of the turn went out if that was later, and the clock starts at what its host's
// bound for its move leaves after that, less a plan's transit. Never more than `seconds`;
// where the clock is held (a sandbox), all of it.
float PlanningClockAtStart(float seconds);

}  // namespace Match
