// The self-update against the fixture lobby server, driven through the real game: a picture
// the game could not load is offered to the server and, when it arrives, shows on the lobby
// room's screen at once (no restart, no reload of the game data), as do the registered
// pictures the check replaces; a file cut off by the server closing the connection is said,
// and leaves no file behind and the old one in place. Screenshots: LobbyUpdate-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScreenScript.h"
#include "engine/core/Kernel.h"
#include "engine/services/Network/Network.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/updater/UpdateList.h"
#include "game/screens/BattleView.h"
#include "game/screens/FrontEnd.h"
#include "game/world/Barriers.h"
#include "game/world/ItemTables.h"
#include "support/Drawing.h"
#include "support/ImageFiles.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// A folder of the linked game folder made a real one, so that what the game writes into it
// stays in the test's folder: its entries linked one by one, but for the one left out.
void OwnFolder(const std::string& game, const std::string& folder, const std::string& leftOut = "") {
  const fs::path link = fs::path(game) / folder;
  const fs::path source = fs::read_symlink(link);
  fs::remove(link);
  fs::create_directory(link);
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.path().filename() != leftOut) fs::create_symlink(entry.path(), link / entry.path().filename());
}

// A square picture of one colour.
std::vector<unsigned char> Picture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {r, g, b});
  const std::vector<uint8_t> bmp = ImageFiles::Bmp24(16, 16, rgb);
  return std::vector<unsigned char>(bmp.begin(), bmp.end());
}

// The saved login of "Stored", whose password the script types.
void SaveLogin(const TempDir& dir) {
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
}

bool Green(const uint8_t* p) { return p[0] < 60 && p[1] > 180 && p[2] < 100; }

TEST(LobbyUpdate, APictureTheServerSendsShowsOnTheScreenAtOnce) {
  const std::string shots = fs::current_path().string() + "/LobbyUpdate";
  TempDir serverDir;
  ASSERT_TRUE(serverDir.Write("Cockpit.bmp", Picture(30, 220, 60)));
  ASSERT_TRUE(serverDir.Write("Border.bmp", Picture(200, 40, 40)));
  // The account holds a Cockpit (component 0): the room's item list shows its picture at the
  // first place. The check replaces two of the registered pictures; the Cockpit, missing from
  // the game folder, waits on the server until the test lets it go.
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"Stored": {"password": "secret", "items": {"components": [[0, -1, -1, -1, -1, -1]]}}},
    "files": {
      "Barriers\\BorderNorm.bmp": {"path": ")" + serverDir.File("Border.bmp") + R"("},
      "Misc\\PlayerPilots.bmp": {"path": ")" + serverDir.File("Border.bmp") + R"("},
      "Components\\Cockpit.bmp": {"path": ")" + serverDir.File("Cockpit.bmp") + R"(", "hold": true}
    }
  })");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  OwnFolder(dir.path(), "Components", "Cockpit.bmp");
  OwnFolder(dir.path(), "Barriers");
  OwnFolder(dir.path(), "Misc");
  SaveLogin(dir);
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);
  LobbyTest::FixtureServer* srv = &server;

  // The handles start-up gave the two registered pictures.
  auto startBorder = std::make_shared<uint32_t>(0);
  auto startPilots = std::make_shared<uint32_t>(0);
  auto tables = std::make_shared<const Items::Tables*>(nullptr);
  s->Until([] { return Kernel::FindThread("Splash Screen") != nullptr; }, "the splash");
  s->Do([startBorder, startPilots] {
    *startBorder = Barriers::Textures[0];
    *startPilots = RenderGameThread::ArtInUse().pilots;
    EXPECT_NE(*startBorder, 0u);
    EXPECT_EQ(Items::Current().componentBase[0].image, 0u) << "the Cockpit's picture is missing";
  });
  ToLobbyRoom(s);
  s->Until(
      [] {
        return Lobby::TakeSnapshot().haveOwnRecord && Lobby::GetUpdateStatus() == Lobby::kNotUpdating &&
               Lobby::TheUpdateList().Find("Components\\Cockpit.bmp", nullptr);
      },
      "the room, its check over and the missing picture offered");
  s->Wait(5);
  s->Shot("01-missing");
  s->Do([s, srv, startBorder, startPilots, tables] {
    EXPECT_FALSE(Green(s->At(20, 306))) << "no picture at the Cockpit's place yet";
    EXPECT_NE(Barriers::Textures[0], *startBorder) << "the barrier border drawn is the new one";
    EXPECT_NE(Barriers::Textures[0], 0u);
    EXPECT_NE(RenderGameThread::ArtInUse().pilots, *startPilots) << "so is the pilots picture";
    EXPECT_NE(RenderGameThread::ArtInUse().pilots, 0u);
    // A missing file is offered with checksum 0.
    EXPECT_EQ(srv->LogWith({"\"checksum\"", "Cockpit.bmp", "\"checksum\": 0}"}).size(), 1u);
    *tables = &Items::Current();
    // The file, but not the server's closing step: the game data is not loaded again.
    srv->Command(R"({"release": true, "step": false})");
  });
  s->Until([] { return Items::Current().componentBase[0].image != 0; }, "the Cockpit's picture in its record");
  s->Wait(5);
  s->Shot("02-arrived");
  s->Do([s, tables, dir = dir.path()] {
    EXPECT_TRUE(Green(s->At(20, 306))) << "the new picture at the Cockpit's place";
    EXPECT_EQ(&Items::Current(), *tables) << "the same tables: no reload of the game data";
    EXPECT_TRUE(fs::is_regular_file(dir + "/Components/Cockpit.bmp"));
  });
  // The server's closing step ends the check as usual.
  s->Do([srv] { srv->Command(R"({"send": "step"})"); });
  s->Until([] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating; }, "the check over");
  s->Wait(5);
  s->Shot("03-checked");
  s->Do([s] { EXPECT_TRUE(Green(s->At(20, 306))) << "and the picture stays"; });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });
  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
}

TEST(LobbyUpdate, AFileCutOffByALostConnectionLeavesNoFileAndTheOldOne) {
  const std::string shots = fs::current_path().string() + "/LobbyUpdate";
  TempDir serverDir;
  // Digits that hardly compress: the file goes out in many chunks of 16 bytes.
  std::string help;
  uint32_t x = 12345;
  for (int i = 0; i < 2000; ++i) {
    x = x * 1103515245u + 12345u;
    help += char('0' + (x >> 16) % 10);
  }
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"Stored": {"password": "secret"}},
    "files": {"ScriptHelp.txt": {"text": ")" + help + R"(", "chunk": 16,
                                 "drop_last": true, "follow": [{"close": true}]}}
  })");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  fs::remove(dir.File("ScriptHelp.txt"));
  ASSERT_TRUE(dir.Write("ScriptHelp.txt", std::vector<unsigned char>{'o', 'l', 'd'}));
  SaveLogin(dir);
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);
  LobbyTest::FixtureServer* srv = &server;

  // The login as ToLobbyRoom makes it; the room may be left again before a step sees it.
  LogIn(s);
  s->Until(
      [srv] {
        const Network::Network* net = Network::Network::Instance();
        return !srv->LogWith({"\"closed\""}).empty() && net != nullptr && !net->LoggedIn();
      },
      "the connection closed by the server and lost here");
  // The game hears of the loss on the network's thread, just after the transport notes it.
  s->Until(
      [dir = dir.path()] {
        return !fs::exists(dir + "/ScriptHelp.txt.vqpart") && Lobby::GetUpdateStatus() != Lobby::kDownloading;
      },
      "the part file given up");
  // Said in a box and on the console.
  s->Until([] { return ConsoleLines("[Error] The connection was lost during the update.  Update failed.") == 1; },
           "the loss said");
  s->Wait(10);
  s->Shot("04-lost");
  s->Do([srv, dir = dir.path()] {
    EXPECT_EQ(ConsoleLines("Update of ScriptHelp.txt abandoned: the lobby connection was lost"), 1);
    EXPECT_GE(srv->LogWith({"\"sent\"", "\"type\": 14"}).size(), 10u) << "part of the file went out";
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      EXPECT_EQ(entry.path().string().find(".vqpart"), std::string::npos) << entry.path();
    EXPECT_EQ(ReadBytes(dir + "/ScriptHelp.txt"), "old");
    EXPECT_NE(Lobby::GetUpdateStatus(), Lobby::kDownloading);
  });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });
  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
}

}  // namespace
