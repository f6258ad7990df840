#include "engine/core/ByteStream.h"
#include "engine/services/Network/Internal.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"

#include <cstring>

namespace Network {

using detail::CallbackScope;
using detail::Diag;
using detail::TheCallbacks;

namespace {

// The longest wait of one pass: it bounds how late a keep-alive goes out.
constexpr int kPassWaitMs = 200;
// While relays wait for room on a link, it is looked at this often.
constexpr int kRelayPassWaitMs = 20;
constexpr double kKeepAliveSeconds = 4.0;
// How long a dropped connection's last sends may take, as any send's.
constexpr uint32_t kEndingLimitMs = 20000;

enum class Watch { kSlot, kArrival, kServer, kUdp, kEnding, kWake };

struct Watched {
  Watch kind;
  int32_t slot;
  uint64_t id;
  std::shared_ptr<void> hold;  // keeps the socket open for the wait, and only for the wait
  bool wantWrite = false;      // it has queued bytes
  bool sendFailed = false;     // a send to it had failed before the wait
};

}  // namespace

// Exempt from the lock analysis: it releases locks its caller's caller took (the service
// loop's pass), which the analysis, one function at a time, cannot see.
template <class F>
void Network::Unlocked(F f) VQ_NO_THREAD_SAFETY_ANALYSIS {
  InnerLock().Unlock();
  OuterLock().Unlock();
  f();
  OuterLock().Lock();
  InnerLock().Lock();
}

void Network::ServiceLoop() {
  // The thread's own buffers: a frame handed to a callback stays valid whatever the callback
  // does to the connection it came from.
  auto scratch = std::make_unique<uint8_t[]>(kMaxFrame);
  auto datagram = std::make_unique<uint8_t[]>(kMaxDatagram);
  std::vector<Watched> watched;
  std::vector<Platform::PollEntry> entries;

  while (alive_.load()) {
    const uint64_t pass = passes_.fetch_add(1) + 1;
    // 1-2. The sockets to wait on, taken under the locks; the wait itself holds none, and
    // the references keep every socket open until the pass has looked at it.
    watched.clear();
    entries.clear();
    bool relaysWait = false;
    {
      BothLocks locks;
      if (!alive_.load()) break;
      for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
        if (!slots_[i].link) continue;
        // A full host leaves new connections pending instead of spinning on them.
        if (hostFlag_ && i == 0 && FreeSlot() < 0) continue;
        const LinkPtr& link = slots_[i].link;
        const bool failed = link->sendFailed.load();
        watched.push_back({Watch::kSlot, int32_t(i), link->id, link, HasQueued(*link) && !failed, failed});
        relaysWait = relaysWait || (!failed && RelaysWaiting(*link));
      }
      // An arrival waiting for a slot is read only while its reader has room: then the rest
      // waits in the system's buffers.
      for (Arrival& a : arrivals_)
        if (a.reader->SpaceLeft() > 0) watched.push_back({Watch::kArrival, -1, a.link->id, a.link});
      for (const Ending& e : ending_) watched.push_back({Watch::kEnding, -1, e.link->id, e.link, HasQueued(*e.link)});
      if (server_) watched.push_back({Watch::kServer, -1, server_->id, server_, HasQueued(*server_)});
      if (udp_) watched.push_back({Watch::kUdp, -1, udp_->id, udp_});
    }
    for (const Watched& w : watched) {
      Platform::PollEntry e;
      e.socket = static_cast<Link*>(w.hold.get())->socket;
      e.wantWrite = w.wantWrite;
      entries.push_back(e);
    }
    Platform::PollEntry wakeEntry;
    wakeEntry.socket = wake_.Handle();
    entries.push_back(wakeEntry);

    // 3. Wait.
    const int ready = Platform::Poll(entries.data(), entries.size(), relaysWait ? kRelayPassWaitMs : kPassWaitMs);
    // Nothing to read on any player connection: what they had sent before this pass began
    // has been read.
    bool playersReadable = ready < 0;
    for (size_t k = 0; k < watched.size() && !playersReadable; ++k)
      playersReadable = watched[k].kind == Watch::kSlot && !(hostFlag_ && watched[k].slot == 0) &&
                        (entries[k].readable || entries[k].failed);
    if (!playersReadable) readAllPass_.store(pass);
    // A socket closed meanwhile goes now, before the locks: whoever closed it may be waiting
    // for its port.
    for (Watched& w : watched) w.hold.reset();

    BothLocks locks;
    if (entries.back().readable) wake_.Drain();

    // 4. Keep-alive, and the connections that have had their time (a player connection whose
    // send had failed, once nothing is left to read from it); a slot freed meanwhile goes to an
    // arrival that has said hello.
    KeepAlive();
    for (size_t k = 0; k < watched.size() && ready >= 0; ++k) {
      if (watched[k].kind != Watch::kSlot || !watched[k].sendFailed) continue;
      if (entries[k].readable || entries[k].failed) continue;
      const size_t slot = size_t(watched[k].slot);
      if (slot < slots_.size() && slots_[slot].link && slots_[slot].link->id == watched[k].id)
        DropFor(watched[k].slot, SendFailure(slots_[slot].link->sendError.load()));
    }
    DropLateAndStalled();
    for (size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].kind != Watch::kEnding) continue;
      const bool found = ready > 0;
      ServeEnding(watched[k].id, found && entries[k].readable, found && entries[k].writable, found && entries[k].failed,
                  scratch.get());
    }
    CloseEndings(false);
    SeatWaiting(scratch.get());
    ServeLinks();

    // 5-6.
    if (ready < 0) {
      Platform::YieldThread();
      continue;
    }
    if (!alive_.load()) break;
    if (ready == 0) continue;

    // 7. Lobby connection, 8. UDP, 9. arrivals and player slots.
    for (size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].kind != Watch::kServer || !(entries[k].readable || entries[k].failed)) continue;
      if (!server_ || server_->id != watched[k].id) continue;
      const LinkPtr link = server_;
      ServeLobby(link, entries[k].failed, scratch.get());
    }
    for (size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].kind != Watch::kUdp || !(entries[k].readable || entries[k].failed)) continue;
      if (!udp_ || udp_->id != watched[k].id) continue;
      const LinkPtr link = udp_;
      ServeUdp(link, entries[k].failed, datagram.get());
    }
    for (size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].kind != Watch::kArrival || !(entries[k].readable || entries[k].failed)) continue;
      for (const Arrival& a : arrivals_) {
        if (a.link->id != watched[k].id) continue;
        const LinkPtr link = a.link;
        ServeArrival(link, entries[k].failed);
        break;
      }
    }
    for (size_t k = 0; k < watched.size(); ++k) {
      if (watched[k].kind != Watch::kSlot || !(entries[k].readable || entries[k].failed)) continue;
      const size_t slot = size_t(watched[k].slot);
      if (slot >= slots_.size() || !slots_[slot].link || slots_[slot].link->id != watched[k].id) continue;
      const LinkPtr link = slots_[slot].link;
      ServeSlot(watched[k].slot, link, entries[k].failed, scratch.get());
    }
    SeatWaiting(scratch.get());
    // Queued bytes go out as the peers make room; no peer is ever waited for.
    for (size_t k = 0; k < watched.size(); ++k) {
      if (!entries[k].writable) continue;
      int error = 0;
      if (watched[k].kind == Watch::kServer) {
        if (!server_ || server_->id != watched[k].id || FlushQueue(*server_, &error)) continue;
        if (!Platform::IsPeerClosed(error)) Diag("Error in network, ln 1741: %i", error);
        LoseServer();
      } else if (watched[k].kind == Watch::kSlot) {
        const size_t slot = size_t(watched[k].slot);
        if (slot >= slots_.size() || !slots_[slot].link || slots_[slot].link->id != watched[k].id) continue;
        if (FlushQueue(*slots_[slot].link, &error) && ServeRelays(*slots_[slot].link, &error)) continue;
        if (!Platform::IsPeerClosed(error)) Diag("Error in network, ln %i: %i", 1854, error);
        DropOnceRead(*slots_[slot].link, error);
      }
    }
  }
}

void Network::ServeEnding(uint64_t id, bool readable, bool writable, bool failed, uint8_t* scratch) {
  for (Ending& e : ending_) {
    if (e.link->id != id || e.done) continue;
    int error = 0;
    if (writable && !FlushQueue(*e.link, &error)) e.done = true;
    if (readable || failed) {
      // Read only to keep the system from answering with a reset; its end or an error is the
      // peer's close.
      const long got = Platform::Receive(e.link->socket, scratch, kMaxFrame);
      if (got == 0 || (got < 0 && !Platform::IsWouldBlock(Platform::LastSocketError()))) e.done = true;
    }
    if (!e.done && !e.sendingEnded && !HasQueued(*e.link)) {
      Platform::ShutdownSending(e.link->socket);
      e.sendingEnded = true;
    }
    return;
  }
}

void Network::CloseEndings(bool all) {
  const int64_t elapsed = Platform::ElapsedMilliseconds();
  const uint32_t now = uint32_t(elapsed);
  for (size_t i = 0; i < ending_.size();) {
    if (!all && !ending_[i].done && detail::RanMs(elapsed, now - ending_[i].sinceMs) <= kEndingLimitMs) {
      ++i;
      continue;
    }
    CloseEnding(i);
  }
}

void Network::CloseEnding(size_t i) {
  Platform::ShutdownSocket(ending_[i].link->socket);
  ending_.erase(ending_.begin() + long(i));
}

size_t Network::EndingsFrom(uint32_t ip) const {
  size_t n = 0;
  for (const Ending& e : ending_) n += e.ip == ip;
  return n;
}

// Peers that never close their end cannot cut another address's last word short: an address
// past its share loses its own oldest, and past the whole bound the address that holds the
// most loses its oldest. The newcomer counts with its address, and among addresses that hold
// equally many its own gives way first: when every address holds one, a newcomer from yet
// another address is itself closed at once, as a plain drop would be.
void Network::AddEnding(const LinkPtr& link, uint32_t ip) {
  link->ending.store(true);
  ending_.push_back({link, ip, uint32_t(Platform::ElapsedMilliseconds())});
  for (;;) {
    uint32_t loser = ip;
    if (EndingsFrom(ip) <= kMostEndingsPerAddress) {
      if (ending_.size() <= kMostEndings) break;
      size_t most = EndingsFrom(ip);
      // Oldest first: among other addresses that hold equally many, the one that has waited
      // longest gives way.
      for (const Ending& e : ending_) {
        const size_t held = EndingsFrom(e.ip);
        if (held > most) {
          most = held;
          loser = e.ip;
        }
      }
    }
    for (size_t i = 0; i < ending_.size(); ++i) {
      if (ending_[i].ip != loser) continue;
      CloseEnding(i);
      break;
    }
  }
  wake_.Raise();
}

void Network::ServeLinks() {
  for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
    if (!slots_[i].link || (hostFlag_ && i == 0) || slots_[i].link->sendFailed.load()) continue;
    int error = 0;
    if (ServeRelays(*slots_[i].link, &error)) continue;
    if (!Platform::IsPeerClosed(error)) Diag("Error in network, ln %i: %i", 1854, error);
    DropOnceRead(*slots_[i].link, error);
  }
}

void Network::KeepAlive() {
  const double now = FrameSeconds();
  if (now - lastKeepAlive_ > kKeepAliveSeconds && !HasAccountTable()) {
    lastKeepAlive_ = now;
    const uint8_t keepAlive[2] = {Wire::kControl, Wire::kKeepAlive};
    Deliver(Route::kUdpAll, -1, keepAlive, 2);
  }
}

void Network::LoseServer() {
  if (loggedIn_.load()) {
    loggedIn_.store(false);
    if (LobbyDisconnectedCallback disconnected = TheCallbacks().lobbyDisconnected.load()) {
      CallbackScope scope(this);
      disconnected();
    }
  }
  serverOpen_.store(false);
  Release(server_);
  serverReader_.reset();
}

void Network::ServeLobby(const LinkPtr& link, bool failed, uint8_t* scratch) {
  if (failed || !serverReader_) {
    LoseServer();
    return;
  }
  FrameReader* reader = serverReader_.get();
  const long got = Platform::Receive(link->socket, reader->Space(), reader->SpaceLeft());
  if (got == 0 || (got < 0 && !Platform::IsWouldBlock(Platform::LastSocketError()))) {
    LoseServer();
    return;
  }
  if (got < 0) return;
  reader->Commit(size_t(got));

  for (;;) {
    if (server_ != link || !serverReader_) return;
    const uint8_t* payload;
    int32_t length;
    const FrameReader::Result r = serverReader_->Next(&payload, &length);
    if (r == FrameReader::Result::kNeedMore) return;
    if (r == FrameReader::Result::kBadLength) {
      LoseServer();
      return;
    }
    std::memcpy(scratch, payload, size_t(length));

    if (scratch[0] == Wire::kControl) {
      if (length < 2) continue;  // a control message without its status
      const int8_t status = int8_t(scratch[1]);
      if (status == Wire::kAccepted || status == Wire::kAcceptedNewAccount) {
        if (length < Wire::kLoginAnswerMinSize) continue;
        serverOpen_.store(true);
        status_.store(status);
        Core::ByteReader answer(scratch, size_t(length));
        answer.skip(Wire::kOffVersion);
        playerId_.store(answer.i32());
        if (LobbyConnectedCallback connected = TheCallbacks().lobbyConnected.load()) {
          const std::string name = name_;
          CallbackScope scope(this);
          connected(playerId_.load(), name.c_str());
        }
        loggedIn_.store(true);
      } else {
        status_.store(status);
      }
      continue;
    }
    if (LobbyMessageCallback message = TheCallbacks().lobbyMessage.load()) {
      Unlocked([&] {
        CallbackScope scope(this);
        message(scratch, length);
      });
    }
  }
}

void Network::ServeUdp(const LinkPtr& link, bool failed, uint8_t* datagram) {
  if (failed) {
    // Logged, not shown: a box here would wait for the user with both locks held.
    detail::Box("AHHH", "Error line 419 (or the &fserror part) of Network", true);
    Platform::TakeSocketError(link->socket);
    return;
  }
  Platform::NetAddress from;
  bool truncated = false;
  const long n = Platform::ReceiveFrom(link->socket, datagram, kMaxDatagram, &from, &truncated);
  // A datagram needs the magic and at least one payload byte; an oversized one is cut and
  // therefore no message at all.
  if (n < 5 || truncated || !HasMagic(datagram) || slots_.empty()) {
    if (n < 0) Platform::TakeSocketError(link->socket);
    Platform::YieldThread();
    return;
  }
  const bool control = datagram[4] == Wire::kControl;
  int32_t found = -1;
  for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
    const Slot& s = slots_[i];
    if (!s.link || !s.connected || s.udpAddress.ip != from.ip) continue;
    if (s.udpAddress.port == from.port || (s.udpAddress.port == 0 && control)) {
      found = int32_t(i);
      break;
    }
  }
  if (found < 0) return;

  if (control) {
    if (n < 6 || datagram[5] != Wire::kPing) return;  // keep-alives and cut messages
    if (hostFlag_) {
      slots_[size_t(found)].udpAddress.port = from.port;
      const uint8_t ping[2] = {Wire::kControl, Wire::kPing};
      Deliver(Route::kUdpTo, found, ping, 2);
    } else {
      udpState_.store(3);
    }
    return;
  }
  if (MessageCallback message = TheCallbacks().message.load()) {
    Unlocked([&] {
      CallbackScope scope(this);
      message(found, datagram + 4, int32_t(n - 4));
    });
  }
}

void Network::ServeSlot(int32_t slot, const LinkPtr& link, bool failed, uint8_t* scratch) {
  if (failed) {
    DropPlayer(slot);
    return;
  }
  if (hostFlag_ && slot == 0) {
    AcceptArrivals();
    return;
  }
  Slot& s = slots_[size_t(slot)];
  if (!s.reader) s.reader = std::make_unique<FrameReader>();
  const long got = Platform::Receive(link->socket, s.reader->Space(), s.reader->SpaceLeft());
  if (got == 0 || (got < 0 && !Platform::IsWouldBlock(Platform::LastSocketError()))) {
    DropPlayer(slot);
    return;
  }
  if (got < 0) return;
  s.reader->Commit(size_t(got));
  HandleSlotFrames(slot, link, scratch);
}

void Network::HandleSlotFrames(int32_t slot, const LinkPtr& link, uint8_t* scratch) {
  // Every whole frame that arrived; each one may end the connection.
  for (;;) {
    if (!SlotStillIs(slot, link) || !slots_[size_t(slot)].reader) return;
    const uint8_t* payload;
    int32_t length;
    const FrameReader::Result r = slots_[size_t(slot)].reader->Next(&payload, &length);
    if (r == FrameReader::Result::kNeedMore) return;
    if (r == FrameReader::Result::kBadLength) {
      DropPlayer(slot);
      return;
    }
    std::memcpy(scratch, payload, size_t(length));
    HandlePlayerFrame(slot, link, scratch, length);
  }
}

void Network::HandlePlayerFrame(int32_t slot, const LinkPtr& link, uint8_t* payload, int32_t length) {
  if (payload[0] == Wire::kControl) {
    if (length < 2) return;  // a control message without its sub-type
    if (payload[1] == Wire::kHelloOrLogin) {
      if (hostFlag_) {
        // The connection's hello or login seated it (SeatWaiting); one connection is one
        // player, so another one ends the connection: its player leaves once, as for a lost
        // link, and it is sent nothing more.
        Diag("Player %i said hello again: dropped\n", int(slot));
        DropPlayer(slot);
      } else {
        // The host's answer: where its datagrams come from.
        if (length < Wire::kOffUdpPort + 2) return;
        Slot& s = slots_[size_t(slot)];
        s.udpAddress = s.tcpAddress;
        s.udpAddress.port = Wire::GetPort(payload + Wire::kOffUdpPort);
        if (JoinedCallback joined = TheCallbacks().joined.load()) {
          const std::string name = name_;
          CallbackScope scope(this);
          joined(slot, name.c_str());
        }
        if (SlotStillIs(slot, link)) slots_[size_t(slot)].connected = true;
      }
    } else if (!hostFlag_) {
      status_.store(int8_t(payload[1]));
    }
    return;
  }
  if (MessageCallback message = TheCallbacks().message.load()) {
    Unlocked([&] {
      CallbackScope scope(this);
      message(slot, payload, length);
    });
  }
}

// A refused hello or login ends the connection.
void Network::HandleHello(int32_t slot, const LinkPtr& link, const uint8_t* payload) {
  Wire::Hello hello;
  Wire::ReadHello(payload, Wire::kHelloSize, &hello);
  uint8_t answer[Wire::kHelloSize];
  std::memcpy(answer, payload, sizeof answer);

  // Versions must match exactly, bit for bit.
  if (Wire::FloatBits(hello.version) != Wire::FloatBits(version_)) {
    answer[Wire::kOffStatus] = uint8_t(Wire::kVersionRefused);
    Answer(slot, link, answer, Wire::kHelloSize);
    if (SlotStillIs(slot, link)) DropPlayer(slot);
    return;
  }
  Slot& s = slots_[size_t(slot)];
  s.playerId = hello.playerId;
  s.udpAddress = s.tcpAddress;
  s.udpAddress.port = 0;
  Wire::PutPort(answer + Wire::kOffUdpPort, udpPort_.load());
  Answer(slot, link, answer, Wire::kHelloSize);
  if (!SlotStillIs(slot, link)) return;
  Slot& again = slots_[size_t(slot)];
  std::memcpy(again.name, hello.name, sizeof again.name);
  again.version = hello.version;
  if (JoinedCallback joined = TheCallbacks().joined.load()) {
    CallbackScope scope(this);
    joined(slot, hello.name);
  }
  if (SlotStillIs(slot, link)) slots_[size_t(slot)].connected = true;
}

void Network::HandleLogin(int32_t slot, const LinkPtr& link, const uint8_t* payload, int32_t length) {
  Wire::Login login;
  // A match host serves no logins, and a cut login is no login.
  if (!HasAccountTable() || !Wire::ReadLogin(payload, length, &login)) {
    DropPlayer(slot);
    return;
  }
  MaskPassword(login.password);
  uint8_t answer[Wire::kLoginSize];
  std::memcpy(answer, payload, sizeof answer);
  std::memcpy(answer + Wire::kOffLoginPassword, login.password, sizeof login.password);

  const LoginResult result = ServeLogin(login.name, login.password, slot, TheCallbacks().filter.load());
  answer[Wire::kOffStatus] = uint8_t(result.status);
  if (result.status != Wire::kAccepted && result.status != Wire::kAcceptedNewAccount) {
    Answer(slot, link, answer, Wire::kHelloSize);
    if (SlotStillIs(slot, link)) DropPlayer(slot);
    return;
  }
  Slot& s = slots_[size_t(slot)];
  s.version = login.version;
  Core::ByteWriter(answer + Wire::kOffVersion, 4).i32(result.index);
  s.udpAddress = s.tcpAddress;
  s.udpAddress.port = login.udpPort;
  Wire::PutPort(answer + Wire::kOffUdpPort, udpPort_.load());
  s.playerId = result.index;
  Answer(slot, link, answer, Wire::kHelloSize);
  if (!SlotStillIs(slot, link)) return;
  std::memcpy(slots_[size_t(slot)].name, login.name, sizeof login.name);
  if (JoinedCallback joined = TheCallbacks().joined.load()) {
    CallbackScope scope(this);
    joined(slot, login.name);
  }
  if (SlotStillIs(slot, link)) slots_[size_t(slot)].connected = true;
}

}  // namespace Network
