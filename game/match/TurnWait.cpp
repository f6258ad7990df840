#include "game/match/TurnWait.h"

#include <mutex>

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

}  // namespace Match
