#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "engine/core/TrigTables.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/PlayerTable.h"
#include "game/screens/Backdrop.h"
#include "game/screens/BattleView.h"
#include "game/world/GameData.h"
#include "game/world/GameThread.h"
#include "game/world/LocalMatch.h"
#include "tools/vqsim/Solo.h"
#include "game/world/ObjectManager.h"
#include "game/world/Removal.h"
#include "game/world/Ship.h"
#include "support/GlContext.h"

namespace {

const float kColours[8][3] = {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f},
                              {1.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, {1.0f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.5f}};

// A two-player solo match of one ship each, drawn by a view that has no GUI, fonts or input.
class BattleViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.ok());
    new Gfx::GfxEngine();
    Kernel::RunFrame();
    // The view is drawn without its opening: no dissolve an earlier case's screen started
    // covers it.
    Backdrop::EndDoorTransition();
    Math::BuildTrigTables();
    std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(Game::LoadGameDataBytes(bytes, &error)) << error;
    Match::InitPlayerTable();
    World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved);
    game_ = new GameThread();
    Game::TheGameThread = game_;
    game_->Sleep(-1);
    Sim::SoloOptions solo;
    solo.players = 2;
    solo.ships = 1;
    solo.seed = 11;
    ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
    Match::LocalTeam = 0;
    Match::LocalTeamSlot = 0;
    view_ = new RenderGameThread();
    view_->Sleep(-1);
  }
  void TearDown() override {
    // The dissolve's copy of the screen is a texture of this case's window: it goes with it.
    Backdrop::FreeTextures();
    Manager::TheObjectManager.RemoveAll();
    for (const char* name : {"RenderGameThread", "GameThread", "GfxThread"}) {
      if (Kernel::Thread* task = Kernel::FindThread(name)) {
        task->SetProtected(false);
        Kernel::RemoveThread(task);
      }
    }
    Game::TheGameThread = nullptr;
  }

  Ship* ShipOfTeam(int team) {
    int32_t count = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* s = dynamic_cast<Ship*>(objects[i]);
      if (s != nullptr && s->GetTeam() == team) return s;
    }
    return nullptr;
  }

  // Draws one frame centred on a world point and answers the pixel at a screen point.
  std::array<uint8_t, 4> Frame(const Math::Vector3& centre, float zoom, int x, int y) {
    view_->view.zoom = zoom;
    view_->view.pan = Camera::PanCentredOn(centre);
    view_->Run();
    return GlContext::PixelAt(x, y);
  }

  static bool IsColour(const std::array<uint8_t, 4>& p, int team) {
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(p[size_t(c)]) - int(kColours[team][c] * 255.0f)) > 8) return false;
    return true;
  }

  GlContext window_;
  GameThread* game_ = nullptr;
  RenderGameThread* view_ = nullptr;
};

TEST_F(BattleViewTest, ShipsAreDrawnInTeamColourWhereTheCameraPutsThem) {
  Ship* enemy = ShipOfTeam(1);
  ASSERT_NE(enemy, nullptr);
  enemy->SetPosition(200.0f, 100.0f, 0.0f);
  for (float zoom : {1.0f, 0.5f}) {
    // The camera centred 40 units to the left of the ship: the ship shows 40 * zoom right of centre.
    const int x = 400 + int(40.0f * zoom);
    const auto p = Frame(Math::Vector3(160.0f, 100.0f, 0.0f), zoom, x, 300);
    EXPECT_TRUE(IsColour(p, 1)) << "zoom " << zoom << ": " << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  }
}

TEST_F(BattleViewTest, CloakedEnemiesShowOnlyInsideTheLocalTeamsScanRange) {
  Ship* own = ShipOfTeam(0);
  Ship* enemy = ShipOfTeam(1);
  ASSERT_NE(own, nullptr);
  ASSERT_NE(enemy, nullptr);
  enemy->GiveCloak(5);
  ASSERT_GT(enemy->GetCloakTurns(), 0);
  enemy->SetPosition(800.0f, 800.0f, 0.0f);
  own->SetPosition(-800.0f, -800.0f, 0.0f);
  EXPECT_FALSE(IsColour(Frame(Math::Vector3(800, 800, 0), 1.0f, 400, 300), 1));
  own->SetPosition(800.0f - float(own->GetScanRange()) * 0.5f, 800.0f, 0.0f);
  const auto p = Frame(Math::Vector3(800, 800, 0), 1.0f, 400, 300);
  // Revealed: it no longer counts as cloaked and is drawn at alpha 0.6 at least.
  EXPECT_GT(int(p[0]), 150);
  EXPECT_LT(int(p[1]), 100);
}

TEST_F(BattleViewTest, TheMinimapShowsShipsInItsAnchoredSquare) {
  Ship* enemy = ShipOfTeam(1);
  ASSERT_NE(enemy, nullptr);
  enemy->SetPosition(0.0f, 0.0f, 0.0f);
  view_->planningLeft = 10.0f;  // past the start countdown, so the HUD is drawn
  // The world origin lies at the centre of the 140 x 140 square at (652, 452); the camera
  // looks elsewhere so the ship itself is off screen.
  const auto p = Frame(Math::Vector3(900, -900, 0), 1.0f, 722, 522);
  EXPECT_TRUE(IsColour(p, 1)) << int(p[0]) << "," << int(p[1]) << "," << int(p[2]);
  EXPECT_FALSE(IsColour(GlContext::PixelAt(730, 530), 1));
}

TEST_F(BattleViewTest, ASelectedShipThatLeavesTheWorldIsForgotten) {
  Ship* enemy = ShipOfTeam(1);
  ASSERT_NE(enemy, nullptr);
  view_->view.selectedId = enemy->GetId();
  view_->view.hoveredId = enemy->GetId();
  Manager::TheObjectManager.RemoveAll();
  Frame(Math::Vector3(0, 0, 0), 1.0f, 400, 300);
  EXPECT_EQ(view_->view.hoveredId, 0u);
}

}  // namespace
