// The lobby client as the game installs it: a replaced font is loaded by the GUI's font
// loader, the shop draws from the game data in use, and the game-data checksum covers the
// loaded tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FreshRun.h"
#include "engine/core/Random.h"
#include "engine/services/gui/Font.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/ShopStock.h"
#include "game/updater/UpdateList.h"
#include "game/world/GameData.h"
#include "support/GlContext.h"

namespace {

class InGameFolder {
 public:
  InGameFolder() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(VQ_GAME_DIR); }
  ~InGameFolder() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

TEST(LobbyInstall, FontsGameDataAndShopGoThroughTheGame) {
  InGameFolder folder;
  StartAsAFreshRun();
  GlContext window;
  ASSERT_TRUE(window.ok());
  Game::InstallLinks();
  Game::InstallLobby();

  // A font the server replaced: the old one is deleted and the new one loaded from the file.
  void* font = nullptr;
  Lobby::UpdateList& list = Lobby::TheUpdateList();
  list.Reset();
  Lobby::UpdateTarget target;
  target.font = &font;
  ASSERT_TRUE(list.Add("Misc\\Font.bmp", Lobby::kFont, target));
  list.Reload("misc\\font.bmp");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(static_cast<GUI::Font*>(font)->IsLoaded());
  EXPECT_GT(static_cast<GUI::Font*>(font)->TextWidth(1.0f, "Vorquill"), 0.0f);
  list.Reload("Misc\\Font.bmp");
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(static_cast<GUI::Font*>(font)->IsLoaded());
  delete static_cast<GUI::Font*>(font);
  list.Reset();

  // The checksum of the game-data file covers more than its bytes once its tables are loaded.
  std::ifstream in("GameData.dat", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  uint32_t fileSum = 0;
  for (uint8_t b : bytes) fileSum += b;
  Items::Install(Items::NewTables());
  Shop::GenerateStock();
  EXPECT_EQ(Shop::Stock()[0].kind, Shop::kNone) << "no priced base, no offer";
  EXPECT_EQ(Lobby::GameDataChecksum(), fileSum);
  ASSERT_TRUE(Game::LoadGameDataChecked("GameData.dat"));
  EXPECT_NE(Lobby::GameDataChecksum(), fileSum);

  Math::Reseed(7);
  Shop::GenerateStock();
  for (int k = 0; k < Shop::kOfferCount; ++k) EXPECT_NE(Shop::Stock()[k].kind, Shop::kNone) << k;

  Lobby::InstallGame(nullptr);
  Shop::SetItemModel(nullptr);
  Items::Install(Items::NewTables());
}

}  // namespace
