// The match's transport: the peer it talks through, the sends (counted), the host's and the
// client's session, the queue of joins and leaves, and the watchdog that sends keep-alives
// and drops a peer gone silent.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Console.h"
#include "engine/core/StopLog.h"
#include "engine/services/Network/Network.h"
#include "game/match/HostTableInternal.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/RelaysInternal.h"
#include "game/match/SessionInternal.h"
#include "game/match/TurnInternal.h"
#include "game/match/TurnWait.h"
#include "game/match/TurnWatchInternal.h"
#include "game/replays/Replay.h"
#include "platform/Clock.h"
#include "platform/EndWatch.h"

namespace Match {

uint32_t WaitFlags[kPlayers] = {};
int8_t NetIdToPlayer[kMaxSlots];

namespace Internal {

namespace {

struct Event {
  bool joined = false;
  int32_t slot = 0;
  char name[19] = {};
  bool waitSaid = false;  // a join's wait for the turn's end is said once
  // A join's standing in the host table's joining column, which its fingerprint's row moves.
  JoinStanding standing = JoinStanding::kFingerprintAwaited;
  int64_t queuedMs = 0;
  Network::LeftReason why;  // a leave: why this machine's transport ended the link
};

// How long a join waits in the joining column for the joiner's fingerprint (its rules and game
// data), which a client sends as soon as its link is up: a peer that says none is seated after
// it.
std::atomic<int64_t> fingerprintWaitMs{3000};

// The transport's joined and left callbacks fill it under the transport's locks.
Kernel::Mutex& EventQueueLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("MatchEvents", Kernel::LockRank::kLeaf);
  return *lock;
}
std::deque<Event> events VQ_GUARDED_BY(EventQueueLock());
// What a connection sends while its join waits (for the turn's end, for its fingerprint), kept
// by the joining column: taken once the join is, as if it had come then. Under the session
// lock.
std::map<int32_t, std::deque<Bytes>> keptForJoin;
constexpr size_t kMostKeptForJoin = 256;
std::thread watchdog;
std::atomic<bool> watchdogRun{false};
std::atomic<uint64_t> bytesSent{0};  // the session's, once it has ended

// The transport's count of payload bytes at the start of the session.
std::atomic<uint64_t> sentBefore{0};

// The joined and left callbacks of both roles only queue the event: they run under the
// transport's locks.
void QueueEvent(bool joined, int32_t slot, const char* name, const Network::LeftReason& why = {}) {
  Event e;
  e.joined = joined;
  e.slot = slot;
  e.why = why;
  std::strncpy(e.name, name != nullptr ? name : "", sizeof e.name - 1);
  e.queuedMs = NowMs();
  Kernel::MutexLock hold(EventQueueLock());
  events.push_back(e);
}

// The transport gives a client's messages with the host's connection, which the match does
// not need.
void OnClientGameMessageFromTransport(int32_t, const uint8_t* p, int32_t n) { OnClientGameMessage(p, n); }

// A seated player who stays connected but takes no part in the turn (its keep-alives and other
// messages count for nothing) would stop the match for everyone, and one that says nothing at
// all is lost: either leaves as a lost link does, and every machine is told who and why, the
// player too, before its connection ends.
void DropPlayers(Network::Network* net, const std::vector<Overdue>& drops) {
  for (const Overdue& o : drops) {
    if (o.silent)
      Console::Printf("Match: connection %d silent for %.0f s, dropped as lost\n", int(o.slot),
                      std::ceil(SilenceSeconds()));
    else
      Console::Printf("Match: connection %d takes no part in the turn: %s\n", int(o.slot), o.text.c_str());
    Dropped(o.slot);
    SendSeated(BuildChat({-1, o.text}));
    ShowChatLine(-1, o.text.c_str(), 1.0f, 1.0f, 1.0f);
    net->DropAfterSends(o.slot);
  }
}

// A verdict of the watchdog (a player overdue or silent, the host stalled or silent) is given
// only once this machine has read what had arrived when it came due: a machine that was itself
// paused, or kept from running, finds its peers' messages waiting in its buffers, not missing.
// The reading is waited for a few seconds at most: a peer that floods its link keeps it
// readable.
constexpr int64_t kMostReadWaitMs = 5000;
struct ReadFirst {
  bool noted = false;
  uint64_t pass = 0;
  int64_t at = 0;
};

bool HasRead(ReadFirst& r, Network::Network* net, int64_t now) {
  if (!r.noted) {
    r = {true, net->Passes(), now};
    return false;
  }
  return net->ReadSince(r.pass) || now - r.at > kMostReadWaitMs;
}

// What a client's watchdog holds against its host: a match kept waiting past every player's
// time (the reason), or a host gone silent; nothing once this machine is leaving it.
struct HostVerdict {
  std::string stalled;
  bool silent = false;
  bool Any() const { return !stalled.empty() || silent; }
};

HostVerdict JudgeHost(int64_t now) {
  HostVerdict v;
  if (!connected.load() || StageNow() == Stage::kLeft) return v;
  v.stalled = StageOverdue(now);
  if (v.stalled.empty()) v.stalled = OverdueHost(now);
  v.silent = v.stalled.empty() && HostSilent(now);
  return v;
}

// The host tells every machine whom the turn is waiting for, once a wait: each machine's
// notice shows it until the turn starts.
void SayWhomTheTurnWaitsFor(int64_t now) {
  const WaitingNotice line = WaitingLine(now);
  if (line.players.empty()) return;
  WaitingLineSaid(now);
  // Each machine's line names its own player "you", as its notice does.
  SendEachSeated([&line](int32_t player) { return BuildChat({-1, WaitingNoticeText(SeenBy(line, player))}); });
  ShowChatLine(-1, WaitingNoticeText(line).c_str(), 1.0f, 1.0f, 1.0f);
}

// 1. What is due now: on a host, the players overdue or silent and the turn's waiting line;
//    on a client, a verdict on its host.
// 2. Nothing is done before this machine has read what had arrived when it came due.
// 3. With that taken (a drop said by the host, the link's end), it is judged again and done.
void Judge(Network::Network* net, uint8_t mode, int64_t now, ReadFirst& readFirst) {
  const bool due = mode == 2 ? !OverduePlayers(now).empty() || !WaitingLine(now).players.empty()
                             : mode == 1 && JudgeHost(now).Any();
  if (!due) {
    readFirst = ReadFirst();
    return;
  }
  if (!HasRead(readFirst, net, now)) return;
  readFirst = ReadFirst();
  HandleQueuedEvents();
  const int64_t later = NowMs();
  if (mode == 2) {
    DropPlayers(net, OverduePlayers(later));
    return SayWhomTheTurnWaitsFor(later);
  }
  const HostVerdict v = JudgeHost(later);
  if (!v.stalled.empty()) {
    // Closed on the next pass, as a hostile host's connection is.
    Kernel::MutexLock session(SessionLock());
    LeaveStalledHost(v.stalled.c_str());
  } else if (v.silent) {
    LeaveSilentHost(std::ceil(HostSilenceSeconds()));
    lastHeard[0].store(later);
    net->CloseAll();
  }
}

// The transport gives up on a link whose queue has not moved for its stall limit, without the
// match's word of why: that limit stays beyond every bound the match judges its peers by.
void SetStallLimit(Network::Network* net) { net->SetStallLimitMs(uint32_t(std::ceil(StallLimitSeconds() * 1000.0))); }

void WatchdogLoop() {
  int64_t lastKeepAlive = 0, lastLook = 0;
  ReadFirst readFirst;
  while (watchdogRun.load()) {
    HandleQueuedEvents();
    SayRefusals(false);
    const uint8_t mode = NetworkModeNow();
    if (mode == 1) {
      Kernel::MutexLock session(SessionLock());
      RunHeldBack();
    }
    if (mode == 2) LookAtRelays();
    if (mode == 2) NoteEndWait(NowMs());
    const int64_t now = NowMs();
    Network::Network* net = peer.load();
    if (net != nullptr && now - lastKeepAlive >= int64_t(TurnWaitFiguresNow().keepAlive * 1000.0)) {
      lastKeepAlive = now;
      SendAll(BuildTypeOnly(kKeepAlive));
    }
    if (net != nullptr && mode == 1 && connected.load() && StageNow() == Stage::kLeft) {
      net->CloseAll();
    } else if (net != nullptr && now - lastLook >= 250) {
      // A few times a second: the bounds are whole seconds.
      lastLook = now;
      SetStallLimit(net);
      Judge(net, mode, now, readFirst);
    }
    SleepMs(20);
  }
}

void StartWatchdog() {
  if (watchdogRun.exchange(true)) return;
  // The bounds this machine holds its peers to leave out the time it does not run.
  Core::WatchStops(int64_t(std::ceil(StopSeconds() * 1000.0)));
  watchdog = std::thread(WatchdogLoop);
}

void ResetSessionState() {
  {
    Kernel::MutexLock players(PlayerDataLock());
    for (int8_t& v : NetIdToPlayer) v = -1;
    for (uint32_t& f : WaitFlags) f = 0;
  }
  {
    Kernel::MutexLock session(SessionLock());
    keptForJoin.clear();
  }
  for (auto& t : lastHeard) t.store(NowMs());
  ResetMessageState();
  ResetLeaveState();
  ResetTurnState();
  hostRewardsFrom.store(0);
}

}  // namespace

std::atomic<Network::Network*> peer{nullptr};
std::atomic<int64_t> lastHeard[kMaxSlots];
std::atomic<bool> connected{false};
std::atomic<int64_t> hostRewardsFrom{0};

Kernel::Mutex& SessionLock() {
  static Kernel::Mutex m("MatchSession", Kernel::LockRank::kMatchSession);
  return m;
}

// The machine's suspends counted, as its peers see time pass.
int64_t NowMs() { return Platform::ElapsedMilliseconds(); }

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The transport holds a send made under the match's locks until they are released.
void SendAll(const Bytes& b) {
  if (Network::Network* n = peer.load()) n->SendToAll(b.data(), int32_t(b.size()));
}
void SendOne(int32_t slot, const Bytes& b) {
  if (Network::Network* n = peer.load()) n->SendTo(slot, b.data(), int32_t(b.size()));
}
void SendAllBut(int32_t slot, const Bytes& b) {
  if (Network::Network* n = peer.load()) n->SendToAllBut(b.data(), int32_t(b.size()), slot);
}
void SendSeated(const Bytes& b) {
  SendEachSeated([&b](int32_t) { return b; });
}
void SendEachSeated(const std::function<Bytes(int32_t player)>& makeFor) {
  Network::Network* n = peer.load();
  if (n == nullptr) return;
  Kernel::MutexLock players(PlayerDataLock());
  for (int32_t slot = 1; slot < kMaxSlots; ++slot) {
    if (NetIdToPlayer[slot] <= 0 || NetIdToPlayer[slot] >= PlayerCount) continue;
    const Bytes b = makeFor(NetIdToPlayer[slot]);
    n->SendTo(slot, b.data(), int32_t(b.size()));
  }
}
void RelayOne(int32_t slot, const Bytes& b, uint8_t kind, bool keep) {
  if (Network::Network* n = peer.load()) n->RelayTo(slot, b.data(), int32_t(b.size()), kind, keep);
}

bool Foreign() { return Network::Network::CallbackSource() != nullptr && Network::Network::CallbackSource() != peer.load(); }

}  // namespace Internal

using namespace Internal;

Network::Network* Peer() { return peer.load(); }

uint32_t WaitFlagOf(int32_t player) {
  Kernel::MutexLock players(PlayerDataLock());
  return player >= 0 && player < kPlayers ? WaitFlags[player] : 0u;
}
bool ConnectedToHost() { return connected.load(); }
uint64_t BytesSent() {
  if (Network::Network* n = peer.load()) return n->PayloadBytesToPlayers() - sentBefore.load();
  return bytesSent.load();
}
void SetFingerprintWait(double seconds) { fingerprintWaitMs.store(int64_t(seconds * 1000.0)); }

bool AwaitingHostsRewards() {
  const int64_t from = hostRewardsFrom.load(), now = NowMs();
  if (from == 0 || now > BoundEnds(from, 60000, now) || NetworkModeNow() != 1 || !connected.load()) return false;
  // Until the host's word that it is back in its wait room; a new match here is no end.
  return HostsMatchGoesOn();
}

void WaitForHostsRewards() {
  // A program asked to end (a signal) has seconds to do it: it leaves without them.
  auto ending = [] { return Platform::EndRequested().cause != Platform::EndRequest::Cause::kNone; };
  if (ending() || !AwaitingHostsRewards()) return;
  Console::Printf("Match: waiting for the host to end the match and pay its rewards before leaving\n");
  if (Console::theConsole != nullptr) Console::theConsole->FlushLog();
  while (!ending() && AwaitingHostsRewards()) SleepMs(10);
}

bool HostSession(Network::Network* net, uint16_t port, int32_t playerLimit, std::string* failure) {
  ResetSessionState();
  InstallHostCallbacks();
  SetStallLimit(net);
  if (!net->Host(playerLimit, port, failure)) return false;
  sentBefore.store(net->PayloadBytesToPlayers());
  peer.store(net);
  {
    Kernel::MutexLock players(PlayerDataLock());
    SetNetworkMode(2);
    PlayerCount = 1;
    ActivePlayerCount = 1;
    LocalPlayer = 0;
    PlayerRecord& r = PlayerTable[0];
    const std::string name = net->Name();
    r = PlayerRecord();
    std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
    r.team = -1;
    r.squad = 255;
    r.pilotsLeft = 5;
  }
  RaiseHost(HostEvent::kSession);
  StartWatchdog();
  return true;
}

bool JoinSession(Network::Network* net, const char* address) {
  ResetSessionState();
  // Connecting from the wait room, before the host can say anything.
  Raise(StageEvent::kClientSession);
  InstallClientCallbacks();
  sentBefore.store(net->PayloadBytesToPlayers());
  peer.store(net);
  SetNetworkMode(1);
  SetStallLimit(net);
  std::string failure;
  if (!net->ConnectToAddress(address, &failure)) {
    {
      // A host that refused the join during the connect said why before the link ended.
      Kernel::MutexLock session(SessionLock());
      JoinEnded(failure.c_str());
    }
    BackInLobby();
    peer.store(nullptr);
    SetNetworkMode(0);
    Raise(StageEvent::kSessionEnds);
    return false;
  }
  lastHeard[0].store(NowMs());
  StartWatchdog();
  return true;
}

void EndSession() {
  // A client leaving (the program quit, Disconnect) keeps its link while its host still owes
  // it the match's rewards; the watchdog runs meanwhile and drops a host gone silent.
  WaitForHostsRewards();
  if (watchdogRun.exchange(false) && watchdog.joinable()) watchdog.join();
  Core::UnwatchStops();
  SayRefusals(true);
  if (Network::Network* n = peer.load()) {
    n->CloseAll();
    bytesSent.store(n->PayloadBytesToPlayers() - sentBefore.load());
  }
  {
    // Nothing is left to hand a leaving player over to.
    Kernel::MutexLock hold(EventQueueLock());
    events.clear();
  }
  // The link's end that the close queued is not taken now: the lobby hears of it here.
  BackInLobby();
  peer.store(nullptr);
  Raise(StageEvent::kSessionEnds);
  RaiseHost(HostEvent::kSessionEnds);
  Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
}

void EndAtOnce(bool onMainThread) {
  // Records are appended whole under the recording's lock: once it is closed none is half
  // written, and none starts.
  Replay::Close();
  if (!onMainThread) return;
  if (Network::Network* net = Network::Network::Instance()) net->CloseAll();
}

void InstallHostCallbacks() {
  Network::Network::SetSessionCallbacks(&OnHostPlayerJoined, &OnHostPlayerLeft, &OnHostGameMessage);
}

void InstallClientCallbacks() {
  Network::Network::SetSessionCallbacks(&OnClientConnected, &OnClientDisconnected, &OnClientGameMessageFromTransport);
}

void OnHostPlayerJoined(int32_t slot, const char* name) {
  if (!Foreign()) QueueEvent(true, slot, name);
}
void OnHostPlayerLeft(int32_t slot, const Network::LeftReason& why) {
  if (!Foreign()) QueueEvent(false, slot, nullptr, why);
}
void OnClientConnected(int32_t slot, const char* name) {
  if (!Foreign()) QueueEvent(true, slot, name);
}
void OnClientDisconnected(int32_t slot, const Network::LeftReason& why) {
  if (!Foreign()) QueueEvent(false, slot, nullptr, why);
}

namespace {

// The messages in hand, by connection (the host's is 0 on a client): read, and on their way
// to be taken (MessageInHand).
std::atomic<int32_t> messagesInHand[kMaxSlots] = {};
std::atomic<void (*)()> inHandHook{nullptr};

// A message on its way to be taken was read before any end of its link: the service thread
// reads nothing more from a link that has ended. A link end queued meanwhile, on another thread
// (by this machine's own hand: its session's end, the watchdog giving up on a silent host, a
// queue grown full), waits for that message, whichever thread runs the queue: judged after the
// end, it would meet the table the end leaves behind (a client's of itself alone; on the host,
// no seat for its sender). A host's slot given to a newcomer since is not that link's: its
// leave goes first, as before.
bool LeaveWaitsForMessage(const std::deque<Event>& queue, size_t i) {
  const Event& e = queue[i];
  if (e.joined || e.slot < 0 || e.slot >= kMaxSlots || messagesInHand[e.slot].load() == 0) return false;
  return std::none_of(queue.begin() + long(i) + 1, queue.end(),
                      [&e](const Event& x) { return x.joined && x.slot == e.slot; });
}

void RunQueuedEvents() {
  Kernel::MutexLock session(SessionLock());
  while (true) {
    Event e;
    {
      Kernel::MutexLock hold(EventQueueLock());
      if (events.empty() || LeaveWaitsForMessage(events, 0)) return;
      e = events.front();
    }
    // A host's join is answered by its table's join row: held in the joining column while its
    // fingerprint is awaited (in the wait room as in a running match), then by the host's
    // stage. A player joining a running match is taken in between turns: a turn that is being
    // simulated or waits for its turn-finished messages ends with the table it began with on
    // every machine. One that comes while the host holds every other move but its own is
    // taken at once: the set is reopened for it (told planning, its move completes the set), so
    // that it waits for no planning of the host's. The watchdog comes back for a join held.
    // "GamePhase" stays held from the answer to the join, so that the turn cannot start in
    // between (the joiner would be told a phase that is already gone).
    Kernel::MutexLock phase(GamePhaseLock());
    const uint8_t mode = NetworkModeNow();
    // A client's link ends after what its host said before the end: the messages its stage
    // holds (those behind a start the main thread has still to take, a drop of this player
    // among them) are taken first. The watchdog comes back for it.
    if (mode == 1 && !e.joined && HoldsMessages()) return;
    const bool hostsJoin = e.joined && mode == 2;
    const bool intoRunningMatch = hostsJoin && HostInMatch();
    HostAnswer join;
    bool joinWaits = false;
    if (hostsJoin) {
      const int64_t now = NowMs();
      const bool waitOver = now >= BoundEnds(e.queuedMs, fingerprintWaitMs.load(), now);
      join = AnswerJoin(e.slot, e.standing, waitOver);
      joinWaits = join.act == HostAct::kHold;
      // Held by the host's stage (its fingerprint is in, or no longer waited for): the set is
      // closed, and a joiner would be counted in the next.
      const bool forTheTurn = joinWaits && (e.standing != JoinStanding::kFingerprintAwaited || waitOver);
      if (forTheTurn && !e.waitSaid) {
        {
          Kernel::MutexLock hold(EventQueueLock());
          if (!events.empty()) events.front().waitSaid = true;
        }
        Console::Printf("Match: the join of connection %d waits for the end of the turn\n", int(e.slot));
      }
    }
    if (joinWaits) {
      bool leavePasses = false;
      {
        // A leave of another connection goes past the waiting join: the turn's end the join
        // waits for may itself wait for that leave (a player dropped for taking no part).
        // Each connection's own events keep their order.
        Kernel::MutexLock hold(EventQueueLock());
        for (size_t i = 1; i < events.size() && !leavePasses; ++i) {
          if (events[i].joined || LeaveWaitsForMessage(events, i)) continue;
          const int32_t slot = events[i].slot;
          if (std::any_of(events.begin(), events.begin() + long(i), [slot](const Event& x) { return x.slot == slot; }))
            continue;
          e = events[i];
          events.erase(events.begin() + long(i));
          leavePasses = true;
        }
      }
      if (!leavePasses) return;
    } else {
      Kernel::MutexLock hold(EventQueueLock());
      events.pop_front();
    }
    if (mode == 2) {
      const auto kept = keptForJoin.find(e.slot);
      std::deque<Bytes> messages;
      if (kept != keptForJoin.end()) {
        messages.swap(kept->second);
        keptForJoin.erase(kept);
      }
      if (e.joined) {
        TakeJoin(e.slot, e.name, join, messages);
        if (intoRunningMatch) MoveSetAfterJoin();
      } else {
        HostLeft(e.slot, e.why);
      }
    } else if (mode == 1) {
      if (e.joined) ClientConnected();
      else ClientDisconnected(e.why);
    }
  }
}

}  // namespace

void HandleQueuedEvents() { RunQueuedEvents(); }

Internal::MessageInHand::MessageInHand(int32_t slot) : slot_(slot >= 0 && slot < kMaxSlots ? slot : -1) {
  if (slot_ >= 0) messagesInHand[slot_].fetch_add(1);
  RunQueuedEvents();
  if (void (*hook)() = inHandHook.load()) hook();
}

Internal::MessageInHand::~MessageInHand() {
  if (slot_ >= 0) messagesInHand[slot_].fetch_sub(1);
}

void Internal::SetMessageInHandHookForTest(void (*hook)()) { inHandHook.store(hook); }

namespace {

// The queued join of the connection; null when none waits. Under the queue's lock.
Event* QueuedJoin(int32_t slot) VQ_REQUIRES(EventQueueLock()) {
  const auto waiting = std::find_if(events.begin(), events.end(), [slot](const Event& e) { return e.joined && e.slot == slot; });
  return waiting != events.end() ? &*waiting : nullptr;
}

}  // namespace

std::string Internal::QueuedJoinName(int32_t slot) {
  Kernel::MutexLock hold(EventQueueLock());
  const Event* e = QueuedJoin(slot);
  return e != nullptr ? std::string(e->name) : std::string();
}

void Internal::SetJoinStanding(int32_t slot, JoinStanding standing) {
  Kernel::MutexLock hold(EventQueueLock());
  if (Event* e = QueuedJoin(slot)) e->standing = standing;
}

void Internal::ResetJoinQueue() {
  Kernel::MutexLock session(SessionLock());
  keptForJoin.clear();
  Kernel::MutexLock hold(EventQueueLock());
  events.clear();
}

bool Internal::JoinQueued() {
  Kernel::MutexLock hold(EventQueueLock());
  return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.joined; });
}

size_t Internal::QueuedEvents() {
  Kernel::MutexLock hold(EventQueueLock());
  return events.size();
}

bool Internal::JoinWaitsFor(int32_t slot) {
  Kernel::MutexLock hold(EventQueueLock());
  return QueuedJoin(slot) != nullptr;
}

bool Internal::RoomKeptForJoin(int32_t slot) {
  const auto kept = keptForJoin.find(slot);
  return kept == keptForJoin.end() || kept->second.size() < kMostKeptForJoin;
}

bool Internal::KeepForJoin(int32_t slot, const uint8_t* payload, int32_t length) {
  {
    Kernel::MutexLock hold(EventQueueLock());
    if (QueuedJoin(slot) == nullptr) return false;
  }
  std::deque<Bytes>& kept = keptForJoin[slot];
  if (kept.size() >= kMostKeptForJoin) {
    Refuse("a message past those kept for its join", slot);
    return true;
  }
  kept.emplace_back(payload, payload + length);
  return true;
}

}  // namespace Match
