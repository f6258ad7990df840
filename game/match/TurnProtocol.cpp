// The turn protocol: moves sent and applied, the counts that start a turn, the turn-finished
// messages that complete it, and the host's turn start.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/match/ChangesInternal.h"
#include "game/match/HostTableInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/Links.h"
#include "game/match/MatchReplay.h"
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

namespace Internal {

namespace {

// One move and one turn-finished per player per turn, under "GamePhase": bit p stands for
// player p and is cleared when the turn completes. The moves of a squad's owner rather than a
// player's are kept by their owner, team * 256 + slot: on a client the squad moves its host
// sends (a computer's, and those a joiner is brought up to date with); on both sides a leaver's
// move, which stands for its squads once its player has gone.
uint32_t moved VQ_GUARDED_BY(GamePhaseLock()) = 0;
uint32_t finished VQ_GUARDED_BY(GamePhaseLock()) = 0;
std::vector<int32_t> ownersMoved VQ_GUARDED_BY(GamePhaseLock());

// Host: a client's move that comes while the turn runs is its plan for the next turn: it
// waits here, one per player, until the turn completes.
struct HeldMove {
  int32_t player;
  int32_t slot;  // the sender's connection
  MoveMessage move;
  std::vector<Change> changes;  // the player's, made before this move
};
std::vector<HeldMove> held VQ_GUARDED_BY(GamePhaseLock());
// Host: a complete set of moves (or, alone, the host's own) was held for a join to be seated.
bool setHeldForJoin VQ_GUARDED_BY(GamePhaseLock()) = false;

uint32_t Bit(int32_t player) { return player >= 0 && player < 32 ? 1u << player : 0u; }

// A ship's entry as it stands: its orders and where it is.
MoveEntry EntryOf(const Ship* s) {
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
  return e;
}

// A client's move as the host passes it on: the orders it gives its own living ships, placed
// where the ships stand here (a player orders its ships, it does not move them), and an
// entry for each of them it left out, as it stands, so that every machine and the recording
// (whose snapshots place every ship) treat the player's ships alike.
void SettleOwnEntries(MoveMessage* m, int32_t team, int32_t slot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  std::vector<MoveEntry> settled;
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count && int32_t(settled.size()) < kMaxMoveEntries; ++i) {
    const Ship* s = dynamic_cast<const Ship*>(list[i]);
    if (s == nullptr || s->IsDead() || s->GetTeam() != team || s->GetTeamSlot() != slot) continue;
    MoveEntry e = EntryOf(s);
    for (const MoveEntry& given : m->entries)
      if (given.shipId == e.shipId) {
        const MoveEntry placed = e;
        e = given;
        e.posX = placed.posX;
        e.posY = placed.posY;
        e.faceX = placed.faceX;
        e.faceY = placed.faceY;
        break;
      }
    settled.push_back(e);
  }
  m->entries.swap(settled);
}

// True when a move orders a ship here that (team, slot) does not own: the move is refused whole.
bool OrdersOthersShips(const MoveMessage& m, int32_t team, int32_t slot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries)
    if (const Ship* s = FindShip(e.shipId); s != nullptr && (s->GetTeam() != team || s->GetTeamSlot() != slot))
      return true;
  return false;
}

// An entry for a ship this machine does not have (gone here) is left out.
void LeaveOutShipsNotHere(MoveMessage* m) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  std::erase_if(m->entries, [](const MoveEntry& e) { return FindShip(e.shipId) == nullptr; });
}

// The owner of the first ship a move names that exists here; false when none does.
bool OwnerOf(const MoveMessage& m, int32_t* team, int32_t* slot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries)
    if (const Ship* s = FindShip(e.shipId)) {
      *team = s->GetTeam();
      *slot = s->GetTeamSlot();
      return true;
    }
  return false;
}

// Host: a client's move counted for this turn. Only the entries of the sender's own ships are
// applied and relayed, with its own index and squad count. The changes the sender made before
// it fall due with it.
void TakeHostMove(int32_t slot, int32_t sender, MoveMessage m, std::vector<Change> before) VQ_REQUIRES(GamePhaseLock()) {
  int32_t team = 0, teamSlot = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    team = PlayerTable[sender].team;
    teamSlot = PlayerTable[sender].teamSlot;
    m.squadCount = uint8_t(CountSquadsOf(team, teamSlot));
  }
  m.player = int8_t(sender);
  // Judged before (the host's table, or a held move as it lands): only the entries for ships
  // gone here are left out.
  LeaveOutShipsNotHere(&m);
  ChangesDue(std::move(before));
  SettleOwnEntries(&m, team, teamSlot);
  SendAllBut(slot, BuildMove(m));
  ApplyMove(m, team, teamSlot);
  ++NumRcvd;
  moved |= Bit(sender);
  PlayerMoved(slot);
  {
    Kernel::MutexLock players(PlayerDataLock());
    PlayerTable[sender].moveState = 1;
  }
  if (ApplyMoveRules()) StartTurn();
}

// Client: the owner a relayed move moves for: its player's, or (-4) its ships' (false when
// none of them is here).
bool MoverOf(const MoveMessage& m, int32_t* team, int32_t* slot) {
  if (m.player == -4) return OwnerOf(m, team, slot);
  Kernel::MutexLock players(PlayerDataLock());
  *team = PlayerTable[m.player].team;
  *slot = PlayerTable[m.player].teamSlot;
  return false;
}

// Client: a move relayed by the host, for another player or (-4) for a squad's owner, judged
// already (ClientMoveRefusal).
void TakeClientMove(MoveMessage m) VQ_REQUIRES(GamePhaseLock()) {
  int32_t team = -1, slot = -1;
  const bool named = MoverOf(m, &team, &slot);
  LeaveOutShipsNotHere(&m);
  if (named) ownersMoved.push_back(team * 256 + slot);
  ApplyMove(m, team, slot);
  if (m.player != -4) {
    moved |= Bit(m.player);
    Kernel::MutexLock players(PlayerDataLock());
    PlayerTable[m.player].moveState = 1;
  }
  NumRcvd += m.squadCount;
  if (ApplyMoveRules()) StartTurn();
}

// The moves held while the turn ran, now that it is complete (a leaver's are gone). Each is
// judged again as it lands, in the world the turn has left: refused whole, it counts for
// nothing, and the sender's own move may follow.
void TakeHeldMoves() VQ_REQUIRES(GamePhaseLock()) {
  std::vector<HeldMove> now;
  now.swap(held);
  for (HeldMove& h : now) {
    bool stillPlays = false;
    {
      Kernel::MutexLock players(PlayerDataLock());
      stillPlays = NetworkMode == 2 && h.player >= 0 && h.player < PlayerCount && NetIdToPlayer[h.slot] == h.player;
    }
    if (!stillPlays) continue;
    if (OrdersShipsNotOf(h.move, h.player)) {
      ChangesBackBeforeMove(h.player, std::move(h.changes));
      Refuse("orders for ships that are not the sender's", h.slot);
      continue;
    }
    TakeHostMove(h.slot, h.player, std::move(h.move), std::move(h.changes));
  }
}

}  // namespace

// True when a move orders any ship of this machine's own player.
bool OrdersLocalShips(const MoveMessage& m) {
  if (LocalTeam < 0) return false;
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries)
    if (const Ship* s = FindShip(e.shipId); s != nullptr && s->GetTeam() == LocalTeam && s->GetTeamSlot() == LocalTeamSlot)
      return true;
  return false;
}

bool GameThreadSleeps() { return Game::TheGameThread == nullptr || Game::TheGameThread->IsSleeping(); }

// Players the client expects moves for: its mission's squads less its own.
int32_t ExpectedMoves() {
  Kernel::MutexLock players(PlayerDataLock());
  if (NetworkMode == 2) return ActivePlayerCount - 1;
  return Mission::SquadCount - CountSquadsOf(LocalTeam, LocalTeamSlot);
}

void CompleteTurn() {
  if (NetworkModeNow() == 1) Raise(StageEvent::kTurnCompletes);
  RaiseHost(HostEvent::kTurnCompletes);
  PlanningStarts();
  moved = finished = 0;
  ownersMoved.clear();
  {
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
  }
  ReadyCount = 0;
  ToScreens().TurnCompleted();
  RunPendingLeaves();
  TakeHeldMoves();
}

// Only a turn that has run completes: turn-finished messages that come before it are counted
// and wait for it.
void CompleteIfReady() {
  if (TurnRunning() && int32_t(ReadyCount) >= ActivePlayers() - 1 && GameThreadSleeps()) CompleteTurn();
}

// The two rules after a move was counted (or a mover left); true when the turn may start: the
// others' moves are all in where they were awaited, and this machine's own is in too.
bool ApplyMoveRules() {
  if (int32_t(NumRcvd) != ExpectedMoves()) return false;
  const bool client = NetworkModeNow() == 1;
  const Stage s = MatchStage();
  const HostStage h = HostStageNow();
  const bool awaited = client ? s == Stage::kPlanning || s == Stage::kMoveSent || s == Stage::kFirstTurn
                              : h == HostStage::kPlanning || h == HostStage::kMoveSent;
  if (!awaited) return false;
  if (SetWaitsForAJoin()) return false;
  {
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t p = 0; p < kPlayers; ++p) PlayerTable[p].moveState = 0;
  }
  NumRcvd = 0;
  if (!client) {
    RaiseHost(HostEvent::kOthersIn);
    return HostStageNow() == HostStage::kAllIn;
  }
  Raise(StageEvent::kOthersIn);
  return AllMovesIn();
}

// Host: a joiner is seated between turns, however fast the others hand their moves over: a
// join waiting in the queue holds the set open (it would be counted without the joiner) until
// the join is taken, which the next look at the queue does once its fingerprint is in.
bool SetWaitsForAJoin() {
  const bool waits = NetworkModeNow() == 2 && HostPlaysUndecided() && JoinQueued();
  setHeldForJoin = setHeldForJoin || waits;
  return waits;
}

void MoveSetAfterJoin() {
  if (!setHeldForJoin || SetWaitsForAJoin()) return;
  setHeldForJoin = false;
  if (ApplyMoveRules()) StartTurn();
}

void ReopenMoveSetForJoin() {
  if (NetworkModeNow() != 2 || HostStageNow() != HostStage::kOthersIn) return;
  Kernel::MutexLock players(PlayerDataLock());
  uint32_t in = 0;
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (p != LocalPlayer && (moved & Bit(p))) {
      PlayerTable[p].moveState = 1;
      ++in;
    }
  NumRcvd = in;
}

Ship* FindShip(uint32_t id) { return dynamic_cast<Ship*>(Manager::TheObjectManager.FindById(id)); }


namespace {

void ApplyPlacement(Ship* ship, const MoveEntry& e) {
  ship->SetPosition(e.posX, e.posY, 0.0f);
  ship->Orient(e.faceX, e.faceY, 0.0f);
  ship->SetCurvePoint(e.destX, e.destY, 0.0f, 2, true);
}

// A solo match sends no move, yet its players' ships are placed as a sent move places the
// sender's: the recording's snapshots place every ship on playback, and the computer squads'
// moves place theirs, so the match and its replay hold the same world.
void PlaceSoloPlayersShips() VQ_REQUIRES(GamePhaseLock()) {
  std::vector<int32_t> owners;
  {
    Kernel::MutexLock players(PlayerDataLock());
    for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
      if (PlayerTable[p].team >= 0) owners.push_back(PlayerTable[p].team * 256 + PlayerTable[p].teamSlot);
  }
  Kernel::MutexLock objects(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* s = dynamic_cast<Ship*>(list[i]);
    if (s == nullptr || s->IsDead()) continue;
    if (std::find(owners.begin(), owners.end(), s->GetTeam() * 256 + s->GetTeamSlot()) == owners.end()) continue;
    ApplyPlacement(s, EntryOf(s));
  }
}


}  // namespace

// Applies the entries of a move to the ships of its owner (team, slot); others are skipped.
void ApplyMove(const MoveMessage& m, int32_t ownerTeam, int32_t ownerSlot) {
  Kernel::MutexLock objects(Manager::ObjActionLock());
  for (const MoveEntry& e : m.entries) {
    Ship* ship = FindShip(e.shipId);
    if (ship == nullptr) continue;
    if (ship->GetTeam() != ownerTeam || ship->GetTeamSlot() != ownerSlot) continue;
    for (int u = 0; u < 5; ++u) {
      if (e.upgradeActive[u] != 0) {
        if (!ship->IsUpgradeActive(u)) ship->ToggleUpgrade(u);
        if (ship->GetUpgradeItem(u).IsEmpty())
          Report(ReportKind::kUpgradeNotReceived, "Error",
                 NetworkModeNow() == 2 ? "UPGRADE NOT RECEIVED (Game will continue)"
                                       : "Upgrade not properly received! (Game will continue)");
      } else if (ship->IsUpgradeActive(u)) {
        ship->ToggleUpgrade(u);
        Report(ReportKind::kDesync, "AHHHHHHH", "DESYNC HOW THE HECK!");
      }
    }
    ApplyPlacement(ship, e);
    if (e.selfDestruct != 0 && !ship->IsSelfDestructSet()) ship->ToggleSelfDestruct();
    for (int k = 0; k < 10; ++k) ship->SetLauncher(k, e.launchers[k]);
    if (e.target != 0xFFFFFFFFu && Manager::TheObjectManager.FindById(e.target) != nullptr) ship->SetTargetId(e.target);
  }
}

void HostMove(int32_t slot, int32_t sender, MoveMessage m) {
  Kernel::MutexLock phase(GamePhaseLock());
  TakeHostMove(slot, sender, std::move(m), TakeChangesBeforeMove(sender));
}

void HostHoldMove(const Received& r, Message& m) {
  Kernel::MutexLock phase(GamePhaseLock());
  held.push_back({r.sender, r.slot, std::move(std::get<MoveMessage>(m)), TakeChangesBeforeMove(r.sender)});
}

bool MovedThisTurn(int32_t player) {
  Kernel::MutexLock phase(GamePhaseLock());
  return (moved & Bit(player)) != 0;
}

bool FinishedThisTurn(int32_t player) {
  Kernel::MutexLock phase(GamePhaseLock());
  return (finished & Bit(player)) != 0;
}

bool MoveHeldFor(int32_t player) {
  Kernel::MutexLock phase(GamePhaseLock());
  return std::any_of(held.begin(), held.end(), [player](const HeldMove& h) { return h.player == player; });
}

bool OrdersShipsNotOf(const MoveMessage& m, int32_t player) {
  int32_t team = 0, teamSlot = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    team = PlayerTable[player].team;
    teamSlot = PlayerTable[player].teamSlot;
  }
  return OrdersOthersShips(m, team, teamSlot);
}

const char* ClientMoveRefusal(const MoveMessage& m, bool allIn) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (m.player != -4 && (m.player < 0 || m.player >= PlayersInTable() || m.player == LocalPlayer))
    return "a move for no other player";
  if (m.player != -4 && (moved & Bit(m.player))) return "a second move of a player in a turn";
  // With every squad's move in, the move of a player without squads (one who joined the
  // running match) may still come before the run-turn message: it counts nothing, but the
  // player has moved. One carrying squads would count more than are missing.
  if (allIn && (m.player == -4 || m.squadCount != 0)) return "a move while the turn runs";
  int32_t team = -1, slot = -1;
  const bool named = MoverOf(m, &team, &slot);
  if (OrdersOthersShips(m, team, slot)) return "orders for ships that are not the mover's";
  // Nobody moves one owner's ships twice in a turn.
  if (named && std::find(ownersMoved.begin(), ownersMoved.end(), team * 256 + slot) != ownersMoved.end())
    return "a second move for one squad in a turn";
  // A count past the squads this machine waits for would never complete the set.
  if (int32_t(NumRcvd) + m.squadCount > ExpectedMoves()) return "a move counting more squads than are missing";
  return nullptr;
}

void ClientMove(MoveMessage m) {
  Kernel::MutexLock phase(GamePhaseLock());
  TakeClientMove(std::move(m));
}

void HostTurnFinished(int32_t slot, int32_t sender) {
  Kernel::MutexLock phase(GamePhaseLock());
  SendAllBut(slot, BuildPlayerByte(kTurnFinished, int8_t(sender)));
  uint8_t moveState = 0;
  {
    Kernel::MutexLock players(PlayerDataLock());
    moveState = PlayerTable[sender].moveState;
    PlayerTable[sender].moveState = 2;
  }
  if (moveState != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "PlayerMoveRecvd: %i, Player: %i, From: %i", int(moveState), int(sender), int(slot));
    Report(ReportKind::kMoveStateAtTurnEnd, "Error!", text);
  }
  finished |= Bit(sender);
  ++ReadyCount;
  CompleteIfReady();
}

const char* ClientTurnFinishedRefusal(int32_t who) {
  Kernel::MutexLock phase(GamePhaseLock());
  if (who < 0 || who >= PlayersInTable() || who == LocalPlayer) return "a turn-finished message for no other player";
  if (finished & Bit(who)) return "a second turn-finished message in one turn";
  return nullptr;
}

void ClientTurnFinished(int32_t who) {
  Kernel::MutexLock phase(GamePhaseLock());
  {
    Kernel::MutexLock players(PlayerDataLock());
    if (PlayerTable[who].moveState == 0) PlayerTable[who].moveState = 2;
  }
  finished |= Bit(who);
  ++ReadyCount;
  CompleteIfReady();
}

int32_t PlayerMissingFromTurn() {
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t p = 0; p < PlayerCount && p < kComputer; ++p)
    if (p != LocalPlayer && WaitFlags[p] == 2 && !(moved & Bit(p)) && !LeavePending(p)) return p;
  const int32_t own = LocalPlayer;
  if (own >= 0 && own < PlayerCount && WaitFlags[own] == 2 && OwnMoveAwaited()) return own;
  return -1;
}

void ClientRunTurn() {
  Kernel::MutexLock phase(GamePhaseLock());
  RunTurnCame();
  Raise(StageEvent::kTurnBegins);
  Kernel::MutexLock objects(Manager::ObjActionLock());
  if (Game::TheGameThread != nullptr && Game::TheGameThread->IsSleeping()) Game::TheGameThread->RequestWake();
}

void TakeHostsEnd() {
  // Nothing of the host's match is played here (a copy not yet played, for one): nothing ends.
  if (!PlaysHostsMatch()) return;
  // Ended in the middle of its steps, the turn would be this machine's alone.
  if (TurnRunning() && !GameThreadSleeps()) {
    Raise(StageEvent::kHostsEndWaits);
    return;
  }
  // A turn played here and still waiting for the others' turn-finished messages is complete:
  // the host that ended the match sends none.
  if (TurnRunning()) CompleteTurn();
  EndMatch();
}

// A leaver's record gives way to the last one (`from` takes the place `to`).
void RenumberTurnState(int32_t from, int32_t to) {
  const uint32_t keep = ~(Bit(from) | Bit(to));
  moved = (moved & keep) | ((moved & Bit(from)) ? Bit(to) : 0u);
  finished = (finished & keep) | ((finished & Bit(from)) ? Bit(to) : 0u);
  std::erase_if(held, [&](const HeldMove& h) { return h.player == to; });
  for (HeldMove& h : held)
    if (h.player == from) {
      h.player = to;
      for (Change& c : h.changes) c.player = to;
    }
  RenumberChanges(from, to);
}

void KeepLeaversMove(int32_t player) {
  if (TurnRunning() || !(moved & Bit(player))) return;
  Kernel::MutexLock players(PlayerDataLock());
  const PlayerRecord& r = PlayerTable[player];
  ownersMoved.push_back(r.team * 256 + r.teamSlot);
}

bool SquadMovedThisTurn(int32_t squad) {
  Kernel::MutexLock players(PlayerDataLock());
  if (squad < 0 || squad >= Mission::SquadCount) return false;
  const int32_t owner = Mission::Squads[squad].team * 256 + Mission::Squads[squad].teamSlot;
  return std::find(ownersMoved.begin(), ownersMoved.end(), owner) != ownersMoved.end();
}

void SendComputerMove(int32_t squad) {
  {
    Kernel::MutexLock phase(GamePhaseLock());
    if (SquadMovedThisTurn(squad)) return;
  }
  SendMove(squad, 0);
}

void ForgetTurnStateOf(int32_t player) {
  // A turn-finished message counted for this turn is taken back. The turn's record says so,
  // not the player's move state: a client counts a message that comes between the run-turn
  // and its own turn start, whose reset of the move states then wipes the mark.
  if ((finished & Bit(player)) && ReadyCount > 0) --ReadyCount;
  moved &= ~Bit(player);
  finished &= ~Bit(player);
  std::erase_if(held, [&](const HeldMove& h) { return h.player == player; });
  ForgetChangesOf(player);
}

void ResetTurnState() {
  Kernel::MutexLock phase(GamePhaseLock());
  ResetTurnWatch();
  moved = finished = 0;
  ownersMoved.clear();
  held.clear();
  setHeldForJoin = false;
  ResetChanges();
}

TurnView TurnNow() { return {TurnRunning(), moved, finished, ownersMoved}; }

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
    Kernel::MutexLock phase(GamePhaseLock());
    // A host's own move moves its stage; a client's moved its own before it went
    // (HandOverPlan, the turn's phase).
    if (NetworkModeNow() != 1) {
      const HostStage stage = HostStageNow();
      if (stage == HostStage::kPlanning || stage == HostStage::kOthersIn)
        RaiseHost(HostEvent::kOwnMoveSent);
      else if (ActivePlayers() == 1 && (stage == HostStage::kMoveSent || stage == HostStage::kAllIn))
        RaiseHost(HostEvent::kAloneStarts);
    }
    // The local player's changes made before this move land at the start of its turn; the
    // host's receivers find them ahead of the move on the connection.
    ChangesDue(TakeChangesBeforeMove(LocalPlayer));
  }
  MoveMessage m;
  int32_t team = LocalTeam, slot = LocalTeamSlot;
  {
    // A squad edit from the host is stored under the player table's lock.
    Kernel::MutexLock players(PlayerDataLock());
    if (squad >= 0 && squad < Mission::SquadCount) {
      team = Mission::Squads[squad].team;
      slot = Mission::Squads[squad].teamSlot;
    }
    m.squadCount = uint8_t(CountSquadsOf(team, slot));
  }
  m.player = squad == -1 ? LocalPlayer.load() : int8_t(-4);
  {
    Kernel::MutexLock objects(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count && int32_t(m.entries.size()) < kMaxMoveEntries; ++i) {
      Ship* s = dynamic_cast<Ship*>(list[i]);
      if (s == nullptr || s->IsDead() || s->GetTeam() != team || s->GetTeamSlot() != slot) continue;
      const MoveEntry e = EntryOf(s);
      // The sender's ships stand exactly where the receivers will put them.
      ApplyPlacement(s, e);
      m.entries.push_back(e);
    }
  }
  if (NetworkModeNow() == 0) return;
  const Bytes b = BuildMove(m);
  if (to == 0) SendAll(b);
  else SendOne(to, b);
}

void FinishTurn() {
  if (SettingsNow().replication || ReplayPlayback) return;
  Kernel::MutexLock phase(GamePhaseLock());
  if (NetworkModeNow() != 0) SendAll(BuildPlayerByte(kTurnFinished, LocalPlayer));
  OwnPartDone();
  CompleteIfReady();
  // A solo machine's turn is over with its engine's, however many players it seats (the
  // completion above waits for the others' turn-finished messages, which never come there).
  if (NetworkModeNow() == 0 && HostStageNow() == HostStage::kTurn) RaiseHost(HostEvent::kTurnCompletes);
}

void SendTurnStart() {
  if (NetworkModeNow() == 2) SendAll(BuildTypeOnly(kRunTurn));
}

void StartTurn() {
  Kernel::MutexLock phase(GamePhaseLock());
  // Alone, the host's own move completes the set.
  if (ActivePlayers() == 1 && HostPlanning() && SetWaitsForAJoin()) return;
  // Every move of a solo machine's players is its own.
  const bool alone = ActivePlayers() == 1 || NetworkModeNow() == 0;
  if (alone && HostInMatch() && GameThreadSleeps()) RaiseHost(HostEvent::kAloneStarts);
  if (ActivePlayers() == 1) {
    // A playback's turn is its own; a client alone in its match waits for no other move. A host's
    // word came with its stage above.
    if (ReplayPlayback) PublishPlaybackPhase(P_WAITING_FOR_READY);
    else if (NetworkModeNow() == 1 && PlanningTurn()) Raise(StageEvent::kAloneStarts);
  }
  // A client's turn waits for its host's run-turn; its closing turns and a playback are its own.
  if (NetworkModeNow() == 1 && !ReplayPlayback && MatchStage() != Stage::kClosingTurns) return;
  if (NetworkModeNow() == 0 && HostInMatch() && GameThreadSleeps()) PlaceSoloPlayersShips();
  if (Game::TheGameThread != nullptr) Game::TheGameThread->RequestWake();
}

bool HandOverPlan(bool advance) {
  Kernel::MutexLock phase(GamePhaseLock());
  const uint8_t mode = NetworkModeNow();
  if (mode == 1 || mode == 2) {
    const HostStage before = HostStageNow();
    const bool plans = mode == 2 ? before == HostStage::kPlanning || before == HostStage::kOthersIn : OwnMoveAwaited();
    if (!plans) return false;
    // A client that has just caught up plans nothing until the host's phase arrives.
    if (AwaitingTurnPhase()) return false;
    if (mode == 1) Raise(StageEvent::kOwnMoveSent);
    SendMove(-1, 0);
    const bool allIn = mode == 2 ? HostStageNow() == HostStage::kAllIn : AllMovesIn();
    if (allIn || ActivePlayers() == 1) StartTurn();
    return true;
  }
  if (ReplayPlayback != 0 && !advance) return false;
  StartTurn();
  return true;
}

void OnTurnStarting() {
  {
    // Held already: the turn engine starts a turn under "GamePhase".
    Kernel::MutexLock phase(GamePhaseLock());
    if (!ReplayPlayback) {
      if (NetworkModeNow() == 1) Raise(StageEvent::kTurnBegins);
      RaiseHost(HostEvent::kTurnBegins);
      TurnStarts();
      // Recorded ahead of the turn's snapshot; a playback applies them here too, once its
      // snapshot has put the ships where this turn's moves put them here.
      ApplyDueChanges();
    } else {
      Replay::ApplyChangesAtTurnStart();
    }
  }
  // A decided match's closing turns start on every machine alone: no snapshot, no turn start.
  if (ReplayPlayback || !PlaysUndecided()) return;
  // The computer squads' moves went out with their launch plans (SendComputerMove), one each.
  Replay::WriteShipSnapshot();
  SendTurnStart();
}

void OnTurnSimulated() {
  if (!ReplayPlayback) {
    Kernel::MutexLock phase(GamePhaseLock());
    if (!HostsEndWaitsForTheTurn()) return;
    Kernel::MutexLock objects(Manager::ObjActionLock());
    Kernel::MutexLock players(PlayerDataLock());
    TakeHostsEnd();
    return;
  }
  ToScreens().ReplayTurnSimulated();
  Replay::PlayTurn();
  if (!ReplayPlayback) PlaybackEnded();
}

}  // namespace Match
