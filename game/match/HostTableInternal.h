#pragma once
// The host's side (HostTable.cpp): its entry and its table, what the host does with each
// player's message in each of its stages, what in a message (or its sender's seat) changes
// that, and what it met; and what the turn protocol, the changes and the host's handlers give
// the table to judge by and to do. Not for use outside game/match.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Stages.h"

namespace Match::Internal {

// What the host does with a player's message: take it (its handler runs), hold it (its row's
// keeper puts it aside for later), refuse it with words, drop it without a word, drop the
// player (the row's verdict), or dismiss the player with words: its machine is one this host
// cannot play with (its rules), which proves nothing against it; it is told why in the
// host's line before its link ends.
enum class HostAct : uint8_t { kTake, kHold, kRefuse, kVerdict, kDrop, kDismiss };
constexpr int32_t kHostActs = int32_t(HostAct::kDismiss) + 1;
const char* HostActName(HostAct a);

struct HostAnswer {
  HostAct act = HostAct::kTake;
  const char* words = nullptr;  // a refusal's, a dismissal's
  // A refusal that owes its sender what its row gives after one (a relay refused for its
  // budget: its boards whole later, and a word of it).
  bool owes = false;
};

// The table's columns: one per host stage, then the joining column, where a connection whose
// join waits in the queue (no seat yet) stands, whatever the host's stage. There its
// fingerprint is judged, once: taken, its joiner dismissed with words (other rules) or dropped
// with its word back (another game-data file), before its seat and with nothing said to the
// players; what else it sends is kept unread for its seat, where it meets its row as a
// player's message; and its join waits for the fingerprint, a few seconds at most.
constexpr int32_t kJoiningColumn = kHostStages;
constexpr int32_t kHostColumns = kHostStages + 1;
// A stage's name, or "joining".
const char* HostColumnName(int32_t column);

// The join row's answer to a queued join (under "GamePhase"), recorded: its letter in the
// column it stands in (the joining column while its fingerprint is awaited and the wait has
// not passed, else the host's stage: taken, or held until the turn has ended), and where the
// letter takes, its content test (a connection that is no new player's, a full match, a
// running match whose copy is gone). A joiner its fingerprint's row refused is dropped.
HostAnswer AnswerJoin(int32_t slot, JoinStanding standing, bool fingerprintWaitOver) VQ_REQUIRES(GamePhaseLock());
// The join done as answered (never a hold), under the session lock and "GamePhase": seated,
// then what its connection sent meanwhile taken through the entry, in order; refused, its
// connection ended; its joiner dismissed with the words (told them, its link ended after, and
// the host's own chat says why); or dropped (answered already). The bytes of the catch-up
// copy sent (0 but for a joiner of the running match).
size_t TakeJoin(int32_t slot, const char* name, const HostAnswer& a, const std::deque<Bytes>& kept)
    VQ_REQUIRES(GamePhaseLock());
// The host's table (HostTable.cpp): a player's message on `slot`, under the session lock, taken
// to its cell: its sender's seat, then read once and answered once by the host's table in its
// stage, and recorded. (The transport's entry, OnHostGameMessage, is beside it.)
void HostTakeMessage(int32_t slot, const uint8_t* payload, int32_t length);

// The (host stage, type) pairs met and what the host did with each.
struct HostMet {
  HostStage stage;
  uint16_t type;  // or a doorway's key, or the join's (MessageTableInternal.h)
  HostAct act;
};
std::vector<HostMet> HostMetSoFar();
// ... and in the joining column: the queued joiners' messages, and the joins it held.
struct JoiningMet {
  uint16_t type;
  HostAct act;
};
std::vector<JoiningMet> JoiningMetSoFar();
void ForgetHostMet();

// ---- What the turn protocol gives the table (TurnProtocol.cpp); each takes "GamePhase" ----
// The player's move, or turn-finished message, is counted in this turn.
bool MovedThisTurn(int32_t player);
bool FinishedThisTurn(int32_t player);
// A move of the player's waits for the next turn.
bool MoveHeldFor(int32_t player);
// A move orders a ship here that is not the player's own (ships gone here are not judged).
bool OrdersShipsNotOf(const MoveMessage& m, int32_t player);
// A player's move for the next turn, kept with the changes it made before it until the turn
// completes.
void HostHoldMove(const Received& r, Message& m);

// ---- The changes (Changes.cpp) ----
// No more changes of the player's wait for its move. Takes "GamePhase".
bool ChangesWaitingFull(int32_t player);

// ---- The host's handlers (HostHandlers.cpp) ----
// A player back in the wait room while the host's match runs: the word waits for its end.
void HostHoldBack(const Received& r, Message& m);
// Another game-data file: the player gets its word back and is dropped.
void HostDropForGameData(const Received& r, Message& m);
// A player this host cannot play with: the host's line with the words goes to it alone, said on
// the console, and its link ends after the sends.
void DismissPlayer(int32_t slot, const char* words);
// A join this host refused: said once in its own chat (and so its log), naming the joiner and
// why in the words the joiner is given; nobody else hears of it.
void SayJoinRefused(const char* name, const char* why);

}  // namespace Match::Internal
