// The ship panel's order buttons in a solo match, driven by clicks: self-destruct toggles only
// in the edit phases, targeting mode is entered and ended by the next press, a blank shot
// reserves a launcher.
#include <gtest/gtest.h>

#include "engine/services/gui/GuiSet.h"
#include "game/match/PlayerTable.h"
#include "game/world/GameThread.h"
#include "game/world/Ship.h"
#include "support/SoloMatch.h"

namespace {

Ship* FirstOwnShip() {
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* s = dynamic_cast<Ship*>(objects[i]);
    if (s != nullptr && s->GetTeam() == Match::LocalTeam && s->GetTeamSlot() == Match::LocalTeamSlot) return s;
  }
  return nullptr;
}

class ShipPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    for (int i = 0; i < 60 && match_.view()->planningLeft > match_.view()->planningLimit; ++i) match_.Frame(100);
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    ship_ = FirstOwnShip();
    ASSERT_NE(ship_, nullptr);
    match_.view()->view.selectedId = ship_->GetId();
    match_.Frame();
  }
  void TearDown() override {
    Match::Settings.sandbox = 0;
    Match::TurnPhase = savedPhase_;
  }
  void Click(int x, int y) {
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, true, x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
    match_.Frame();
    EXPECT_EQ(match_.view()->view.selectedId, ship_->GetId()) << "a press on the panel keeps the selection";
  }
  int Count(int8_t entry) const {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += ship_->GetLauncher(i) == entry ? 1 : 0;
    return n;
  }

  SoloMatch match_{"Crossfire.mis", 7};
  Ship* ship_ = nullptr;
  uint32_t savedPhase_ = Match::TurnPhase;
};

TEST_F(ShipPanelTest, SelfDestructTogglesOnlyInTheEditPhases) {
  Match::TurnPhase = Match::P_COLLECTING_MOVES;
  ASSERT_FALSE(ship_->IsSelfDestructSet());
  Click(120, 500);
  EXPECT_TRUE(ship_->IsSelfDestructSet());
  EXPECT_EQ(Count(-4), 1);
  EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SELFDESTRUCT")->checkState, 1);
  Click(120, 500);
  EXPECT_FALSE(ship_->IsSelfDestructSet());
  EXPECT_EQ(Count(-4), 0);
  for (uint32_t phase : {1u, 2u}) {
    Match::TurnPhase = phase;
    Click(120, 500);
    EXPECT_FALSE(ship_->IsSelfDestructSet()) << phase;
    EXPECT_EQ(GUI::theGuiSet->GetCheckBox("SELFDESTRUCT")->enabled, 0) << phase;
  }
}

TEST_F(ShipPanelTest, TargetingModeAndBlankShot) {
  Match::TurnPhase = Match::P_COLLECTING_MOVES;
  ASSERT_GT(ship_->GetTargeting(), 0);
  Platform::PushMouseMotion(140, 500);
  match_.Frame();
  Platform::PushMouseButton(0, true, 140, 500);
  match_.Frame();
  Platform::PushMouseButton(0, false, 140, 500);
  match_.Frame();
  EXPECT_EQ(match_.view()->targetingMode, 1);
  {
    // The hand-over ends it as well.
    Match::Settings.sandbox = 0;
    match_.view()->planningLeft = 0.05f;
    match_.Frame(100);
    EXPECT_EQ(match_.view()->targetingMode, 0);
    for (int i = 0; i < 200 && !Game::TheGameThread->IsSleeping(); ++i) match_.Frame(100);
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    Match::TurnPhase = Match::P_COLLECTING_MOVES;
    match_.Frame();
  }
  const int blanks = Count(-2);
  match_.view()->targetingMode = 0;
  Click(160, 500);
  EXPECT_EQ(Count(-2), blanks + 1);
}

}  // namespace
