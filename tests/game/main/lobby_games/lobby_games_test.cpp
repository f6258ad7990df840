// Two game processes logged in to one fixture lobby server: one hosts a lobby game from the
// host screen (a name longer than the lobby's 18 characters, a player limit of 40), the
// server hears the announcement and lists the game, the other joins it from the lobby room's
// games list, and both meet in the host's wait room. Screenshots: LobbyGames-*.bmp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/core/Kernel.h"
#include "engine/services/Network/Network.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/match/LobbyFixture.h"
#include "game/match/LobbyTables.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/FrontEnd.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

void Touch(const std::string& path) { std::ofstream(path) << "1"; }

// From the splash through the login screen (the saved name, the typed password) into an
// idle lobby room.
void ToIdleLobbyRoom(ScreenScript* s) {
  ToLobbyRoom(s);
  s->Until([] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TakeSnapshot().haveOwnRecord; },
           "the room idle");
  s->Wait(5);
}

bool RunMachine(bool host, const std::string& shots, const std::string& meeting, const std::string& lobby) {
  TempDir dir;
  LinkGameFolder(dir.path());
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin(host ? "HostPlayer" : "JoinPlayer", 0, "");
  if (!dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end()))) return false;
  InDirectory in(dir.path());
  setenv("VQ_LOBBY", lobby.c_str(), 1);
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots + (host ? "-host" : "-client"));
  auto finished = std::make_shared<bool>(false);
  ToIdleLobbyRoom(s);
  if (host) {
    // The room's Host button, then the host screen's two boxes and its HOST button.
    s->Click(540, 546);
    s->Until([] { return Awake("HostThread"); }, "the host screen");
    s->Do([] { EXPECT_FALSE(Awake("LobbyWaitThread")); });
    s->Wait(5);
    // A focused box keeps the buttons from the mouse: a click on the background ends the
    // typing first.
    s->Click(430, 230);
    s->Type("Nebula Showdown Finals");
    s->Click(790, 590);
    s->Click(350, 260);
    s->Type("40");
    s->Click(790, 590);
    s->Shot("hostscreen");
    // HOST until the game is hosted: a failed attempt (the port still held by another
    // program on this machine) leaves the screen open for another try.
    auto pass = std::make_shared<int>(0);
    s->Add([pass] {
      if (Awake("WaitRoomThread")) return true;
      switch ((*pass)++ % 40) {
        case 0: Platform::PushMouseMotion(460, 330); break;
        case 2: Platform::PushMouseButton(0, true, 460, 330); break;
        case 4: Platform::PushMouseButton(0, false, 460, 330); break;
        default: break;
      }
      return false;
    });
    s->Do([meeting] {
      Network::Network* net = Network::Network::Instance();
      ASSERT_NE(net, nullptr);
      EXPECT_TRUE(net->IsHost());
      EXPECT_EQ(net->PlayerLimit(), 32) << "40 players asked, 32 allowed";
      EXPECT_TRUE(net->LoggedIn()) << "the lobby connection stays open";
      EXPECT_EQ(Match::NetworkMode, 2);
      EXPECT_STREQ(Match::PlayerTable[0].name, "HostPlayer");
      EXPECT_EQ(Match::Settings.sandbox, 0);
      EXPECT_FALSE(Awake("LobbyWaitThread"));
      Touch(meeting + "/hosting");
    });
    s->Until([] { return Kernel::FindThread("HostThread") == nullptr; }, "the host screen gone");
    s->Until([] { return Match::PlayerCount == 2; }, "the lobby player joined");
    s->Do([] { EXPECT_STREQ(Match::PlayerTable[1].name, "JoinPlayer"); });
    s->Until([meeting] { return std::filesystem::exists(meeting + "/client-done"); }, "the client done");
  } else {
    s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
    s->Until(
        [] {
          const Lobby::Snapshot t = Lobby::TakeSnapshot();
          return t.games.size() == 1 && std::strcmp(t.games[0].name, "Nebula Showdown Fi") == 0;
        },
        "the hosted game listed");
    s->Shot("listed");
    // The games list starts 16 pixels under "GameList" (490, 210): its first row, then Join.
    s->Click(560, 230);
    s->Until([] { return Lobby::TakeSnapshot().selectedGame == 0; }, "the game selected");
    s->Click(740, 546);
    s->Until([] { return Awake("WaitRoomThread"); }, "the client's wait room");
    s->Until([] { return Match::PlayerCount == 2 && Match::LocalPlayer == 1; }, "the player table from the host");
    s->Do([meeting] {
      EXPECT_EQ(Match::NetworkMode, 1);
      EXPECT_TRUE(Match::ConnectedToHost());
      EXPECT_STREQ(Match::PlayerTable[0].name, "HostPlayer");
      EXPECT_FALSE(Awake("LobbyWaitThread"));
      Touch(meeting + "/client-done");
    });
  }
  s->Do([finished] { *finished = true; });
  const int status = Game::WinMain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(*finished);
  return *finished && status == 0 && !::testing::Test::HasFailure();
}

TEST(LobbyGames, AGameHostedFromTheLobbyIsAnnouncedListedAndJoined) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyGames";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"HostPlayer": {"password": "secret"}, "JoinPlayer": {"password": "secret"}}
  })");
  ASSERT_GT(server.Port(), 0);
  TempDir meeting;
  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) _exit(RunMachine(false, shots, meeting.path(), server.Address()) ? 0 : 1);
  const bool hostOk = RunMachine(true, shots, meeting.path(), server.Address());
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  EXPECT_TRUE(hostOk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client's checks failed (its output above)";
  // The announcement: the name cut to 18 characters in its 19-byte field, port 20535 in
  // network byte order, the commander flag, a reserved zero.
  const std::string announced = "064e6562756c612053686f77646f776e20466900" "5037" "00" "00";
  EXPECT_EQ(server.LogWith({"\"type\": 6,", "\"hex\": \"" + announced + "\""}).size(), 1u);
}

}  // namespace
