/*
 * Drives the battle view with injected keys and mouse buttons and checks the pan, zoom and
 * selection that result. The fixture loads the game data, starts a seeded solo match and wakes the
 * view; each test then pushes platform events, runs frames and reads the view's state. The match,
 * object manager and game thread are global, so TearDown empties or resets what the next case
 * would otherwise inherit.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
#include "support/InputFrames.h"

namespace {

// The view awake in the kernel's passes over a solo match of two players with two ships
// each, driven by injected keys and mouse buttons.
class ViewInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs, so it has to
    // cope with a half-built match.
    ASSERT_TRUE(frames_.ok());
    new Gfx::GfxEngine();
    Math::BuildTrigTables();
    std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    ASSERT_TRUE(Game::LoadGameDataBytes(bytes, &error)) << error;
    Match::InitPlayerTable();
    World::ConfigureObjectManager(nullptr, &Game::OnObjectRemoved);
    Game::TheGameThread = new GameThread();
    Game::TheGameThread->Sleep(-1);
    Sim::SoloOptions solo;
    solo.players = 2;
    solo.ships = 2;
    solo.seed = 5;
    ASSERT_TRUE(Sim::StartSolo(solo, &error)) << error;
    // OwnIds filters on the same team 0 and slot 0 as literals, so both places must change
    // together.
    Match::LocalTeam = 0;
    Match::LocalTeamSlot = 0;
    Match::TurnCounter = 2;
    view_ = new RenderGameThread();
    view_->Sleep(-1);
    view_->Wake();
    view_->planningLeft = 1000.0f;  // no hand-over while the test plays
    frames_.Frame();
  }
  void TearDown() override {
    Manager::TheObjectManager.RemoveAll();
    Game::TheGameThread = nullptr;
    // The dissolve's copy of the screen is a texture of this case's window: it goes with it.
    Backdrop::FreeTextures();
  }
  // Press and release each get their own frame, so one pass sees the key down and a later one sees
  // it up.
  void Key(int scanCode) {
    Platform::PushKeyEvent(scanCode, true);
    frames_.Frame();
    Platform::PushKeyEvent(scanCode, false);
    frames_.Frame();
  }
  // Ids come in the object manager's order, which the Tab test expects the selection to follow.
  std::vector<uint32_t> OwnIds() {
    std::vector<uint32_t> ids;
    int32_t count = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      const Ship* s = dynamic_cast<const Ship*>(objects[i]);
      if (s != nullptr && s->GetTeam() == 0 && s->GetTeamSlot() == 0) ids.push_back(s->GetId());
    }
    return ids;
  }

  InputFrames frames_;
  RenderGameThread* view_ = nullptr;
};

TEST_F(ViewInputTest, ArrowKeysPanAndTheMiddleButtonZooms) {
  view_->view.pan = Camera::PanCentredOn(Math::Vector3(0, 0, 0));
  const float x0 = view_->view.pan.x;
  Platform::PushKeyEvent(0xCB, true);  // LEFT held for ten frames
  for (int i = 0; i < 10; ++i) frames_.Frame();
  Platform::PushKeyEvent(0xCB, false);
  frames_.Frame();
  // More than 40 units over ten frames means the held key pans on average by over 4 a frame.
  EXPECT_GT(view_->view.pan.x, x0 + 40.0f);
  Platform::PushMouseButton(2, true, 300, 300);
  frames_.Frame();
  Platform::PushMouseButton(2, false, 300, 300);
  frames_.Frame();
  EXPECT_EQ(view_->view.zoom, 0.5f);
}

TEST_F(ViewInputTest, TabCyclesOwnShipsAndCentresTheView) {
  const std::vector<uint32_t> own = OwnIds();
  ASSERT_EQ(own.size(), 2u);
  Key(0x0F);
  EXPECT_EQ(view_->view.selectedId, own[0]);
  Key(0x0F);
  EXPECT_EQ(view_->view.selectedId, own[1]);
  // With two ships the third press wraps round: own[0], own[1], own[0].
  Key(0x0F);
  EXPECT_EQ(view_->view.selectedId, own[0]);
  const Math::Vector3 p = Manager::TheObjectManager.FindById(own[0])->GetPosition();
  float x = 0, y = 0;
  Camera::WorldToScreen(view_->view, p, &x, &y);
  EXPECT_NEAR(x, 400.0f, 1.0f);
  EXPECT_NEAR(y, 300.0f, 1.0f);
}

TEST_F(ViewInputTest, AClickOnAShipSelectsIt) {
  const std::vector<uint32_t> own = OwnIds();
  ASSERT_FALSE(own.empty());
  Manager::BasicObj* ship = Manager::TheObjectManager.FindById(own.back());
  // Away from the other ships' destinations (a press on an own destination marker wins).
  ship->SetPosition(60.0f, 60.0f, 0.0f);
  // The ship at x 60 lies 100 units from the centre at x -40, so the click must find it away from
  // mid-screen.
  view_->view.pan = Camera::PanCentredOn(Math::Vector3(-40, 60, 0));
  frames_.Frame();
  float x = 0, y = 0;
  Camera::WorldToScreen(view_->view, ship->GetPosition(), &x, &y);
  frames_.Click(int(x), int(y));
  EXPECT_EQ(view_->view.selectedId, own.back());
}

}  // namespace
