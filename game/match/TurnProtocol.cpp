// The turn protocol: moves sent and applied, the counts that start a turn, the turn-finished
// messages that complete it, and the host's turn start.
#include <vector>

#include "game/match/Links.h"
#include "game/match/Replay.h"
#include "game/match/SessionInternal.h"
#include "game/world/GameThread.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"

namespace Match {

namespace Internal {

bool turnRunning = false;

bool GameThreadSleeps() { return Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping(); }

// Players the client expects moves for: its mission's squads less its own.
int32_t ExpectedMoves() {
  if (NetworkMode == 2) return ActivePlayerCount - 1;
  return Mission::SquadCount - CountSquadsOf(LocalTeam, LocalTeamSlot);
}

void CompleteTurn() {
  turnRunning = false;
  for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
  ReadyCount = 0;
  TurnPhase = P_COLLECTING_MOVES;
  ToScreens().TurnCompleted();
  RunPendingLeaves();
}

void CompleteIfReady() {
  if (int32_t(ReadyCount) >= ActivePlayerCount - 1 && GameThreadSleeps()) CompleteTurn();
}

// The two rules after a move was counted (or a mover left); true when the turn may start.
bool ApplyMoveRules() {
  if (int32_t(NumRcvd) != ExpectedMoves()) return false;
  if (TurnPhase == P_MOVE_SENT) {
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
    NumRcvd = 0;
    TurnPhase = P_WAITING_FOR_READY;
    return true;
  }
  if (TurnPhase == P_COLLECTING_MOVES) {
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
    NumRcvd = 0;
    TurnPhase = P_MOVES_RECEIVED;
  }
  return false;
}

Ship* FindShip(uint32_t id) { return dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id)); }


namespace {

void ApplyPlacement(Ship* ship, const MoveEntry& e) {
  ship->SetPosition(e.posX, e.posY, 0.0f);
  ship->Orient(e.faceX, e.faceY, 0.0f);
  ship->SetCurvePoint(e.destX, e.destY, 0.0f, 2, true);
}


}  // namespace

// Applies the entries of a move; `owner` (team, slot) limits them to that owner's ships
// when it is given (the host checks what a client sends).
void ApplyMove(const MoveMessage& m, int32_t ownerTeam, int32_t ownerSlot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries) {
    Ship* ship = FindShip(e.shipId);
    if (ship == nullptr) continue;
    if (ownerTeam >= 0 && (ship->GetTeam() != ownerTeam || ship->GetTeamSlot() != ownerSlot)) continue;
    for (int u = 0; u < 5; ++u) {
      if (e.upgradeActive[u] != 0) {
        if (!ship->IsUpgradeActive(u)) ship->ToggleUpgrade(u);
        if (ship->GetUpgradeItem(u).IsEmpty())
          Platform::MessageBox("Error",
                               NetworkMode == 2 ? "UPGRADE NOT RECEIVED (Game will continue)"
                                                : "Upgrade not properly received! (Game will continue)",
                               Platform::kMessageBoxOk);
      } else if (ship->IsUpgradeActive(u)) {
        ship->ToggleUpgrade(u);
        Platform::MessageBox("AHHHHHHH", "DESYNC HOW THE HECK!", Platform::kMessageBoxOk);
      }
    }
    ApplyPlacement(ship, e);
    if (e.selfDestruct != 0 && !ship->IsSelfDestructSet()) ship->ToggleSelfDestruct();
    for (int k = 0; k < 10; ++k) ship->SetLauncher(k, e.launchers[k]);
    if (e.target != 0xFFFFFFFFu && Manager::TheObjectManager.FindById(e.target) != nullptr) ship->SetTargetId(e.target);
  }
}

void ResetTurnState() { turnRunning = false; }

}  // namespace Internal

using namespace Internal;

int32_t CountSquadsOf(int32_t team, int32_t teamSlot) {
  int32_t n = 0;
  for (int32_t q = 0; q < Mission::SquadCount; ++q)
    if (Mission::Squads[q].team == team && Mission::Squads[q].teamSlot == teamSlot) ++n;
  return n;
}

void SendMove(int32_t squad, int32_t to) {
  if (ReplayPlayback) return;
  if (squad == -1) {
    if (TurnPhase == P_COLLECTING_MOVES) {
      TurnPhase = P_MOVE_SENT;
    } else if (TurnPhase == P_MOVES_RECEIVED ||
               (ActivePlayerCount == 1 && (TurnPhase == P_MOVE_SENT || TurnPhase == P_WAITING_FOR_READY))) {
      TurnPhase = P_WAITING_FOR_READY;
    }
  }
  int32_t team = LocalTeam, slot = LocalTeamSlot;
  if (squad >= 0 && squad < Mission::SquadCount) {
    team = Mission::Squads[squad].team;
    slot = Mission::Squads[squad].teamSlot;
  }
  MoveMessage m;
  m.squadCount = uint8_t(CountSquadsOf(team, slot));
  m.player = squad == -1 ? LocalPlayer : int8_t(-4);
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count && int32_t(m.entries.size()) < kMaxMoveEntries; ++i) {
      Ship* s = dynamic_cast<Ship*>(list[i]);
      if (s == nullptr || s->IsDead() || s->GetTeam() != team || s->GetTeamSlot() != slot) continue;
      MoveEntry e;
      e.shipId = s->GetId();
      const Math::Vector3 d = s->GetCurvePoint(2), p = s->GetPosition();
      const Math::Matrix4 r = s->GetRotation();
      e.destX = d.x;
      e.destY = d.y;
      e.posX = p.x;
      e.posY = p.y;
      e.faceX = -r.At(0, 1);
      e.faceY = -r.At(1, 1);
      e.selfDestruct = s->IsSelfDestructSet() ? 1 : 0;
      for (int k = 0; k < 10; ++k) e.launchers[k] = s->GetLauncher(k);
      for (int u = 0; u < 5; ++u) e.upgradeActive[u] = s->IsUpgradeActive(u) ? 1 : 0;
      e.target = s->GetTargetId() == 0 ? 0xFFFFFFFFu : s->GetTargetId();
      // The sender's ships stand exactly where the receivers will put them.
      ApplyPlacement(s, e);
      m.entries.push_back(e);
    }
  }
  if (NetworkMode == 0) return;
  const Bytes b = BuildMove(m);
  if (to == 0) SendAll(b);
  else SendOne(to, b);
}

void FinishTurn() {
  if (Settings.replication || ReplayPlayback) return;
  Kernel::MutexLock phase(GamePhaseLock());
  if (NetworkMode != 0) SendAll(BuildPlayerByte(kTurnFinished, LocalPlayer));
  CompleteIfReady();
}

void SendTurnStart() {
  if (NetworkMode == 2) SendAll(BuildTypeOnly(kRunTurn));
}

void StartTurn() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (ActivePlayerCount == 1) TurnPhase = P_WAITING_FOR_READY;
  if (NetworkMode == 1 && !ReplayPlayback && Game::WinnerTeam < 0) return;
  if (Game::TheGameThread != nullptr) Game::TheGameThread->RequestWake();
}

bool HandOverPlan(bool advance) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (NetworkMode == 1 || NetworkMode == 2) {
    if (TurnPhase != P_COLLECTING_MOVES && TurnPhase != P_MOVES_RECEIVED) return false;
    // A client that has just caught up plans nothing until the host's phase arrives.
    if (AwaitingTurnPhase()) return false;
    SendMove(-1, 0);
    if (TurnPhase == P_WAITING_FOR_READY || ActivePlayerCount == 1) StartTurn();
    return true;
  }
  if (ReplayPlayback != 0 && !advance) return false;
  StartTurn();
  return true;
}

void OnTurnStarting() {
  if (!ReplayPlayback) turnRunning = true;
  if (ReplayPlayback || Game::WinnerTeam >= 0) return;
  // The host moves the squads that no player holds.
  if (NetworkMode == 2) {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t q = 0; q < Mission::SquadCount; ++q) {
      const Mission::SquadRecord& s = Mission::Squads[q];
      bool held = false;
      for (int32_t p = 0; p < PlayerCount && !held; ++p)
        held = PlayerTable[p].squad != 255 && PlayerTable[p].team == s.team && PlayerTable[p].teamSlot == s.teamSlot;
      for (int32_t j = 0; j < q && !held; ++j) held = Mission::Squads[j].team == s.team && Mission::Squads[j].teamSlot == s.teamSlot;
      if (!held) SendMove(q, 0);
    }
  }
  Replay::WriteShipSnapshot();
  SendTurnStart();
}

void OnTurnSimulated() {
  if (!ReplayPlayback) return;
  ToScreens().ReplayTurnSimulated();
  Replay::PlayTurn();
}

}  // namespace Match
