// The lobby client over the game's own tables: account messages into the match's player
// table, the shop's stock from the loaded item tables, and the game-data part of the
// "GameData.dat" checksum.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "engine/core/Random.h"
#include "support/LobbyGame.h"
#include "game/lobby/LobbyHarness.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/LobbyLinks.h"
#include "game/world/PlayerTable.h"
#include "game/lobby/ShopStock.h"
#include "game/updater/UpdateList.h"
#include "game/world/GameData.h"

namespace {

using namespace LobbyTest;

// The account's own record and its commander record differ in money, experience and items, so the
// values that arrive show which of the two was used. The chat line "END" is sent after the account
// data and serves as the mark to wait for.
const char* kScenario = R"({
  "accounts": {
    "Tester": {"password": "pw", "money": 500, "experience": 250, "pilots": 2,
               "skills": [1, 2, 3, 4, 5, 6, 7, 8],
               "items": {"components": [[1, -1, -1, -1, -1, -1]], "missiles": [[2, 0, 3, -1, -1, -1]],
                         "upgrades": [[4, -1, -1, -1, -1, -1], [5, 1, -1, -1, -1, -1]]},
               "commander": {"money": 9000, "experience": 100, "items": {"missiles": [[9, 3, -1, -1, 1, -1]]}}}
  },
  "on_login": [{"send": "account_data", "name": "Tester"}, {"send": "chat", "text": "END"}]
})";

// The copy has no length check, so the list must not be longer than the code's byte array. The
// callers here give all six bytes, with -1 in the unused places.
Items::ItemCode Code(std::initializer_list<int8_t> bytes) {
  Items::ItemCode c;
  std::copy(bytes.begin(), bytes.end(), c.b);
  return c;
}

// A file that cannot be opened gives an empty vector, not an error; LoadBuiltGameData turns that
// into a test failure. Binary mode keeps the bytes exact, which the checksum test needs when it
// adds them up.
std::vector<uint8_t> BuiltGameData() {
  std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The ASSERT macros return from the function they stand in, so this one must return void, and a
// failure here does not by itself end the calling test.
void LoadBuiltGameData() {
  const std::vector<uint8_t> bytes = BuiltGameData();
  ASSERT_FALSE(bytes.empty()) << "the build makes GameData.dat in the game folder";
  std::string error;
  ASSERT_TRUE(::Game::LoadGameDataBytes(bytes, &error)) << error;
}

TEST(LobbyWorld, AccountDataLandsInTheMatchPlayerTable) {
  Match::InitPlayerTable();
  {
    // The braces give the lock back before the session starts and the test waits for its messages.
    Kernel::MutexLock lock(Match::PlayerDataLock());
    // A slot other than the first, so that data written to a fixed slot 0 would be noticed.
    Match::LocalPlayer = 2;
    Match::Settings.commander = 0;
    // Items from before are replaced, not kept.
    for (int i = 0; i < 3; ++i) Match::PlayerTable[2].AddUpgrade(Items::ItemCode(7));
  }
  LobbyTest::Calls hooks = TestHooks();
  // Puts the match's real player table in place of the one the test hooks came with, so the
  // account message writes to the records checked below.
  hooks.playerTable = &Lobby::TheMatchPlayerTable();
  GameFolder folder;
  Session session(folder, kScenario, "Tester", "pw", hooks);
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("END"));
  {
    Kernel::MutexLock lock(Match::PlayerDataLock());
    const Match::PlayerRecord& r = Match::PlayerTable[2];
    EXPECT_EQ(r.lobbyData, 1);
    EXPECT_EQ(r.pilotsLeft, 2);
    EXPECT_EQ(r.money, 500u);
    EXPECT_EQ(r.experience, 250u);
    EXPECT_EQ(r.componentCount, 1);
    EXPECT_EQ(r.missileCount, 1);
    // Three upgrades were in the record beforehand and the message brings two; appending would
    // have given five.
    EXPECT_EQ(r.upgradeCount, 2);
    // All kinds share one array, in the order components, missiles, upgrades. With one component
    // and one missile, the upgrades start at index 2, so the second one is at index 3.
    EXPECT_TRUE(Items::SameItem(r.items[0], Code({1, -1, -1, -1, -1, -1})));
    EXPECT_TRUE(Items::SameItem(r.items[1], Code({2, 0, 3, -1, -1, -1})));
    EXPECT_TRUE(Items::SameItem(r.items[3], Code({5, 1, -1, -1, -1, -1})));
    EXPECT_EQ(r.skills[0], 1);
    EXPECT_EQ(r.skills[7], 8);
    // No other record changed.
    EXPECT_EQ(Match::PlayerTable[4].lobbyData, 0);
    EXPECT_EQ(Match::PlayerTable[4].money, 0u);
    // The next message is read in commander mode.
    Match::Settings.commander = 1;
  }

  // The same request as at login; only the commander setting changed above makes the other record
  // arrive in the table. The closing chat text is a new one, because "END" is already in the chat
  // and would end the wait at once.
  session.Server().Command(R"({"send": "account_data", "name": "Tester"})");
  session.Server().Command(R"({"send": "chat", "text": "END2"})");
  ASSERT_TRUE(session.WaitForChat("END2"));
  {
    Kernel::MutexLock lock(Match::PlayerDataLock());
    const Match::PlayerRecord& r = Match::PlayerTable[2];
    EXPECT_EQ(r.money, 9000u);
    EXPECT_EQ(r.experience, 100u);
    EXPECT_EQ(r.componentCount, 0);
    EXPECT_EQ(r.missileCount, 1);
    EXPECT_EQ(r.upgradeCount, 0);
    // Without components the missile moves to the front of the array.
    EXPECT_TRUE(Items::SameItem(r.items[0], Code({9, 3, -1, -1, 1, -1})));
    Match::Settings.commander = 0;
  }
}

TEST(LobbyWorld, StockIsDrawnFromTheLoadedItemTables) {
  LoadBuiltGameData();
  Shop::SetItemModel(&Lobby::TheWorldItemModel());
  // A fixed seed keeps the checks on kinds and affixes after the loop from depending on a chance
  // starting state.
  Math::Reseed(4321);
  Shop::GenerateStock();

  const Items::Tables& t = Items::Current();
  std::set<int32_t> kinds;
  int magics = 0;
  for (int k = 0; k < Shop::kOfferCount; ++k) {
    SCOPED_TRACE(k);
    const Shop::ShopOffer& o = Shop::Stock()[k];
    kinds.insert(o.kind);
    const int32_t base = o.item[0];
    const Items::ItemCode code = Code({o.item[0], o.item[1], o.item[2], o.item[3], o.item[4], o.item[5]});
    int32_t count = 0;
    const int32_t* affixCounts = nullptr;
    uint32_t basePrice = 0;
    uint32_t composed = 0;
    const char* name = "";
    if (o.kind == Shop::kComponent) {
      count = t.componentCount;
      affixCounts = t.componentAffixCount;
      Items::ComponentSpec spec;
      composed = Items::ComposeComponent(spec, code).price;
      // The range is tested here because the assertions on it come only after the branches. A base
      // outside the table leaves the price 0 and the name empty, and is then reported below. The
      // comma puts both assignments under the one condition.
      if (base >= 0 && base < count) basePrice = t.componentBase[base].price, name = t.componentBase[base].name;
    } else if (o.kind == Shop::kMissile) {
      count = t.missileCount;
      affixCounts = t.missileAffixCount;
      Items::MissileSpec spec;
      composed = Items::ComposeMissile(spec, code).price;
      if (base >= 0 && base < count) basePrice = t.missileBase[base].price, name = t.missileBase[base].name;
    } else {
      ASSERT_EQ(o.kind, Shop::kUpgrade);
      count = t.upgradeCount;
      affixCounts = t.upgradeAffixCount;
      Items::UpgradeSpec spec;
      composed = Items::ComposeUpgrade(spec, code).price;
      if (base >= 0 && base < count) basePrice = t.upgradeBase[base].price, name = t.upgradeBase[base].name;
    }
    ASSERT_GE(base, 0);
    ASSERT_LT(base, count);
    EXPECT_STRNE(name, "");
    EXPECT_GT(basePrice, 0u);
    EXPECT_LT(basePrice, uint32_t(Shop::kWeightBase));
    // Place p of the code indexes affix table p - 1, and the first negative place ends the walk.
    // For {5, 1, -1, -1, -1, -1}, 1 is compared with affixCounts[0], magics grows by one and the
    // loop stops at p = 2.
    for (int p = 1; p < 6 && o.item[size_t(p)] >= 0; ++p, ++magics) EXPECT_LT(o.item[size_t(p)], affixCounts[p - 1]);
    EXPECT_EQ(o.price, composed);
  }
  EXPECT_GE(kinds.size(), 2u);
  EXPECT_GT(magics, 0);

  // Tables put in use later are what the next stock comes from: one affordable component.
  auto only = std::make_unique<Items::Tables>(Items::Current());
  // A price of 0 and a price of kWeightBase both lie outside the range checked above for offers,
  // so component 3 at 100 is the only base left to draw.
  for (auto& m : only->missileBase) m.price = 0;
  for (auto& u : only->upgradeBase) u.price = 0;
  for (auto& c : only->componentBase) c.price = Shop::kWeightBase;
  only->componentBase[3].price = 100;
  Items::Install(std::move(only));
  Shop::GenerateStock();
  for (int k = 0; k < Shop::kOfferCount; ++k) {
    EXPECT_EQ(Shop::Stock()[k].kind, Shop::kComponent);
    EXPECT_EQ(Shop::Stock()[k].item[0], 3);
  }
  // The item model and the tables are shared by the whole program, so they are put back for the
  // tests that follow.
  Shop::SetItemModel(nullptr);
  Items::Install(Items::NewTables());
}

// Which bytes of the tables the sum sees: game values of counted records, each byte of a
// value little-endian; never names, pictures or handles.
TEST(LobbyWorld, TheTableSumCountsTheGameValuesOfCountedRecords) {
  struct Case {
    const char* what;
    std::function<uint32_t(Items::Tables&)> change;  // returns the expected change of the sum
  };
  // Expected changes are sums of single bytes, starting from zero fields: 0x01020304 adds 4 + 3 +
  // 2 + 1 = 10, 0xFFFF adds 2 * 255 = 510, a 32-bit -1 adds 4 * 255 = 1020 and 0x100 adds 1.
  const Case cases[] = {
      {"design byte", [](Items::Tables& t) { t.designs[0].asteroidDamage = -1; return 255u; }},
      {"design upgrade item",
       [](Items::Tables& t) {
         // Read before it is overwritten, since the field need not start at zero. Should the old
         // byte be the larger one, the unsigned difference wraps, just as the difference of the
         // two sums does.
         const uint8_t old = uint8_t(t.designs[0].upgrades[4].b[5]);
         t.designs[0].upgrades[4].b[5] = 9;
         return 9u - old;
       }},
      {"design name and pictures",
       [](Items::Tables& t) {
         t.designs[0].name[0] = 'X';
         t.designs[0].picture = 5;
         t.designs[0].mask = 6;
         return 0u;
       }},
      {"component price", [](Items::Tables& t) { t.componentBase[0].price = 0x01020304; return 10u; }},
      {"component 16-bit value", [](Items::Tables& t) { t.componentBase[0].saveCostDivisor = 0xFFFF; return 510u; }},
      {"component texts and picture",
       [](Items::Tables& t) {
         t.componentBase[0].name[0] = 'X';
         t.componentBase[0].description[0] = 'Y';
         t.componentBase[0].image = 77;
         return 0u;
       }},
      {"missile negative push", [](Items::Tables& t) { t.missileBase[0].push = -1; return 1020u; }},
      {"missile sound and picture",
       [](Items::Tables& t) {
         t.missileBase[0].sound = 9;
         t.missileBase[0].image = 9;
         return 0u;
       }},
      {"upgrade last byte", [](Items::Tables& t) { t.upgradeBase[0].allyKeepsSlot = 3; return 3u; }},
      {"upgrade mask handle", [](Items::Tables& t) { t.upgradeBase[0].mask = 0xFFFFFFFF; return 0u; }},
      {"award experience", [](Items::Tables& t) { t.awards[0].experience = 0x0102; return 3u; }},
      {"award picture", [](Items::Tables& t) { t.awards[0].picture = 7; return 0u; }},
      {"component affix of position 5", [](Items::Tables& t) { t.componentAffix[4][0].health = 0x100; return 1u; }},
      {"missile affix of position 3", [](Items::Tables& t) { t.missileAffix[2][0].price = 5; return 5u; }},
      {"upgrade affix of position 1", [](Items::Tables& t) { t.upgradeAffix[0][0].weight = 2; return 2u; }},
      {"records past the counts",
       [](Items::Tables& t) {
         // The counts are all 1, so index 1 is the first record that is not summed.
         t.componentBase[1].price = 50;
         t.componentAffix[4][1].health = 9;
         t.awards[1].series = 4;
         return 0u;
       }},
      {"a count past the table stops at its end",
       [](Items::Tables& t) {
         // The last record the array holds must still be summed. A result of exactly 1 also shows
         // that the count itself is not part of the sum.
         t.componentCount = 100000;
         t.componentBase[Items::kBaseRecords - 1].price = 1;
         return 1u;
       }},
      {"a negative count sums nothing",
       [](Items::Tables& t) {
         t.componentBase[0].price = 8;
         t.componentCount = -3;
         return 0u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets new tables with one record of each kind counted, so no change carries over
    // into the next case.
    auto t = Items::NewTables();
    t->designCount = t->componentCount = t->missileCount = t->upgradeCount = t->awardCount = 1;
    for (int p = 0; p < Items::kAffixTables; ++p) t->componentAffixCount[p] = t->missileAffixCount[p] = t->upgradeAffixCount[p] = 1;
    const uint32_t before = Lobby::GameDataTableSum(*t);
    const uint32_t expected = c.change(*t);
    EXPECT_EQ(Lobby::GameDataTableSum(*t) - before, expected);
  }
}

// The checksum of "GameData.dat" is its bytes plus the sum of the tables in use, whatever
// program computes it: the game's lobby link and a headless program's (a stand-in here, or none)
// give the same fingerprint.
TEST(LobbyWorld, TheGameDataChecksumAddsTheLoadedTables) {
  LoadBuiltGameData();
  const uint32_t tables = Lobby::CurrentGameDataTableSum();
  // With a sum of zero the comparisons below could not tell whether the tables were added at all.
  EXPECT_NE(tables, 0u);
  LobbyTest::Install(LobbyTest::Calls());

  GameFolder folder;
  // The folder holds no such file yet, so the result is the table sum alone. The odd case here and
  // the folder prefix in the next check show that neither keeps the name from being recognised.
  EXPECT_EQ(Lobby::ComputeChecksumRecord("gamedata.DAT").checksum, tables) << "a missing file adds nothing";
  EXPECT_EQ(Lobby::ComputeChecksumRecord("..\\GameData.dat").checksum, tables);
  // An empty file under another name gives 0, so the table sum is added for the game data's name
  // and not for every file.
  folder.Put("Other.dat", "");
  EXPECT_EQ(Lobby::ComputeChecksumRecord("Other.dat").checksum, 0u);

  const std::vector<uint8_t> bytes = BuiltGameData();
  folder.Put("GameData.dat", std::string(bytes.begin(), bytes.end()));
  uint32_t file = 0;
  // The bytes are unsigned, so each adds 0 to 255; signed ones would subtract from 0x80 upwards.
  for (uint8_t b : bytes) file += b;
  EXPECT_EQ(Lobby::ComputeChecksumRecord("GameData.dat").checksum, file + tables);
  EXPECT_EQ(Lobby::GameDataChecksum(), file + tables);
  LobbyTest::Uninstall();
  EXPECT_EQ(Lobby::GameDataChecksum(), file + tables) << "no lobby link installed";

  // Leaves new tables behind, so later tests do not see the loaded game data.
  Items::Install(Items::NewTables());
}

}  // namespace
