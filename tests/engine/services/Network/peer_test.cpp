// Host, clients and lobby logins over loopback, each peer a Network object in this process.
#include "NetTestUtil.h"
#include "engine/services/Network/AccountTable.h"
#include "engine/core/PrintTarget.h"
#include "engine/core/StopLog.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using nettest::Bytes;
using nettest::Datagram;
using nettest::Kind;
using nettest::Loopback;
using nettest::RawTcp;
using nettest::RawUdp;
using nettest::TcpFrame;
using Peer = Network::Network;

constexpr float kVersion = 0.56f;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 13);
  return v;
}

std::vector<uint8_t> HelloPayload(float version, const char* name) {
  std::vector<uint8_t> hello(Network::Wire::kHelloSize);
  Network::Wire::WriteHello(hello.data(), version, -1, name);
  return hello;
}

// What the system holds for the host's end of a loopback connection from `clientPort` to its
// `hostPort` that the host has not read yet (Linux's /proc/net/tcp, its receive queue); -1 when
// there is no such connection.
long UnreadByHost(uint16_t hostPort, uint16_t clientPort) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const size_t l = local.find(':'), r = remote.find(':'), q = queues.find(':');
    if (l == std::string::npos || r == std::string::npos || q == std::string::npos) continue;
    if (std::stoul(local.substr(l + 1), nullptr, 16) != hostPort ||
        std::stoul(remote.substr(r + 1), nullptr, 16) != clientPort)
      continue;
    return std::stol(queues.substr(q + 1), nullptr, 16);
  }
  return -1;
}

class Peers : public testing::Test {
 protected:
  void SetUp() override {
    rec().Clear();
    rec().Install();
    Peer::SetHandshakeWaits(30000, 10000);
    Peer::SetFrameClock(nullptr);
  }
  void TearDown() override { Network::FreeAccountTable(); }

  static nettest::Recorder& rec() { return nettest::Recorder::Get(); }

  static bool WaitMessage(Peer* source, int32_t slot, const std::vector<uint8_t>& bytes, int timeoutMs = 3000) {
    return rec().WaitFor(
        [&](const std::vector<nettest::Event>& events) {
          for (const auto& e : events) {
            if (e.source == source && e.kind == Kind::kMessage && e.slot == slot && e.bytes == bytes) return true;
          }
          return false;
        },
        timeoutMs);
  }

  static bool HasBox(const std::string& caption, const std::string& text) {
    for (const std::string& line : rec().Boxes()) {
      if (line == "[" + caption + "] " + text + "\n") return true;
    }
    return false;
  }

  // Raw connection that has completed the hello as a game would.
  static void RawJoin(RawTcp& raw, const char* name = "Raw") {
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw.Send(TcpFrame(HelloPayload(kVersion, name))));
    const auto answer = raw.ReadFrame();
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 36u);
    ASSERT_EQ((*answer)[1], 1);
  }

  // Peers that join, are dropped after their last words and never close their end: `count` of
  // them from each of `addresses` loopback addresses from 127.0.0.2 on. Each is dropped once its
  // last word is posted; `after` looks at the host after each drop.
  static std::vector<std::unique_ptr<RawTcp>> DropSilentPeers(Peer& host, int addresses, int count,
                                                                const std::function<void(int address)>& after) {
    std::vector<std::unique_ptr<RawTcp>> raws;
    for (int a = 0; a < addresses; ++a) {
      for (int i = 0; i < count; ++i) {
        raws.push_back(std::make_unique<RawTcp>(host.ListenPort(), 0x7F000002u + uint32_t(a)));
        RawJoin(*raws.back());
        if (!rec().WaitEvent(&host, Kind::kJoined, 1)) {
          ADD_FAILURE() << "peer " << i << " of address " << a << " was not seated";
          return raws;
        }
        const std::vector<uint8_t> last = Bytes("last word " + std::to_string(raws.size() - 1));
        host.SendTo(1, last.data(), int32_t(last.size()));
        host.DropAfterSends(1);
        if (!rec().WaitEvent(&host, Kind::kLeft, 1)) {
          ADD_FAILURE() << "peer " << i << " of address " << a << " was not dropped";
          return raws;
        }
        rec().Clear();
        after(a);
      }
    }
    return raws;
  }
};

TEST_F(Peers, HostAndClientShakeHandsAndExchangeTcpAndUdp) {
  Peer host(20536, kVersion, "Host");
  ASSERT_TRUE(host.Host(64, 0));
  const uint16_t port = host.ListenPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(host.UdpPort(), port);

  Peer client(20536, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(port)));
  EXPECT_EQ(client.UdpState(), 3);
  EXPECT_FALSE(client.IsHost());
  EXPECT_TRUE(host.IsHost());
  EXPECT_TRUE(client.IsPlayerConnected(0));

  const auto hostJoined = rec().WaitEvent(&host, Kind::kJoined, 1);
  ASSERT_TRUE(hostJoined);
  EXPECT_EQ(hostJoined->name, "Client");
  const auto clientJoined = rec().WaitEvent(&client, Kind::kJoined, 0);
  ASSERT_TRUE(clientJoined);
  EXPECT_EQ(clientJoined->name, "Client");
  EXPECT_TRUE(host.IsPlayerConnected(1));
  EXPECT_FALSE(host.IsPlayerConnected(0));
  EXPECT_EQ(host.SlotName(1), "Client");
  EXPECT_EQ(host.SlotPlayerId(1), -1);
  EXPECT_EQ(host.SlotVersion(1), kVersion);

  struct Case {
    std::vector<uint8_t> payload;
    bool udp;
  };
  const Case cases[] = {
      {Bytes("hello"), false}, {Pattern(2048, 1), false}, {Bytes("dgram"), true}, {Pattern(2044, 2), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.payload.size() << " udp " << c.udp);
    if (c.udp) {
      host.SendUdpToAll(c.payload.data(), int32_t(c.payload.size()));
      client.SendUdpTo(0, c.payload.data(), int32_t(c.payload.size()));
    } else {
      host.SendToAll(c.payload.data(), int32_t(c.payload.size()));
      client.SendTo(0, c.payload.data(), int32_t(c.payload.size()));
    }
    EXPECT_TRUE(WaitMessage(&client, 0, c.payload));
    EXPECT_TRUE(WaitMessage(&host, 1, c.payload));
  }
  // Control messages never reach the game.
  for (const auto& e : rec().Events()) {
    if (e.kind == Kind::kMessage) {
      EXPECT_NE(e.bytes[0], 0xFF);
    }
  }
}

TEST_F(Peers, ThreePeersAndAHostThatRelays) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer a(1, kVersion, "Alpha");
  Peer b(1, kVersion, "Bravo");
  ASSERT_TRUE(a.Connect(Loopback(host.ListenPort())));
  ASSERT_TRUE(b.Connect(Loopback(host.ListenPort())));
  ASSERT_TRUE(rec().WaitEvent(&host, Kind::kJoined, 2));
  EXPECT_EQ(host.SlotName(1), "Alpha");
  EXPECT_EQ(host.SlotName(2), "Bravo");
  EXPECT_EQ(host.HighestSlot(), 2);

  const auto onlyB = Bytes("to bravo only");
  host.SendToAllBut(onlyB.data(), int32_t(onlyB.size()), 1);
  EXPECT_TRUE(WaitMessage(&b, 0, onlyB));

  rec().SetRelay(true);
  const auto fromA = Bytes("alpha says");
  a.SendToAll(fromA.data(), int32_t(fromA.size()));
  EXPECT_TRUE(WaitMessage(&b, 0, fromA));
  const auto udpFromB = Bytes("bravo by datagram");
  b.SendUdpToAll(udpFromB.data(), int32_t(udpFromB.size()));
  EXPECT_TRUE(WaitMessage(&a, 0, udpFromB));
  EXPECT_EQ(rec().Count(&a, Kind::kMessage), 1u);  // not onlyB, and nothing echoed back
}

TEST_F(Peers, VersionMismatchIsRefused) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(64, 0));
  // Prints as the same "%1.2f", yet differs in its last bit.
  const float close = std::nextafter(kVersion, 1.0f);
  Peer client(1, close, "Other");
  EXPECT_FALSE(client.Connect(Loopback(host.ListenPort())));
  EXPECT_EQ(client.Status(), -1);
  EXPECT_TRUE(HasBox("Connect", "Invalid version!"));
  EXPECT_FALSE(client.SlotHasSocket(0));
  EXPECT_EQ(rec().Count(&host, Kind::kJoined), 0u);
  EXPECT_EQ(rec().Count(&host, Kind::kLeft), 0u);
  // A caller that says the failure itself is given its text, and no box is raised.
  const size_t boxes = rec().Boxes().size();
  std::string failure;
  EXPECT_FALSE(client.Connect(Loopback(host.ListenPort()), &failure));
  EXPECT_EQ(failure, "Invalid version!");
  EXPECT_EQ(rec().Boxes().size(), boxes);

  RawTcp raw(host.ListenPort());
  ASSERT_TRUE(raw.Send(TcpFrame(HelloPayload(close, "Raw"))));
  const auto answer = raw.ReadFrame();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 0xFF);
  EXPECT_TRUE(raw.ClosedWithin(3000));
}

TEST_F(Peers, LobbyLoginWithPasswords) {
  Network::CreateAccountTable(2, 4);
  Peer server(1, kVersion, "Server");
  ASSERT_TRUE(server.Host(8, 0));
  EXPECT_EQ(server.UdpPort(), 0);  // a server binds no UDP port
  const std::string address = "127.0.0.1:" + std::to_string(server.ListenPort());

  Peer first(1, kVersion, "Pilot");
  ASSERT_TRUE(first.ConnectToLobby("secret", address.c_str()));
  EXPECT_EQ(first.Status(), 2);
  EXPECT_TRUE(HasBox("Lobby", "New account created!"));
  const auto connected = rec().WaitEvent(&first, Kind::kLobbyConnected);
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->slot, 0);  // the account index is the player id
  EXPECT_EQ(connected->name, "Pilot");
  EXPECT_EQ(first.PlayerId(), 0);
  ASSERT_TRUE(rec().WaitEvent(&server, Kind::kJoined, 1));
  EXPECT_EQ(server.SlotPlayerId(1), 0);

  struct Case {
    const char* name;
    const char* password;
    const char* box;
  };
  const Case refused[] = {
      {"PILOT", "secret", "Invalid password!"},  // already logged in
      {"pilot", "wrong", "Invalid password!"},
  };
  for (const Case& c : refused) {
    Peer other(1, kVersion, c.name);
    EXPECT_FALSE(other.ConnectToLobby(c.password, address.c_str())) << c.name;
    EXPECT_EQ(other.Status(), -2);
    EXPECT_TRUE(HasBox("Lobby", c.box));
  }
  EXPECT_TRUE(first.LoggedIn());

  // Lobby messages both ways.
  const auto news = Bytes("news");
  server.SendTo(1, news.data(), int32_t(news.size()));
  ASSERT_TRUE(rec().WaitFor([&](const auto& events) {
    for (const auto& e : events) {
      if (e.source == &first && e.kind == Kind::kLobbyMessage && e.bytes == news) return true;
    }
    return false;
  }));
  first.SendToServer(news.data(), int32_t(news.size()));
  EXPECT_TRUE(WaitMessage(&server, 1, news));

  // Logging out frees the account for its next login.
  first.CloseServerConnection();
  EXPECT_EQ(rec().Count(&first, Kind::kLobbyDisconnected), 1u);
  EXPECT_EQ(first.PlayerId(), -1);
  ASSERT_TRUE(rec().WaitEvent(&server, Kind::kLeft, 1));
  EXPECT_EQ(Network::FindAccountBySlot(1), -1);
  Peer again(1, kVersion, "pilot");
  EXPECT_TRUE(again.ConnectToLobby("secret", address.c_str()));
  EXPECT_EQ(again.Status(), 1);

  // A second account fills the table; a third newcomer is refused.
  Peer second(1, kVersion, "Gunner");
  EXPECT_TRUE(second.ConnectToLobby("x", address.c_str()));
  Peer third(1, kVersion, "Sniper");
  EXPECT_FALSE(third.ConnectToLobby("x", address.c_str()));
  EXPECT_EQ(third.Status(), -2);
  EXPECT_EQ(Network::AccountUsedCount(), 2u);
}

TEST_F(Peers, LoginAtAMatchHostEndsWithoutAnswer) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  const std::string address = "127.0.0.1:" + std::to_string(host.ListenPort());
  Peer client(1, kVersion, "Pilot");
  // A login wait longer than the test's bound: only the host's close can end the login here.
  Peer::SetHandshakeWaits(30000, 600000);
  std::atomic<bool> ended{false};
  bool loggedIn = true;
  std::thread login([&] {
    loggedIn = client.ConnectToLobby("pw", address.c_str());
    ended = true;
  });
  const bool endedByTheClose = WaitUntil(10, [&] { return ended.load(); });
  if (!endedByTheClose) client.CloseServerConnection();  // lets the login go
  login.join();
  Platform::ShowQueuedMessageBoxes();  // the login's box, raised off the main thread
  EXPECT_TRUE(endedByTheClose);
  EXPECT_FALSE(loggedIn);
  EXPECT_TRUE(HasBox("Lobby", "Unable to connect!"));
  EXPECT_FALSE(client.ServerOpen());
}

TEST_F(Peers, FramesSplitAcrossReadsAndCoalesced) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  RawTcp raw(host.ListenPort());
  ASSERT_TRUE(raw.ok());

  // The hello and a message, a byte at a time: every cut lands in a different read (each byte is
  // sent once the host has read the one before).
  std::vector<uint8_t> stream = TcpFrame(HelloPayload(kVersion, "Slow"));
  const auto first = Pattern(40, 3);
  const auto firstFrame = TcpFrame(first);
  stream.insert(stream.end(), firstFrame.begin(), firstFrame.end());
  for (uint8_t byte : stream) {
    ASSERT_TRUE(raw.Send({byte}));
    ASSERT_TRUE(WaitUntil(10.0, [&] { return UnreadByHost(host.ListenPort(), raw.LocalPort()) == 0; }))
        << "the host never read the byte";
  }
  const auto answer = raw.ReadFrame();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 1);
  EXPECT_EQ(Network::Wire::GetPort(answer->data() + 8), host.UdpPort());
  ASSERT_TRUE(WaitMessage(&host, 1, first));
  EXPECT_EQ(host.SlotName(1), "Slow");

  // Several frames in one write.
  std::vector<uint8_t> burst;
  std::vector<std::vector<uint8_t>> sent;
  for (int i = 0; i < 6; ++i) {
    sent.push_back(Pattern(size_t(1 + i * 400), uint8_t(i)));
    const auto f = TcpFrame(sent.back());
    burst.insert(burst.end(), f.begin(), f.end());
  }
  ASSERT_TRUE(raw.Send(burst));
  ASSERT_TRUE(WaitMessage(&host, 1, sent.back()));
  std::vector<std::vector<uint8_t>> got;
  for (const auto& e : rec().Events()) {
    if (e.source == &host && e.kind == Kind::kMessage) got.push_back(e.bytes);
  }
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(std::vector<std::vector<uint8_t>>(got.begin() + 1, got.end()), sent);
}

TEST_F(Peers, MalformedInputLeavesHostAndPlayersRunning) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(64, 0));
  Peer good(1, kVersion, "Good");
  ASSERT_TRUE(good.Connect(Loopback(host.ListenPort())));

  std::vector<uint8_t> login(Network::Wire::kLoginSize);
  Network::Wire::WriteLogin(login.data(), kVersion, "Sneak", "pw");
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool closes;
  };
  const Case cases[] = {
      {"length word 0", {0x00, 0x00, 0x41}, true},
      {"length word 1", {0x01, 0x00, 0x41}, true},
      {"empty frame", {0x02, 0x00, 0x41, 0x41}, true},
      {"length word 2051", {0x03, 0x08, 0x41}, true},
      {"length word 65535", {0xFF, 0xFF, 0x41}, true},
      {"login at a match host", TcpFrame(login), true},
      {"cut login", TcpFrame({0xFF, 0x01, 'a', 'b', 'c'}), true},
      {"control without sub-type", TcpFrame({0xFF}), false},
      {"unknown control", TcpFrame({0xFF, 0x07, 0x00}), false},
      {"garbage message", TcpFrame(Pattern(99, 0x11)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawTcp raw(host.ListenPort());
    ASSERT_TRUE(raw.ok());
    ASSERT_TRUE(raw.Send(c.bytes));
    EXPECT_EQ(raw.ClosedWithin(c.closes ? 3000 : 300), c.closes);
    // The real player is untouched.
    const auto ping = Bytes(std::string("still here: ") + c.what);
    good.SendToAll(ping.data(), int32_t(ping.size()));
    EXPECT_TRUE(WaitMessage(&host, 1, ping));
    EXPECT_TRUE(host.IsPlayerConnected(1));
  }
  // Nothing from a connection that has not said hello reached the game, and none of them
  // ever reported leaving.
  for (const auto& e : rec().Events()) {
    if (e.source == &host && e.kind == Kind::kMessage) {
      EXPECT_EQ(e.slot, 1);
    }
  }
  EXPECT_EQ(rec().Count(&host, Kind::kLeft), 0u);

  // Half a length word, then silence and a close: nothing is left of it or of the others.
  {
    RawTcp raw(host.ListenPort());
    ASSERT_TRUE(raw.Send({0x05}));
    ASSERT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == 1; }));
  }
  EXPECT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == 0; }));
  EXPECT_FALSE(host.SlotHasSocket(2));
  EXPECT_TRUE(good.IsPlayerConnected(0));
}

TEST_F(Peers, DatagramsAreMatchedToPlayers) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  const uint16_t port = host.UdpPort();
  RawTcp raw(host.ListenPort());
  RawJoin(raw);
  RawUdp udp;

  // Before its port is known, a player's game datagram is dropped.
  udp.SendTo(port, Datagram(Bytes("too early")));
  // The ping fixes the port and is echoed from the host's port.
  udp.SendTo(port, Datagram({0xFF, 0x00}));
  uint16_t from = 0;
  const auto echo = udp.Receive(3000, &from);
  ASSERT_TRUE(echo);
  EXPECT_EQ(*echo, Datagram({0xFF, 0x00}));
  EXPECT_EQ(from, port);

  RawUdp stranger;
  const std::vector<std::vector<uint8_t>> dropped = {
      Bytes("no magic here"),
      Bytes("qKor"),                     // nothing after the magic
      Datagram({0xFF}),                  // control without sub-type
      Datagram({0xFF, 0x01}),            // keep-alive
      Datagram(Pattern(2045, 1)),        // longer than any datagram
  };
  for (const auto& d : dropped) udp.SendTo(port, d);
  stranger.SendTo(port, Datagram(Bytes("not a player")));
  const auto fine = Bytes("in time");
  udp.SendTo(port, Datagram(fine));
  ASSERT_TRUE(WaitMessage(&host, 1, fine));
  EXPECT_EQ(rec().Count(&host, Kind::kMessage), 1u);

  // The host's own datagrams go to the learned port.
  const auto down = Bytes("down");
  host.SendUdpTo(1, down.data(), int32_t(down.size()));
  const auto got = udp.Receive();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, Datagram(down));
}

std::atomic<double> fakeSeconds{0};
double FakeClock() { return fakeSeconds.load(); }

TEST_F(Peers, KeepAlivesGoOutEveryFourSecondsAndAreIgnored) {
  fakeSeconds = 0;
  Peer::SetFrameClock(&FakeClock);
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer client(1, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  RawTcp raw(host.ListenPort());
  RawJoin(raw);
  RawUdp udp;
  udp.SendTo(host.UdpPort(), Datagram({0xFF, 0x00}));
  ASSERT_TRUE(udp.Receive());

  // The pass that answers a ping has looked at the clock first: a keep-alive due then would
  // come before the answer.
  const auto nextIsPingAnswer = [&] {
    udp.SendTo(host.UdpPort(), Datagram({0xFF, 0x00}));
    const auto next = udp.Receive(3000);
    return next && *next == Datagram({0xFF, 0x00});
  };
  fakeSeconds = 3.9;
  EXPECT_TRUE(nextIsPingAnswer());
  fakeSeconds = 4.5;
  const auto keepAlive = udp.Receive(3000);
  ASSERT_TRUE(keepAlive);
  EXPECT_EQ(*keepAlive, Datagram({0xFF, 0x01}));
  EXPECT_TRUE(nextIsPingAnswer());  // not again until four more seconds

  // The client got one too, and passed nothing on.
  const auto marker = Bytes("after keep-alive");
  host.SendUdpToAll(marker.data(), int32_t(marker.size()));
  ASSERT_TRUE(WaitMessage(&client, 0, marker));
  EXPECT_EQ(rec().Count(&client, Kind::kMessage), 1u);
  Peer::SetFrameClock(nullptr);
}

TEST_F(Peers, LeftCallbacksOnCloseAndOnDeadPeers) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  {
    Peer client(1, kVersion, "Client");
    ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
    // A client drops only its host, and slot 0 ends the whole role.
    client.DropPlayer(1);
    EXPECT_TRUE(client.IsPlayerConnected(0));
    client.DropPlayer(0);
    EXPECT_EQ(rec().Count(&client, Kind::kLeft, 0), 1u);
    EXPECT_FALSE(client.SlotHasSocket(0));
    ASSERT_TRUE(rec().WaitEvent(&host, Kind::kLeft, 1));
    EXPECT_FALSE(host.IsPlayerConnected(1));
  }
  // A peer that just dies.
  {
    RawTcp raw(host.ListenPort());
    RawJoin(raw);
    ASSERT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(1); }));
  }
  EXPECT_TRUE(WaitUntil(5, [&] { return rec().Count(&host, Kind::kLeft, 1) == 2; }));
  // A player already in who says hello again, or logs in, is one player still: the
  // connection ends without an answer, it leaves once, and no second join is reported.
  std::vector<uint8_t> login(Network::Wire::kLoginSize);
  Network::Wire::WriteLogin(login.data(), kVersion, "Raw", "pw");
  const std::vector<uint8_t> repeats[] = {HelloPayload(kVersion, "Raw"), HelloPayload(0.57f, "Raw"), login};
  size_t left = 2;
  for (const std::vector<uint8_t>& again : repeats) {
    SCOPED_TRACE(again.size());
    const size_t joins = rec().Count(&host, Kind::kJoined, -2);
    RawTcp raw(host.ListenPort());
    RawJoin(raw);
    ASSERT_TRUE(WaitUntil(5, [&] { return rec().Count(&host, Kind::kJoined, -2) == joins + 1; }));
    ASSERT_TRUE(raw.Send(TcpFrame(again)));
    EXPECT_FALSE(raw.ReadFrame(3000).has_value()) << "no answer";
    EXPECT_TRUE(raw.ClosedWithin(3000));
    ++left;
    EXPECT_TRUE(WaitUntil(5, [&] { return rec().Count(&host, Kind::kLeft, -2) == left; }));
    EXPECT_EQ(rec().Count(&host, Kind::kJoined, -2), joins + 1);
    EXPECT_FALSE(host.SlotHasSocket(1));
  }
  // The host closing everything ends the client's role. (A fresh record: this client may sit
  // where the first one did.)
  rec().Clear();
  Peer client(1, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  host.CloseAll();
  EXPECT_FALSE(host.SlotHasSocket(0));
  ASSERT_TRUE(rec().WaitEvent(&client, Kind::kLeft, 0));
  EXPECT_FALSE(client.IsPlayerConnected(0));
  EXPECT_EQ(rec().Count(&host, Kind::kLeft, 0), 0u);  // never for a host's own slot
}

// A host drops its client with a last word in flight while the client's thread is still busy
// with an earlier message, and the client's sends meet the ended link until one fails. What
// the host said before it went is still read and handed on; the link ends after it, once.
TEST_F(Peers, ALinkWhoseSendFailedIsReadToItsEndBeforeItEnds) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer client(1, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  ASSERT_TRUE(rec().WaitEvent(&host, Kind::kJoined, 1));
  const std::vector<uint8_t> first = Bytes("first"), last = Bytes("why you were dropped");
  rec().hold = true;
  host.SendTo(1, first.data(), int32_t(first.size()));
  ASSERT_TRUE(WaitUntil(5, [&] { return rec().holding.load(); }));
  host.SendTo(1, last.data(), int32_t(last.size()));
  host.DropPlayer(1);
  ASSERT_TRUE(rec().WaitEvent(&host, Kind::kLeft, 1));
  // The first send is answered with a reset, a later one fails. The wait runs its whole time
  // unless the client drops its host on the spot.
  const std::vector<uint8_t> ping = Bytes("still there?");
  WaitUntil(2, [&] {
    client.SendTo(0, ping.data(), int32_t(ping.size()));
    return !client.IsPlayerConnected(0);
  });
  EXPECT_TRUE(client.IsPlayerConnected(0)) << "dropped with its host's last word unread";
  rec().hold = false;
  ASSERT_TRUE(rec().WaitEvent(&client, Kind::kLeft, 0));
  std::vector<std::string> seen;
  for (const nettest::Event& e : rec().Events()) {
    if (e.source != &client || e.kind == Kind::kJoined) continue;
    seen.push_back(e.kind == Kind::kLeft ? "(left)" : std::string(e.bytes.begin(), e.bytes.end()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "why you were dropped", "(left)"}));
}

// How many endings the bounds leave when every address holds `held` (each within its share,
// none pushed out by another): all of them, up to the whole bound.
size_t EndingsLeft(const std::vector<size_t>& held) {
  size_t sum = 0;
  for (const size_t n : held) sum += std::min(n, Peer::kMostEndingsPerAddress);
  return std::min(sum, Peer::kMostEndings);
}

// A refusal's last word that waits behind frames the player has not made room for still
// reaches it once it reads, even when it speaks first: the host's end of the link takes what
// comes unread until the player has read everything and closed, where the system answered it
// with a reset and threw the rest away. Peers of other addresses dropped after it that never
// close their end do not cut it short, neither many from one address nor enough addresses to
// fill the whole bound.
TEST_F(Peers, ADropsLastWordBehindAFullLinkReachesAPlayerThatSpeaksFirst) {
  struct Case {
    const char* name;
    int addresses;
    int peersPerAddress;
  };
  const Case cases[] = {
      {"alone", 0, 0},
      {"a few peers of another address after it", 1, 4},
      {"72 peers of another address after it", 1, 72},
      {"8 peers of each of 9 other addresses after it", 9, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec().Clear();
    Peer host(1, kVersion, "Host");
    ASSERT_TRUE(host.Host(8, 0));
    RawTcp raw(host.ListenPort(), 0, 4096);
    RawJoin(raw);  // and reads nothing more for now
    const std::vector<uint8_t> payload = Pattern(1400, 9);
    int sent = 0;
    for (; sent < 10000 && host.CanSend(1); ++sent) host.SendTo(1, payload.data(), int32_t(payload.size()));
    ASSERT_FALSE(host.CanSend(1)) << "every buffer on the way is full";
    for (int i = 0; i < 3; ++i, ++sent) host.SendTo(1, payload.data(), int32_t(payload.size()));
    const std::vector<uint8_t> last = Bytes("why you were dropped");
    host.SendTo(1, last.data(), int32_t(last.size()));
    host.DropAfterSends(1);
    ASSERT_TRUE(rec().WaitEvent(&host, Kind::kLeft, 1));
    EXPECT_FALSE(host.IsPlayerConnected(1));
    EXPECT_EQ(host.EndingConnections(), 1u);
    rec().Clear();
    // The player speaks before it reads, and the host's system has taken it.
    ASSERT_TRUE(raw.Send(TcpFrame(Bytes("still there?"))));
    EXPECT_TRUE(WaitUntil(5, [&] { return UnreadByHost(host.ListenPort(), raw.LocalPort()) <= 0; }));

    // Every peer is dropped while the player has read nothing yet.
    std::vector<size_t> held(size_t(c.addresses) + 1, 0);
    held[0] = 1;  // the player's own address
    const auto peers = DropSilentPeers(host, c.addresses, c.peersPerAddress, [&](int a) {
      ++held[size_t(a) + 1];
      EXPECT_EQ(host.EndingConnections(), EndingsLeft(held));
    });
    ASSERT_EQ(peers.size(), size_t(c.addresses * c.peersPerAddress));
    // It speaks again: had its link been closed meanwhile, the answer would be a reset that
    // throws away everything it has not read.
    ASSERT_TRUE(raw.Send(TcpFrame(Bytes("hello?"))));
    EXPECT_TRUE(WaitUntil(5, [&] { return UnreadByHost(host.ListenPort(), raw.LocalPort()) <= 0; }));

    for (int i = 0; i < sent; ++i) {
      const auto frame = raw.ReadFrame(5000);
      ASSERT_TRUE(frame.has_value()) << "frame " << i << " of " << sent;
      ASSERT_EQ(*frame, payload);
    }
    const auto word = raw.ReadFrame(5000);
    ASSERT_TRUE(word.has_value());
    EXPECT_EQ(*word, last);
    EXPECT_TRUE(raw.ClosedWithin(5000));
  }
}

// Peers dropped after their last words that never close their end hold a bounded number of
// the host's sockets: an address past its share and the whole table past its bound close one
// at once; one whose peer closes goes.
TEST_F(Peers, LinksLeftOpenForTheirLastWordsAreBounded) {
  constexpr size_t kShare = Peer::kMostEndingsPerAddress;
  // One address past its share, then enough addresses past the whole bound.
  const int addresses = int(Peer::kMostEndings / kShare) + 1;
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  std::vector<size_t> held(size_t(addresses), 0);
  const auto raws = DropSilentPeers(host, addresses, int(kShare) + 1, [&](int a) {
    ++held[size_t(a)];
    EXPECT_EQ(host.EndingConnections(), EndingsLeft(held));
  });
  ASSERT_EQ(raws.size(), size_t(addresses) * (kShare + 1));
  EXPECT_EQ(host.EndingConnections(), Peer::kMostEndings);
  // Each got its last word, the ones closed early too.
  for (size_t i = 0; i < raws.size(); ++i) {
    const auto word = raws[i]->ReadFrame(5000);
    ASSERT_TRUE(word.has_value()) << i;
    EXPECT_EQ(*word, Bytes("last word " + std::to_string(i)));
  }
  for (auto& raw : raws) raw->Close();
  EXPECT_TRUE(WaitUntil(5, [&] { return host.EndingConnections() == 0; }));
}

TEST_F(Peers, FullHostLeavesConnectionsPending) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(1, 0));
  Peer first(1, kVersion, "First");
  ASSERT_TRUE(first.Connect(Loopback(host.ListenPort())));
  RawTcp waiting(host.ListenPort());
  ASSERT_TRUE(waiting.ok());
  ASSERT_TRUE(waiting.Send(TcpFrame(HelloPayload(kVersion, "Second"))));
  EXPECT_FALSE(waiting.ReadFrame(400));
  first.CloseAll();
  const auto answer = waiting.ReadFrame(3000);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 1);
  EXPECT_TRUE(rec().WaitEvent(&host, Kind::kJoined, 1).has_value());
}

TEST_F(Peers, UnansweredPingsFailTheJoin) {
  Peer::SetHandshakeWaits(600, 600);
  // A hand-driven host that answers the hello but never echoes a ping.
  const Platform::SocketHandle listener = Platform::CreateTcpSocket();
  ASSERT_TRUE(Platform::BindAny(listener, 0));
  ASSERT_TRUE(Platform::Listen(listener, 1));
  RawUdp deaf;
  std::thread fakeHost([&] {
    const Platform::SocketHandle s = Platform::Accept(listener, nullptr);
    uint8_t buf[38];
    size_t got = 0;
    while (got < sizeof buf) {
      const long n = Platform::Receive(s, buf + got, sizeof buf - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    Network::Wire::PutPort(buf + 2 + 8, deaf.Port());
    Platform::Send(s, buf, sizeof buf);
    uint8_t sink[64];
    while (Platform::Receive(s, sink, sizeof sink) > 0) {
    }
    Platform::CloseSocket(s);
  });
  Peer client(1, kVersion, "Client");
  EXPECT_FALSE(client.Connect(Loopback(Platform::LocalPort(listener))));
  fakeHost.join();
  Platform::CloseSocket(listener);
  EXPECT_TRUE(HasBox("Connect", "Unable to connect!"));
  EXPECT_EQ(rec().Count(&client, Kind::kJoined, 0), 1u);
  EXPECT_EQ(rec().Count(&client, Kind::kLeft, 0), 1u);
  EXPECT_TRUE(deaf.Receive(0).has_value());  // the pings did go out
}

TEST_F(Peers, ConcurrentSendersKeepFramesWhole) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer client(1, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  constexpr int kThreads = 4;
  constexpr int kEach = 150;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Each frame is its thread's byte repeated, in a size that varies.
        const std::vector<uint8_t> payload(size_t(1 + (i * 97 + t * 31) % 2048), uint8_t(t + 1));
        client.SendToAll(payload.data(), int32_t(payload.size()));
      }
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(WaitUntil(10, [&] { return rec().Count(&host, Kind::kMessage, 1) == kThreads * kEach; }));
  for (const auto& e : rec().Events()) {
    if (e.kind != Kind::kMessage) continue;
    for (uint8_t b : e.bytes) ASSERT_EQ(b, e.bytes[0]);
  }
  EXPECT_TRUE(host.IsPlayerConnected(1));
}

TEST_F(Peers, ABlockedSendEndsWhenThePlayerIsDropped) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  RawTcp raw(host.ListenPort());
  RawJoin(raw);  // and then never reads again
  EXPECT_TRUE(host.CanSend(1));
  EXPECT_FALSE(host.CanSend(5));  // no socket there
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const auto payload = Pattern(2048, 5);
    for (int i = 0; i < 20000 && host.SlotHasSocket(1); ++i) host.SendTo(1, payload.data(), 2048);
    done = true;
  });
  // Every buffer on the way is full and the rest waits in the host's queue.
  EXPECT_TRUE(WaitUntil(5, [&] { return !host.CanSend(1); }));
  host.DropPlayer(1);
  EXPECT_TRUE(WaitUntil(5, [&] { return done.load(); }));
  sender.join();
  EXPECT_FALSE(host.SlotHasSocket(1));
}

TEST_F(Peers, APeerThatNeverReadsItsAnswersStallsNobody) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer good(1, kVersion, "Good");
  ASSERT_TRUE(good.Connect(Loopback(host.ListenPort())));
  RawTcp flood(host.ListenPort());
  RawJoin(flood, "Flood");
  ASSERT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(2); }));
  // The host sends to a peer that never reads, until it holds frames it cannot send: from then
  // on a host that waited for that peer would wait for good.
  const std::vector<uint8_t> big = Pattern(2000, 7);
  for (int i = 0; i < 100000 && host.CanSend(2); ++i) host.SendTo(2, big.data(), int32_t(big.size()));
  ASSERT_FALSE(host.CanSend(2));
  // The other player's messages still flow.
  for (int i = 0; i < 20; ++i) {
    const auto msg = Bytes("tick " + std::to_string(i));
    good.SendToAll(msg.data(), int32_t(msg.size()));
    ASSERT_TRUE(WaitMessage(&host, 1, msg, 5000)) << i;
  }
  EXPECT_TRUE(host.IsPlayerConnected(2));
  // More of it, until the host gives up on it.
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) host.SendTo(2, big.data(), int32_t(big.size()));
  });
  EXPECT_TRUE(rec().WaitEvent(&host, Kind::kLeft, 2, 10000).has_value());
  stop = true;
  sender.join();
  flood.Shutdown();
  EXPECT_TRUE(host.IsPlayerConnected(1));
  EXPECT_TRUE(good.IsPlayerConnected(0));
}

// The console's lines, kept while it lives.
class KeptLines final : public Console::PrintTarget {
 public:
  KeptLines() { Console::SetPrintTarget(this); }
  ~KeptLines() { Console::SetPrintTarget(nullptr); }
  void Print(const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    all_ += text;
  }
  std::string All() {
    std::lock_guard<std::mutex> hold(mutex_);
    return all_;
  }

 private:
  std::mutex mutex_;
  std::string all_;
};

// A player that closes its link with the host's messages unread ends it (its system answers
// the host's next sends with a reset): the host's sends that meet the closed link say no
// network error, and the player leaves without a reason, as one whose link simply ended.
TEST_F(Peers, APeerThatClosesItsLinkEndsItWithoutANetworkError) {
  KeptLines log;
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  {
    RawTcp raw(host.ListenPort());
    RawJoin(raw);
    ASSERT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(1); }));
    const auto unread = Pattern(500, 3);
    for (int i = 0; i < 4; ++i) host.SendTo(1, unread.data(), int32_t(unread.size()));
  }
  const auto more = Pattern(100, 9);
  EXPECT_TRUE(WaitUntil(5, [&] {
    host.SendToAll(more.data(), int32_t(more.size()));
    host.SendTo(1, more.data(), int32_t(more.size()));
    host.RelayTo(1, more.data(), int32_t(more.size()));
    return rec().Count(&host, Kind::kLeft, 1) == 1;
  }));
  const auto left = rec().WaitEvent(&host, Kind::kLeft, 1);
  ASSERT_TRUE(left.has_value());
  EXPECT_EQ(left->why, Network::LeftReason()) << "no reason of the transport's";
  EXPECT_EQ(log.All().find("Error in network"), std::string::npos) << log.All();
}

// A player that reads nothing: the host ends its link for the limit it meets first, and says
// which with the left event, with its figures; a drop the host asks for gives none.
TEST_F(Peers, TheLeftEventSaysWhichLimitEndedTheLink) {
  using Limit = Network::LeftReason::Limit;
  const std::vector<uint8_t> big = Pattern(2000, 7);
  struct Case {
    const char* name;
    uint32_t stallLimitMs;
    std::function<void(Peer&, const std::atomic<bool>& left)> act;
    Network::LeftReason why;  // the stalled time is checked against the limit, not to the ms
  };
  const Case cases[] = {
      {"its queue stalls", 300,
       [&](Peer& host, const std::atomic<bool>& left) {
         for (int i = 0; i < 100000 && host.CanSend(1); ++i) host.SendTo(1, big.data(), int32_t(big.size()));
         // A frame a look once the system's buffers are full: the queue sits far longer than
         // the limit before it could fill.
         WaitUntil(10, [&] { return left.load(); }, [&] { host.SendTo(1, big.data(), int32_t(big.size())); });
       },
       {Limit::kStalled, 0, 0, 0}},
      {"its queue fills", 20000,
       [&](Peer& host, const std::atomic<bool>& left) {
         for (int i = 0; i < 100000 && !left; ++i) host.SendTo(1, big.data(), int32_t(big.size()));
       },
       {Limit::kQueueFull, 0, 1024, 0}},
      {"the game drops it", 20000, [](Peer& host, const std::atomic<bool>&) { host.DropPlayer(1); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec().Clear();
    Peer host(1, kVersion, "Host");
    ASSERT_TRUE(host.Host(8, 0));
    host.SetStallLimitMs(c.stallLimitMs);
    RawTcp raw(host.ListenPort(), 0, 4096);
    RawJoin(raw);  // and then never reads again
    ASSERT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(1); }));
    std::atomic<bool> left{false};
    std::thread watch([&] { left = rec().WaitEvent(&host, Kind::kLeft, 1, 10000).has_value(); });
    c.act(host, left);
    watch.join();
    ASSERT_TRUE(left.load());
    const Network::LeftReason why = rec().WaitEvent(&host, Kind::kLeft, 1)->why;
    EXPECT_EQ(why.limit, c.why.limit);
    if (c.why.limit == Limit::kStalled) EXPECT_GT(why.stalledMs, c.stallLimitMs);
    else EXPECT_EQ(why, c.why);
    EXPECT_EQ(rec().Count(&host, Kind::kLeft, 1), 1u);
  }
}

// A wait that lies in a stop of this machine's own (stopped, suspended: here the next three
// seconds, as the log of its stops says it) is not the peer's: a connection that says no hello
// is closed once this machine has run its hello time past the stop, not before.
TEST_F(Peers, AWaitInAStopOfThisMachinesOwnIsNotThePeers) {
  constexpr int64_t kStopMs = 3000, kHelloMs = 300;
  Peer::SetHandshakeWaits(30000, 10000, int32_t(kHelloMs));
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  const int64_t from = Platform::ElapsedMilliseconds();
  Core::Stops().Add({from, from + kStopMs});
  RawTcp silent(host.ListenPort());
  ASSERT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == 1; }));
  EXPECT_TRUE(WaitUntil(10, [&] { return host.WaitingConnections() == 0; }));
  EXPECT_GE(Platform::ElapsedMilliseconds(), from + kStopMs + kHelloMs) << "closed during the stop";
  EXPECT_TRUE(silent.ClosedWithin(1000));
  Core::Stops().Forget();
}

// A failed send ends the link with its error, unless the peer closed its end.
TEST(LeftReasons, AFailedSendGivesItsErrorUnlessThePeerClosedTheLink) {
  using Limit = Network::LeftReason::Limit;
  const struct {
    int error;
    Network::LeftReason why;
  } cases[] = {
      {EPIPE, {}},
      {ECONNRESET, {}},
      {EHOSTUNREACH, {Limit::kSendFailed, 0, 0, EHOSTUNREACH}},
      {ETIMEDOUT, {Limit::kSendFailed, 0, 0, ETIMEDOUT}},
  };
  for (const auto& c : cases) EXPECT_EQ(Network::SendFailure(c.error), c.why) << c.error;
}

// What the host relays for a player that reads nothing waits for room there, and what does not
// fit is left out, told by kind; the host's own messages go ahead of what waits; the player is
// never dropped for relays, and once it reads again the link catches up.
TEST_F(Peers, RelaysWaitForRoomAndNeverHoldUpTheHostsOwnMessages) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  RawTcp slow(host.ListenPort(), 0, 4096);
  RawJoin(slow, "Slow");
  ASSERT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(1); }));
  const auto relay = Pattern(1000, 1);
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> r = relay;
    r[0] = 'r';
    r[1] = uint8_t(i);
    r[2] = uint8_t(i >> 8);
    host.RelayTo(1, r.data(), int32_t(r.size()), uint8_t(i % 2 == 0 ? 3 : 5));
  }
  const std::vector<uint8_t> own = Bytes("the host's own");
  host.SendTo(1, own.data(), int32_t(own.size()));
  EXPECT_EQ(host.TakeRelaysLeftOut(1), (1u << 3) | (1u << 5));
  EXPECT_EQ(host.TakeRelaysLeftOut(1), 0u);
  EXPECT_FALSE(host.RelaysCaughtUp(1));
  // Slow reads again: the host's line ahead of most relays, the relays in order.
  int relaysBefore = -1, relays = 0, last = -1;
  bool inOrder = true;
  EXPECT_TRUE(WaitUntil(20, [&] {
    while (auto frame = slow.ReadFrame(50)) {
      if (*frame == own) relaysBefore = relays;
      if ((*frame)[0] != 'r') continue;
      const int i = (*frame)[1] | (*frame)[2] << 8;
      inOrder = inOrder && i > last;
      last = i;
      ++relays;
    }
    return relaysBefore >= 0 && host.RelaysCaughtUp(1);
  })) << "caught up";
  EXPECT_TRUE(inOrder);
  ASSERT_GE(relaysBefore, 0) << "the host's own message never came";
  EXPECT_LT(relaysBefore, relays) << "no relay waited behind it";
  EXPECT_LT(relaysBefore, 100);
  EXPECT_LT(relays, 400) << "the slow link took them all";
  EXPECT_TRUE(host.IsPlayerConnected(1));
}

TEST_F(Peers, RolesComeAndGoWhileOthersSend) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer client(1, kVersion, "Client");
  ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  std::atomic<bool> stop{false};
  std::thread spammer([&] {
    const auto payload = Bytes("spam");
    for (int i = 0; i < 200000 && !stop; ++i) {
      host.SendToAll(payload.data(), 4);
      host.SendUdpToAll(payload.data(), 4);
      host.IsPlayerConnected(1);
    }
  });
  for (int round = 0; round < 5; ++round) {
    host.CloseAll();
    ASSERT_TRUE(host.Host(8, 0));
    ASSERT_TRUE(client.Connect(Loopback(host.ListenPort())));
  }
  stop = true;
  spammer.join();
  EXPECT_TRUE(client.IsPlayerConnected(0));
}

// The host answers from its receive callback. A client that floods and never reads its
// answers must hold up nobody else's round trips, and is dropped once it is too far behind.
TEST_F(Peers, AFloodingClientThatNeverReadsDelaysNoOneElse) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  Peer good(1, kVersion, "Good");
  ASSERT_TRUE(good.Connect(Loopback(host.ListenPort())));
  rec().echo = true;
  RawTcp flood(host.ListenPort());
  RawJoin(flood, "Flood");
  std::vector<uint8_t> burst;
  for (int i = 0; i < 16; ++i) {
    const auto f = TcpFrame(Pattern(2048, uint8_t(i)));
    burst.insert(burst.end(), f.begin(), f.end());
  }
  // A burst at a time, each echoed before the next, until the echoes wait in the host's
  // queue: from then on a host that waited for the flood would hold up good's round trips.
  size_t flooded = 0;
  for (int i = 0; i < 4000 && (i == 0 || host.CanSend(2)); ++i) {
    ASSERT_TRUE(flood.Send(burst));
    flooded += 16;
    ASSERT_TRUE(WaitUntil(5, [&] { return rec().Count(&host, Kind::kMessage, 2) == flooded; })) << i;
  }
  ASSERT_FALSE(host.CanSend(2));
  for (int i = 0; i < 20; ++i) {
    const auto msg = Bytes("tick " + std::to_string(i));
    good.SendToAll(msg.data(), int32_t(msg.size()));
    ASSERT_TRUE(WaitMessage(&good, 0, msg, 5000)) << i;
  }
  EXPECT_TRUE(host.IsPlayerConnected(2));  // the round trips did not wait for its drop
  // Flooding on, it falls too far behind and is dropped.
  std::atomic<bool> stop{false};
  std::thread flooder([&] {
    while (!stop && flood.Send(burst)) {
    }
  });
  EXPECT_TRUE(rec().WaitEvent(&host, Kind::kLeft, 2, 5000).has_value());
  stop = true;
  flood.Shutdown();
  flooder.join();
  EXPECT_TRUE(host.IsPlayerConnected(1));
  EXPECT_TRUE(good.IsPlayerConnected(0));
}

// Frames that wait for a slow reader keep their order and stay whole, whichever thread sent them.
TEST_F(Peers, FramesForASlowReaderKeepTheirOrderAcrossThreads) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(8, 0));
  RawTcp raw(host.ListenPort());
  RawJoin(raw);
  constexpr int kThreads = 3;
  constexpr int kEach = 150;
  constexpr size_t kSize = 1400;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::vector<uint8_t> payload(kSize, uint8_t(0x40 + t));
        payload[1] = uint8_t(i);
        payload[2] = uint8_t(i >> 8);
        host.SendTo(1, payload.data(), int32_t(payload.size()));
      }
    });
  }
  for (auto& s : senders) s.join();
  int next[kThreads] = {};
  for (int n = 0; n < kThreads * kEach; ++n) {
    const auto frame = raw.ReadFrame(5000);
    ASSERT_TRUE(frame.has_value()) << n;
    ASSERT_EQ(frame->size(), kSize);
    const int t = (*frame)[0] - 0x40;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ((*frame)[1] | ((*frame)[2] << 8), next[t]++);
    for (size_t k = 3; k < kSize; ++k) ASSERT_EQ((*frame)[k], (*frame)[0]);
  }
  EXPECT_TRUE(host.IsPlayerConnected(1));
}

// Connections that never say hello take no slot: a host with one slot and two of them takes
// a real player while they still wait, and closes them when their time is up.
TEST_F(Peers, SilentConnectionsTakeNoSlot) {
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(1, 0));
  RawTcp idle(host.ListenPort());
  RawTcp idle2(host.ListenPort());
  ASSERT_TRUE(idle.ok() && idle2.ok());
  ASSERT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == 2; }));
  Peer player(1, kVersion, "Player");
  EXPECT_TRUE(player.Connect(Loopback(host.ListenPort())));
  EXPECT_TRUE(host.IsPlayerConnected(1));
  EXPECT_EQ(host.WaitingConnections(), 2u);
  EXPECT_TRUE(idle.ClosedWithin(10000));
  EXPECT_TRUE(idle2.ClosedWithin(10000));
  EXPECT_EQ(host.WaitingConnections(), 0u);
  EXPECT_EQ(rec().Count(&host, Kind::kJoined), 1u);
  EXPECT_EQ(rec().Count(&host, Kind::kLeft), 0u);
  EXPECT_TRUE(player.IsPlayerConnected(0));
}

// A hello that finds every slot taken waits for one: the oldest such waiter is seated when a
// slot frees, a later one is closed unanswered when its time is up.
TEST_F(Peers, AHelloWithEverySlotTakenWaitsForOne) {
  Peer::SetHandshakeWaits(30000, 10000, 3000);
  Peer host(1, kVersion, "Host");
  ASSERT_TRUE(host.Host(1, 0));
  RawTcp seated(host.ListenPort());
  RawTcp next(host.ListenPort());
  RawTcp last(host.ListenPort());
  ASSERT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == 3; }));
  RawJoin(seated, "Seated");
  ASSERT_TRUE(next.Send(TcpFrame(HelloPayload(kVersion, "Next"))));
  ASSERT_TRUE(last.Send(TcpFrame(HelloPayload(kVersion, "Last"))));
  // Both wait, as the slot is taken, and the game has heard of one player.
  EXPECT_FALSE(next.ReadFrame(300));
  EXPECT_EQ(host.WaitingConnections(), 2u);
  EXPECT_EQ(rec().Count(&host, Kind::kJoined), 1u);

  seated.Close();
  const auto answer = next.ReadFrame(3000);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[1], 1);
  ASSERT_TRUE(rec().WaitFor([&](const std::vector<nettest::Event>& events) {
    size_t joined = 0;
    for (const auto& e : events) joined += e.source == &host && e.kind == Kind::kJoined && e.name == "Next";
    return joined == 1;
  }));
  EXPECT_EQ(host.SlotName(1), "Next");
  EXPECT_FALSE(last.ReadFrame(10000));
  EXPECT_TRUE(last.ClosedWithin(100));
  EXPECT_EQ(host.WaitingConnections(), 0u);
  EXPECT_EQ(rec().Count(&host, Kind::kJoined), 2u);
}

// A newcomer that finds its address's share or the whole table full pushes out the oldest
// silent connection of that address, or of all.
TEST_F(Peers, AFullTablePushesOutItsOldestSilentConnection) {
  constexpr uint32_t kLoop = 0x7F000000u;
  struct Case {
    const char* what;
    std::vector<uint32_t> before;  // sources, oldest first
    uint32_t newcomer;
    size_t pushedOut;  // index into before
  };
  std::vector<uint32_t> share{kLoop | 2};
  for (size_t i = 0; i < Peer::kArrivalsPerAddress; ++i) share.push_back(kLoop | 1);
  std::vector<uint32_t> cap;
  for (size_t i = 0; i < Peer::kArrivalsCap; ++i) cap.push_back(kLoop | uint32_t(2 + i));
  const Case cases[] = {
      {"an address past its share", share, kLoop | 1, 1},
      {"the table past its cap", cap, kLoop | uint32_t(2 + Peer::kArrivalsCap), 0},
  };
  // No connection runs out of time while the table fills.
  Peer::SetHandshakeWaits(30000, 10000, 60000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Peer host(1, kVersion, "Host");
    ASSERT_TRUE(host.Host(8, 0));
    std::vector<std::unique_ptr<RawTcp>> raws;
    for (uint32_t source : c.before) {
      raws.push_back(std::make_unique<RawTcp>(host.ListenPort(), source));
      ASSERT_TRUE(raws.back()->ok());
      // One at a time, so that the table's order is the order here.
      ASSERT_TRUE(WaitUntil(5, [&] { return host.WaitingConnections() == raws.size(); }));
    }
    RawTcp newcomer(host.ListenPort(), c.newcomer);
    ASSERT_TRUE(newcomer.ok());
    EXPECT_TRUE(raws[c.pushedOut]->ClosedWithin(3000));
    for (size_t i = 0; i < raws.size(); ++i) {
      if (i != c.pushedOut) {
        EXPECT_FALSE(raws[i]->ClosedWithin(1)) << i;
      }
    }
    EXPECT_EQ(host.WaitingConnections(), c.before.size());
    // The newest still says hello and is seated.
    RawJoin(newcomer, "Newcomer");
    EXPECT_TRUE(WaitUntil(5, [&] { return host.IsPlayerConnected(1); }));
  }
}

}  // namespace

// A host on a port of the system's choice takes its datagrams on the same number. The system
// picks the TCP port without looking at UDP, so the number may already be someone's UDP port:
// with half the ports it prefers for a bind held for UDP, hosting still ends with both on one
// free number.
TEST_F(Peers, AHostOnAnyPortFindsANumberFreeForBoth) {
  std::vector<Platform::SocketHandle> held;
  for (uint32_t port = 32769; port < 61000; port += 4) {
    const Platform::SocketHandle s = Platform::CreateUdpSocket();
    if (s == Platform::kNoSocket) break;
    if (Platform::BindAny(s, uint16_t(port))) held.push_back(s);
    else Platform::CloseSocket(s);
  }
  Peer host(1, kVersion, "Host");
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(host.Host(8, 0));
    EXPECT_EQ(host.UdpPort(), host.ListenPort()) << round;
  }
  EXPECT_FALSE(HasBox("Error", "Unable to bind UDP Port!"));
  for (Platform::SocketHandle s : held) Platform::CloseSocket(s);
}

// However a game stops hosting (its session's end, a reset on the way to another role, a join
// elsewhere), it lets go of both its ports: another game on this machine hosts on them, and a
// player joins that one with its datagrams confirmed on the same number. CloseAll and Reset
// return with the ports free: another program takes them at once, without a retry.
TEST_F(Peers, AHostThatLeavesFreesItsPortsForAnotherGame) {
  Peer elsewhere(1, kVersion, "Elsewhere");
  ASSERT_TRUE(elsewhere.Host(8, 0));
  struct Way {
    const char* name;
    std::function<bool(Peer&)> leave;
    bool freeOnReturn;
  };
  const Way ways[] = {
      {"CloseAll", [](Peer& p) { p.CloseAll(); return true; }, true},
      {"Reset", [](Peer& p) { p.Reset("Again"); return true; }, true},
      {"a join elsewhere", [&](Peer& p) { return p.Connect(Loopback(elsewhere.ListenPort())); }, false},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Peer first(1, kVersion, "First");
    ASSERT_TRUE(first.Host(8, 0));
    const uint16_t port = first.ListenPort();
    ASSERT_EQ(first.UdpPort(), port);
    Peer player(1, kVersion, "Player");
    ASSERT_TRUE(player.Connect(Loopback(port)));
    ASSERT_TRUE(way.leave(first));
    EXPECT_NE(first.UdpPort(), port);
    if (way.freeOnReturn) {
      // A listening socket, as a game takes it: the players' connections linger on the port.
      const Platform::SocketHandle udp = Platform::CreateUdpSocket(), tcp = Platform::CreateTcpSocket();
      Platform::SetReuseAddress(tcp);
      EXPECT_TRUE(Platform::BindAny(udp, port));
      EXPECT_TRUE(Platform::BindAny(tcp, port) && Platform::Listen(tcp, 1));
      Platform::CloseSocket(udp);
      Platform::CloseSocket(tcp);
    }

    Peer second(1, kVersion, "Second");
    ASSERT_TRUE(second.Host(8, port));
    EXPECT_EQ(second.ListenPort(), port);
    EXPECT_EQ(second.UdpPort(), port);
    Peer joiner(1, kVersion, "Joiner");
    EXPECT_TRUE(joiner.Connect(Loopback(port)));
    EXPECT_TRUE(rec().WaitEvent(&second, Kind::kJoined, 1));
  }
  for (const std::string& box : rec().Boxes()) ADD_FAILURE() << "said: " << box;
}

// A game whose TCP or UDP port another program holds hosts nothing and says why, on every try:
// nothing listens for it, no datagram port is kept, and the peer is whole for what comes next
// (a join elsewhere, hosting once the port is free).
TEST_F(Peers, AHostWhosePortIsTakenSaysWhyAndHostsNothing) {
  struct Case {
    bool holdTcp;
    const char* box;
  };
  const Case cases[] = {{true, "[Error] Unable to bind TCP Port!\n"}, {false, "[Error] Unable to bind UDP Port!\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    rec().Clear();
    // A number free for both, taken whole and then let go of on the side not under test: no
    // other program on this machine meanwhile takes that side and answers in its stead.
    Platform::SocketHandle udp = Platform::kNoSocket, tcp = Platform::kNoSocket;
    uint16_t port = 0;
    for (int tries = 0; tries < 64 && port == 0; ++tries) {
      udp = Platform::CreateUdpSocket();
      tcp = Platform::CreateTcpSocket();
      Platform::SetReuseAddress(tcp);
      if (Platform::BindAny(udp, 0) && Platform::BindAny(tcp, Platform::LocalPort(udp)) && Platform::Listen(tcp, 1)) {
        port = Platform::LocalPort(udp);
      } else {
        Platform::CloseSocket(udp);
        Platform::CloseSocket(tcp);
      }
    }
    ASSERT_NE(port, 0);
    const Platform::SocketHandle held = c.holdTcp ? tcp : udp;
    Platform::CloseSocket(c.holdTcp ? udp : tcp);

    Peer game(1, kVersion, "Game");
    for (int attempt = 1; attempt <= 2; ++attempt) {
      EXPECT_FALSE(game.Host(8, port));
      const std::vector<std::string> boxes = rec().Boxes();
      EXPECT_EQ(std::count(boxes.begin(), boxes.end(), c.box), attempt);
      EXPECT_EQ(boxes.size(), size_t(attempt));
      EXPECT_FALSE(game.SlotHasSocket(0));
      EXPECT_EQ(game.HighestSlot(), -1);
      EXPECT_EQ(game.UdpPort(), 0);
    }
    if (!c.holdTcp) {
      // Nobody is there to join.
      const Platform::SocketHandle probe = Platform::CreateTcpSocket();
      EXPECT_FALSE(Platform::Connect(probe, Loopback(port)));
      Platform::CloseSocket(probe);
    }

    Peer other(1, kVersion, "Other");
    ASSERT_TRUE(other.Host(8, 0));
    EXPECT_TRUE(game.Connect(Loopback(other.ListenPort())));
    Platform::CloseSocket(held);
    ASSERT_TRUE(game.Host(8, port));
    EXPECT_EQ(game.UdpPort(), port);
    EXPECT_EQ(rec().Boxes().size(), 2u);
  }
}
