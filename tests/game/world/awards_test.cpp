/*
 * Checks how awards of money and experience change a player record and what the lobby is told. The
 * test drives record 0 and reads the outcome from the record and from a Reports object installed
 * as the receiver. Both are shared state, so the order of setting and restoring skill, id and
 * receiver matters.
 */
#include <gtest/gtest.h>

#include "game/world/Awards.h"
#include "game/world/Links.h"
#include "game/world/PlayerTable.h"

#include "support/TestRecord.h"

namespace {

// What the lobby's reports are handed.
struct Reports : World::LobbyReports {
  int levelUps = 0;
  int rewards = 0;
  void ReportExperience(int32_t, int32_t) override {}
  uint32_t lastId = 0;
  int32_t lastMoney = 0, lastExperience = 0;
  // Keeps just the latest report, so a test must read it before the next award overwrites it.
  void ReportRewards(uint32_t id, int32_t money, int32_t experience) override {
    ++rewards;
    lastId = id;
    lastMoney = money;
    lastExperience = experience;
  }
  void ShowLevelUp(int32_t) override { ++levelUps; }
  void ReportKill(uint8_t, uint8_t) override {}
  void ReportItemGained(uint8_t, const Items::ItemCode&, int32_t) override {}
  void OfferMissingPicture(const char*, World::PictureSlot) override {}
};

TEST(Awards, MoneyIsRaisedByTheMerchantSkillAndExperienceAnnouncesLevels) {
  // The figures equal (20 + l) squared over 4, rounded down: level 3 gives 529 / 4 = 132.
  const int32_t percent[13] = {100, 110, 121, 132, 144, 156, 169, 182, 196, 210, 225, 240, 256};
  for (int32_t l = 0; l < 13; ++l) EXPECT_EQ(Match::MerchantPercent(l), percent[l]) << l;

  struct Case {
    uint8_t merchant;
    int32_t amount;
    uint32_t before, after;
  };
  // 50 at 132 percent credits 66. 7 at 110 percent is 7.7 and credits 7, and -7 takes 7, so
  // fractions drop toward zero. A loss beyond the balance stops at 0 instead of wrapping the
  // unsigned money.
  const Case cases[] = {{0, 50, 100, 150}, {3, 50, 100, 166}, {1, 7, 100, 107}, {1, -7, 100, 93}, {0, -500, 100, 0}};
  Match::PlayerRecord& r = TestRecord(0);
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
  // The jump from 150 to 450 announces once, just as 190 to 210 does.
  for (const Exp& e : {Exp{190, 20, 1}, Exp{200, 99, 0}, Exp{150, 300, 1}}) {
    reports.levelUps = 0;
    r.experience = e.from;
    Match::AwardExperience(0, e.gain);
    EXPECT_EQ(r.experience, e.from + uint32_t(e.gain));
    EXPECT_EQ(reports.levelUps, e.ups) << e.from;
  }
  // Each gain is reported for the record's id field: the money as credited, with the skill.
  r.networkId = 3;
  r.skills[Match::kMerchant] = 3;
  Match::AwardMoney(0, 50);
  EXPECT_EQ(reports.lastId, 3u);
  EXPECT_EQ(reports.lastMoney, 66);
  EXPECT_EQ(reports.lastExperience, 0);
  Match::AwardExperience(0, 12);
  EXPECT_EQ(reports.lastMoney, 0);
  EXPECT_EQ(reports.lastExperience, 12);
  r.skills[Match::kMerchant] = 0;
  r.networkId = 0;
  // During replay playback the gains are credited but not reported.
  const int reported = reports.rewards;
  Match::ReplayPlayback = 1;
  Match::AwardExperience(0, 5);
  Match::AwardMoney(0, 5);
  Match::ReplayPlayback = 0;
  EXPECT_EQ(reports.rewards, reported);
  // The receiver is a local, so it is uninstalled before it goes out of scope.
  World::InstallLobbyReports(nullptr);
  // An index outside the table changes nothing.
  Match::AwardMoney(-1, 50);
  Match::AwardExperience(Match::kPlayers, 50);
}

}  // namespace
