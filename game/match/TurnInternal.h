#pragma once
// The turn protocol (TurnProtocol.cpp): the moves and turn-finished messages as they come, the
// turn's counts and its start and completion. Not for use outside game/match.
#include <cstdint>
#include <vector>

#include "game/match/SessionInternal.h"

class Ship;

namespace Match::Internal {

bool GameThreadSleeps();
// Moves this machine expects before a turn may start.
int32_t ExpectedMoves();
void CompleteTurn() VQ_REQUIRES(GamePhaseLock());
void CompleteIfReady() VQ_REQUIRES(GamePhaseLock());
// The two rules after a move was counted (or a mover left); true when the turn may start.
bool ApplyMoveRules() VQ_REQUIRES(GamePhaseLock());
// Host: a join waits to be seated, and with it the set of moves (SetWaitsForAJoin), so that
// the joiner is seated between turns however fast the others hand over; the set is taken up
// again once the join is taken or refused (MoveSetAfterJoin).
bool SetWaitsForAJoin() VQ_REQUIRES(GamePhaseLock());
void MoveSetAfterJoin() VQ_REQUIRES(GamePhaseLock());
// Host: a join seated while every player's move but its own is in reopens the set: the moves
// in count again (their players' move states too), and the joiner's completes it. Nothing in
// any other stage.
void ReopenMoveSetForJoin() VQ_REQUIRES(GamePhaseLock());
Ship* FindShip(uint32_t id);
// True when a move orders any ship of this machine's own player (nobody but this machine does:
// a host that does is hostile).
bool OrdersLocalShips(const MoveMessage& m);
// Applies the entries of a move to the ships of its owner (team, slot); others are skipped.
void ApplyMove(const MoveMessage& m, int32_t ownerTeam, int32_t ownerSlot);
// The turn messages as received, under the session lock: one move and one turn-finished per
// player per turn, a second one refused, a turn-finished outside a turn refused; a client's
// move that comes to the host while the turn runs is held for the next. Each takes
// "GamePhase".
void HostMove(int32_t slot, int32_t sender, MoveMessage m);
void HostTurnFinished(int32_t slot, int32_t sender);
void ClientMove(MoveMessage m);
void ClientTurnFinished(int32_t who);
// Client: why it refuses a move or a turn-finished message its host relayed (`allIn`: every
// move is in already), null when it takes it. Changes nothing; each takes "GamePhase".
const char* ClientMoveRefusal(const MoveMessage& m, bool allIn);
const char* ClientTurnFinishedRefusal(int32_t who);
// Client: the host's run-turn, taken where every move is in: the turn starts.
void ClientRunTurn();
// Client, under "GamePhase": a seated player of the running match (this machine's own among
// them) whose move for the turn has not come, or -1. Takes "PlayerData".
int32_t PlayerMissingFromTurn() VQ_REQUIRES(GamePhaseLock());
// What the protocol knows of the turn, as the turn watch reads it (under "GamePhase").
struct TurnView {
  bool running = false;   // from the turn's start to its completion
  uint32_t moved = 0;     // bit p: player p's move is in
  uint32_t finished = 0;  // bit p: player p's turn-finished message is in
  std::vector<int32_t> owners;  // the squads' owners (team * 256 + slot) moved by squad, or by a leaver
  bool Moved(int32_t p) const { return p >= 0 && p < 32 && (moved >> p & 1u) != 0; }
  bool Finished(int32_t p) const { return p >= 0 && p < 32 && (finished >> p & 1u) != 0; }
  bool MovedAsOwner(int32_t team, int32_t slot) const {
    for (const int32_t o : owners)
      if (o == team * 256 + slot) return true;
    return false;
  }
};
TurnView TurnNow() VQ_REQUIRES(GamePhaseLock());
// Under "GamePhase": the turn's record of a player moves to another place (a leaver's record
// gives way to the last), or is forgotten (with its counted turn-finished message, if any).
void RenumberTurnState(int32_t from, int32_t to) VQ_REQUIRES(GamePhaseLock());
void ForgetTurnStateOf(int32_t player) VQ_REQUIRES(GamePhaseLock());
// Under "GamePhase": a player who moved in this turn leaves before the turn starts. Its move
// stands for its squads: every machine has counted it (a client by the squads it carried, which
// stay in the mission), and nobody moves those squads again in the turn. Nothing once the turn
// runs (the leave waits for the turn's end, and the next turn is planned without the leaver).
void KeepLeaversMove(int32_t player) VQ_REQUIRES(GamePhaseLock());
// Under "GamePhase": a squad whose owner has moved in this turn (on the host: a leaver's).
bool SquadMovedThisTurn(int32_t squad) VQ_REQUIRES(GamePhaseLock());
// Host: the move of a squad no player commands, as its turn starts: none for a squad whose
// leaver's move stands already, which would count twice on every machine.
void SendComputerMove(int32_t squad);
void ResetTurnState();
// Client, on the host's end of the match, with "GamePhase", "Obj_Action" and "PlayerData"
// held: the match ends between turns; a turn being played ends first, with its line.
void TakeHostsEnd() VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());

}  // namespace Match::Internal
