#pragma once
// How long a match waits for each player's part in a turn. A player plans for its planning
// time, and the battlefield view hands its plan over when that has run out; the host gives
// each seated player that time and a grace beyond it for its move, a player who joined the
// running match the time to play its catch-up copy besides, and every player a turn's play
// and the grace for its turn-finished message. A player who stays connected but takes no part
// (a machine whose main loop hangs while its network thread answers, a connection that only
// keeps alive) is dropped when its time is up, so that it cannot stop the match for the others.
//
// The figures are kept here alone: the view's planning clock and the host's bounds both read
// them, so the bound never falls below the time an honest player takes. A tool or a test may
// give smaller ones before a match.
#include <cstdint>

namespace Match {

struct TurnWaitFigures {
  double planningBase = 30.0;     // seconds of planning a turn ...
  double planningPerShip = 10.0;  // ... and for each of the player's ships
  double firstTurnExtra = 4.0;    // the first turn's start countdown
  double grace = 30.0;            // beyond a player's own time: its link, a slow machine
  double turnSeconds = 2.0;       // one turn played at the normal pace (a catch-up plays faster)
};

void SetTurnWaitFigures(const TurnWaitFigures& figures);
TurnWaitFigures TurnWaitFiguresNow();

// A player's planning time with that many ships (without ships: the base).
double PlanningSeconds(int32_t ships);
// From the start of a planning phase, how long the host waits for a player's move: the
// player's planning time (with the countdown on the first turn) and the grace.
double MoveWaitSeconds(int32_t ships, bool firstTurn);
// From its join, how long the host waits for the first move of a player who joined the
// running match: its catch-up copy of `turns` turns played, a planning time and the grace.
double CatchUpWaitSeconds(int32_t turns);
// From the start of a turn, how long the host waits for a player's turn-finished message.
double FinishWaitSeconds();

// The planning clock a frame of `seconds` later: it runs down past zero, except that in a
// sandbox it stops at the limit, where only the first turn's start countdown above it runs.
// The battlefield view's clock, and the one of a headless player that leaves the hand-over
// to it.
float PlanningClockAfter(float left, float limit, float seconds, bool sandbox);

}  // namespace Match
