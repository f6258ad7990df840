// The match's message list: team lines, names and colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/world/PlayerTable.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/LobbyLinks.h"
#include "game/match/Session.h"
#include "game/world/Awards.h"
#include "game/world/Links.h"
#include "game/world/WorldTables.h"

namespace {

TEST(ChatLine, TeamLinesShowOnlyToTheTeamInTheirSquadsColour) {
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
  }
  Match::LocalPlayer = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    std::strcpy(Match::Player(0).name, "Me");
    std::strcpy(Match::Player(1).name, "Mate");
    std::strcpy(Match::Player(2).name, "Foe");
    Match::Player(0).team = Match::Player(1).team = 2;
    Match::Player(2).team = 1;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadCount = 2;
    Mission::Squads[0].team = 2;
    Mission::Squads[1].team = 1;
    Match::Player(1).squad = 0;
    Match::Player(2).squad = 1;
    Match::Player(0).squad = 255;
  }
  struct Case {
    int32_t sender;
    const char* text;
    const char* shown;  // null: not shown
    float r, g, b;
  };
  const Case cases[] = {
      {1, "\\t hold", "Mate : hold", 0, 0, 1},        // team 2 is blue
      {2, "\\t flank", nullptr, 0, 0, 0},             // another team's line
      {2, "gg", "Foe : gg", 0.5f, 0.5f, 0.5f},        // not a team line: the given colour
      {0, "\\t ", "Me : ", 0.5f, 0.5f, 0.5f},         // a sender without a squad
      {-1, "Server says", "Server says", 0.5f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    // The lines are the match's, under "PlayerData" (the printing takes it again).
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ChatLines[0].text[0] = '\0';
    Match::ShowChatLine(c.sender, c.text, 0.5f, 0.5f, 0.5f);
    if (c.shown == nullptr) {
      EXPECT_STREQ(Match::ChatLines[0].text, "") << c.text;
      continue;
    }
    EXPECT_STREQ(Match::ChatLines[0].text, c.shown);
    EXPECT_EQ(Match::ChatLines[0].r, c.r) << c.text;
    EXPECT_EQ(Match::ChatLines[0].g, c.g) << c.text;
    EXPECT_EQ(Match::ChatLines[0].b, c.b) << c.text;
  }
}

// A line holds the longest name and the longest text a chat message carries, whole; a longer
// text (the sender's own, typed into a longer box) shows what the others get of it.
TEST(ChatLine, ALineHoldsTheLongestNameAndTextWhole) {
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
    std::strcpy(Match::Player(0).name, "Beatrice Longfield");
  }
  Match::LocalPlayer = 0;
  std::string text;
  for (int i = 0; text.size() < 300; ++i) text += "word" + std::to_string(i) + "\xe9 ";
  for (const size_t length : {size_t(Match::kChatTextBytes - 1), text.size()}) {
    SCOPED_TRACE(length);
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::ShowChatLine(0, text.substr(0, length).c_str(), 1, 1, 1);
    EXPECT_EQ(std::string(Match::ChatLines[0].text), "Beatrice Longfield : " + text.substr(0, Match::kChatTextBytes - 1));
  }
}

TEST(ChatLine, ALevelReachedThroughTheAwardsIsAnnouncedInGreen) {
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  Match::LocalPlayer = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    std::strcpy(Match::Player(1).name, "Ace");
    Match::Player(1).experience = 190;
  }
  Lobby::WorldReports reports;
  World::InstallLobbyReports(&reports);
  Match::AwardExperience(1, 20);
  World::InstallLobbyReports(nullptr);
  Kernel::MutexLock players(Match::PlayerDataLock());
  const Match::ChatLine& line = Match::ChatLines[0];
  EXPECT_STREQ(line.text, "Ace : Levelled up!!");
  EXPECT_EQ(line.r, 0.4f);
  EXPECT_EQ(line.g, 0.8f);
  EXPECT_EQ(line.b, 0.4f);
}

}  // namespace
