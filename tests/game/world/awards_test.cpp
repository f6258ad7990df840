#include <gtest/gtest.h>

#include "game/world/Awards.h"
#include "game/world/Links.h"
#include "game/world/PlayerTable.h"

namespace {

// What the lobby's reports are handed.
struct Reports : World::LobbyReports {
  int levelUps = 0;
  int rewards = 0;
  void ReportExperience(int32_t, int32_t) override {}
  void ReportRewards(uint32_t, int32_t, int32_t) override { ++rewards; }
  void ShowLevelUp(int32_t) override { ++levelUps; }
};

TEST(Awards, MoneyIsRaisedByTheMerchantSkillAndExperienceAnnouncesLevels) {
  const int32_t percent[13] = {100, 110, 121, 132, 144, 156, 169, 182, 196, 210, 225, 240, 256};
  for (int32_t l = 0; l < 13; ++l) EXPECT_EQ(Match::MerchantPercent(l), percent[l]) << l;

  struct Case {
    uint8_t merchant;
    int32_t amount;
    uint32_t before, after;
  };
  const Case cases[] = {{0, 50, 100, 150}, {3, 50, 100, 166}, {1, 7, 100, 107}, {1, -7, 100, 93}, {0, -500, 100, 0}};
  Match::PlayerRecord& r = Match::PlayerTable[0];
  for (const Case& c : cases) {
    r.skills[Match::kMerchant] = c.merchant;
    r.money = c.before;
    Match::AwardMoney(0, c.amount);
    EXPECT_EQ(r.money, c.after) << int(c.merchant) << " " << c.amount;
  }
  r.skills[Match::kMerchant] = 0;

  Reports reports;
  World::InstallLobbyReports(&reports);
  struct Exp {
    uint32_t from;
    int32_t gain;
    int ups;
  };
  for (const Exp& e : {Exp{190, 20, 1}, Exp{200, 99, 0}, Exp{150, 300, 1}}) {
    reports.levelUps = 0;
    r.experience = e.from;
    Match::AwardExperience(0, e.gain);
    EXPECT_EQ(r.experience, e.from + uint32_t(e.gain));
    EXPECT_EQ(reports.levelUps, e.ups) << e.from;
  }
  // During replay playback the gains are credited but not reported.
  const int reported = reports.rewards;
  Match::ReplayPlayback = 1;
  Match::AwardExperience(0, 5);
  Match::AwardMoney(0, 5);
  Match::ReplayPlayback = 0;
  EXPECT_EQ(reports.rewards, reported);
  World::InstallLobbyReports(nullptr);
  // An index outside the table changes nothing.
  Match::AwardMoney(-1, 50);
  Match::AwardExperience(Match::kPlayers, 50);
}

}  // namespace
