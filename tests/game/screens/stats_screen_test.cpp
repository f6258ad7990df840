// The statistics screen's rewards, replay saving and a row's drawing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/world/PlayerTable.h"
#include "game/replays/Replay.h"
#include "game/screens/Backdrop.h"
#include "game/screens/StatsScreen.h"
#include "game/world/ItemTables.h"
#include "engine/services/gfx/Texture.h"
#include "game/world/Stats.h"
#include "platform/MessageBox.h"
#include "support/BackBuffer.h"
#include "support/GuiFrames.h"
#include "support/TempDir.h"

namespace {

Items::Award Row(const char* name, uint8_t series, uint8_t kills, float accuracy, uint8_t shots, int16_t money,
                 int16_t experience) {
  Items::Award a{};
  std::strncpy(a.name, name, sizeof a.name - 1);
  a.series = series;
  a.minimumKills = kills;
  a.accuracy = accuracy;
  a.shotCount = shots;
  a.money = money;
  a.experience = experience;
  return a;
}

void AddRecord(uint32_t id, int8_t team, int32_t owner, uint32_t shots, uint32_t hits, std::initializer_list<int32_t> victims) {
  for (Stats::ShipRecord& r : Stats::Table) {
    if (r.shipId != 0xFFFFFFFFu) continue;
    r.shipId = id;
    r.team = team;
    r.owner = owner;
    r.shots = shots;
    r.hits = hits;
    int32_t i = 0;
    for (int32_t v : victims) r.victims[i++] = v;
    return;
  }
}

class Rewards : public ::testing::Test {
 protected:
  void SetUp() override {
    Stats::Clear();
    Match::InitPlayerTable();
    Match::ReplayPlayback = 0;
  }
  void TearDown() override {
    Stats::Clear();
    Items::Current().awardCount = 0;
    Match::InitPlayerTable();
  }
};

// A match of two players: ship 1 (team 0) destroyed ships 2 and 3 of team 1 and ship 4 of its
// own team; ship 2 destroyed ship 1 without firing a shot (a ram); ship 3 fired nothing.
TEST_F(Rewards, ARecordedMatchEarnsTheHandWorkedFigures) {
  Items::Tables& t = Items::Current();
  t.awards[0] = Row("First Blood", 0, 1, 0, 0, 100, 10);
  t.awards[1] = Row("Sharp", 0, 1, 50, 0, 40, 4);
  t.awards[2] = Row("Marksman", 0, 0, 25, 5, 20, 2);
  t.awards[3] = Row("Trigger", 0, 0, 0, 3, 8, 1);
  t.awards[4] = Row("Double", 0, 2, 0, 0, 1000, 100);
  t.awards[5] = Row("Single", 1, 1, 0, 0, 300, 30);
  t.awards[6] = Row("Present", 1, 0, 0, 0, 7, 7);
  t.awardCount = 7;

  AddRecord(1, 0, 0, 10, 5, {2, 3, 4});
  AddRecord(2, 1, 1, 0, 0, {1});
  AddRecord(3, 1, 1, 0, 0, {});
  AddRecord(4, 0, 0, 4, 1, {});
  // The own-team kill takes one away: two enemies, one friend.
  EXPECT_EQ(Stats::CountKills(Stats::Table[0]), 1);
  EXPECT_EQ(Stats::CountKills(Stats::Table[1]), 1);

  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).team = 0;
    Match::Player(0).squad = 0;
    Match::Player(1).team = 1;
    Match::Player(1).squad = 1;
    Match::Player(1).experience = 850;  // level 9
    Match::Player(2).team = 1;  // never chose a squad: no reward at all
    Match::Player(2).money = 5;
  }

  Stats::RewardPass();

  // Ship 1: rows 0, 1, 2, 3 and 5 (row 4 needs two kills; row 6 is in row 5's group).
  const int32_t ship1[] = {2, 3, 4, -2, -3, -4, -5, -7, -1};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Stats::Table[0].victims[i], ship1[i]) << i;
  // Ship 2, no shots: the kill alone earns rows 0, 1 and 5; row 3 (3 shots at 0%) too, row 2
  // (5 shots at 25%) not.
  const int32_t ship2[] = {1, -2, -3, -5, -7, -1};
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(Stats::Table[1].victims[i], ship2[i]) << i;
  const int32_t ship3[] = {-5, -8, -1};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Stats::Table[2].victims[i], ship3[i]) << i;
  // Ship 4: 1 hit of 4 is 25% but short of 5 shots, and 1/5 is below 25%.
  const int32_t ship4[] = {-5, -8, -1};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Stats::Table[3].victims[i], ship4[i]) << i;

  // Player 0: 468 + 15 money, 47 + 8 experience, at level 1 against level 9: factor 28.
  EXPECT_EQ(Match::PlayerCopy(0).money, 483u * 28 / 20);
  EXPECT_EQ(Match::PlayerCopy(0).experience, 55u * 28 / 20);
  // Player 1: 448 + 15 and 45 + 8. Players are rewarded in order, so player 0 already holds
  // 77 experience (level 1, above record 32's 0): factor 20 + 1 - 9.
  EXPECT_EQ(Match::PlayerCopy(1).money, 463u * 12 / 20);
  EXPECT_EQ(Match::PlayerCopy(1).experience, 850u + 53 * 12 / 20);
  EXPECT_EQ(Match::PlayerCopy(2).money, 5u);
  EXPECT_EQ(Match::PlayerCopy(2).experience, 0u);
}

TEST_F(Rewards, ShipsWithoutShotsAreDecidedWithoutAnAccuracy) {
  struct Case {
    Items::Award row;
    int32_t kills;
    uint32_t shots, hits;
    bool earned;
  };
  const Case cases[] = {
      {Row("", 0, 1, 90, 0, 0, 0), 1, 0, 0, true},    // minimum shots 0: kills alone
      {Row("", 0, 2, 90, 0, 0, 0), 1, 0, 0, false},   // not enough kills
      {Row("", 0, 0, 0, 4, 0, 0), 0, 0, 0, true},     // m > 0 at 0%: 0/m is enough
      {Row("", 0, 0, 10, 4, 0, 0), 0, 0, 0, false},   // m > 0 at 10%: 0/m is not
      {Row("", 0, 0, 50, 4, 0, 0), 0, 2, 2, true},    // missing shots count as misses: 2/4
      {Row("", 0, 0, 60, 4, 0, 0), 0, 2, 2, false},
      {Row("", 0, 0, 50, 0, 0, 0), 0, 4, 1, false},   // 25% shooting
  };
  for (const Case& c : cases)
    EXPECT_EQ(Stats::AwardEarned(c.row, c.kills, c.shots, c.hits), c.earned)
        << int(c.row.minimumKills) << " " << c.row.accuracy << " " << int(c.row.shotCount);
}

TEST_F(Rewards, TheFactorFollowsTheOpponentsLevel) {
  struct Case {
    uint32_t own, opponent;
    int32_t factor;
  };
  // 5 against 9: 24; 15 against 1: clamped to 10; 1 with no opponent: 19; 1 against 40: 30.
  const Case cases[] = {{450, 850, 24}, {1450, 50, 10}, {0, 0, 19}, {0, 3950, 30}};
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(1).team = 1;
  }
  for (const Case& c : cases) {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).experience = c.own;
      Match::Player(1).experience = c.opponent;
    }
    EXPECT_EQ(Stats::RewardFactor(0), c.factor) << c.own << " vs " << c.opponent;
  }
}

bool Exists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

class ReplaySaving : public ::testing::Test {
 protected:
  void SetUp() override {
    std::strcpy(Stats::ReplayName, "Replay");
    Stats::ReplaySaved = 0;
  }
  void TearDown() override {
    std::strcpy(Stats::ReplayName, "Replay");
    Stats::ReplaySaved = 0;
  }
  TempDir dir{TempDir::kEnter};
};

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

// A refused name changes nothing and is said on the screen, not only on the console.
TEST_F(ReplaySaving, TypedNamesAreCappedAndUnsafeNamesRefusedOnTheScreen) {
  Stats::ReplayName[0] = '\0';
  Stats::AppendToReplayName(std::string(200, 'a').c_str());
  EXPECT_EQ(std::strlen(Stats::ReplayName), 123u);
  Stats::ReplayName[0] = '\0';
  Stats::AppendToReplayName("ab\x01\tc");
  EXPECT_STREQ(Stats::ReplayName, "abc");

  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMessageBoxLog(&KeepBox);
  // Each refusal says its own reason: an empty name is not told the path rules.
  const char* const kEmpty = "The replay was not saved: the replay name is empty";
  const char* const kDot = "The replay was not saved: a replay name may not start with \".\"";
  const char* const kPath = "The replay was not saved: a replay name is a file name";
  const std::pair<std::string, const char*> refused[] = {
      {"", kEmpty},       {".", kDot},        {".hidden", kDot},   {"..", kDot},
      {"../up", kDot},    {"a/b", kPath},     {"a\\b", kPath},    {"c:x", kPath},
      {"a..b", kPath},    {std::string(124, 'x'), kPath},
  };
  std::ofstream("TempRep.rep") << "match";
  for (const auto& [name, reason] : refused) {
    std::strcpy(Stats::ReplayName, name.c_str());
    boxes.clear();
    Stats::SaveReplayClicked();
    ASSERT_EQ(boxes.size(), 1u) << name;
    EXPECT_NE(boxes[0].find("Error"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find(reason), std::string::npos) << boxes[0];
    EXPECT_EQ(std::string(Stats::ReplayName), name);
    EXPECT_EQ(Stats::ReplaySaved, 0);
  }
  Platform::SetMessageBoxLog(nullptr);
  EXPECT_TRUE(Exists("TempRep.rep"));
  std::strcpy(Stats::ReplayName, std::string(123, 'x').c_str());
  EXPECT_TRUE(Stats::SaveReplay(nullptr));
  EXPECT_TRUE(Exists(std::string(123, 'x') + ".rep"));
  EXPECT_EQ(std::string(Stats::ReplayName), std::string(123, 'x') + ".rep");
}

// A saved replay's name shows ".rep", once; the flag is set only by a save that happened.
TEST_F(ReplaySaving, ASavedNameShowsItsEndingOnce) {
  struct Case {
    const char* typed;
    bool recorded;      // "TempRep.rep" is there
    const char* taken;  // a file of that name is there already
    bool saved;
    const char* shown;  // the name afterwards
    const char* file;   // where the recording went
  };
  const Case cases[] = {
      {"Duel", true, nullptr, true, "Duel.rep", "Duel.rep"},
      {"Brawl.rep", true, nullptr, true, "Brawl.rep", "Brawl.rep"},
      {"Taken", true, "Taken.rep", true, "Taken.rep", "1Taken.rep"},
      {"Lost", false, nullptr, false, "Lost", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::filesystem::remove("TempRep.rep");
    if (c.recorded) std::ofstream("TempRep.rep") << "match";
    if (c.taken != nullptr) std::ofstream(c.taken) << "older";
    std::strcpy(Stats::ReplayName, c.typed);
    Stats::ReplaySaved = 0;
    std::string reason;
    EXPECT_EQ(Stats::SaveReplay(&reason), c.saved);
    EXPECT_EQ(reason.empty(), c.saved) << reason;
    EXPECT_EQ(Stats::ReplaySaved, c.saved ? 1 : 0);
    EXPECT_STREQ(Stats::ReplayName, c.shown);
    if (c.file != nullptr) {
      EXPECT_TRUE(Exists(c.file));
    }
    EXPECT_FALSE(Exists(std::string(c.typed) + ".rep.rep"));
  }
}

TEST_F(ReplaySaving, AFailedSaveLeavesTheFlagAndNameForARetry) {
  std::strcpy(Stats::ReplayName, "Duel");
  EXPECT_FALSE(Stats::SaveReplay(nullptr));  // no recording yet
  EXPECT_EQ(Stats::ReplaySaved, 0);
  EXPECT_STREQ(Stats::ReplayName, "Duel");
  std::ofstream("TempRep.rep") << "match";
  std::ofstream("Duel.rep") << "older";
  EXPECT_TRUE(Stats::SaveReplay(nullptr));
  EXPECT_EQ(Stats::ReplaySaved, 1);
  EXPECT_STREQ(Stats::ReplayName, "Duel.rep");
  // An existing name is never replaced: the match goes to a prefixed name.
  EXPECT_TRUE(Exists("1Duel.rep"));
  EXPECT_FALSE(Exists("Duel.rep.rep"));
  std::ifstream older("Duel.rep");
  std::string text;
  older >> text;
  EXPECT_EQ(text, "older");
  // Once saved, no second save.
  std::ofstream("TempRep.rep") << "again";
  EXPECT_FALSE(Stats::SaveReplay(nullptr));
  EXPECT_STREQ(Stats::ReplayName, "Duel.rep");
}

uint32_t SolidTexture(uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(32 * 32 * 4);
  for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = r, rgba[i + 1] = g, rgba[i + 2] = b, rgba[i + 3] = 255;
  return Gfx::CreateTexture(rgba.data(), 32, 32, 1, 31, false);
}

// A row with kills, as the screen draws it: the victim's picture and the award's from x 106
// of the row, 34 apart and centred 16 in (screen x 158 + 34 per slot), and the shooting line
// at (106, 36) of the row.
TEST_F(Rewards, ARowWithKillsDrawsItsIconsAndShotsLineInTheirPlaces) {
  GuiFrames frames;
  ASSERT_TRUE(frames.ok());
  // Made first: making the screen clears the table.
  auto* screen = new Stats::StatsThread();
  screen->Sleep(-1);
  frames.Frame();
  const uint32_t red = SolidTexture(255, 0, 0), blue = SolidTexture(0, 0, 255);
  Items::Tables& t = Items::Current();
  t.awards[0] = Row("Sharp", 0, 1, 0, 0, 0, 0);
  t.awards[0].picture = blue;
  t.awardCount = 1;
  AddRecord(1, 0, 0, 10, 4, {2, -2});
  AddRecord(2, 1, 1, 0, 0, {});
  Stats::Table[1].texture = red;
  Stats::Table[1].size = 32;
  Match::LocalTeam = 0;
  Match::ReplayPlayback = 1;  // no name box over the list
  screen->Wake();
  for (int i = 0; i < 3; ++i) frames.Frame(300);  // past the opening dissolve
  screen->Run();
  const Shot shot;
  const float th = frames.font().TextHeight(1.0f), half = frames.font().TextHeight(0.5f);
  const float rowX = Stats::kListX, rowY = th + 24;
  auto isRed = [](const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] < 60; };
  auto isBlue = [](const uint8_t* p) { return p[2] > 200 && p[0] < 60 && p[1] < 60; };
  auto isWhite = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] > 150; };
  const float iconY = rowY + half + 16;
  // The victim in slot 0, 32 wide around screen x 158; the award in slot 1 around x 192.
  EXPECT_EQ(shot.Count(142, int(iconY) - 15, 174, int(iconY) + 15, isRed), 32 * 30);
  EXPECT_EQ(shot.Count(176, int(iconY) - 15, 208, int(iconY) + 15, isBlue), 32 * 30);
  EXPECT_EQ(shot.Count(int(rowX) + 106 - 10, int(iconY) - 15, int(rowX) + 106, int(iconY) + 15, isRed), 0);
  // The shooting line starts at x 106 of the row, its cell's top at y 36 of the row.
  const int lineTop = int(rowY) + 36, lineBottom = lineTop + int(th);
  EXPECT_GT(shot.Count(int(rowX) + 106, lineTop + 2, int(rowX) + 106 + 60, lineBottom, isWhite), 40);
  EXPECT_EQ(shot.Count(int(rowX) + 106 - 12, lineTop + 2, int(rowX) + 106, lineBottom, isWhite), 0);
  EXPECT_EQ(shot.Count(int(rowX) + 106, lineBottom + 1, int(rowX) + 400, lineBottom + 6, isWhite), 0);
  screen->Kill();
  frames.Frame();
  // The dissolve's copy of the screen is a texture of this case's window: it goes with it.
  Backdrop::FreeTextures();
  Gfx::DeleteTexture(red);
  Gfx::DeleteTexture(blue);
  Match::ReplayPlayback = 0;
  Match::LocalTeam = -1;
}

}  // namespace
