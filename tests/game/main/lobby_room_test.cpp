// The lobby room against the fixture lobby server, driven through the real game: after the
// login the room asks for the own record, the best commanders and the games; what the server
// sends fills its panels (three best commanders, not ten; two games; the chat the player
// typed, echoed back); a click selects a game; Disconnect goes back to the main menu.
// Screenshots: LobbyRoom-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScreenScript.h"
#include "engine/core/Kernel.h"
#include "engine/services/Network/Network.h"
#include "game/main/Game.h"
#include "game/screens/FrontEnd.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/screens/LobbyRoom.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

TEST(LobbyRoom, TheRoomIsFilledFromTheServerAndDisconnectGoesBack) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyRoom";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"Stored": {"password": "secret"}},
    "games": [{"name": "First Game", "port": 20535}, {"name": "Second Game", "port": 20536}],
    "best": [{"name": "Ace", "rank": 1, "experience": 250}, {"name": "Bee", "rank": 2, "experience": 0},
             {"name": "Cid", "rank": 3, "experience": 99}]
  })");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  // A saved login fills the name; the password is typed.
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);

  ToLobbyRoom(s);
  s->Until(
      [] {
        const Lobby::Snapshot t = Lobby::TakeSnapshot();
        return t.games.size() == 2 && t.bestCommanders.size() == 3 && t.haveOwnRecord;
      },
      "the room's tables");
  s->Type("hello room");
  s->Key(0x1C);
  s->Until([] { return Lobby::TakeSnapshot().chat[0] == "Stored: hello room"; }, "the chat echoed");
  s->Do([] {
    ASSERT_NE(LobbyWait::Room(), nullptr);
    EXPECT_EQ(LobbyWait::Room()->ChatEntry(), "") << "Enter empties the entry";
    const Lobby::Snapshot t = Lobby::TakeSnapshot();
    EXPECT_STREQ(t.bestCommanders[0].name, "Ace");
    EXPECT_EQ(t.bestCommanders[2].rank, 3u);
    EXPECT_EQ(t.ownRecord.Name(), "Stored");
    EXPECT_EQ(t.selectedGame, -1);
  });
  s->Shot("01-filled");
  // The games list starts 16 pixels under "GameList" (490, 210): a click on its first row.
  s->Click(560, 230);
  s->Wait(3);
  s->Do([] { EXPECT_EQ(Lobby::TakeSnapshot().selectedGame, 0) << "the first game is selected"; });
  s->Click(540, 496);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu after Disconnect");
  s->Do([] {
    EXPECT_FALSE(Awake("LobbyWaitThread"));
    Network::Network* net = Network::Network::Instance();
    EXPECT_TRUE(net == nullptr || !net->LoggedIn());
  });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
  // The own record (19), the best commanders (24) and the games (8) were asked for, and the
  // chat went out as message 11.
  for (const char* type : {"\"type\": 19", "\"type\": 24", "\"type\": 8", "\"type\": 11"})
    EXPECT_FALSE(server.LogWith({type}).empty()) << type;
}

}  // namespace
