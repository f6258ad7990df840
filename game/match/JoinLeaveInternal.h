#pragma once
// Joining and leaving (JoinLeave.cpp): the host's queue of joins and leaves, and a leaver's
// place in the running match. Not for use outside game/match.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/match/SessionInternal.h"

namespace Match::Internal {

// The host seats a joiner its table has taken (the table's join row has judged it): the bytes
// of the catch-up copy sent to a joiner of the running match (0 in the wait room).
size_t HostJoined(int32_t slot, const char* name);
// `why`: the transport ended the link for it, which every seated machine is told.
void HostLeft(int32_t slot, const Network::LeftReason& why = {});
// Where a queued join stands in the host table's joining column: its fingerprint awaited,
// taken, or its joiner refused by the fingerprint's row (the join leaves the queue unseated).
enum class JoinStanding : uint8_t { kFingerprintAwaited, kFingerprintTaken, kRefused };
// A message of a connection whose join waits in the queue, kept for its seat (false when no
// join of that connection waits). Under the session lock.
bool KeepForJoin(int32_t slot, const uint8_t* payload, int32_t length);
// A join of the connection waits in the queue, and has room for what it sends meanwhile: what
// the host's table asks before it keeps a message of no seat. Under the session lock.
bool JoinWaitsFor(int32_t slot);
bool RoomKeptForJoin(int32_t slot);
// The queued join of the connection: its joiner's name (empty when none waits), and its
// standing moved on by the joining column's answers.
std::string QueuedJoinName(int32_t slot);
void SetJoinStanding(int32_t slot, JoinStanding standing);
// Host: a join waits in the queue (for the turn's end, or for its game-data fingerprint, which
// comes at once or not for long).
bool JoinQueued();
// The joins and leaves not yet taken, and what their connections sent meanwhile: forgotten
// (a fuzz input starts afresh); their count.
void ResetJoinQueue();
size_t QueuedEvents();
// A message of connection `slot` (the host's is 0 on a client) in hand, from the run of the
// queued joins and leaves due before it, made here, until it has been taken: that connection's
// own leave, queued meanwhile on another thread, waits for it, whichever thread runs the queue
// (the watchdog's may run it between the two). Made on the thread that takes the message,
// holding no lock.
class MessageInHand {
 public:
  explicit MessageInHand(int32_t slot);
  ~MessageInHand();
  MessageInHand(const MessageInHand&) = delete;
  MessageInHand& operator=(const MessageInHand&) = delete;

 private:
  const int32_t slot_;
};
// Tests: called on that thread after the queue's run, before the take (null: nothing).
void SetMessageInHandHookForTest(void (*hook)());
void ClientConnected();
// `why`: this machine's transport ended the link to the host, said as the host's drops are.
void ClientDisconnected(const Network::LeftReason& why = {});
// The end of a client's link to its host, however it ends: the lobby hears that the player is
// back (presence), once for the link, while the lobby connection is up.
void BackInLobby();
void ShiftRecords(int32_t p) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
// A player of the match this machine still plays: in it, or back in its wait room from it
// (its own end came first), its ships still in this machine's world.
bool InRunningMatch(int32_t p) VQ_REQUIRES(PlayerDataLock());
// The world part of the leaves that waited for the running turn: at the turn's completion,
// or at the match's end (a decided match never completes its deciding turn).
void RunPendingLeaves() VQ_REQUIRES(GamePhaseLock());
// A player whose leave waits for the running turn's end: out of the turn's counts already.
bool LeavePending(int32_t p) VQ_REQUIRES(GamePhaseLock());
// A player leaving the running match; true when the turn may start.
bool LeaveRunningMatch(int32_t p) VQ_REQUIRES(GamePhaseLock(), PlayerDataLock());
void ResetLeaveState();

}  // namespace Match::Internal
