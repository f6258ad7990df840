#include <gtest/gtest.h>

#include <algorithm>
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
  void DrawGround(float x0, float y0, float x1, float y1, float a) override { grounds.push_back({x0, y0, x1, y1, a}); }
  struct Ground {
    float x0, y0, x1, y1, alpha;
  };
  std::vector<std::string> texts;
  std::vector<Ground> grounds;
  float alpha = -1.0f;
  bool f2 = false;
};

// Room for every line: the whole screen and more.
constexpr Events::Area kRoomy{0.0f, 0.0f, 10000.0f, 10000.0f};

std::unique_ptr<Events::Record> Line(const std::string& text, float time) {
  return std::make_unique<Events::Record>(time, std::make_unique<Events::Text>(text.c_str(), 1.0f, 1.0f, 1.0f));
}

TEST(EventList, TheSixtyFirstLineDropsTheOldestAndOnlyTheNewestAreDrawn) {
  Events::ClearAll();
  for (int i = 1; i <= 61; ++i) Events::Add(Line("line " + std::to_string(i), 10.0f));
  ASSERT_EQ(Events::Count(), Events::kMaxRecords);
  Recorder painter;
  Events::DrawAll(painter, 0.0f, kRoomy);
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
  Events::DrawAll(painter, 0.1f, kRoomy);  // 0.15 left: half faded
  EXPECT_FLOAT_EQ(painter.alpha, 0.5f);
  Events::DrawAll(painter, 0.2f, kRoomy);
  painter.texts.clear();
  Events::DrawAll(painter, 0.1f, kRoomy);  // expired: not drawn
  EXPECT_TRUE(painter.texts.empty());
  painter.f2 = true;  // F2 shows it again, at full strength
  Events::DrawAll(painter, 0.1f, kRoomy);
  EXPECT_EQ(painter.texts.size(), 1u);
  EXPECT_FLOAT_EQ(painter.alpha, 1.0f);
  // A text longer than the item holds is cut, never overrun.
  const std::string longText(400, 'x');
  Events::Text t(longText.c_str(), 1, 1, 1);
  EXPECT_EQ(std::string(t.GetText()).size(), 255u);
  Events::ClearAll();
}

// Each row stands on a ground reaching 4 pixels past its text each way (the recorder's text is
// 10 high, a character 1 wide; a text item goes on 2 past its end); rows 16 apart from the
// area's top. A line wider than the area goes on in the next row from a blank, a word wider
// than a row is cut where the row ends, and a graphic that does not fit starts the next row.
// Only the newest lines whose rows fit are drawn, the oldest on top.
TEST(EventList, EachRowStandsOnAGroundWithinItsAreaAndLongLinesWrap) {
  const Events::Area area{10.0f, 100.0f, 38.0f, 150.0f};  // 20 characters a row; three rows
  const struct {
    const char* name;
    std::vector<std::string> lines;  // oldest first
    std::vector<std::string> texts;  // as drawn, top first
  } cases[] = {
      {"short lines", {"one", "two"}, {"one", "two"}},
      {"wrapped at blanks", {"the first fleet is out of the match"}, {"the first fleet is", "out of the match"}},
      {"a long word cut", {"abcdefghijklmnopqrstuvwxyz"}, {"abcdefghijklmnopqrst", "uvwxyz"}},
      {"the newest that fit", {"old", "middle one", "a line of two rows here"}, {"middle one", "a line of two rows", "here"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Events::ClearAll();
    for (const std::string& l : c.lines) Events::Add(Line(l, 10.0f));
    Recorder painter;
    Events::DrawAll(painter, 0.0f, area);
    EXPECT_EQ(painter.texts, c.texts);
    ASSERT_EQ(painter.grounds.size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); ++i) {
      const Recorder::Ground& g = painter.grounds[i];
      // The 2 pixels after a text come at the end of its line only.
      const std::string& t = c.texts[i];
      const bool ends = std::any_of(c.lines.begin(), c.lines.end(), [&](const std::string& l) {
        return l.size() >= t.size() && l.compare(l.size() - t.size(), t.size(), t) == 0;
      });
      EXPECT_FLOAT_EQ(g.x0, area.left);
      EXPECT_FLOAT_EQ(g.x1, area.left + float(t.size()) + (ends ? 2.0f : 0.0f) + 8.0f) << t;
      EXPECT_LE(g.x1, area.right);
      EXPECT_FLOAT_EQ(g.y0, area.top + 16.0f * float(i));
      EXPECT_FLOAT_EQ(g.y1, g.y0 + 14.0f);
      EXPECT_LE(g.y1, area.bottom);
    }
  }
  // A kill: a name, the weapon's picture, a name; the picture starts a row of its own when the
  // first name leaves it no room.
  Events::ClearAll();
  auto kill = std::make_unique<Events::Record>(10.0f, std::make_unique<Events::Text>("Shooter of the Day", 1, 0, 0));
  kill->Append(std::make_unique<Events::Graphic>(7u, 8.0f, 8.0f, 0.0f));
  kill->Append(std::make_unique<Events::Text>("Victim", 0, 1, 0));
  Recorder painter;
  const std::vector<Events::Row> rows = Events::LayOut(*kill, painter, 20.0f);
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].size(), 1u);
  EXPECT_EQ(rows[0][0].text, "Shooter of the Day");
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(rows[1][0].text, "") << "the picture";
  EXPECT_FLOAT_EQ(rows[1][0].advance, 9.0f);
  EXPECT_EQ(rows[1][1].text, "Victim");
  Events::ClearAll();
}

}  // namespace
