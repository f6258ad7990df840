#pragma once
// The host's relays of its players' chat lines and drawings, and the players back in the wait
// room early from a match's last moments (Relays.cpp). Not for use outside game/match.
#include <cstdint>

#include "game/match/SessionInternal.h"

namespace Match::Internal {

// What the host passes on for its players, by kind: what a link left out is told by kind.
enum RelayKind : uint8_t { kChatRelay = 0, kCommonBoardRelay = 1, kTeamBoardRelay = 2 };
inline RelayKind BoardRelay(uint8_t teamOnly) { return teamOnly != 0 ? kTeamBoardRelay : kCommonBoardRelay; }
// Whether a chat line (or a drawing on one board) of this connection is passed on at all:
// within its budget as a sender (PastRelayBudget: the refusal's words, or null; nothing
// spent), which a line passed on spends. Past it, the sender is told once, until its budget is
// full again (RelayRefused). A drawing refused would stay on the sender's own board alone: the
// sender gets that board whole, as the host holds it, once it has drawn a moment with none
// refused. Under the session lock.
const char* PastRelayBudget(int32_t slot, RelayKind kind);
void SpendRelayBudget(int32_t slot, RelayKind kind);
void RelayRefused(int32_t slot, RelayKind kind);
// A chat line to every seated player but its sender, a drawing to one player (the caller
// chooses whom), each within the receiver's share.
void RelayChat(int32_t fromSlot, const Bytes& b);
void RelayDrawing(int32_t toSlot, const Bytes& b, uint8_t teamOnly);
// What no honest machine draws, as a refusal says it (null: nothing): a point off the board,
// or a drawing on a team's board by a player of no team (`team`: the sender's, on the host;
// this machine's own, on a client, which the host passes team drawings only to its team).
const char* DrawingRefusal(uint8_t type, const BlackboardMessage& m, int32_t team);
// The host's copy of a team's board takes a team drawing of a player of that team. Under
// "PlayerData".
void KeepTeamDrawing(int32_t team, uint8_t type, const BlackboardMessage& m);
// The watchdog's look, a few times a second: a player for whom chat lines were left out is
// told why, and one whose drawings were left out, or whose own were refused, gets the
// blackboards whole once its link has caught up. Takes the session lock and "PlayerData".
void LookAtRelays();
// A connection's relay budgets and what it is owed start afresh (it left), or everyone's (a
// new session).
void ForgetRelayBudget(int32_t slot);
void ResetRelays();
// Host, at its match's start: the drawings that still wait to go to a player go nowhere (its
// boards are cleared with the start, and so are its players'). In the order of the sends.
void ForgetWaitingDrawings();
// The host's match has ended: the players who said they were back in the wait room during
// its last moments are, on every machine.
void TakeEarlyReturns();
void ForgetEarlyReturn(int32_t slot);

}  // namespace Match::Internal
