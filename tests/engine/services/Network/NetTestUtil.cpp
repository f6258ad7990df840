/*
 * Records what the network layer reports through plain-function callbacks and gives tests raw
 * loopback sockets to drive the other end by hand. Each callback adds an event to one shared
 * recorder under its mutex and wakes waiting tests, which search the events gathered since the
 * last clear. Tests clear and install the recorder before they host or connect, since callbacks
 * reach it only once registered. The raw TCP and UDP helpers bypass the network class, so a test
 * chooses the exact bytes sent and sees the exact bytes that come back.
 */
#include "NetTestUtil.h"

#include "engine/services/Network/Frame.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

namespace nettest {

namespace {

// Created by the first Get and never deleted, so a callback that runs late still finds a live
// recorder.
Recorder* theRecorder = nullptr;

// A null name is stored as an empty string, because a std::string cannot be built from a null
// pointer.
void OnJoined(int32_t slot, const char* name) {
  Recorder::Get().Add({Network::Network::CallbackSource(), Kind::kJoined, slot, name ? name : "", {}});
}
void OnLeft(int32_t slot, const Network::LeftReason& why) {
  Recorder::Get().Add({Network::Network::CallbackSource(), Kind::kLeft, slot, "", {}, why});
}
// Records the message before acting on it, so a waiting test can see the event while the callback
// is still relaying, echoing or being held.
void OnMessage(int32_t slot, const uint8_t* p, int32_t n) {
  Network::Network* source = Network::Network::CallbackSource();
  Recorder::Get().Add({source, Kind::kMessage, slot, "", std::vector<uint8_t>(p, p + n)});
  if (Recorder::Get().relay && source && source->IsHost()) source->SendToAllBut(p, n, slot);
  if (Recorder::Get().echo && source && source->IsHost()) source->SendTo(slot, p, n);
  Recorder& r = Recorder::Get();
  // Only a client is held. A host returns here, so it keeps serving its players while the test
  // stalls one of them.
  if (source == nullptr || source->IsHost() || !r.hold.load()) return;
  r.holding = true;
  // The unsigned difference from this start stays right even if the millisecond counter wraps
  // during the wait.
  const uint32_t start = Platform::Milliseconds();
  while (r.hold.load() && Platform::Milliseconds() - start < 10000) Platform::SleepMilliseconds(1);
  r.holding = false;
}
void OnLobbyConnected(int32_t id, const char* name) {
  Recorder::Get().Add({Network::Network::CallbackSource(), Kind::kLobbyConnected, id, name ? name : "", {}});
}
void OnLobbyDisconnected() {
  Recorder::Get().Add({Network::Network::CallbackSource(), Kind::kLobbyDisconnected, -1, "", {}});
}
void OnLobbyMessage(const uint8_t* p, int32_t n) {
  Recorder::Get().Add({Network::Network::CallbackSource(), Kind::kLobbyMessage, -1, "", std::vector<uint8_t>(p, p + n)});
}
void OnBox(const char* line) { Recorder::Get().AddBox(line); }

}  // namespace

Recorder& Recorder::Get() {
  if (!theRecorder) theRecorder = new Recorder();
  return *theRecorder;
}

// Being a member, it can only run once Get has made the recorder, so no callback is registered
// before there is an object to receive it.
void Recorder::Install() {
  Network::Network::SetSessionCallbacks(&OnJoined, &OnLeft, &OnMessage);
  Network::Network::SetLobbyCallbacks(&OnLobbyConnected, &OnLobbyDisconnected, nullptr, &OnLobbyMessage);
  Platform::SetMessageBoxLog(&OnBox);
  // The test's own thread plays the program's main thread: boxes raised on others wait for it.
  Platform::SetMainThread();
}

// Dropping `hold` also releases a callback that is being held, at its next one-millisecond check.
// `holding` is left alone because that callback resets it on its way out. The registered callbacks
// stay in place.
void Recorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  boxes_.clear();
  relay = false;
  echo = false;
  hold = false;
}

void Recorder::Add(Event e) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(e));
  changed_.notify_all();
}

void Recorder::AddBox(const char* line) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.emplace_back(line);
  changed_.notify_all();
}

void Recorder::SetRelay(bool on) { relay = on; }

// Returns a copy, so the caller can walk it without the lock while service threads go on adding
// events.
std::vector<Event> Recorder::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> Recorder::Boxes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

// The predicate is tested at once and again after each wake-up, so events that came before the
// call count too. It runs with the mutex held and must not call Events, Count or another method
// that locks, or it would deadlock. On a timeout the result is that of one last test.
bool Recorder::WaitFor(const std::function<bool(const std::vector<Event>&)>& pred, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(events_); });
}

// Returns the earliest match since the last Clear, not the next one to arrive: a second wait with
// the same arguments gives the same event again. To wait for a repeat, use WaitFor with a
// predicate that counts.
std::optional<Event> Recorder::WaitEvent(Network::Network* source, Kind kind, int32_t slot, int timeoutMs) {
  std::optional<Event> found;
  WaitFor(
      [&](const std::vector<Event>& events) {
        for (const Event& e : events) {
          // The wildcard is -2 because -1 is already taken as the slot of lobby events that have
          // none.
          if (e.source == source && e.kind == kind && (slot == -2 || e.slot == slot)) {
            found = e;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

size_t Recorder::Count(Network::Network* source, Kind kind, int32_t slot) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const Event& e : events_) n += e.source == source && e.kind == kind && (slot == -2 || e.slot == slot);
  return n;
}

Platform::NetAddress Loopback(uint16_t port) { return Platform::MakeAddress(127, 0, 0, 1, port); }

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The leading word counts its own two bytes and goes low byte first: a 3-byte payload gives 05 00
// and then the payload. The size is not checked, and the word can describe at most 65533 payload
// bytes.
std::vector<uint8_t> TcpFrame(const std::vector<uint8_t>& payload) {
  const size_t word = payload.size() + 2;
  std::vector<uint8_t> out{uint8_t(word & 0xFF), uint8_t(word >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Needs no length word, since a datagram keeps its own boundaries; only the four tag bytes go in
// front.
std::vector<uint8_t> Datagram(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out{'q', 'K', 'o', 'r'};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A failure at any step leaves the handle at kNoSocket, so callers check ok() before using the
// connection.
RawTcp::RawTcp(uint16_t port, uint32_t sourceIp, int receiveBuffer) : socket_(Platform::CreateTcpSocket()) {
  if (socket_ == Platform::kNoSocket) return;
  // Set before connecting, because the buffer size bears on the window that TCP offers during the
  // handshake.
  if (receiveBuffer > 0) setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (sourceIp != 0) {
    // The platform binds to any address only; a test stands in for other machines.
    sockaddr_in from{};
    // The port stays zero from the initializer, so the system picks one and only the source
    // address is fixed.
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(sourceIp);
    if (bind(socket_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) {
      Close();
      return;
    }
  }
  if (!Platform::Connect(socket_, Loopback(port))) Close();
}

RawTcp::~RawTcp() { Close(); }

void RawTcp::Close() {
  Platform::CloseSocket(socket_);
  socket_ = Platform::kNoSocket;
}

// A single send may take only part of the bytes, so it loops until all are handed over. Empty
// input succeeds without touching the socket.
bool RawTcp::Send(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const long r = Platform::Send(socket_, bytes.data() + sent, bytes.size() - sent);
    if (r <= 0) return false;
    sent += size_t(r);
  }
  return true;
}

// Bytes read beyond the first frame stay in `pending_` for the next call, so two frames that
// arrive together come out one by one. Buffered data is looked at before the clock, so a frame
// already whole is returned even with a timeout of zero.
std::optional<std::vector<uint8_t>> RawTcp::ReadFrame(int timeoutMs) {
  const uint32_t start = Platform::Milliseconds();
  for (;;) {
    if (pending_.size() >= 2) {
      const size_t word = size_t(pending_[0]) | (size_t(pending_[1]) << 8);
      // A word below 2 could not even cover itself and would put the payload's end before its
      // start. A word of exactly 2 yields an empty payload, which is not the same as no result.
      if (word >= 2 && pending_.size() >= word) {
        std::vector<uint8_t> payload(pending_.begin() + 2, pending_.begin() + long(word));
        pending_.erase(pending_.begin(), pending_.begin() + long(word));
        return payload;
      }
    }
    // Worked out anew on each pass, so the timeout bounds the whole call rather than each read.
    const int left = timeoutMs - int(Platform::Milliseconds() - start);
    if (left <= 0) return std::nullopt;
    Platform::PollEntry e;
    e.socket = socket_;
    if (Platform::Poll(&e, 1, left) <= 0) return std::nullopt;
    uint8_t buf[4096];
    const long n = Platform::Receive(socket_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    pending_.insert(pending_.end(), buf, buf + n);
  }
}

bool RawTcp::ClosedWithin(int timeoutMs) {
  const uint32_t start = Platform::Milliseconds();
  for (;;) {
    const int left = timeoutMs - int(Platform::Milliseconds() - start);
    if (left <= 0) return false;
    Platform::PollEntry e;
    e.socket = socket_;
    if (Platform::Poll(&e, 1, left) <= 0) return false;
    uint8_t buf[4096];
    const long n = Platform::Receive(socket_, buf, sizeof buf);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (n <= 0) return true;
  }
}

// Port 0 lets the system choose a free port, which Port() then reads back.
RawUdp::RawUdp() : socket_(Platform::CreateUdpSocket()) { Platform::BindAny(socket_, 0); }
RawUdp::~RawUdp() { Platform::CloseSocket(socket_); }
uint16_t RawUdp::Port() const { return Platform::LocalPort(socket_); }

void RawUdp::SendTo(uint16_t port, const std::vector<uint8_t>& datagram) {
  Platform::SendTo(socket_, datagram.data(), datagram.size(), Loopback(port));
}

std::optional<std::vector<uint8_t>> RawUdp::Receive(int timeoutMs, uint16_t* fromPort) {
  Platform::PollEntry e;
  e.socket = socket_;
  if (Platform::Poll(&e, 1, timeoutMs) <= 0) return std::nullopt;
  uint8_t buf[4096];
  Platform::NetAddress from;
  bool truncated = false;
  const long n = Platform::ReceiveFrom(socket_, buf, sizeof buf, &from, &truncated);
  // Only a negative count is a failure: an empty datagram is legal in UDP and comes back as an
  // empty vector.
  if (n < 0) return std::nullopt;
  if (fromPort) *fromPort = from.port;
  return std::vector<uint8_t>(buf, buf + n);
}

}  // namespace nettest
