#pragma once
// A proxy in the test's process between a vqsim client and its host: it passes the frames of
// the match protocol on both ways, learns what the client is (its seat, connection id, name
// and ships) from them, and lets a test slip messages in toward the client, hold frames back,
// or cut the link.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VqsimProcs.h"
#include "game/match/Protocol.h"

namespace VqsimProcs {

inline bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

inline bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}

// One TCP frame: the length word (the frame's own two bytes included) and the payload.
inline bool ReadFrame(int fd, Match::Bytes* payload) {
  uint8_t head[2];
  if (!ReadAll(fd, head, 2)) return false;
  const size_t length = size_t(head[0]) | size_t(head[1]) << 8;
  if (length < 2) return false;
  payload->resize(length - 2);
  return ReadAll(fd, payload->data(), payload->size());
}

inline bool WriteFrame(int fd, const Match::Bytes& payload) {
  Match::Bytes frame{uint8_t((payload.size() + 2) & 0xFF), uint8_t((payload.size() + 2) >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  return WriteAll(fd, frame.data(), frame.size());
}

// What the proxy knows of the match, and what it does with each frame. Every frame from the
// host goes to `down` first, every frame from the client to `up` (when set); each may slip
// messages in and says whether the frame goes on.
struct Proxy {
  enum Pass { kPass, kDrop, kCut };
  int listener = -1, client = -1, host = -1;
  std::mutex lock;
  int32_t clientPlayer = -1;
  uint32_t clientNetworkId = 0;    // the client's connection, as the host's table has it
  std::string clientName;          // as the host's table has it
  std::set<uint32_t> clientShips;  // from the client's own moves
  Match::Bytes clientFingerprint;  // the client's game-data fingerprint message, once said
  std::atomic<int32_t> running{0};  // run-turn messages from the host so far
  std::atomic<bool> cut{false};
  // Once set, the link is cut without the host hearing of it: the client's side is closed,
  // nothing more goes to the host, and what the host sends is read and dropped, as over a
  // link that died somewhere between.
  std::atomic<bool> halfOpen{false};
  std::function<Pass(Proxy&, const Match::Bytes& frame)> down;
  std::function<Pass(Proxy&, const Match::Bytes& frame)> up;
  std::thread upThread, downThread;
  // The receive buffer of the proxy's socket to the host (0: the system's), set before it
  // connects: a small one makes the host's own queue for the client fill soon.
  int hostReceiveBuffer = 0;
  std::mutex upWrite;  // the client's frames and those slipped in toward the host keep whole

  bool Inject(const Match::Bytes& payload) { return WriteFrame(client, payload); }
  // A message toward the host, as if the client had sent it.
  bool InjectUp(const Match::Bytes& payload) {
    std::lock_guard<std::mutex> hold(upWrite);
    return WriteFrame(host, payload);
  }
  void CutHalfOpen() {
    halfOpen.store(true);
    ::shutdown(client, SHUT_RDWR);
  }
  int32_t ClientPlayer() {
    std::lock_guard<std::mutex> hold(lock);
    return clientPlayer;
  }
  std::string ClientName() {
    std::lock_guard<std::mutex> hold(lock);
    return clientName;
  }
  Match::Bytes ClientFingerprint() {
    std::lock_guard<std::mutex> hold(lock);
    return clientFingerprint;
  }
  std::vector<uint32_t> ClientShips() {
    std::lock_guard<std::mutex> hold(lock);
    return std::vector<uint32_t>(clientShips.begin(), clientShips.end());
  }
  // A test that stopped early (a failed assertion) leaves its machines running: the link is
  // closed so that the proxy's threads end.
  ~Proxy() {
    if (upThread.joinable() || downThread.joinable())
      for (int fd : {client, host})
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (downThread.joinable()) downThread.join();
    if (upThread.joinable()) upThread.join();
    for (int fd : {client, host, listener})
      if (fd >= 0) ::close(fd);
  }
};

// Host to client.
inline void ProxyDown(Proxy& p) {
  Match::Bytes frame;
  while (!p.cut.load() && ReadFrame(p.host, &frame)) {
    if (p.halfOpen.load()) continue;
    if (frame.empty()) continue;
    if (frame[0] == Match::kPlayerList) {
      Match::PlayerListMessage list;
      std::lock_guard<std::mutex> hold(p.lock);
      if (Match::ParsePlayerList(frame.data(), int32_t(frame.size()), &list) && !list.entries.empty()) {
        const Match::PlayerRecord& own = list.entries.back().record;
        p.clientPlayer = list.entries.back().player;
        p.clientNetworkId = own.networkId;
        p.clientName.assign(own.name, strnlen(own.name, sizeof own.name));
      }
    }
    if (frame[0] == Match::kRunTurn) ++p.running;
    const Proxy::Pass pass = p.down ? p.down(p, frame) : Proxy::kPass;
    if (pass == Proxy::kCut) {
      p.cut.store(true);
      break;
    }
    // A cut made while this frame was on its way fails the write: the host's side stays open
    // all the same, and what the host sends is still read and dropped.
    if (pass == Proxy::kPass && !WriteFrame(p.client, frame) && !p.halfOpen.load()) break;
  }
  ::shutdown(p.client, SHUT_RDWR);
  if (!p.halfOpen.load()) ::shutdown(p.host, SHUT_RDWR);
}

// Client to host; the client's own moves tell its ships.
inline void ProxyUp(Proxy& p) {
  Match::Bytes frame;
  bool hostGone = false;
  while (ReadFrame(p.client, &frame) && !p.halfOpen.load()) {
    if (!frame.empty() && frame[0] == Match::kFingerprint) {
      std::lock_guard<std::mutex> hold(p.lock);
      p.clientFingerprint = frame;
    }
    if (!frame.empty() && frame[0] == Match::kMove) {
      Match::MoveMessage m;
      std::lock_guard<std::mutex> hold(p.lock);
      if (Match::ParseMove(frame.data(), int32_t(frame.size()), &m))
        for (const Match::MoveEntry& e : m.entries) p.clientShips.insert(e.shipId);
    }
    const Proxy::Pass pass = p.up && !frame.empty() ? p.up(p, frame) : Proxy::kPass;
    if (pass == Proxy::kCut) {
      p.cut.store(true);
      break;
    }
    if (pass == Proxy::kPass) {
      std::lock_guard<std::mutex> hold(p.upWrite);
      if (!WriteFrame(p.host, frame)) {
        hostGone = true;
        break;
      }
    }
  }
  // A host that has closed its end may have its last words still on their way down (to a
  // client that was stopped, say): the down side ends the client's link once they have gone,
  // as a direct link would.
  if (hostGone) return;
  ::shutdown(p.client, SHUT_RDWR);
  // A half-open link leaves the host's side as it is: the host hears nothing more.
  if (!p.halfOpen.load()) ::shutdown(p.host, SHUT_RDWR);
}

// A vqsim client (in the folder named `name`, with `args` besides the join) of the host on
// `port`, joined through the proxy; the proxy runs.
inline Proc JoinThrough(Proxy& p, const std::string& port, const std::string& name = "client",
                        const std::vector<std::string>& args = {}) {
  p.listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::bind(p.listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  EXPECT_EQ(::listen(p.listener, 1), 0);
  socklen_t size = sizeof at;
  ::getsockname(p.listener, reinterpret_cast<sockaddr*>(&at), &size);
  // The client's datagrams go to the port the host's answer names, on this same address.
  std::vector<std::string> all = {"--join", "127.0.0.1:" + std::to_string(ntohs(at.sin_port))};
  all.insert(all.end(), args.begin(), args.end());
  Proc client = Spawn(Folder(name), all);
  p.client = ::accept(p.listener, nullptr, nullptr);
  EXPECT_GE(p.client, 0);
  p.host = ::socket(AF_INET, SOCK_STREAM, 0);
  if (p.hostReceiveBuffer > 0)
    ::setsockopt(p.host, SOL_SOCKET, SO_RCVBUF, &p.hostReceiveBuffer, sizeof p.hostReceiveBuffer);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(uint16_t(std::stoi(port)));
  EXPECT_EQ(::connect(p.host, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  p.upThread = std::thread(ProxyUp, std::ref(p));
  p.downThread = std::thread(ProxyDown, std::ref(p));
  return client;
}

inline void StopProxy(Proxy& p) {
  p.downThread.join();
  p.upThread.join();
  for (int* fd : {&p.client, &p.host, &p.listener}) {
    ::close(*fd);
    *fd = -1;
  }
}

// A proxy's hold on its client's incoming messages: from the host's run-turn of turn `turn`
// (the client cannot play that turn meanwhile) until `release` holds, looked at as each frame
// from the host comes. The held frames then go on in order, and what was held, and whether the
// client had ended its match when they went, is kept for the test to check that the ordering
// happened.
struct Hold {
  int32_t turn = 0;
  std::function<bool(const Match::Bytes& frame)> release;
  std::vector<Match::Bytes> held;
  bool holding = false, done = false;
  std::atomic<bool> released{false};
  bool clientHadEnded = true;
  std::atomic<const Proc*> client{nullptr};

  Proxy::Pass Down(Proxy& p, const Match::Bytes& frame) {
    if (done) return Proxy::kPass;
    if (!holding && frame[0] == Match::kRunTurn && p.running == turn) holding = true;
    if (!holding) return Proxy::kPass;
    held.push_back(frame);
    if (!release(frame)) return Proxy::kDrop;
    done = true;
    const Proc* c = client.load();
    clientHadEnded = c == nullptr || Ended(*c);
    for (const Match::Bytes& b : held)
      if (!p.Inject(b)) return Proxy::kCut;
    released.store(true);
    return Proxy::kDrop;
  }
  bool Held(uint8_t type) const {
    for (const Match::Bytes& b : held)
      if (b[0] == type) return true;
    return false;
  }
};

// Clients that join through proxies holding everything from the host's run-turn of a turn
// (the deciding turn of a decided match) until the host's match has ended and a frame of type
// `releasedBy` comes from it after that.
struct HeldPastTheHostsEnd {
  std::vector<std::unique_ptr<Hold>> holds;
  std::vector<std::unique_ptr<Proxy>> proxies;
  std::vector<Proc> clients;

  HeldPastTheHostsEnd(const Proc& host, const std::string& port, int32_t turn, uint8_t releasedBy,
                      const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& args) {
    for (size_t i = 0; i < names.size(); ++i) {
      auto& hold = *holds.emplace_back(std::make_unique<Hold>());
      hold.turn = turn;
      hold.release = [&host, releasedBy](const Match::Bytes& frame) { return frame[0] == releasedBy && Ended(host); };
      auto& proxy = *proxies.emplace_back(std::make_unique<Proxy>());
      proxy.down = [&hold](Proxy& p, const Match::Bytes& frame) { return hold.Down(p, frame); };
      clients.push_back(JoinThrough(proxy, port, names[i], args[i]));
    }
    for (size_t i = 0; i < clients.size(); ++i) holds[i]->client = &clients[i];
  }
};

// A proxy's hold on what its client sends: from the client's first move once `from` holds
// (looked at for each move), everything but keep-alives is held until let go, so that the
// host cannot start the next turn meanwhile. Loopback turns take well under a millisecond:
// this is how a test keeps a match running while a machine joins it. Held from a turn-finished
// message instead, the turn cannot end on the host.
struct MoveHold {
  std::mutex lock;
  std::function<bool(Proxy&)> from;
  uint8_t startsAt = Match::kMove;
  bool holding = false;
  std::vector<Match::Bytes> held;
  std::atomic<bool> standing{false};  // a move is held

  explicit MoveHold(std::function<bool(Proxy&)> f = nullptr) : from(std::move(f)) {}
  Proxy::Pass Up(Proxy& p, const Match::Bytes& frame) {
    std::lock_guard<std::mutex> guard(lock);
    if (frame[0] == Match::kKeepAlive) return Proxy::kPass;
    if (!holding && frame[0] == startsAt && from && from(p)) holding = true;
    if (!holding) return Proxy::kPass;
    held.push_back(frame);
    standing.store(true);
    return Proxy::kDrop;
  }
  // The held frames go on in order; the client's messages are held again from its first of
  // type `type` once `next` holds.
  bool LetGo(Proxy& p, std::function<bool(Proxy&)> next = nullptr, uint8_t type = Match::kMove) {
    std::lock_guard<std::mutex> guard(lock);
    from = std::move(next);
    startsAt = type;
    holding = false;
    standing.store(false);
    for (const Match::Bytes& b : held)
      if (!p.InjectUp(b)) return false;
    held.clear();
    return true;
  }
  void HoldNext() { HoldFrom([](Proxy&) { return true; }); }
  // The client's moves are held again once `next` holds.
  void HoldFrom(std::function<bool(Proxy&)> next) {
    std::lock_guard<std::mutex> guard(lock);
    from = std::move(next);
    startsAt = Match::kMove;
  }
};

// From the move after the host's `turn`-th run-turn: the host has played `turn` turns.
inline std::function<bool(Proxy&)> AfterTurn(int32_t turn) {
  return [turn](Proxy& p) { return p.running.load() >= turn; };
}

// A client of the host on `port` whose moves the proxy may hold.
inline Proc JoinHeld(Proxy& p, MoveHold& hold, const std::string& port, const std::string& name,
                     const std::vector<std::string>& args = {}) {
  p.up = [&hold](Proxy& proxy, const Match::Bytes& frame) { return hold.Up(proxy, frame); };
  return JoinThrough(p, port, name, args);
}

// A machine joins the running match: once `hold` stands, `join` starts it, and the client's
// held moves go on once the host has seated it ("Logged in") and `also` holds, or once the
// host has said `refusal`. The match cannot end before the joiner has come in.
template <class Join>
Proc JoinWhileHeld(const Proc& host, Proxy& p, MoveHold& hold, Join join, const std::function<bool(const Proc&)>& also,
                   const std::string& refusal = "") {
  EXPECT_TRUE(WaitUntil(60.0 * kPatience, [&] { return hold.standing.load(); })) << "no move held";
  const int32_t joined = ConsoleCount(host.dir, "Logged in");
  Proc late = join();
  EXPECT_TRUE(WaitUntil(30.0 * kPatience, [&] {
    if (!refusal.empty() && ConsoleCount(host.dir, refusal) > 0) return true;
    return ConsoleCount(host.dir, "Logged in") > joined && (!also || also(late));
  })) << late.dir << Read(late.dir + "/err.txt") << Read(host.dir + "/Console.txt");
  EXPECT_TRUE(hold.LetGo(p));
  return late;
}

inline Proc JoinLate(const Proc& host, Proxy& p, MoveHold& hold, const std::string& port, const std::string& name,
                     const std::vector<std::string>& more = {}, uint64_t fileLimit = 0,
                     const std::function<bool(const Proc&)>& also = nullptr) {
  std::vector<std::string> args{"--join", "127.0.0.1:" + port};
  args.insert(args.end(), more.begin(), more.end());
  return JoinWhileHeld(host, p, hold, [&] { return Spawn(Folder(name), args, fileLimit); }, also);
}

}  // namespace VqsimProcs
