/*
 * Carries payloads from the send family to the sockets. Post either delivers at once or puts a
 * copy in the class-wide outbox, which DrainOutbox empties; both deliver under one order lock, and
 * that keeps sends in sequence. Deliver picks the route: TCP frames go through SendOrQueue, relays
 * through RelayOrHold, datagrams straight to the UDP socket. What a link cannot take yet stays in
 * its queue or relay room, guarded by its sendMutex, until FlushQueue or ServeRelays writes it
 * out. Senders work on link references copied under the inner lock, so a drop must first check
 * that the slot still holds the same link.
 */
#include "engine/services/Network/Internal.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace Network {

using detail::Diag;

namespace {

// How long a queue may sit without moving before its peer counts as lost: the lobby
// connection's, and a host's that serves logins. A game's player connections take theirs from
// the game (SetStallLimitMs).
constexpr uint32_t kSendLimitMs = 20000;
constexpr uint32_t kServerRoleSendLimitMs = 10000;
// A peer this far behind is not reading: well above what a turn's messages need, and small
// enough that a host with every slot full of such peers stays bounded.
constexpr size_t kQueueLimit = 1024 * 1024;

enum class UdpLines { kAll, kAllBut, kTo };

// Held while the outbox goes out, so that two threads draining it keep its order.
Kernel::Mutex& SendOrderLock() {
  // Allocated once and never deleted, so a thread that still sends while the process exits does
  // not meet a destroyed lock.
  static Kernel::Mutex* lock = new Kernel::Mutex("NetworkSendOrder", Kernel::LockRank::kSendOrder);
  return *lock;
}

Kernel::Mutex& OutboxLock() {
  static Kernel::Mutex* lock = new Kernel::Mutex("NetworkOutbox", Kernel::LockRank::kLeaf);
  return *lock;
}

}  // namespace

// A send that waits in the outbox. It owns a copy of the payload, since the caller's buffer may be
// gone by the time it is delivered, but `net` is a bare pointer: ForgetOutgoing has to remove the
// entries before their Network goes.
struct Network::Outgoing {
  Network* net;
  Route route;
  int32_t slot;
  std::vector<uint8_t> bytes;
  uint8_t kind;
  bool keep;
};

std::deque<Network::Outgoing*>& Network::Outbox() {
  static auto* outbox = new std::deque<Outgoing*>();  // outlives threads still sending at exit
  return *outbox;
}

// Two roads lead out of here. A thread that holds none of the locks, and finds the outbox empty,
// delivers in place with no copy; otherwise the payload is copied to the outbox's tail and a drain
// is asked for.
void Network::Post(Route route, int32_t slot, const void* payload, int32_t n, uint8_t kind, bool keep) {
  // The game's locks and the transport's own: nothing is sent while one is held.
  constexpr Kernel::LockRank kAfter = Kernel::LockRank::kMatchSession;
  if (!Kernel::HoldsFrom(kAfter)) {
    // Held through Deliver, so a drain or another direct send cannot slip in between the look at
    // the outbox and the write. It ends with this block, before the drain is requested, because
    // DrainOutbox takes it itself.
    Kernel::MutexLock order(SendOrderLock());
    bool empty = false;
    {
      Kernel::MutexLock box(OutboxLock());
      empty = Outbox().empty();
    }
    // Earlier sends that still wait must go first, so with a non-empty outbox even a thread free
    // of locks falls through and queues behind them.
    if (empty) {
      Deliver(route, slot, static_cast<const uint8_t*>(payload), n, kind, keep);
      return;
    }
  }
  auto* o = new Outgoing{this, route, slot, {}, kind, keep};
  if (payload != nullptr && n > 0) {
    const auto* p = static_cast<const uint8_t*>(payload);
    o->bytes.assign(p, p + n);
  }
  {
    Kernel::MutexLock box(OutboxLock());
    Outbox().push_back(o);
  }
  Kernel::WhenReleased(kAfter, &DrainOutbox, nullptr);
}

void Network::DrainOutbox(void*) {
  Kernel::MutexLock order(SendOrderLock());
  for (;;) {
    std::unique_ptr<Outgoing> o;
    {
      // The outbox lock covers only the pop. Deliver may drop a player and run the left callback,
      // and sends posted from there need this lock to add their own entries, which this same loop
      // then picks up.
      Kernel::MutexLock box(OutboxLock());
      if (Outbox().empty()) return;
      // The outbox holds plain pointers; from here the entry is owned locally and freed after its
      // delivery.
      o.reset(Outbox().front());
      Outbox().pop_front();
    }
    o->net->Deliver(o->route, o->slot, o->bytes.data(), int32_t(o->bytes.size()), o->kind, o->keep);
  }
}

// Taking the order lock first waits out a delivery in progress: DrainOutbox holds it from the pop
// to the end of Deliver, so once it is ours no entry of this peer is in flight outside the outbox.
// The two locks are taken in the same order as in Post and DrainOutbox.
void Network::ForgetOutgoing() {
  Kernel::MutexLock order(SendOrderLock());
  Kernel::MutexLock box(OutboxLock());
  std::deque<Outgoing*>& outbox = Outbox();
  for (auto it = outbox.begin(); it != outbox.end();) {
    if ((*it)->net != this) {
      ++it;
      continue;
    }
    delete *it;
    it = outbox.erase(it);
  }
}

// For most routes the payload is what goes to the peer. kForgetRelays and kDrop carry an argument
// in it instead, a bit mask or a link id, and do nothing when its size does not match. They travel
// this way so that they take effect at their place among the sends.
void Network::Deliver(Route route, int32_t slot, const uint8_t* payload, int32_t n, uint8_t kind, bool keep) {
  switch (route) {
    case Route::kAll: return DeliverTcp(true, -1, -1, payload, n);
    case Route::kAllBut: return DeliverTcp(true, slot, -1, payload, n);
    case Route::kTo: return DeliverTcp(false, -1, slot, payload, n);
    case Route::kServer: return DeliverToServer(payload, n);
    case Route::kUdpAll: return SendUdp(payload, n, true, -1, -1, int(UdpLines::kAll));
    case Route::kUdpAllBut: return SendUdp(payload, n, true, slot, -1, int(UdpLines::kAllBut));
    case Route::kUdpTo: return SendUdp(payload, n, false, -1, slot, int(UdpLines::kTo));
    case Route::kRelayTo: return DeliverRelay(slot, payload, n, kind, keep);
    case Route::kForgetRelays: {
      uint32_t kinds = 0;
      if (n != int32_t(sizeof kinds)) return;
      std::memcpy(&kinds, payload, sizeof kinds);
      for (const Destination& d : Destinations(true, -1, -1, false, nullptr)) {
        std::lock_guard<std::mutex> guard(d.link->sendMutex);
        d.link->relays.Forget(kinds);
      }
      return;
    }
    case Route::kDrop: {
      // The payload is the id of the link to drop: a slot taken again meanwhile is another's.
      uint64_t id = 0;
      if (n != int32_t(sizeof id)) return;
      std::memcpy(&id, payload, sizeof id);
      BothLocks locks;
      if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].link || slots_[size_t(slot)].link->id != id)
        return;
      // What was sent before still has to reach the peer: the link leaves its slot, and the
      // service thread ends it (a link whose send failed has nothing more to give).
      const LinkPtr link = slots_[size_t(slot)].link;
      if (!link->sendFailed.load()) AddEnding(link, slots_[size_t(slot)].tcpAddress.ip);
      DropPlayer(slot);
      return;
    }
  }
}

// Notes which link the slot holds now and posts the drop behind the sends made so far. If the slot
// changes hands before the drop's turn comes, the id no longer matches and the newcomer stays. The
// inner lock is let go before Post, which would otherwise find it held and take the outbox road.
void Network::DropAfterSends(int32_t slot) {
  uint64_t id = 0;
  {
    Kernel::MutexLock lock(InnerLock());
    if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].link) return;
    id = slots_[size_t(slot)].link->id;
  }
  Post(Route::kDrop, slot, &id, int32_t(sizeof id));
}

// Called once per destination, so a 100-byte payload sent to three players adds 300. The length is
// tested first because an empty payload has no first byte to read.
void Network::CountToPlayers(const uint8_t* payload, int32_t n) {
  if (n > 0 && payload[0] != Wire::kControl) playerBytes_.fetch_add(uint64_t(n));
}

// A host with an account table gets the fixed 10000 ms whatever SetStallLimitMs was given; a plain
// host or a client follows that setting.
uint32_t Network::SendLimitMs() const {
  return hostFlag_.load() && HasAccountTable() ? kServerRoleSendLimitMs : stallLimitMs_.load();
}

// Sends to all reach only slots marked connected, while a send to one slot needs just a usable
// link, so a player can be written to before being marked connected. An `except` of -1 matches no
// slot. The UDP link is copied under the same lock, so it belongs to the same moment as the
// addresses.
std::vector<Network::Destination> Network::Destinations(bool all, int32_t except, int32_t only, bool udp,
                                                        LinkPtr* udpLink) {
  // A snapshot under the inner lock: the sockets stay open through their references even if
  // another thread closes every slot while the frames go out.
  Kernel::MutexLock lock(InnerLock());
  std::vector<Destination> out;
  if (udpLink) *udpLink = udp_;
  const bool host = hostFlag_.load();
  auto usable = [&](const Slot& s, size_t i) {
    // A host's slot 0 is its listening socket; a datagram cannot go to an unknown port.
    return s.link && !(host && i == 0) && !(udp && s.udpAddress.port == 0);
  };
  if (all) {
    for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
      if (int32_t(i) == except || !usable(slots_[i], i) || !slots_[i].connected) continue;
      out.push_back({int32_t(i), slots_[i].link, slots_[i].udpAddress});
    }
  } else if (only >= 0 && size_t(only) < slots_.size() && usable(slots_[size_t(only)], size_t(only))) {
    out.push_back({only, slots_[size_t(only)].link, slots_[size_t(only)].udpAddress});
  }
  return out;
}

namespace {

// Writes until the socket is full; false on a socket error.
bool WriteSome(Platform::SocketHandle socket, const uint8_t* data, size_t n, size_t* written, int* error) {
  *written = 0;
  while (*written < n) {
    // Each pass offers what is left: of 1000 bytes, a first send that takes 600 leaves 400 for the
    // next. `written` stays right on failure too, and the callers credit it to the link's pace
    // either way.
    const long r = Platform::Send(socket, data + *written, n - *written);
    if (r > 0) {
      *written += size_t(r);
      continue;
    }
    const int e = Platform::LastSocketError();
    // A full socket is no error: the caller sees it by `written` being less than `n`. A return of
    // 0 is not excused in this way and ends as a failure.
    if (r < 0 && Platform::IsWouldBlock(e)) return true;
    *error = e;
    return false;
  }
  return true;
}

}  // namespace

// Tries the socket only when nothing is queued; otherwise the whole frame goes behind the queue,
// since writing it now would put it ahead of older bytes or into the middle of a frame. With an
// empty queue and 600 of 1000 bytes taken, the other 400 are queued and `wake` is set.
Network::SendOutcome Network::SendOrQueueLocked(Link& link, const uint8_t* data, size_t n, int* error,
                                                bool mayQueue, bool* wake) {
  const bool wasEmpty = link.queuedHead == link.queued.size();
  size_t written = 0;
  const bool ok = !wasEmpty || WriteSome(link.socket, data, n, &written, error);
  link.pace.Wrote(written);
  if (!ok) return SendOutcome::kError;
  if (written == n) return SendOutcome::kSent;
  // Part of the frame may already be on the wire here. A caller that forbids queueing has to drop
  // the link on this outcome, as Answer does, because the next frame would land inside the cut
  // one.
  if (!mayQueue) return SendOutcome::kOverflow;
  const size_t rest = n - written;
  // Only unwritten bytes count: with 1048000 waiting, 600 more would make 1048600, past the
  // 1048576 allowed, and the frame is refused whole.
  if (link.queued.size() - link.queuedHead + rest > kQueueLimit) return SendOutcome::kOverflow;
  if (wasEmpty) {
    link.queued.clear();
    link.queuedHead = 0;
    // Starts the stall clock with the new queue. The time left from an earlier queue could be old
    // enough for the peer to be dropped at the next check.
    link.lastProgressMs = Platform::Milliseconds();
    *wake = true;  // the service thread starts watching for room
  }
  link.queued.insert(link.queued.end(), data + written, data + n);
  return SendOutcome::kQueued;
}

Network::SendOutcome Network::SendOrQueue(Link& link, const uint8_t* data, size_t n, int* error, bool mayQueue) {
  bool wake = false;
  SendOutcome r = SendOutcome::kSent;
  {
    std::lock_guard<std::mutex> guard(link.sendMutex);
    r = SendOrQueueLocked(link, data, n, error, mayQueue, &wake);
  }
  // Raised after the send lock is released, as that lock is the last one and nothing else may be
  // taken under it.
  if (wake) wake_.Raise();
  return r;
}

size_t Network::AheadLocked(Link& link) {
  size_t untaken = 0, unsent = 0;
  // If the system cannot say what it holds, only our own queue is counted.
  if (!Platform::HeldForPeer(link.socket, &untaken, &unsent)) untaken = 0;
  return untaken + (link.queued.size() - link.queuedHead);
}

// Lets the link's relay room decide. A relay that may go now is written like any other frame and
// can still end up partly queued; a held one is copied into the room, and ServeRelays sends it
// later.
Network::SendOutcome Network::RelayOrHold(Link& link, const uint8_t* data, size_t n, uint8_t kind, bool keep,
                                          int* error) {
  bool wake = false;
  SendOutcome r = SendOutcome::kHeld;
  {
    // One lock from the look at the room to the write: a relay that waited cannot be passed by
    // a later one the service thread has not written yet.
    std::lock_guard<std::mutex> guard(link.sendMutex);
    switch (link.relays.Take(data, n, kind, keep, AheadLocked(link), link.pace.BytesPerSecond())) {
      case RelayRoom::Offer::kLeftOut: return SendOutcome::kLeftOut;
      case RelayRoom::Offer::kHeld:
        wake = true;  // the service thread looks for room sooner while relays wait
        break;
      case RelayRoom::Offer::kNow: r = SendOrQueueLocked(link, data, n, error, true, &wake); break;
    }
  }
  if (wake) wake_.Raise();
  return r;
}

// Updates the pace first, so the relays are judged by the newest rate, then sends from the oldest
// on until one does not fit. At 8000 bytes a second the lead is 4000 bytes: with 3000 ahead, a
// 900-byte relay goes and brings it to 3900, and a 200-byte one after it waits.
bool Network::ServeRelays(Link& link, int* error) {
  std::lock_guard<std::mutex> guard(link.sendMutex);
  size_t untaken = 0, unsent = 0;
  if (!Platform::HeldForPeer(link.socket, &untaken, &unsent)) untaken = unsent = 0;
  const size_t queued = link.queued.size() - link.queuedHead;
  link.pace.Look(Platform::Milliseconds(), untaken, unsent, queued);
  size_t ahead = untaken + queued;
  while (link.relays.NextFits(ahead, link.pace.BytesPerSecond())) {
    const std::vector<uint8_t> frame = link.relays.PopNext();
    bool wake = false;  // this is the thread that watches
    if (SendOrQueueLocked(link, frame.data(), frame.size(), error, true, &wake) == SendOutcome::kError) return false;
    // Added by hand instead of asking the system again. Whether the frame was sent or queued, it
    // is now ahead of the next relay.
    ahead += frame.size();
  }
  return true;
}

bool Network::RelaysWaiting(Link& link) {
  std::lock_guard<std::mutex> guard(link.sendMutex);
  return link.relays.Waiting();
}

// Returns a counted reference, so the socket stays open for the caller after the inner lock is
// released, even if the slot is emptied meanwhile.
Network::LinkPtr Network::SlotLink(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  if (slot < 0 || size_t(slot) >= slots_.size()) return nullptr;
  return slots_[size_t(slot)].link;
}

uint32_t Network::TakeRelaysLeftOut(int32_t slot) {
  const LinkPtr link = SlotLink(slot);
  if (!link) return 0;
  std::lock_guard<std::mutex> guard(link->sendMutex);
  return link->relays.TakeLeftOut();
}

bool Network::RelaysCaughtUp(int32_t slot) {
  const LinkPtr link = SlotLink(slot);
  if (!link) return false;
  std::lock_guard<std::mutex> guard(link->sendMutex);
  // Asks whether a frame of no bytes would fit: at 4000 bytes a second, up to 2000 bytes may still
  // be ahead. A slot without a link is not caught up.
  return !link->relays.Waiting() && RelayRoom::Fits(AheadLocked(*link), 0, link->pace.BytesPerSecond());
}

bool Network::FlushQueue(Link& link, int* error) {
  std::lock_guard<std::mutex> guard(link.sendMutex);
  if (link.queuedHead == link.queued.size()) return true;
  size_t written = 0;
  const bool ok = WriteSome(link.socket, link.queued.data() + link.queuedHead,
                            link.queued.size() - link.queuedHead, &written, error);
  link.pace.Wrote(written);
  // Progress is noted even when an error followed it. The head moves on instead of the bytes being
  // shifted down after each write.
  if (written > 0) {
    link.queuedHead += written;
    link.lastProgressMs = Platform::Milliseconds();
    if (link.queuedHead == link.queued.size()) {
      link.queued.clear();
      // Clearing alone would keep the capacity, and a peer that was slow once could hold up to its
      // whole queue's memory for the rest of the connection.
      link.queued.shrink_to_fit();
      link.queuedHead = 0;
    }
  }
  return ok;
}

bool Network::HasQueued(Link& link) {
  std::lock_guard<std::mutex> guard(link.sendMutex);
  return link.queuedHead != link.queued.size();
}

uint32_t Network::QueueStalledMs(Link& link, uint32_t now) {
  std::lock_guard<std::mutex> guard(link.sendMutex);
  return link.queuedHead == link.queued.size() ? 0 : now - link.lastProgressMs;
}

// Applies three separate limits: the hello wait to arrivals, SendLimitMs to player slots, and the
// fixed 20000 ms to the lobby connection, which SetStallLimitMs does not touch.
void Network::DropLateAndStalled() {
  const int64_t elapsed = Platform::ElapsedMilliseconds();
  const uint32_t now = uint32_t(elapsed);
  auto ran = [elapsed](uint32_t waited) { return detail::RanMs(elapsed, waited); };
  const uint32_t limit = SendLimitMs();
  // A negative wait becomes 0; cast directly, -1 would turn into 4294967295 and no arrival would
  // ever be late.
  const uint32_t helloLimit = uint32_t(std::max(0, detail::HelloWaitMs()));
  for (size_t i = 0; i < arrivals_.size();) {
    if (ran(now - arrivals_[i].acceptedMs) <= helloLimit) {
      ++i;
      continue;
    }
    // A copy, because the entry it comes from goes away in CloseArrival. The index is not advanced
    // afterwards: the next arrival moves into this place.
    const LinkPtr link = arrivals_[i].link;
    CloseArrival(link, arrivals_[i].hello.empty() ? "no hello in time" : "no slot came free in time");
  }
  // A drop may run a left callback that changes the table: it is looked at afresh each time.
  for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
    if (!slots_[i].link || (hostFlag_ && i == 0)) continue;
    if (const uint32_t stalled = ran(QueueStalledMs(*slots_[i].link, now)); stalled > limit) {
      Diag("Player timeout %i line %i\n", int(i), 1862);
      DropFor(int32_t(i), {LeftReason::Limit::kStalled, stalled, 0, 0});
    }
  }
  if (server_ && ran(QueueStalledMs(*server_, now)) > kSendLimitMs) {
    Diag("Player dropped line 1893\n");
    CloseServerConnection();
  }
}

// For senders, which work from a snapshot with no table lock held: by the time a send fails, the
// slot may be empty or belong to someone else, and then nothing is dropped.
void Network::DropIfStill(int32_t slot, const LinkPtr& link, const LeftReason& why) {
  BothLocks locks;
  if (SlotStillIs(slot, link)) DropFor(slot, why);
}

// A peer that closed its end simply left, so the reason stays empty; other errors are passed on to
// the left callback.
LeftReason SendFailure(int error) {
  if (Platform::IsPeerClosed(error)) return {};
  return {LeftReason::Limit::kSendFailed, 0, 0, error};
}

// The bound is given in units of 1024 bytes, so 1048576 is told as 1024.
LeftReason Network::FullQueue() { return {LeftReason::Limit::kQueueFull, 0, uint32_t(kQueueLimit / 1024), 0}; }

void Network::DropOnceRead(Link& link, int error) {
  // The error is stored before the flag, so whoever sees `sendFailed` set also finds the error
  // that caused it.
  link.sendError.store(error);
  link.sendFailed.store(true);
  wake_.Raise();
}

// Builds the frame once and writes the same bytes to each destination; a payload BuildFrame
// refuses reaches nobody. One peer's failure does not stop the loop, so the others still get the
// frame.
void Network::DeliverTcp(bool all, int32_t except, int32_t only, const uint8_t* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  for (const Destination& d : Destinations(all, except, only, false, nullptr)) {
    // A failed link can stay in its slot until what its peer sent has been read. Skipping it keeps
    // the failure from being reported again with each send.
    if (d.link->sendFailed.load()) continue;
    int error = 0;
    const SendOutcome r = SendOrQueue(*d.link, frame.TcpBytes(), frame.Length(), &error);
    if (r == SendOutcome::kSent || r == SendOutcome::kQueued) {
      CountToPlayers(payload, n);
      continue;
    }
    if (r == SendOutcome::kError && Platform::IsPeerClosed(error)) {
      // The peer closed its link: its end, not a fault of the network.
    } else if (!all) {
      if (r == SendOutcome::kError) Diag("Error in network, ln %i: %i", 1854, error);
      else Diag("Player timeout %i line %i\n", d.slot, 1862);
    } else if (r == SendOutcome::kError) {
      Diag("Error in network, ln 1741: %i", error);
    } else if (except < 0) {
      Diag("Player %i timeout line %i\n", d.slot, 1679);
    } else {
      Diag("Player kicked by timeout\n");
    }
    // The two failures end differently: after a socket error the peer's last words are read first,
    // while a full queue means it has stopped taking ours, and it is dropped at once.
    if (r == SendOutcome::kError) DropOnceRead(*d.link, error);
    else DropIfStill(d.slot, d.link, FullQueue());
  }
}

void Network::DeliverRelay(int32_t slot, const uint8_t* payload, int32_t n, uint8_t kind, bool keep) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  for (const Destination& d : Destinations(false, -1, slot, false, nullptr)) {
    if (d.link->sendFailed.load()) continue;
    int error = 0;
    const SendOutcome r = RelayOrHold(*d.link, frame.TcpBytes(), frame.Length(), kind, keep, &error);
    // A held relay is counted now, as ServeRelays does not count it when it finally goes out. One
    // left out is not counted and costs the peer nothing else.
    if (r == SendOutcome::kSent || r == SendOutcome::kQueued || r == SendOutcome::kHeld) CountToPlayers(payload, n);
    if (r != SendOutcome::kError) continue;
    if (!Platform::IsPeerClosed(error)) Diag("Error in network, ln %i: %i", 1854, error);
    DropOnceRead(*d.link, error);
  }
}

void Network::SendToAll(const void* payload, int32_t n) { Post(Route::kAll, -1, payload, n); }
void Network::SendToAllBut(const void* payload, int32_t n, int32_t slot) { Post(Route::kAllBut, slot, payload, n); }
void Network::SendTo(int32_t slot, const void* payload, int32_t n) { Post(Route::kTo, slot, payload, n); }
void Network::SendToServer(const void* payload, int32_t n) { Post(Route::kServer, -1, payload, n); }
void Network::SendUdpToAll(const void* payload, int32_t n) { Post(Route::kUdpAll, -1, payload, n); }
void Network::SendUdpToAllBut(const void* payload, int32_t n, int32_t slot) { Post(Route::kUdpAllBut, slot, payload, n); }
void Network::SendUdpTo(int32_t slot, const void* payload, int32_t n) { Post(Route::kUdpTo, slot, payload, n); }
void Network::RelayTo(int32_t slot, const void* payload, int32_t n, uint8_t kind, bool keep) {
  Post(Route::kRelayTo, slot, payload, n, kind, keep);
}
// The address of a parameter is enough here: Deliver reads it before Post returns, or the outbox
// entry keeps its own copy.
void Network::ForgetRelays(uint32_t kinds) { Post(Route::kForgetRelays, -1, &kinds, int32_t(sizeof kinds)); }

// Goes straight to the link and not through Post, so it does not wait for the outbox even when the
// caller holds the transport's locks.
void Network::Answer(int32_t slot, const LinkPtr& link, const uint8_t* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  int error = 0;
  // An answer is the first thing a connection receives: one that does not fit at once goes to
  // a peer that has not read its earlier answers, and such a peer gets no room at all.
  const SendOutcome r = SendOrQueue(*link, frame.TcpBytes(), frame.Length(), &error, false);
  if (r == SendOutcome::kError && !Platform::IsPeerClosed(error)) Diag("Error in network, ln %i: %i", 1854, error);
  if (r == SendOutcome::kOverflow) Diag("Player timeout %i line %i\n", slot, 1862);
  if (r == SendOutcome::kError) DropOnceRead(*link, error);
  if (r == SendOutcome::kOverflow) DropIfStill(slot, link, FullQueue());
}

// Unlike a player's link, the server's is closed on any failure without reading what is left on
// it.
void Network::DeliverToServer(const uint8_t* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  LinkPtr link;
  {
    Kernel::MutexLock lock(InnerLock());
    link = server_;
  }
  if (!link) return;
  int error = 0;
  const SendOutcome r = SendOrQueue(*link, frame.TcpBytes(), frame.Length(), &error);
  if (r == SendOutcome::kSent || r == SendOutcome::kQueued) return;
  if (r == SendOutcome::kError && !Platform::IsPeerClosed(error)) Diag("Error in network, ln 1741: %i", error);
  if (r == SendOutcome::kOverflow) Diag("Player dropped line 1893\n");
  BothLocks locks;
  // The locks were free during the send, so the lobby connection may have been replaced; only the
  // one that failed is closed.
  if (server_ == link) CloseServerConnection();
}

// Datagrams pass by the link's queue, pace and relay room: each is handed to the one UDP socket
// with the player's address. The player's TCP link comes along only to tell, after a failure,
// whether the slot is still the same player's.
void Network::SendUdp(const void* payload, int32_t n, bool all, int32_t except, int32_t only, int lines) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, false)) return;
  LinkPtr udp;
  const std::vector<Destination> destinations = Destinations(all, except, only, true, &udp);
  // Without a UDP socket the datagrams are lost; the players are not.
  if (!udp) return;
  for (const Destination& d : destinations) {
    const long r = Platform::SendTo(udp->socket, frame.UdpBytes(), frame.Length(), d.udpAddress);
    if (r >= 0) continue;
    // Read right after the failed call, before logging or another socket call can change it.
    const int error = Platform::LastSocketError();
    switch (UdpLines(lines)) {
      case UdpLines::kAll: Diag("Error in network, ln 1594: %i", int(r)); break;
      case UdpLines::kAllBut: Diag("Error in network, ln %i: %i", 1820, error); break;
      case UdpLines::kTo: Diag("Error in network, ln 1717: %i", error); break;
    }
    DropIfStill(d.slot, d.link, SendFailure(error));
  }
}

// Asks without waiting whether a frame would go out at once. It is not a pure query: a socket
// error found here drops the player.
bool Network::CanSend(int32_t slot) {
  LinkPtr link;
  {
    Kernel::MutexLock lock(InnerLock());
    if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].link) return false;
    link = slots_[size_t(slot)].link;
  }
  // Even if the socket has room, a new frame would join the queue behind older bytes.
  if (HasQueued(*link)) return false;
  const int w = Platform::WaitWritable(link->socket, 0);
  if (w < 0) {
    DropIfStill(slot, link, SendFailure(Platform::LastSocketError()));
    return false;
  }
  return w == 1;
}

}  // namespace Network
