// The skills panel in a solo match, driven by clicks on its buttons: plain and Shift
// purchases, the edit-phase and points limits, the reset, and the tooltip texts. Then on a
// client of a networked match, where a purchase lands at the start of the turn of the
// player's next move: what the panel shows meanwhile, and what a second click buys.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/services/Network/Network.h"
#include "engine/services/gui/GuiSet.h"
#include "game/main/Game.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionSupport.h"
#include "game/world/GameThread.h"
#include "game/world/PlayerTable.h"
#include "game/world/WorldTables.h"
#include "game/screens/SkillsPanel.h"
#include "support/SoloMatch.h"
#include "support/TestRecord.h"
#include "support/WaitUntil.h"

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

// A watcher (a player without ships, whose plan goes at once every turn, or a replay's
// viewer) buys nothing: every button is off, and no tooltip names a click or a price.
TEST_F(SkillsPanelTest, AWatchersButtonsAreOffAndOfferNoPurchase) {
  Give(3, 0, 6);  // Pilot, with points to spend
  ASSERT_EQ(Button("Pilot")->enabled, 1);
  SkillsPanel::Run(true);
  for (const SkillsPanel::SkillInfo& skill : SkillsPanel::kSkillTable) {
    SCOPED_TRACE(skill.name);
    const std::string tooltip = Button(skill.name)->tooltip;
    EXPECT_EQ(Button(skill.name)->enabled, 0);
    EXPECT_EQ(tooltip.rfind(std::string(skill.name) + "\n\n", 0), 0u) << tooltip;
    EXPECT_EQ(tooltip.find("Upgrade for"), std::string::npos) << tooltip;
  }
  EXPECT_EQ(Button("RESETSKILLS")->hidden, 1);
}

TEST(SkillsPanelText, TooltipsNameTheCostEffectAndGain) {
  using SkillsPanel::Offer;
  struct Case {
    Offer offer;
    int skill, level;
    const char* text;
  } cases[] = {
      {Offer::kClick, 1, 2, "Click to Improve Merchant\nUpgrade for 3 pts\n\nEffect: 21.0%\n\n+10.5% Money Earned per point"},
      {Offer::kPrice, 0, 0, "Gambler\nUpgrade for 1 pts\n\nNo points in skill\n\n+4.0% Magic Items per point"},
      {Offer::kPrice, 3, 4, "Pilot\nUpgrade for 5 pts\n\nEffect: 35.2 Speed Boost\n\n+8.8 Speed Boost Top Speed, +Half Accel, "
                            "+Quarter Turning per point"},
      // A watcher is offered no purchase.
      {Offer::kNothing, 0, 0, "Gambler\n\nNo points in skill\n\n+4.0% Magic Items per point"},
  };
  for (const Case& c : cases) EXPECT_STREQ(SkillsPanel::DescribeAt(c.offer, c.skill, c.level), c.text);
  EXPECT_STREQ(SkillsPanel::DescribeAt(Offer::kClick, 8, 0), "");
}

// The match's own machine as a client of a host that a second network peer of this process
// plays: it keeps what the client sends and sends the host's side of each turn.
Network::Network* host = nullptr;
std::mutex heardLock;
std::vector<Match::Bytes> heard;

void Joined(int32_t, const char*) {}
void Left(int32_t, const Network::LeftReason&) {}
void Message(int32_t, const uint8_t* payload, int32_t length) {
  if (Network::Network::CallbackSource() != host) {
    Match::OnClientGameMessage(payload, length);
    return;
  }
  std::lock_guard<std::mutex> hold(heardLock);
  heard.emplace_back(payload, payload + length);
}

class SkillsPanelOnAClient : public SkillsPanelTest {
 protected:
  void SetUp() override {
    SkillsPanelTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(game_, nullptr);
    host_ = std::make_unique<Network::Network>(0, Game::kVersion, "Host");
    host = host_.get();
    {
      std::lock_guard<std::mutex> hold(heardLock);
      heard.clear();
    }
    Network::Network::SetSessionCallbacks(&Joined, &Left, &Message);
    Network::Network::SetHandshakeWaits(5000, 5000);
    ASSERT_TRUE(host_->Host(4, 0));
    SessionTest::UsePeer(game_.get());
    ASSERT_TRUE(game_->ConnectToAddress(("127.0.0.1:" + std::to_string(host_->ListenPort())).c_str()));
    ASSERT_TRUE(WaitUntil(10, [&] { return game_->IsPlayerConnected(0); }));
    // The host is player 0; this machine's player, with its squad, is player 1.
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerTable[1] = Match::PlayerTable[0];
      Match::PlayerTable[0] = Match::PlayerRecord();
      std::strcpy(Match::PlayerTable[0].name, "Host");
      Match::PlayerTable[0].team = -1;
      Match::PlayerTable[0].squad = 255;
      Match::PlayerCount = 2;
      Match::ActivePlayerCount = 2;
      Match::LocalPlayer = 1;
    }
    Match::SetNetworkMode(1);
    // The match started here as a solo one: this machine now stands where a client plans it.
    Match::Internal::EnterStageForTest(Match::Internal::Stage::kPlanning);
    match_.Frame();
  }
  void TearDown() override {
    Match::SetNetworkMode(0);
    SessionTest::UsePeer(nullptr);
    Network::Network::SetSessionCallbacks(nullptr, nullptr, nullptr);
    game_->CloseAll();
    host_.reset();
    host = nullptr;
    SkillsPanelTest::TearDown();
  }

  // The match decided here as the turn engine decides it (the winner, then the match told), and
  // put back where this machine plans it.
  static void Decide() {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Game::WinnerTeam = 0;
    Match::Internal::MatchDecided();
  }
  static void Undecide() {
    Game::WinnerTeam = -1;
    Match::Internal::EnterStageForTest(Match::Internal::Stage::kPlanning);
  }

  // Messages the host has heard of a type, in order.
  static std::vector<Match::Bytes> Heard(uint8_t type) {
    std::lock_guard<std::mutex> hold(heardLock);
    std::vector<Match::Bytes> out;
    for (const Match::Bytes& b : heard)
      if (!b.empty() && b[0] == type) out.push_back(b);
    return out;
  }
  void FromHost(const Match::Bytes& b) { host_->SendToAll(b.data(), int32_t(b.size())); }
  bool FramesUntil(const std::function<bool()>& done) { return WaitUntil(30, done, [this] { match_.Frame(100); }); }
  // The host's side of a turn after this machine's move: its own player's move (it holds no
  // squad), the other squads' move, the run-turn message and its own turn-finished message.
  // The turn plays and completes.
  void HostPlaysTheTurn() {
    Match::MoveMessage own;
    own.player = 0;
    own.squadCount = 0;
    FromHost(Match::BuildMove(own));
    Match::MoveMessage others;
    others.player = -4;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      others.squadCount = uint8_t(Mission::SquadCount - Match::CountSquadsOf(Match::LocalTeam, Match::LocalTeamSlot));
    }
    FromHost(Match::BuildMove(others));
    ASSERT_TRUE(FramesUntil([] { return Match::TurnPhaseNow() == Match::P_WAITING_FOR_READY; }));
    FromHost(Match::BuildTypeOnly(Match::kRunTurn));
    FromHost(Match::BuildPlayerByte(Match::kTurnFinished, 0));
  }
  const char* Caption(int skill) { return Button(SkillsPanel::kSkillTable[skill].name)->caption; }
  uint8_t CaptionStyle(int skill) { return Button(SkillsPanel::kSkillTable[skill].name)->captionStyle; }
  std::string Tooltip(int skill) { return Button(SkillsPanel::kSkillTable[skill].name)->tooltip; }
  GUI::PageLabel* Points() { return GUI::theGuiSet->GetLabel("POINTS"); }

  // Taken before the host's peer is made: that one becomes the process's instance meanwhile,
  // and the match's end would no longer find this one.
  std::unique_ptr<Network::Network> game_{Network::Network::Instance()};
  std::unique_ptr<Network::Network> host_;
};

constexpr int kPilot = 3;

// A click shows at once what it will do: the level bought, in the colour of what waits, the
// points spent, and the next level's price. A second click buys the level its tooltip named.
// The turn of the player's next move lands them: the same values, no longer waiting.
TEST_F(SkillsPanelOnAClient, APurchaseShowsAtOnceAndLandsAtTheTurnOfTheNextMove) {
  Give(kPilot, 0, 6);
  Click(740, SkillY(kPilot));
  EXPECT_EQ(Me().skills[kPilot], 0) << "the record waits for the turn's start";
  EXPECT_STREQ(Caption(kPilot), "Pilot: 1");
  EXPECT_NE(CaptionStyle(kPilot), 0) << "marked as waiting";
  EXPECT_EQ(CaptionStyle(kPilot + 1), 0) << "a skill nothing waits for is not";
  EXPECT_STREQ(Points()->text, "Skill Pts: 5");
  EXPECT_EQ(Points()->style, CaptionStyle(kPilot));
  EXPECT_EQ(Tooltip(kPilot).rfind("Click to Improve Pilot\nUpgrade for 2 pts\n", 0), 0u) << Tooltip(kPilot);
  EXPECT_NE(Tooltip(kPilot).find("\n\nWaiting for the next turn's start"), std::string::npos) << Tooltip(kPilot);
  ASSERT_TRUE(WaitUntil(10, [] { return Heard(Match::kBuySkill).size() == 1; })) << "the purchase went to the host";

  Click(740, SkillY(kPilot));
  ASSERT_TRUE(WaitUntil(10, [] { return Heard(Match::kBuySkill).size() == 2; }));
  Match::SkillMessage second;
  const Match::Bytes b = Heard(Match::kBuySkill)[1];
  ASSERT_TRUE(Match::ParseBuySkill(b.data(), int32_t(b.size()), &second));
  EXPECT_EQ(second.skill, kPilot);
  EXPECT_EQ(second.levels, 1) << "one level: the second, for the 2 points its tooltip named";
  EXPECT_EQ(Match::ProjectedRecord(Match::LocalPlayer).skills[kPilot], 2);
  EXPECT_STREQ(Caption(kPilot), "Pilot: 2");
  EXPECT_STREQ(Points()->text, "Skill Pts: 3");
  EXPECT_EQ(Me().skills[kPilot], 0);

  // ADVANCE hands the move over; the purchases land at the start of its turn.
  Click(722, 438);
  ASSERT_TRUE(WaitUntil(10, [] { return !Heard(Match::kMove).empty(); }));
  EXPECT_EQ(Button("Pilot")->enabled, 0) << "the plan is handed over";
  EXPECT_STREQ(Caption(kPilot), "Pilot: 2") << "still shown while it waits";
  HostPlaysTheTurn();
  ASSERT_TRUE(FramesUntil([] { return Match::PlayerCopy(Match::LocalPlayer).skills[kPilot] == 2; }));
  ASSERT_TRUE(FramesUntil([] { return Match::TurnPhaseNow() == Match::P_COLLECTING_MOVES; }));
  match_.Frame();
  EXPECT_STREQ(Caption(kPilot), "Pilot: 2");
  EXPECT_EQ(CaptionStyle(kPilot), 0) << "landed";
  EXPECT_STREQ(Points()->text, "Skill Pts: 3");
  EXPECT_EQ(Points()->style, 0);

  EXPECT_EQ(Button("Pilot")->enabled, 1);
  EXPECT_EQ(Tooltip(kPilot).rfind("Click to Improve Pilot\nUpgrade for 3 pts\n", 0), 0u) << Tooltip(kPilot);
  EXPECT_EQ(Tooltip(kPilot).find("Waiting"), std::string::npos) << Tooltip(kPilot);
}

// A waiting reset shows every level and point given back and the money it leaves (too little
// for another reset). In a decided match's closing turns no change lands: every button is
// off, the reset hidden, and a click sends nothing.
TEST_F(SkillsPanelOnAClient, AWaitingResetShowsItsMoneyAndADecidedMatchTakesNoClick) {
  Give(kPilot, 2, 1);
  Me().money = 1000;
  match_.Frame();
  Click(740, 336);
  EXPECT_STREQ(Caption(kPilot), "Pilot: 0");
  EXPECT_NE(CaptionStyle(kPilot), 0);
  EXPECT_STREQ(Points()->text, "Skill Pts: 4");
  EXPECT_EQ(Match::ProjectedRecord(Match::LocalPlayer).money, 250u);
  EXPECT_EQ(Me().money, 1000u);
  EXPECT_EQ(Button("RESETSKILLS")->hidden, 1) << "250 left pays for no second reset";
  ASSERT_TRUE(WaitUntil(10, [] { return Heard(Match::kResetSkills).size() == 1; }));

  Decide();
  match_.Frame();
  for (const SkillsPanel::SkillInfo& skill : SkillsPanel::kSkillTable) EXPECT_EQ(Button(skill.name)->enabled, 0) << skill.name;
  Click(740, SkillY(kPilot));
  Undecide();
  EXPECT_EQ(Match::ProjectedRecord(Match::LocalPlayer).skills[kPilot], 0) << "nothing bought";
  Me().money = 5000;
  Decide();
  match_.Frame();
  EXPECT_EQ(Button("RESETSKILLS")->hidden, 1);
  Undecide();
}

// Where no click can buy, every button is off and the reset hidden, as in a replay, and a
// click buys nothing: while a joiner catching up with a running match has no record of its
// own yet (the buttons name the skills alone), and during the start countdown, which has the
// screen to itself. Once the record comes, or the countdown ends, the buttons are on again.
TEST_F(SkillsPanelOnAClient, WhereNoClickCanBuyEveryButtonIsOff) {
  Give(kPilot, 0, 6);
  Me().money = 1000;
  const struct {
    const char* what;
    std::function<void()> enter, leave;
    const char* caption;
  } cases[] = {
      {"a joiner catching up",
       [] {
         Kernel::MutexLock players(Match::PlayerDataLock());
         Match::LocalPlayer = -1;
       },
       [] {
         Kernel::MutexLock players(Match::PlayerDataLock());
         Match::LocalPlayer = 1;
       },
       "Pilot"},
      {"the start countdown", [this] { match_.view()->planningLeft = match_.view()->planningLimit + 3.0f; },
       [this] { match_.view()->planningLeft = match_.view()->planningLimit; }, "Pilot: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    match_.Frame();
    ASSERT_EQ(Button("Pilot")->enabled, 1);
    ASSERT_EQ(Button("RESETSKILLS")->hidden, 0);
    c.enter();
    match_.Frame();
    for (const SkillsPanel::SkillInfo& skill : SkillsPanel::kSkillTable) EXPECT_EQ(Button(skill.name)->enabled, 0) << skill.name;
    EXPECT_EQ(Button("RESETSKILLS")->hidden, 1);
    EXPECT_STREQ(Caption(kPilot), c.caption);
    Click(740, SkillY(kPilot));
    Click(740, 336);
    c.leave();
    match_.Frame();
    EXPECT_EQ(Button("Pilot")->enabled, 1);
    EXPECT_STREQ(Caption(kPilot), "Pilot: 0") << "nothing bought";
    EXPECT_EQ(Match::ProjectedRecord(Match::LocalPlayer).money, 1000u) << "nothing reset";
  }
}

}  // namespace
