// The skills panel in a solo match, driven by clicks on its buttons: plain and Shift
// purchases, the edit-phase and points limits, the reset, and the tooltip texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/services/gui/GuiSet.h"
#include "game/world/PlayerTable.h"
#include "game/screens/SkillsPanel.h"
#include "support/SoloMatch.h"
#include "support/TestRecord.h"

namespace {

constexpr int kShift = 0x2A;
constexpr int kRightShift = 0x36;

class SkillsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(match_.ok());
    match_.FramesToPlanningLimit();
    // Sandbox: the planning clock stops at the limit, so the turn waits while the test clicks.
    Match::Settings.sandbox = 1;
    match_.view()->planningLeft = match_.view()->planningLimit;
    match_.Frame();
  }
  void TearDown() override {
    Match::Settings.sandbox = 0;
    Match::SetTurnPhase(savedPhase_);
  }
  Match::PlayerRecord& Me() { return TestRecord(Match::LocalPlayer); }
  // Levels as given, and experience that leaves exactly `freePoints` to spend.
  void Give(int skill, int level, int freePoints) {
    std::memset(Me().skills, 0, sizeof Me().skills);
    Me().skills[skill] = uint8_t(level);
    Me().experience = uint32_t((freePoints + level * (level + 1) / 2 - 1) * 100);
    match_.Frame();
  }
  void Click(int x, int y, int shiftKey = 0) {
    if (shiftKey != 0) Platform::PushKeyEvent(shiftKey, true);
    Platform::PushMouseMotion(x, y);
    match_.Frame();
    Platform::PushMouseButton(0, true, x, y);
    match_.Frame();
    Platform::PushMouseButton(0, false, x, y);
    match_.Frame();
    if (shiftKey != 0) Platform::PushKeyEvent(shiftKey, false);
    match_.Frame();
  }
  static int SkillY(int skill) { return 88 + 30 * skill; }
  GUI::PageButton* Button(const char* name) { return GUI::theGuiSet->GetCheckBox(name); }

  SoloMatch match_{"Crossfire.mis", 7};
  uint32_t savedPhase_ = Match::TurnPhaseNow();
};

// Each row: the skill, its level and the free points before the click, the Shift key held
// (0 none), and the level after. A Shift-click buys the most levels, up to five, that the
// points pay for; asking for more would buy nothing at all.
TEST_F(SkillsPanelTest, AClickBuysOneLevelAndAShiftClickBuysWhatThePointsPayFor) {
  struct Case {
    int skill, level, freePoints, shift, after;
  } cases[] = {
      {0, 0, 1, 0, 1},            // the first level costs 1
      {1, 2, 3, 0, 3},            // exactly L + 1 free points buy one level
      {2, 1, 1, 0, 1},            // one point short: the button is off
      {3, 0, 15, kShift, 5},      // 1+2+3+4+5 = 15: five levels
      {4, 0, 14, kShift, 4},      // one short of five levels: four, not none
      {5, 3, 9, kRightShift, 5},  // 4+5 = 9 fits, 4+5+6 does not
      {6, 0, 100, kShift, 5},     // never more than five at once
      {7, 2, 3, kShift, 3},       // Shift with points for one level buys one
      {7, 2, 2, kShift, 2},       // and with too few buys none
  };
  for (const Case& c : cases) {
    Give(c.skill, c.level, c.freePoints);
    const int32_t used = Match::GetSkillPointsUsed(Match::LocalPlayer);
    Click(740, SkillY(c.skill), c.shift);
    EXPECT_EQ(Me().skills[c.skill], c.after) << SkillsPanel::kSkillTable[c.skill].name << " from " << c.level;
    EXPECT_LE(Match::GetSkillPointsUsed(Match::LocalPlayer) - used, c.freePoints);
    match_.Frame();
    const std::string caption = std::string(SkillsPanel::kSkillTable[c.skill].name) + ": " + std::to_string(c.after);
    EXPECT_STREQ(Button(SkillsPanel::kSkillTable[c.skill].name)->caption, caption.c_str());
  }
  Give(0, 0, 4);
  EXPECT_STREQ(GUI::theGuiSet->GetLabel("POINTS")->text, "Skill Pts: 4");
}

// Outside the edit phases every skill button is off and the reset hidden; clicks buy nothing.
TEST_F(SkillsPanelTest, NothingIsBoughtOutsideTheEditPhases) {
  Give(0, 0, 10);
  Me().money = 5000;
  Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
  match_.Frame();
  EXPECT_EQ(Button("Gambler")->enabled, 1);
  EXPECT_EQ(Button("RESETSKILLS")->hidden, 0);
  for (uint32_t phase : {1u, 2u, 4u}) {
    Match::SetTurnPhase(phase);
    Click(740, SkillY(0), kShift);
    EXPECT_EQ(Me().skills[0], 0) << phase;
    EXPECT_EQ(Button("Gambler")->enabled, 0) << phase;
    EXPECT_EQ(Button("RESETSKILLS")->hidden, 1) << phase;
  }
}

// The reset takes 750 money and every level; at 749 it is hidden and does nothing.
TEST_F(SkillsPanelTest, ResetNeedsSevenHundredFifty) {
  Give(1, 3, 0);
  Me().money = 749;
  Click(740, 336);
  EXPECT_EQ(Me().skills[1], 3);
  EXPECT_EQ(Me().money, 749u);
  EXPECT_EQ(Button("RESETSKILLS")->hidden, 1);
  Me().money = 800;
  Click(740, 336);
  EXPECT_EQ(Me().skills[1], 0);
  EXPECT_EQ(Me().money, 50u);
}

TEST(SkillsPanelText, TooltipsNameTheCostEffectAndGain) {
  struct Case {
    bool clickable;
    int skill, level;
    const char* text;
  } cases[] = {
      {true, 1, 2, "Click to Improve Merchant\nUpgrade for 3 pts\n\nEffect: 21.0%\n\n+10.5% Money Earned per point"},
      {false, 0, 0, "Gambler\nUpgrade for 1 pts\n\nNo points in skill\n\n+4.0% Magic Items per point"},
      {false, 3, 4, "Pilot\nUpgrade for 5 pts\n\nEffect: 35.2 Speed Boost\n\n+8.8 Speed Boost Top Speed, +Half Accel, "
                    "+Quarter Turning per point"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SkillsPanel::DescribeAt(c.clickable, c.skill, c.level), c.text);
  EXPECT_STREQ(SkillsPanel::DescribeAt(true, 8, 0), "");
}

}  // namespace
