#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/world/PlayerTable.h"
#include "game/world/Events.h"
#include "game/world/Links.h"
#include "game/world/Stats.h"

namespace {

class StatsTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Stats::Clear();
    Match::InitPlayerTable();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 4;
    }
    for (int p = 0; p < 4; ++p) {
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        Match::Player(p).team = int8_t(p % 2);
        Match::Player(p).teamSlot = uint8_t(p / 2);
      }
    }
  }
  // A record as a created ship would leave it.
  static void Add(int index, uint32_t id, int8_t team, uint8_t slot, int32_t owner) {
    Stats::ShipRecord& r = Stats::Table[index];
    r.shipId = id;
    r.team = team;
    r.teamSlot = slot;
    r.owner = owner;
  }
};

TEST_F(StatsTable, LookupsOfMissingShipsFindNothing) {
  Add(0, 10, 0, 0, 0);
  EXPECT_EQ(Stats::FindShip(10), 0);
  EXPECT_EQ(Stats::FindShip(99), -1);
  EXPECT_EQ(Stats::GetShipOwner(99), Match::kComputer);
  EXPECT_EQ(Stats::GetShipTeam(99), -1);
  Stats::CountShotHit(99);
  EXPECT_EQ(Stats::Table[0].hits, 0u);
  Stats::CountShotFired(10);
  EXPECT_EQ(Stats::Table[0].shots, 1u);
}

TEST_F(StatsTable, KillsFillTheVictimListAndItsCounts) {
  Add(0, 10, 0, 0, 0);  // player 0, team 0
  Add(1, 11, 1, 0, 1);  // player 1, team 1
  Add(2, 12, 0, 1, 2);  // player 2, team 0
  Add(3, 13, 1, 0, Match::kComputer);
  Stats::RecordKill(10, 11);
  Stats::RecordKill(10, 12);  // a team mate
  Stats::RecordKill(10, 13);  // the computer's ship
  for (int i = 0; i < 200; ++i) Stats::RecordKill(11, 10);
  EXPECT_EQ(Stats::Table[1].victims[Stats::kVictims - 1], 10);  // the first 128 are kept
  EXPECT_EQ(Stats::CountKillsByPlayer(0), 2);  // player 1's and player 2's ships
  EXPECT_EQ(Stats::CountLossesOfPlayer(1), 1);
  EXPECT_EQ(Stats::TeamScore(0, false), 2.0f);  // 11 and 13 are of another team
  EXPECT_EQ(Stats::CountShipsOfTeam(0), 2);
  EXPECT_EQ(Stats::CountAllKills(), 3 + Stats::kVictims);
  EXPECT_EQ(Stats::GetShipOwner(12), 2);
  EXPECT_TRUE(Stats::EnemyShipsRemain(0));

  Stats::RenumberPlayer(3, 2);
  EXPECT_EQ(Stats::Table[2].owner, -1);
  Stats::Table[2].owner = 3;
  Stats::RenumberPlayer(3, 2);
  EXPECT_EQ(Stats::Table[2].owner, 2);
}

// The lobby's kill count and the team score agree on what a kill is: a ship of the statistics
// owned by someone else (the team score counts the computer's too); a victim with no record
// of its own is none, in either.
TEST_F(StatsTable, AVictimWithNoRecordIsNoKillInAnyCount) {
  Add(0, 10, 0, 0, 0);                   // player 0, team 0
  Add(1, 11, 1, 0, 1);                   // player 1
  Add(2, 13, 1, 1, Match::kComputer);    // the computer's
  Add(3, 14, 1, 2, -1);                  // of a player who left
  const struct {
    const char* what;
    uint32_t victim;
    int32_t kills, losses;
    float score;
  } cases[] = {
      {"another player's ship", 11, 1, 1, 1.0f},
      {"the computer's ship", 13, 0, 0, 1.0f},
      {"a ship of a player who left", 14, 1, 0, 1.0f},
      {"a ship with no record", 99, 0, 0, 0.0f},
  };
  for (const auto& c : cases) {
    for (int32_t& v : Stats::Table[0].victims) v = -1;
    Stats::RecordKill(10, c.victim);
    ASSERT_EQ(Stats::Table[0].victims[0], int32_t(c.victim)) << c.what;
    EXPECT_EQ(Stats::CountKillsByPlayer(0), c.kills) << c.what;
    EXPECT_EQ(Stats::CountLossesOfPlayer(1), c.losses) << c.what;
    EXPECT_EQ(Stats::TeamScore(0, false), c.score) << c.what;
  }
}

// The kills the statistics hand to the lobby's reports.
struct KillReports final : World::LobbyReports {
  std::vector<std::pair<int, int>> kills;
  void ReportExperience(int32_t, int32_t) override {}
  void ReportRewards(uint32_t, int32_t, int32_t) override {}
  void ShowLevelUp(int32_t) override {}
  void ReportKill(uint8_t killer, uint8_t victim) override { kills.emplace_back(killer, victim); }
  void ReportItemGained(uint8_t, const Items::ItemCode&, int32_t) override {}
  void OfferMissingPicture(const char*, World::PictureSlot) override {}
};

TEST_F(StatsTable, TheHostReportsAKillBetweenTwoShipsOfTheTableByTheirDesignBytes) {
  Add(0, 10, 0, 0, 0);
  Add(1, 11, 1, 0, 1);
  Stats::Table[0].designIndex = 0x105;  // only the low byte goes out
  Stats::Table[1].designIndex = 7;
  KillReports reports;
  World::InstallLobbyReports(&reports);
  struct Case {
    const char* what;
    uint8_t mode, sandbox;
    uint32_t killer, victim;
    bool reported;
  };
  const Case cases[] = {
      {"host", 2, 0, 10, 11, true},
      {"client", 1, 0, 10, 11, false},
      {"solo", 0, 0, 10, 11, false},
      {"sandbox", 2, 1, 10, 11, false},
      {"killer without a record", 2, 0, 99, 11, false},
      {"victim without a record", 2, 0, 10, 99, false},
  };
  for (const Case& c : cases) {
    reports.kills.clear();
    Match::SetNetworkMode(c.mode);
    Match::Settings.sandbox = c.sandbox;
    Stats::RecordKill(c.killer, c.victim);
    ASSERT_EQ(reports.kills.size(), c.reported ? 1u : 0u) << c.what;
    if (c.reported) {
      EXPECT_EQ(reports.kills[0], std::make_pair(5, 7)) << c.what;
    }
  }
  EXPECT_EQ(Stats::Table[0].victims[4], 99) << "every kill of a ship with a record is kept";
  Match::SetNetworkMode(0);
  Match::Settings.sandbox = 0;
  World::InstallLobbyReports(nullptr);
}

// Records what the event lines draw.
class Recorder : public Events::Painter {
 public:
  float TextHeight(float scale) override { return 10.0f * scale; }
  float TextWidth(float scale, const char* text) override { return float(std::string(text).size()) * scale; }
  void DrawText(float, float, float, const char* text) override { texts.emplace_back(text); }
  void DrawTexture(float, float, float, float, uint32_t) override {}
  void Colour(float, float, float, float a) override { alpha = a; }
  void Translate(float, float) override {}
  void RotateZ(float) override {}
  void PushMatrix() override {}
  void PopMatrix() override {}
  bool ShowExpired() override { return f2; }
  std::vector<std::string> texts;
  float alpha = -1.0f;
  bool f2 = false;
};

std::unique_ptr<Events::Record> Line(const std::string& text, float time) {
  return std::make_unique<Events::Record>(time, std::make_unique<Events::Text>(text.c_str(), 1.0f, 1.0f, 1.0f));
}

TEST(EventList, TheSixtyFirstLineDropsTheOldestAndOnlyTheNewestAreDrawn) {
  Events::ClearAll();
  for (int i = 1; i <= 61; ++i) Events::Add(Line("line " + std::to_string(i), 10.0f));
  ASSERT_EQ(Events::Count(), Events::kMaxRecords);
  Recorder painter;
  Events::DrawAll(painter, 0.0f);
  ASSERT_EQ(painter.texts.size(), size_t(Events::kShownRecords));
  EXPECT_EQ(painter.texts.front(), "line 35");
  EXPECT_EQ(painter.texts.back(), "line 61");
  Events::ClearAll();
  EXPECT_EQ(Events::Count(), 0);
}

TEST(EventList, FadingAndExpiredLines) {
  Events::ClearAll();
  Events::Add(Line("fading", 0.25f));
  Recorder painter;
  Events::DrawAll(painter, 0.1f);  // 0.15 left: half faded
  EXPECT_FLOAT_EQ(painter.alpha, 0.5f);
  Events::DrawAll(painter, 0.2f);
  painter.texts.clear();
  Events::DrawAll(painter, 0.1f);  // expired: not drawn
  EXPECT_TRUE(painter.texts.empty());
  painter.f2 = true;  // F2 shows it again, at full strength
  Events::DrawAll(painter, 0.1f);
  EXPECT_EQ(painter.texts.size(), 1u);
  EXPECT_FLOAT_EQ(painter.alpha, 1.0f);
  // A text longer than the item holds is cut, never overrun.
  const std::string longText(400, 'x');
  Events::Text t(longText.c_str(), 1, 1, 1);
  EXPECT_EQ(std::string(t.GetText()).size(), 255u);
  Events::ClearAll();
}

}  // namespace
