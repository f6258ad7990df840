/*
 * Checks how a player record travels as bytes, how its item list stays packed, and how the shared
 * player table answers. SampleRecord gives the first two tests a filled record to write, read back
 * and take apart, without touching shared state. The last test works on the global table:
 * InitPlayerTable runs first to give it known contents, then direct access through Player happens
 * inside scopes that hold PlayerDataLock and close before the next query. It ends by sending game
 * settings through the host's message and back.
 */
#include "game/world/PlayerTable.h"
#include "game/match/Protocol.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One item goes into each section, and the affixed upgrade sets bytes 1 and 4 of its code, so an
// item written at a wrong offset shows. Skills run from 1 to 8, which tells the first from the
// last.
Match::PlayerRecord SampleRecord() {
  Match::PlayerRecord r;
  std::strcpy(r.name, "Ada");
  r.team = 3;
  r.teamSlot = 1;
  r.networkId = 0xA1B2C3D4u;
  r.squad = 7;
  r.moveState = 2;
  r.lobbyData = 1;
  r.pilotsLeft = -2;
  r.money = 123456;
  r.experience = 250;
  r.AddComponent(Items::ItemCode(5));
  r.AddMissile(Items::ItemCode(9));
  Items::ItemCode affixed(4);
  affixed.b[1] = 2;
  affixed.b[4] = 31;
  r.AddUpgrade(affixed);
  for (int s = 0; s < Match::kSkills; ++s) r.skills[s] = uint8_t(s + 1);
  return r;
}

TEST(PlayerTable, RecordsTravelFieldByFieldAt772Bytes) {
  const Match::PlayerRecord r = SampleRecord();
  uint8_t bytes[Match::PlayerRecord::kBytes];
  // The filler is not zero, so a padding byte that Write skipped would still hold 0xEE and fail
  // the checks at 21 to 23 and 771.
  std::memset(bytes, 0xEE, sizeof bytes);
  r.Write(bytes);
  EXPECT_EQ(bytes[19], 3);
  EXPECT_EQ(bytes[20], 1);
  EXPECT_EQ(bytes[21] | bytes[22] | bytes[23], 0);  // padding is zero
  EXPECT_EQ(bytes[24], 0xD4);
  EXPECT_EQ(bytes[27], 0xA1);
  EXPECT_EQ(bytes[28], 7);
  EXPECT_EQ(bytes[31], 0xFE);
  EXPECT_EQ(bytes[36], 250);
  EXPECT_EQ(bytes[40], 1);
  EXPECT_EQ(bytes[43], 5);                 // component 0
  EXPECT_EQ(int8_t(bytes[44]), -1);
  EXPECT_EQ(bytes[49], 9);                 // missile after it
  EXPECT_EQ(bytes[55], 4);                 // upgrade after that
  EXPECT_EQ(bytes[56], 2);
  EXPECT_EQ(bytes[59], 31);
  EXPECT_EQ(bytes[763], 1);
  EXPECT_EQ(bytes[770], 8);
  EXPECT_EQ(bytes[771], 0);

  Match::PlayerRecord back;
  ASSERT_TRUE(back.Read(bytes));
  uint8_t again[Match::PlayerRecord::kBytes];
  back.Write(again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
  EXPECT_STREQ(back.name, "Ada");

  // Section counts past the 120 places are refused and the record stays as it was.
  bytes[40] = 100;
  // The upgrade count at 42 is still 1, so the sum is 100 + 21 + 1 = 122. Each count alone would
  // fit, so Read has to judge the total.
  bytes[41] = 21;
  Match::PlayerRecord untouched = SampleRecord();
  EXPECT_FALSE(untouched.Read(bytes));
  EXPECT_EQ(untouched.componentCount, 1);
}

TEST(PlayerTable, ItemSectionsStayPackedAndBounded) {
  Match::PlayerRecord r = SampleRecord();
  // Removing the last component moves the missile and upgrade down one place.
  ASSERT_TRUE(r.RemoveItem(0, 1));
  EXPECT_EQ(r.componentCount, 0);
  EXPECT_EQ(r.items[0].Base(), 9);
  EXPECT_EQ(r.items[1].Base(), 4);
  EXPECT_EQ(r.missileCount, 1);
  EXPECT_FALSE(r.RemoveItem(0, 4));
  // Place 0 now holds the missile, which must not be taken in a component's stead.
  EXPECT_FALSE(r.RemoveItem(0, 1));  // the section is empty

  Match::PlayerRecord full;
  for (int i = 0; i < 119; ++i) ASSERT_TRUE(full.AddMissile(Items::ItemCode(1)));
  // The component goes in front of the 119 missiles, which move up to places 1 through 119.
  EXPECT_TRUE(full.AddComponent(Items::ItemCode(2)));  // the 120th place
  EXPECT_EQ(full.items[0].Base(), 2);
  EXPECT_FALSE(full.AddUpgrade(Items::ItemCode(3)));
  EXPECT_FALSE(full.AddComponent(Items::ItemCode(3)));
}

TEST(PlayerTable, FreshTableSkillsAndSlots) {
  Match::InitPlayerTable();
  EXPECT_STREQ(Match::PlayerCopy(Match::kComputer).name, "Computer");
  for (int32_t p = 0; p < Match::kPlayers; ++p) EXPECT_EQ(Match::PlayerCopy(p).squad, 255);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).experience = 0;
    for (uint8_t& s : Match::Player(0).skills) s = 0;
  }
  EXPECT_EQ(Match::GetSkillPointsAvailable(0), 1);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).skills[Match::kPilot] = 2;
  }
  // The other skills were zeroed above, so level 2 in one skill accounts for all 3 points: the
  // cost is not one point per level.
  EXPECT_EQ(Match::GetSkillPointsUsed(0), 3);
  // Index -1 (a client not yet placed) reads the neutral record, never before the table.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(&Match::Player(-1), &Match::PlayerTable[Match::kComputer]);
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(1).team = 4;
    Match::Player(1).teamSlot = 1;
  }
  EXPECT_EQ(Match::FindPlayerSlot(4, 1), 1);
  // A team and slot that match no player give the computer's index, not -1.
  EXPECT_EQ(Match::FindPlayerSlot(5, 0), Match::kComputer);

  Match::GameSettings settings;
  settings.frameRate = 25;
  settings.difficulty = 30.0f;
  settings.commander = 1;
  uint8_t bytes[Match::GameSettings::kBytes];
  settings.Write(bytes);
  // Read back as the game reads settings: from the host's settings message, which carries them.
  const Match::Bytes message = Match::BuildSettings(settings);
  ASSERT_EQ(message.size(), 4 + sizeof bytes);
  EXPECT_EQ(std::memcmp(message.data() + 4, bytes, sizeof bytes), 0);
  Match::GameSettings back;
  ASSERT_TRUE(Match::ParseSettingsAsSent(message.data(), int32_t(message.size()), &back));
  EXPECT_EQ(back.frameRate, 25);
  EXPECT_EQ(back.difficulty, 30.0f);
  EXPECT_EQ(back.commander, 1);
  EXPECT_EQ(back.squadEdits, 1);
}

}  // namespace
