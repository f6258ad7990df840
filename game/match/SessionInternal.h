#pragma once
// What every room of the match protocol uses: the transport's sending and the session's lock,
// the refusals said, the reports, and the wait room's settings across a match. Each room's own
// header (*Internal.h beside this one) holds what that room shares with the others. Not for
// use outside game/match.
#include <atomic>
#include <cstdint>
#include <functional>

#include "engine/core/Mutex.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"

namespace Network {
class Network;
}

namespace Match::Internal {

// ---- Transport (Transport.cpp) ----
extern std::atomic<Network::Network*> peer;
extern std::atomic<int64_t> lastHeard[kMaxSlots];
// A client whose link to the host is up.
extern std::atomic<bool> connected;
// A client's end of its match: from when (NowMs) it waits for the host's end, a minute at most;
// 0 for none.
extern std::atomic<int64_t> hostRewardsFrom;
// The session's own lock: taken before "GamePhase" by the receive callbacks.
Kernel::Mutex& SessionLock();
int64_t NowMs();
void SleepMs(int ms);
void SendAll(const Bytes& b);
void SendOne(int32_t slot, const Bytes& b);
void SendAllBut(int32_t slot, const Bytes& b);
// Host: to the seated players only (not to a join the host holds between turns); or to each
// seated player a message made for it (SendEachSeated, given its player).
void SendSeated(const Bytes& b);
void SendEachSeated(const std::function<Bytes(int32_t player)>& makeFor);
// Host: a player's chat or drawing passed on, as the transport's RelayTo passes it (`kind`
// tells what was left out; one that `keep`s is never left out).
void RelayOne(int32_t slot, const Bytes& b, uint8_t kind = 0, bool keep = false);
// Another peer of this process (a test's client) runs the same callbacks: not the match's.
bool Foreign();

// ---- Refusals (Refusals.cpp) ----
// A refused message, said on the console: each kind from each sender (a connection; 0 for the
// host) once in a turn as it is first met, the others of the turn counted. Any thread.
void Refuse(const char* what, int32_t slot);
// Says the counts of a turn that is over (the watchdog asks each pass), or of every turn
// when the session has `ended`.
void SayRefusals(bool ended);

// ---- Reports (Reports.cpp) ----
// The checks that report and go on: an upgrade ordered active in a slot that holds none, an
// active upgrade a move or a recorded ship has off (a desync), a turn-finished message from a
// player whose move state is not clear.
enum class ReportKind : uint32_t { kUpgradeNotReceived, kDesync, kMoveStateAtTurnEnd };
// Said once per match and kind on the chat line (and so the console), never in a box that
// would stop the turn; outside a match (a saved replay played back) in a box. Any thread; the
// caller may hold "GamePhase", "Obj_Action" and "PlayerData".
void Report(ReportKind kind, const char* caption, const char* text);
// A match starts: every kind may be said again.
void ResetReports();

// ---- Match start and end (MatchLife.cpp) ----
// The settings this machine's wait room holds once the running match has ended (its current
// ones when the match took none over). Takes "PlayerData".
GameSettings WaitRoomSettings();
// A late joiner's catch-up is about to play its host's copy, with the copy's settings: the
// ones it holds now, its host's, are its wait room's. Takes "PlayerData".
void KeepWaitRoomSettings();

}  // namespace Match::Internal
