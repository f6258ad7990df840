#include "engine/services/Network/Network.h"

#include "engine/core/Console.h"
#include "engine/core/StopLog.h"
#include "engine/services/Network/Internal.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Network {

namespace detail {

Callbacks& TheCallbacks() {
  static Callbacks* callbacks = new Callbacks();  // outlives a service thread still running at exit
  return *callbacks;
}

namespace {
thread_local Network* callbackSource = nullptr;
}

CallbackScope::CallbackScope(Network* source) : previous_(callbackSource) { callbackSource = source; }
CallbackScope::~CallbackScope() { callbackSource = previous_; }

void Diag(const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  Core::Log("%s", line);
}

void Box(const char* caption, const char* text, bool serviceThread) {
  Platform::MessageBox(caption, text, serviceThread ? Platform::kMessageBoxLogOnly : Platform::kMessageBoxOk);
}

}  // namespace detail

using detail::Box;
using detail::CallbackScope;
using detail::TheCallbacks;

namespace {

double DefaultClock() {
  static const int64_t start = Platform::Counter();
  return double(Platform::Counter() - start) / double(Platform::CounterFrequency());
}

std::atomic<Network::ClockFn> frameClock{&DefaultClock};
std::atomic<Network::PumpFn> messagePump{nullptr};
std::atomic<int32_t> connectWaitMs{30000};
std::atomic<int32_t> lobbyWaitMs{10000};
std::atomic<int32_t> helloWaitMs{5000};

// atoi's reading of a decimal number, without its overflow.
long ReadNumber(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = (v * 10 + (*p++ - '0')) % (1L << 32);  // only the low bits are ever used
  }
  return negative ? -v : v;
}

const char* RefusalText(int8_t status) {
  if (status == Wire::kVersionRefused) return "Invalid version!";
  if (status == Wire::kPasswordRefused) return "Invalid password!";
  return "Unable to connect!";
}

}  // namespace

std::atomic<Network*> Network::instance_{nullptr};

bool ParseAddress(const char* text, Platform::NetAddress* out) {
  if (!text || !out) return false;
  const char* colon = std::strchr(text, ':');
  const uint16_t port = colon ? uint16_t(ReadNumber(colon + 1)) : 0;
  uint8_t octet[4];
  const char* at = text;
  octet[0] = uint8_t(ReadNumber(at));
  for (int i = 1; i < 4; ++i) {
    at = std::strchr(at, '.');
    if (!at) return false;
    ++at;
    octet[i] = uint8_t(ReadNumber(at));
  }
  *out = Platform::MakeAddress(octet[0], octet[1], octet[2], octet[3], port);
  return true;
}

Network* Network::CallbackSource() { return detail::callbackSource; }

double Network::FrameSeconds() { return frameClock.load()(); }

void Network::SetFrameClock(ClockFn clock) { frameClock.store(clock ? clock : &DefaultClock); }
void Network::SetMessagePump(PumpFn pump) { messagePump.store(pump); }
void Network::SetHandshakeWaits(int32_t connectMs, int32_t lobbyMs, int32_t helloMs) {
  connectWaitMs.store(connectMs);
  lobbyWaitMs.store(lobbyMs);
  helloWaitMs.store(helloMs);
}

int32_t detail::HelloWaitMs() { return helloWaitMs.load(); }

uint32_t detail::RanMs(int64_t elapsed, uint32_t waited) {
  return waited - uint32_t(std::min<int64_t>(waited, Core::Stops().Within(elapsed - waited, elapsed)));
}

void Network::SetSessionCallbacks(JoinedCallback joined, LeftCallback left, MessageCallback message) {
  BothLocks locks;
  TheCallbacks().joined.store(joined);
  TheCallbacks().left.store(left);
  TheCallbacks().message.store(message);
}

void Network::SetLobbyCallbacks(LobbyConnectedCallback connected, LobbyDisconnectedCallback disconnected,
                                AccountFilter filter, LobbyMessageCallback message) {
  BothLocks locks;
  TheCallbacks().lobbyConnected.store(connected);
  TheCallbacks().lobbyDisconnected.store(disconnected);
  TheCallbacks().filter.store(filter);
  TheCallbacks().lobbyMessage.store(message);
}

// The port argument is the original interface's; the host and the UDP socket take theirs later.
Network::Network(uint16_t /*port*/, float version, const char* name) : version_(version) {
  instance_.store(this);
  if (!Platform::MessageBoxLog()) Platform::SetMessageBoxLog(&Core::LogLine);
  Wire::CopyName(name_, sizeof name_, name);
  CreateUdpSocket();
}

Network::~Network() {
  Network* self = this;
  instance_.compare_exchange_strong(self, nullptr);
  alive_.store(false);
  ForgetOutgoing();
  {
    BothLocks locks;
    CloseAll();
    CloseServerConnection();
    CloseUdp();
  }
  // What the left callbacks sent meanwhile has nowhere to go.
  ForgetOutgoing();
  wake_.Raise();
  if (thread_.joinable()) {
    // The service thread runs on this object until it returns: it can neither wait for
    // itself nor be left running on a freed object. A peer is never destroyed from its own
    // callbacks.
    if (thread_.get_id() == std::this_thread::get_id()) {
      Core::Log("Network: a peer was destroyed from its own service thread\n");
      std::abort();
    }
    thread_.join();
  }
}

void Network::StartServiceThread() {
  if (threadStarted_) return;
  threadStarted_ = true;
  thread_ = std::thread([this] { ServiceLoop(); });
}

uint64_t Network::NextLinkId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1);
}

void Network::Release(LinkPtr& link) {
  if (!link) return;
  // An ending's socket is closed by the endings.
  if (!link->ending.load()) Platform::ShutdownSocket(link->socket);
  link.reset();
}

bool Network::Host(int32_t limit, uint16_t port, std::string* failure) {
  // Far more slots than any match, yet a bounded allocation.
  if (limit < 0 || limit > 4096) return false;
  // Said once the locks are let go: a box waits for the player.
  const char* why = nullptr;
  {
    BothLocks locks;
    if (!slots_.empty()) CloseAll();
    playerLimit_ = limit;
    slots_.resize(size_t(limit) + 1);

    // Datagrams come in on the listening port's number. The system picks a free TCP port
    // without regard to UDP, so a number that some other socket holds for UDP is let go and
    // another one taken.
    constexpr int kAnyPortTries = 64;
    LinkPtr listener;
    bool udpBound = false;
    for (int attempt = 0; attempt < (port == 0 ? kAnyPortTries : 1) && !udpBound; ++attempt) {
      listener = Listen(port);
      if (!listener) {
        why = "Unable to bind TCP Port!";
        break;
      }
      if (HasAccountTable()) break;
      if (!udp_) CreateUdpSocket();
      udpBound = BindUdpTo(Platform::LocalPort(listener->socket), port != 0);
    }
    // Without its datagram port a host would answer every player with port 0: their pings
    // would go nowhere, and each would give up and leave a while after joining.
    if (why == nullptr && !HasAccountTable() && !udpBound) why = "Unable to bind UDP Port!";
    if (why != nullptr) {
      Release(listener);
      slots_.clear();
      // A failed bind let go of the UDP socket; the next role starts from a fresh one.
      if (!udp_) CreateUdpSocket();
    } else {
      listenPort_.store(Platform::LocalPort(listener->socket));
      slots_[0].link = listener;

      hostFlag_.store(true);
      slots_[0].playerId = playerId_.load();
      for (Slot& slot : slots_) slot.connected = false;
      highestSlot_ = 0;
      StartServiceThread();
    }
  }
  if (why != nullptr) {
    if (failure != nullptr) *failure = why;
    else Box("Error", why);
    return false;
  }
  wake_.Raise();
  return true;
}

bool Network::Connect(const Platform::NetAddress& address, std::string* failure) {
  auto fail = [failure](const char* text) {
    if (failure != nullptr) *failure = text;
    else Box("Connect", text);
    return false;
  };
  // The connect itself runs before the locks are taken: it may wait for a while, and the
  // service threads of every peer in the process need those locks.
  const Platform::SocketHandle s = Platform::CreateTcpSocket();
  if (s == Platform::kNoSocket) return fail("Invalid socket");
  if (!Platform::Connect(s, address)) {
    Platform::CloseSocket(s);
    return fail("Unable to connect!");
  }
  Platform::SetNoDelay(s);
  // The hello goes out first and at once: a host that a flood of silent connections keeps
  // busy holds a connection only a short while before its hello.
  uint8_t hello[Wire::kHelloSize];
  Wire::WriteHello(hello, version_, playerId_.load(), Name().c_str());
  Frame frame;
  BuildFrame(&frame, hello, Wire::kHelloSize, true);
  for (size_t sent = 0; sent < frame.Length();) {
    const long r = Platform::Send(s, frame.TcpBytes() + sent, frame.Length() - sent);
    if (r <= 0) {
      Platform::CloseSocket(s);
      return fail("Unable to connect!");
    }
    sent += size_t(r);
  }
  {
    BothLocks locks;
    if (!slots_.empty()) CloseAll();
    udpState_.store(0);
    slots_.resize(2);
    slots_[0].link = std::make_shared<Link>(s);
    slots_[0].tcpAddress = address;
    slots_[0].udpAddress = address;
    Platform::SetNonBlocking(s);
    hostFlag_.store(false);
    slots_[0].connected = false;
    slots_[1].connected = false;
    status_.store(0);
    highestSlot_ = 0;
    StartServiceThread();
  }
  wake_.Raise();

  if (udpPort_.load() == 0 && !BindUdp(0)) Box("Error", "Unable to bind UDP Port!");

  const uint8_t ping[2] = {Wire::kControl, Wire::kPing};
  int32_t remaining = connectWaitMs.load();
  for (;;) {
    bool connected = false;
    {
      Kernel::MutexLock lock(InnerLock());
      if (slots_.empty() || !slots_[0].link) break;
      connected = slots_[0].connected;
      if (connected && udpState_.load() == 3) break;
    }
    Platform::SleepMilliseconds(100);
    remaining -= 100;
    if (connected && SlotHasSocket(0)) SendUdpToAll(ping, 2);
    if (PumpFn pump = messagePump.load()) pump();
    if (remaining < 0) {
      CloseAll();
      break;
    }
  }

  if (IsPlayerConnected(0) && udpState_.load() == 3) return true;
  return fail(RefusalText(status_.load()));
}

bool Network::ConnectToAddress(const char* text, std::string* failure) {
  Platform::NetAddress address;
  if (!ParseAddress(text, &address)) {
    if (failure != nullptr) *failure = "Unable to connect!";
    return false;
  }
  return Connect(address, failure);
}

bool Network::ConnectToLobby(const char* password, const char* address) {
  Platform::NetAddress to;
  if (!ParseAddress(address, &to)) return false;
  {
    BothLocks locks;
    if (server_) CloseServerConnection();
  }
  serverOpen_.store(false);
  loggedIn_.store(false);

  const Platform::SocketHandle s = Platform::CreateTcpSocket();
  if (s == Platform::kNoSocket) {
    Box("Lobby", "Invalid socket");
    return false;
  }
  if (!Platform::Connect(s, to)) {
    Platform::CloseSocket(s);
    Box("Lobby", "Unable to connect!");
    return false;
  }
  Platform::SetNoDelay(s);
  {
    // The service thread may already be serving this object: the lobby fields change under
    // the locks like every other connection's.
    BothLocks locks;
    server_ = std::make_shared<Link>(s);
    serverReader_ = std::make_unique<FrameReader>();
    serverOpen_.store(true);
    status_.store(0);
    Platform::SetNonBlocking(s);
    StartServiceThread();
  }
  wake_.Raise();

  uint8_t login[Wire::kLoginSize];
  Wire::WriteLogin(login, version_, Name().c_str(), password);
  SendToServer(login, Wire::kLoginSize);

  int32_t remaining = lobbyWaitMs.load();
  for (;;) {
    {
      Kernel::MutexLock lock(InnerLock());
      if (loggedIn_.load() || !server_) break;
    }
    Platform::SleepMilliseconds(100);
    remaining -= 100;
    if (remaining < 0) {
      CloseServerConnection();
      break;
    }
  }

  if (!loggedIn_.load()) {
    Box("Lobby", RefusalText(status_.load()));
    return false;
  }
  if (status_.load() == Wire::kAcceptedNewAccount) Box("Lobby", "New account created!");
  return true;
}

void Network::Reset(const char* name) {
  CloseAll();
  CloseServerConnection();
  BothLocks locks;
  Wire::CopyName(name_, sizeof name_, name);
  playerId_.store(-1);
}

void Network::CloseSlot(int32_t slot) {
  Slot& s = slots_[size_t(slot)];
  s.connected = false;
  UnbindAccounts(slot);
  Release(s.link);
  s.reader.reset();
  s.playerId = -1;
  // The slot goes to an arrival waiting with its hello, at the service thread's next pass.
  if (hostFlag_ && AnyWaitingForSeat()) wake_.Raise();
}

void Network::CloseAll() {
  CloseAllFor({});
  AwaitPortsLetGo();
}

void Network::AwaitPortsLetGo() {
  std::vector<std::weak_ptr<Link>> going;
  {
    BothLocks locks;
    going.swap(portsLetGo_);
  }
  // Inside a callback or under a lock of the game's or the transport's, nothing waits on the
  // network: the sockets then close a moment later.
  if (going.empty() || CallbackSource() != nullptr || Kernel::HoldsFrom(Kernel::LockRank::kMatchSession)) return;
  // The service thread's wait holds them until it wakes, which their shutdown makes it do at
  // once; a sender holds them for one send.
  wake_.Raise();
  constexpr int kMostWaitMs = 500;
  auto open = [&going] {
    return std::any_of(going.begin(), going.end(), [](const std::weak_ptr<Link>& l) { return !l.expired(); });
  };
  for (int waited = 0; waited < kMostWaitMs && open(); ++waited) Platform::SleepMilliseconds(1);
}

void Network::CloseAllFor(const LeftReason& why) {
  BothLocks locks;
  const bool hosting = hostFlag_ && !slots_.empty();
  if (hosting && slots_[0].link) portsLetGo_.push_back(slots_[0].link);
  // A left callback may itself close everything: the table is looked at afresh each time.
  for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
    if (!slots_[i].link) continue;
    if (slots_[i].connected) {
      slots_[i].connected = false;
      if (!(hostFlag_ && i == 0)) {
        if (LeftCallback left = TheCallbacks().left.load()) {
          CallbackScope scope(this);
          left(int32_t(i), why);
        }
      }
    }
    if (i < slots_.size()) CloseSlot(int32_t(i));
  }
  for (Arrival& a : arrivals_) Release(a.link);
  arrivals_.clear();
  CloseEndings(true);
  slots_.clear();
  slots_.shrink_to_fit();
  // A host that stops hosting lets go of its datagram port with its listening one, so that
  // another game on this machine can host on them; the next role binds a fresh socket.
  if (hosting && udpPort_.load() != 0) {
    portsLetGo_.push_back(udp_);
    CreateUdpSocket();
  }
}

void Network::DropPlayer(int32_t slot) { DropFor(slot, {}); }

void Network::DropFor(int32_t slot, const LeftReason& why) {
  BothLocks locks;
  if (!hostFlag_) {
    if (slot == 0) CloseAllFor(why);
    return;
  }
  if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].link) return;
  const LinkPtr link = slots_[size_t(slot)].link;
  if (slots_[size_t(slot)].connected) {
    slots_[size_t(slot)].connected = false;
    if (LeftCallback left = TheCallbacks().left.load()) {
      CallbackScope scope(this);
      left(slot, why);
    }
  }
  if (SlotStillIs(slot, link)) CloseSlot(slot);
}

void Network::CloseServerConnection() {
  BothLocks locks;
  LoseServer();
  playerId_.store(-1);
}

bool Network::IsPlayerConnected(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  return slot >= 0 && size_t(slot) < slots_.size() && slots_[size_t(slot)].link && slots_[size_t(slot)].connected;
}

bool Network::SlotHasSocket(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  return slot >= 0 && size_t(slot) < slots_.size() && slots_[size_t(slot)].link;
}

bool Network::SlotStillIs(int32_t slot, const LinkPtr& link) const {
  return slot >= 0 && size_t(slot) < slots_.size() && slots_[size_t(slot)].link == link && link;
}

std::string Network::Name() const {
  Kernel::MutexLock lock(InnerLock());
  return name_;
}

int32_t Network::PlayerLimit() const {
  Kernel::MutexLock lock(InnerLock());
  return playerLimit_;
}

int32_t Network::HighestSlot() const {
  Kernel::MutexLock lock(InnerLock());
  return highestSlot_;
}

int32_t Network::SlotPlayerId(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  if (slot < 0 || size_t(slot) >= slots_.size()) return -1;
  return slots_[size_t(slot)].playerId;
}

std::string Network::SlotName(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  if (slot < 0 || size_t(slot) >= slots_.size()) return {};
  return slots_[size_t(slot)].name;
}

float Network::SlotVersion(int32_t slot) const {
  Kernel::MutexLock lock(InnerLock());
  if (slot < 0 || size_t(slot) >= slots_.size()) return 0;
  return slots_[size_t(slot)].version;
}

bool Network::CreateUdpSocket() {
  BothLocks locks;
  if (HasAccountTable()) return false;
  CloseUdp();
  const Platform::SocketHandle s = Platform::CreateUdpSocket();
  if (s == Platform::kNoSocket) {
    udpPort_.store(0);
    return false;
  }
  udp_ = std::make_shared<Link>(s);
  wake_.Raise();
  return true;
}

Network::LinkPtr Network::Listen(uint16_t port) {
  const Platform::SocketHandle s = Platform::CreateTcpSocket();
  if (s == Platform::kNoSocket) return nullptr;
  LinkPtr listener = std::make_shared<Link>(s);
  Platform::SetReuseAddress(s);
  if (!Platform::SetNonBlocking(s) || !Platform::BindAny(s, port) || !Platform::Listen(s, 10)) return nullptr;
  return listener;
}

bool Network::BindUdp(uint16_t port) { return BindUdpTo(port, true); }

bool Network::BindUdpTo(uint16_t port, bool waitForRelease) {
  BothLocks locks;
  if (!udp_ || HasAccountTable()) return false;
  if (udpPort_.load() != 0 && !CreateUdpSocket()) return false;
  // A socket just closed on this port may still be held by a service thread's wait, which
  // lets go of it within moments.
  bool bound = Platform::BindAny(udp_->socket, port);
  for (int retry = 0; waitForRelease && !bound && port != 0 && Platform::IsAddressInUse(Platform::LastSocketError()) && retry < 100; ++retry) {
    Platform::SleepMilliseconds(5);
    bound = Platform::BindAny(udp_->socket, port);
  }
  if (!bound) {
    Release(udp_);
    udpPort_.store(0);
    return false;
  }
  udpPort_.store(Platform::LocalPort(udp_->socket));
  wake_.Raise();
  return true;
}

void Network::CloseUdp() {
  BothLocks locks;
  Release(udp_);
  udpPort_.store(0);
}

}  // namespace Network
