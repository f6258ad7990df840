// Hosting through the real screens while another program on this machine holds the game's
// port: the lobby room's host dialog and the main menu's Host Game each say why on every try,
// host nothing and stay for another try; once the port is free they host, and a game that
// leaves its hosted game (the wait room's Disconnect) lets go of both ports at once.
// Screenshots: Hosting-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/screens/FrontEnd.h"
#include "game/world/PlayerTable.h"
#include "platform/Socket.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

constexpr uint16_t kPort = 20535;
const std::string kUdpBox = "[Error] Unable to bind UDP Port!";
const std::string kTcpBox = "[Error] Unable to bind TCP Port!";

// The game's port as another program on this machine holds it: its datagram port, its
// listening port (taken as a game takes it), or both.
class OtherProgram {
 public:
  ~OtherProgram() { Free(); }
  bool TakeUdp() {
    udp_ = Platform::CreateUdpSocket();
    return Platform::BindAny(udp_, kPort);
  }
  bool TakeTcp() {
    tcp_ = Platform::CreateTcpSocket();
    Platform::SetReuseAddress(tcp_);
    return Platform::BindAny(tcp_, kPort) && Platform::Listen(tcp_, 1);
  }
  void Free() {
    for (Platform::SocketHandle* s : {&udp_, &tcp_}) {
      if (*s != Platform::kNoSocket) Platform::CloseSocket(*s);
      *s = Platform::kNoSocket;
    }
  }

 private:
  Platform::SocketHandle udp_ = Platform::kNoSocket;
  Platform::SocketHandle tcp_ = Platform::kNoSocket;
};

// Nothing on this machine listens on the game's port.
bool NobodyListens() {
  const Platform::SocketHandle probe = Platform::CreateTcpSocket();
  const bool connected = Platform::Connect(probe, Platform::MakeAddress(127, 0, 0, 1, kPort));
  Platform::CloseSocket(probe);
  return !connected;
}

// Another program can take both of the game's ports: nothing of this game holds them.
bool BothPortsFree() {
  OtherProgram probe;
  return probe.TakeUdp() && probe.TakeTcp();
}

bool Hosting() {
  const Network::Network* net = Network::Network::Instance();
  return net != nullptr && net->IsHost() && net->SlotHasSocket(0) && net->ListenPort() == kPort &&
         net->UdpPort() == kPort;
}

// A refused host: the box said exactly `count` times, the screen still up, no wait room, and
// nothing of the game's own on the port.
void ExpectRefused(ScreenScript* s, const std::string& box, int count, const char* screen) {
  s->Do([box, count, screen] {
    EXPECT_EQ(ConsoleLines(box), count);
    EXPECT_TRUE(Awake(screen));
    EXPECT_FALSE(Awake("WaitRoomThread"));
    const Network::Network* net = Network::Network::Instance();
    ASSERT_NE(net, nullptr);
    EXPECT_FALSE(net->SlotHasSocket(0)) << "nothing hosted";
    EXPECT_TRUE(NobodyListens());
  });
}

TEST(Hosting, TakenPortsAreSaidAndALeavingHostFreesThem) {
  const std::string shots = std::filesystem::current_path().string() + "/Hosting";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({"accounts": {"Stored": {"password": "secret"}}})");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto other = std::make_shared<OtherProgram>();
  ASSERT_TRUE(other->TakeUdp());
  auto* s = new ScreenScript(shots);

  // The lobby room's host dialog, with the datagram port taken: said on each HOST, the dialog
  // stays, and the lobby hears of no game.
  ToLobbyRoom(s);
  s->Until([] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TakeSnapshot().haveOwnRecord; },
           "the room idle");
  s->Wait(5);
  ClickUntil(s, 540, 546, [] { return Awake("HostThread"); }, "the host dialog");
  s->Wait(5);
  s->Click(430, 230);
  s->Type("Taken Port");
  s->Click(790, 590);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    ClickUntil(s, 460, 330, [attempt] { return ConsoleLines(kUdpBox) >= attempt; }, "the dialog's word");
    ExpectRefused(s, kUdpBox, attempt, "HostThread");
  }
  s->Shot("01-dialog-refused");
  s->Do([&server] { EXPECT_TRUE(server.LogWith({"\"type\": 6"}).empty()) << "no game announced"; });

  // The port freed, the same dialog hosts; the wait room's Disconnect frees both ports.
  s->Do([other] { other->Free(); });
  ClickUntil(s, 460, 330, [] { return Awake("WaitRoomThread"); }, "the wait room of the lobby game");
  s->Do([] { EXPECT_TRUE(Hosting()); });
  s->Until([&server] { return !server.LogWith({"\"type\": 6"}).empty(); }, "the game announced");
  s->Wait(10);
  s->Click(740, 570);
  s->Until([] { return Awake("LobbyWaitThread"); }, "the lobby room after Disconnect");
  s->Do([] { EXPECT_TRUE(BothPortsFree()); });

  // The main menu's Host Game: said for a taken listening port and for a taken datagram port.
  s->Wait(10);
  ClickUntil(s, 540, 496, [] { return Awake("MenuScreenThread"); }, "the main menu");
  s->Wait(10);
  s->Do([other] { ASSERT_TRUE(other->TakeTcp()); });
  ClickUntil(s, 400, 240, [] { return ConsoleLines(kTcpBox) >= 1; }, "the menu's word for TCP");
  s->Do([other] {
    EXPECT_EQ(ConsoleLines(kTcpBox), 1);
    EXPECT_TRUE(Awake("MenuScreenThread"));
    EXPECT_FALSE(Awake("WaitRoomThread"));
    EXPECT_FALSE(Network::Network::Instance()->SlotHasSocket(0));
    EXPECT_EQ(Match::NetworkModeNow(), 0);
    other->Free();
    ASSERT_TRUE(other->TakeUdp());
  });
  ClickUntil(s, 400, 240, [] { return ConsoleLines(kUdpBox) >= 3; }, "the menu's word for UDP");
  ExpectRefused(s, kUdpBox, 3, "MenuScreenThread");
  s->Do([] { EXPECT_EQ(Match::NetworkModeNow(), 0) << "the menu's machine is no host"; });
  s->Shot("02-menu-refused");

  s->Do([other] { other->Free(); });
  ClickUntil(s, 400, 240, [] { return Awake("WaitRoomThread"); }, "the wait room of the menu's game");
  s->Do([] { EXPECT_TRUE(Hosting()); });
  s->Wait(10);
  s->Click(740, 570);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu after Disconnect");
  s->Do([] {
    EXPECT_TRUE(BothPortsFree());
    EXPECT_EQ(ConsoleLines(kUdpBox), 3);
    EXPECT_EQ(ConsoleLines(kTcpBox), 1);
  });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
}

}  // namespace
