// The host's relays: what one player says for the others (chat lines, drawings) is passed on
// so that it never crowds the match. Each sender has a budget that no person typing or drawing
// meets; each receiver takes a few senders' worth in all, however many send; and the transport
// puts a relay onto a link only where it delays none of the host's own messages (turn
// messages above all), leaving out what a slow link cannot take. A player for whom chat lines
// were left out is told once, by what left them out; one whose drawings were left out, or
// whose own drawings were refused, gets the blackboards whole once its link has caught up, so
// that its boards end as everyone's.
#include <algorithm>
#include <cstdint>

#include "engine/core/Console.h"
#include "engine/services/Network/Network.h"
#include "game/match/Blackboard.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnWait.h"
#include "game/world/MissionFile.h"

namespace Match::Internal {

namespace {

// A bucket that fills at a budget's rate up to its burst, each line taking one.
struct Budget {
  double lines = -1;  // -1: a fresh connection's, full
  int64_t at = 0;
  bool told = false;  // a sender past its budget has been told so
};

// The lines a bucket holds now, as it fills.
double LinesNow(const Budget& b, double perSecond, double burst, int64_t now) {
  if (b.lines < 0) return burst;
  return std::min(burst, b.lines + perSecond * double(std::max<int64_t>(0, now - b.at)) / 1000.0);
}

bool WithinBudget(Budget& b, double perSecond, double burst, int64_t now) {
  b.lines = LinesNow(b, perSecond, burst, now);
  b.at = now;
  if (b.lines >= burst) b.told = false;
  if (b.lines < 1.0) return false;
  b.lines -= 1.0;
  return true;
}

// What left chat lines out for a player: its link, which could not take them in time, or its
// share of everyone's relays, which more lines than it holds came past at once. Each is told
// in its own words.
enum ChatLoss : uint8_t { kByLink = 0, kByShare = 1, kChatLosses = 2 };
struct ChatLossWords {
  const char* console;
  const char* player;
};
constexpr ChatLossWords kChatLossWords[kChatLosses] = {
    {"its link could not take them in time",
     "Some chat lines did not reach you: your link could not take them in time."},
    {"more came at once than its share of the relays",
     "Some chat lines did not reach you: more came at once than the host passes on to one player."},
};

// A connection's budgets as a sender and as a receiver, and what it is owed. Under the
// session lock.
struct Peer {
  Budget chatSent, drawSent;
  Budget chatTaken, drawTaken;
  // By what left them out: when chat for it was last left out (0: never), and whether it was
  // told.
  int64_t chatLeftOutAt[kChatLosses] = {};
  bool toldOfChat[kChatLosses] = {};
  bool commonBoardOwed = false, teamBoardOwed = false;
  int64_t drawingRefusedAt = 0;  // when a drawing of its own was last refused (0: never)
};
Peer peers[kMaxSlots];

// A player told that chat lines did not reach it is told again only after this long without
// any left out.
constexpr int64_t kToldAgainAfterMs = 60000;
// A drawer past its budget gets its boards whole once it has drawn this long with none refused,
// not once a refusal.
constexpr int64_t kRefusedQuietMs = 1000;
// Far from anything drawn, at the board's far corner: a board sent whole fills its ring's unused
// places with strokes here, and one erase here clears them.
const Math::Vector3 kNowhere(MissionFile::kWorldReach, MissionFile::kWorldReach, 0.0f);

// Left out for a player (its chat by `cause`): what it is told of, or owed whole.
void NoteLeftOut(Peer& p, uint32_t kinds, ChatLoss cause, int64_t now) {
  if ((kinds & 1u << kChatRelay) != 0) p.chatLeftOutAt[cause] = now;
  if ((kinds & 1u << kCommonBoardRelay) != 0) p.commonBoardOwed = true;
  if ((kinds & 1u << kTeamBoardRelay) != 0) p.teamBoardOwed = true;
}

// Within the receiver's share of everyone's relays, or noted as left out for it.
void RelayWithinShare(int32_t slot, const Bytes& b, RelayKind kind) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  const TurnWaitFigures f = TurnWaitFiguresNow();
  const bool drawing = kind != kChatRelay;
  Peer& p = peers[slot];
  const int64_t now = NowMs();
  if (!WithinBudget(drawing ? p.drawTaken : p.chatTaken, (drawing ? f.drawPerSecond : f.chatPerSecond) * f.relayShare,
                    (drawing ? f.drawBurst : f.chatBurst) * f.relayShare, now))
    return NoteLeftOut(p, 1u << kind, kByShare, now);
  RelayOne(slot, b, kind);
}

// A board whole, oldest stroke first: every place of the ring is written (an unused one far
// away) and the far strokes are erased, so that the receiver's ring holds what this one holds,
// in the same order. Nothing of it is left out.
void SendBoardWhole(int32_t slot, const Blackboard::Board& board, uint8_t teamOnly, RelayKind kind)
    VQ_REQUIRES(PlayerDataLock()) {
  for (int32_t k = 0; k < Blackboard::kStrokes; ++k) {
    const Blackboard::Stroke& s = board.strokes[(board.next + k) % Blackboard::kStrokes];
    const bool used = s.inUse != 0;
    RelayOne(slot, BuildStroke({teamOnly, used ? s.a : kNowhere, used ? s.b : kNowhere}), kind, true);
  }
  RelayOne(slot, BuildErase({teamOnly, kNowhere, {}}), kind, true);
}

}  // namespace

namespace {

// A connection's budget as a sender of this kind, with its rate and burst.
struct SenderBudget {
  Budget& budget;
  double perSecond, burst;
};
SenderBudget SentBudget(Peer& p, RelayKind kind) {
  const TurnWaitFigures f = TurnWaitFiguresNow();
  if (kind == kChatRelay) return {p.chatSent, f.chatPerSecond, f.chatBurst};
  return {p.drawSent, f.drawPerSecond, f.drawBurst};
}

}  // namespace

const char* PastRelayBudget(int32_t slot, RelayKind kind) {
  if (slot <= 0 || slot >= kMaxSlots) return nullptr;
  const SenderBudget s = SentBudget(peers[slot], kind);
  if (LinesNow(s.budget, s.perSecond, s.burst, NowMs()) >= 1.0) return nullptr;
  return kind != kChatRelay ? "a drawing past the relay budget" : "a chat line past the relay budget";
}

void SpendRelayBudget(int32_t slot, RelayKind kind) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  const SenderBudget s = SentBudget(peers[slot], kind);
  WithinBudget(s.budget, s.perSecond, s.burst, NowMs());
}

void RelayRefused(int32_t slot, RelayKind kind) {
  if (slot <= 0 || slot >= kMaxSlots) return;
  const bool drawing = kind != kChatRelay;
  Peer& p = peers[slot];
  const SenderBudget s = SentBudget(p, kind);
  const int64_t now = NowMs();
  // The bucket as it has filled so far, nothing taken from it.
  s.budget.lines = LinesNow(s.budget, s.perSecond, s.burst, now);
  s.budget.at = now;
  if (drawing) {
    p.drawingRefusedAt = now;
    (kind == kTeamBoardRelay ? p.teamBoardOwed : p.commonBoardOwed) = true;
  }
  if (!s.budget.told) {
    s.budget.told = true;
    SendOne(slot, BuildChat({-1, drawing ? "The host passes none of your drawings on for now: they come faster than "
                                           "anyone draws."
                                         : "The host passes none of your chat lines on for now: they come faster "
                                           "than anyone types."}));
  }
}

void RelayChat(int32_t fromSlot, const Bytes& b) {
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t slot = 1; slot < kMaxSlots; ++slot)
    if (slot != fromSlot && NetIdToPlayer[slot] > 0 && NetIdToPlayer[slot] < PlayerCount)
      RelayWithinShare(slot, b, kChatRelay);
}

void RelayDrawing(int32_t toSlot, const Bytes& b, uint8_t teamOnly) { RelayWithinShare(toSlot, b, BoardRelay(teamOnly)); }

const char* DrawingRefusal(uint8_t type, const BlackboardMessage& m, int32_t team) {
  // An erase carries one point.
  if (!Blackboard::OnTheBoard(m.from) || (type == kBlackboardStroke && !Blackboard::OnTheBoard(m.to)))
    return "a drawing off the board";
  if (m.teamOnly != 0 && !Blackboard::HasTeamBoard(team)) return "a team's drawing outside the teams";
  return nullptr;
}

void KeepTeamDrawing(int32_t team, uint8_t type, const BlackboardMessage& m) {
  Blackboard::Board* copy = Blackboard::TeamCopy(team);
  if (copy == nullptr) return;
  if (type == kBlackboardStroke) Blackboard::AddStroke(*copy, m.from.x, m.from.y, m.to.x, m.to.y);
  else Blackboard::EraseAt(*copy, m.from);
}

void LookAtRelays() {
  Network::Network* net = peer.load();
  if (net == nullptr || NetworkModeNow() != 2) return;
  const int64_t now = NowMs();
  Kernel::MutexLock session(SessionLock());
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t slot = 1; slot < kMaxSlots; ++slot) {
    const int32_t player = NetIdToPlayer[slot];
    if (player <= 0 || player >= PlayerCount) continue;
    Peer& p = peers[slot];
    NoteLeftOut(p, net->TakeRelaysLeftOut(slot), kByLink, now);
    for (int32_t cause = 0; cause < kChatLosses; ++cause) {
      if (p.chatLeftOutAt[cause] != 0 && !p.toldOfChat[cause]) {
        p.toldOfChat[cause] = true;
        Console::Printf("Match: chat lines for connection %d were left out: %s\n", int(slot),
                        kChatLossWords[cause].console);
        SendOne(slot, BuildChat({-1, kChatLossWords[cause].player}));
      } else if (p.toldOfChat[cause] && now - p.chatLeftOutAt[cause] > kToldAgainAfterMs) {
        p.toldOfChat[cause] = false;
      }
    }
    if ((p.commonBoardOwed || p.teamBoardOwed) && now - p.drawingRefusedAt >= kRefusedQuietMs &&
        net->RelaysCaughtUp(slot)) {
      if (p.commonBoardOwed) SendBoardWhole(slot, Blackboard::GlobalBoard(), 0, kCommonBoardRelay);
      if (p.teamBoardOwed)
        if (const Blackboard::Board* team = Blackboard::TeamCopy(PlayerTable[player].team))
          SendBoardWhole(slot, *team, 1, kTeamBoardRelay);
      p.commonBoardOwed = p.teamBoardOwed = false;
    }
  }
}

void ForgetRelayBudget(int32_t slot) {
  if (slot > 0 && slot < kMaxSlots) peers[slot] = Peer();
}

void ResetRelays() {
  for (Peer& p : peers) p = Peer();
}

void ForgetWaitingDrawings() {
  if (Network::Network* net = peer.load()) net->ForgetRelays(1u << kCommonBoardRelay | 1u << kTeamBoardRelay);
}

}  // namespace Match::Internal
