// The client's held queue: the messages of its host a stage holds, kept in order until a
// stage takes them; and the transitions after which it looks at them again.
#include <deque>

#include "game/match/MessageTableInternal.h"
#include "game/match/SessionInternal.h"
#include "game/world/GameThread.h"
#include "game/world/Links.h"

namespace Match {

using namespace Internal;

namespace Internal {

namespace {

std::deque<Bytes> heldBack;  // client messages held back, under the session lock
// The type of the first of them (-1: none), for a transition on any thread to say what it met.
std::atomic<int32_t> heldFront{-1};
void HeldChanged() { heldFront.store(heldBack.empty() ? -1 : int32_t(heldBack.front()[0])); }

}  // namespace

// What is held meets each stage the client enters, however short (a decided match's closing
// turns may pass between two looks at the queue).
void StageEntered(Stage s) {
  const int32_t front = heldFront.load();
  if (front >= 0) NoteMet(s, uint8_t(front), ActFor(s, uint8_t(front)));
}

void ForgetHeld() {
  heldBack.clear();
  HeldChanged();
}

bool HoldsMessages() { return heldFront.load() >= 0; }

void HandleClientMessage(const uint8_t* payload, int32_t length, Stage as, bool behindWaitRoom) {
  Received r;
  r.type = payload[0];
  r.payload = payload;
  r.length = length;
  r.stage = as;
  r.behindWaitRoom = behindWaitRoom;
  TakeOnClient(r);
}

// A host's or a solo machine's match is over at once. A client's end is done on the main
// loop's next pass (it pays the rewards to the players with a squad, which a new mission takes
// away): the host's wait room waits for it. Without a turn engine (a test's), nothing waits
// for a main-loop pass: the end's work is done at once.
void MatchEnds() {
  Kernel::MutexLock phase(GamePhaseLock());
  if (ReplayPlayback) return;
  if (NetworkModeNow() != 1) {
    RaiseHost(HostEvent::kMatchOver);
    return;
  }
  Raise(StageEvent::kMatchEnds);
  if (MatchStage() != Stage::kEnding) return;
  if (Game::TheGameThread == nullptr) {
    Raise(StageEvent::kEndDone);
    return;
  }
  const uint32_t from = SessionNumber();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (SessionNumber() != from) return;
    Raise(StageEvent::kEndDone);
    RunHeldBack();
  });
}

// A message the stage holds is kept, in order, behind any already held; the service thread
// never waits for the main thread, which must go on serving the connection. A turn message
// behind held ones meets what the table says of its stage (BehindHeldIn). A host left has
// nothing held (LeaveHost forgets it) and its messages are taken by no stage.
void TakeOrHold(const uint8_t* payload, int32_t length) {
  RunHeldBack();
  const Stage now = StageNow();
  // (A start, or a catch-up's playback, holds turn messages of its own behind what it holds.)
  const BehindHeld behind = BehindHeldIn(now);
  if (!heldBack.empty() && behind != BehindHeld::kInLine && TurnRow(payload[0])) {
    if (behind == BehindHeld::kAfterWaitRoom) return HandleClientMessage(payload, length, now, true);
    Stage next = now;
    Next(now, StageEvent::kTurnCompletes, &next);
    while (!heldBack.empty()) {
      const Bytes b = std::move(heldBack.front());
      heldBack.pop_front();
      HeldChanged();
      HandleClientMessage(b.data(), int32_t(b.size()), next);
    }
  }
  if (heldBack.empty() && ActFor(StageNow(), payload[0]) != Act::kHold)
    return HandleClientMessage(payload, length, StageNow());
  if (const char* verdict = HoldVerdict(heldBack.size())) {
    NoteMet(StageNow(), payload[0], Act::kHostile);
    return LeaveHostileHost(verdict);
  }
  NoteMet(StageNow(), payload[0], Act::kHold);
  heldBack.emplace_back(payload, payload + length);
  HeldChanged();
}

void RunHeldBack() {
  while (!heldBack.empty() && ActFor(StageNow(), heldBack.front()[0]) != Act::kHold) {
    const Bytes b = std::move(heldBack.front());
    heldBack.pop_front();
    HeldChanged();
    HandleClientMessage(b.data(), int32_t(b.size()), StageNow());
  }
  if (!heldBack.empty()) NoteMet(StageNow(), heldBack.front()[0], Act::kHold);
}

void PlaybackEnded() {
  const uint32_t from = SessionNumber();
  GameThread::QueueBetweenTurns([from] {
    Kernel::MutexLock hold(SessionLock());
    if (SessionNumber() != from || ReplayPlayback) return;
    // The match the copy brought is this machine's own from now on: its end is the end of the
    // match, and the host's wait room after it is taken as a wait room's joiner takes it.
    const bool joining = StageNow() == Stage::kCatchingUp;
    // A joiner of a running match is seated without a squad: it watches this match.
    if (Raise(StageEvent::kCopyPlayed) && joining)
      ShowChatLine(-1, "You joined a match under way: you watch it until it ends, and play in the next one.", 1.0f,
                   1.0f, 1.0f);
    RunHeldBack();
  });
}
}  // namespace Internal

// The client's match has started on the main thread, or, with no screens to start it, none
// has: either way its stage is its own again.
void StartRequestTaken() {
  Kernel::MutexLock phase(GamePhaseLock());
  Raise(TurnCounter != -1 ? StageEvent::kStartTaken : StageEvent::kStartDropped);
}


void CatchUpPlayed() {
  // A copy of no turn has ended its playback already; otherwise the end of the playback
  // takes the held-back messages up.
  if (!ReplayPlayback) PlaybackEnded();
}

bool AwaitingTurnPhase() { return AwaitingPhase(); }


}  // namespace Match
