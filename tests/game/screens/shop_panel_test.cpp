// The items panel's deals on a record the test builds, with the built game data: what each
// button sends the lobby server (the messages' bytes), and the deals it must refuse: money
// short by one, a full list, a price the message cannot carry, a place the list no longer
// holds, an item code the tables do not know. The round trips with the server are in tests/game/main.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "support/LobbyGame.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyTables.h"
#include "game/world/PlayerTable.h"
#include "game/lobby/ShopStock.h"
#include "game/updater/UpdateList.h"
#include "game/screens/ShopPanel.h"
#include "support/GameDataFile.h"

namespace {

using Lobby::ItemCode;

std::vector<Lobby::Bytes> sent;

struct Half {
  uint32_t money = 0;
  std::vector<ItemCode> sections[3];
};

// The 1476 bytes of message 19: the name, then each half's money, section counts and 120
// item places.
Lobby::StockRecord MakeRecord(const char* name, const Half& normal, const Half& commander) {
  Core::ByteWriter w;
  w.u8(19);
  w.text(name, 19);
  for (const Half* h : {&normal, &commander}) {
    w.u32(h->money);
    for (const auto& s : h->sections) w.i8(int8_t(s.size()));
    size_t n = 0;
    for (const auto& s : h->sections)
      for (const ItemCode& item : s) {
        for (int8_t b : item) w.i8(b);
        ++n;
      }
    for (; n < 120; ++n)
      for (int i = 0; i < 6; ++i) w.i8(-1);
    w.zeros(1);
  }
  const Lobby::Bytes bytes = w.take();
  Lobby::StockRecord r;
  EXPECT_EQ(bytes.size(), r.bytes.size());
  std::memcpy(r.bytes.data(), bytes.data(), std::min(bytes.size(), r.bytes.size()));
  return r;
}

// Dart (missile 1) $50, Seeker (missile 2) $120, Cockpit (component 0) $300, Afterburner
// (upgrade 0) $200; missile magic 0 of the first table ("Heavy") adds $80.
const ItemCode kDart{1, -1, -1, -1, -1, -1};
const ItemCode kHeavyDart{1, 0, -1, -1, -1, -1};
const ItemCode kSeeker{2, -1, -1, -1, -1, -1};
const ItemCode kCockpit{0, -1, -1, -1, -1, -1};
const ItemCode kAfterburner{0, -1, -1, -1, -1, -1};
const ItemCode kUnknownBase{100, -1, -1, -1, -1, -1};

class ShopPanelDeals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadBuiltGameData());
    LobbyTest::Calls h;
    h.lobbyRoomAwake = [] { return true; };
    h.sendToServer = [](const uint8_t* data, int32_t n) { sent.emplace_back(data, data + n); };
    LobbyTest::Install(h);
    Lobby::OnConnected(7, "Tester");
    Lobby::TakeRegistrationDue();
    Match::Settings.commander = 0;
    sent.clear();
    for (int k = 0; k < Shop::kOfferCount; ++k) Shop::Stock()[k] = Shop::ShopOffer();
    Shop::Selection() = -1;
  }
  void Give(const Half& normal, const Half& commander = Half()) {
    Lobby::ApplyOwnRecord(MakeRecord("Tester", normal, commander), "tester");
  }
  static std::vector<int> Types() {
    std::vector<int> t;
    for (const Lobby::Bytes& m : sent) t.push_back(m[0]);
    return t;
  }
  static ItemCode ItemOf(const Lobby::Bytes& m) {
    ItemCode item;
    for (size_t i = 0; i < 6; ++i) item[i] = int8_t(m[9 + i]);
    return item;
  }
  static int32_t ValueOf(const Lobby::Bytes& m) {
    int32_t v;
    std::memcpy(&v, m.data() + 20, 4);  // little-endian host
    return v;
  }
  LobbyWait::ShopPanel panel;
};

TEST_F(ShopPanelDeals, PricesFollowTheComposedItem) {
  struct Case {
    int32_t kind;
    ItemCode item;
    uint32_t price;
    int32_t sell;
    uint64_t clone, craft;
  } cases[] = {
      {Shop::kMissile, kDart, 50, 25, 150, 50},
      {Shop::kMissile, kHeavyDart, 130, 65, 390, 195},  // a first magic: half as much again
      {Shop::kComponent, kCockpit, 300, 150, 900, 300},
      {Shop::kUpgrade, kAfterburner, 200, 100, 600, 200},
      {Shop::kComponent, kUnknownBase, 0, 0, 0, 0},  // not in the tables: worth nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.item[0]));
    EXPECT_EQ(LobbyWait::ItemPrice(c.kind, c.item), c.price);
    EXPECT_EQ(LobbyWait::SellValue(c.kind, c.item), c.sell);
    EXPECT_EQ(LobbyWait::ClonePrice(c.kind, c.item), c.clone);
    EXPECT_EQ(LobbyWait::CraftPrice(c.kind, c.item), c.craft);
  }
  EXPECT_FALSE(LobbyWait::ItemFits(Shop::kMissile, ItemCode{1, 31, -1, -1, -1, -1})) << "a magic past its table";
  EXPECT_FALSE(LobbyWait::ItemFits(Shop::kMissile, ItemCode{1, -2, -1, -1, -1, -1}));
}

TEST_F(ShopPanelDeals, BuyingSendsTheGainOnlyWhenTheMoneyAndTheListAllow) {
  std::vector<ItemCode> full(120, kCockpit);
  struct Case {
    const char* what;
    uint32_t money;
    uint32_t price;
    std::vector<ItemCode> components;
    bool bought;
  } cases[] = {
      {"exactly the price", 50, 50, {}, true},
      {"one short", 49, 50, {}, false},
      {"a full list", 100000, 50, full, false},
      {"a price past the message's money field", 0xFFFFFFFFu, 0x80000000u, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    Half h;
    h.money = c.money;
    h.sections[0] = c.components;
    Give(h);
    Shop::Stock()[3] = {c.price, kDart, Shop::kMissile};
    Shop::Selection() = 3;
    panel.LeftButton();
    if (c.bought) {
      ASSERT_EQ(Types(), (std::vector<int>{2, 19}));
      EXPECT_EQ(sent[0][8], Shop::kMissile);
      EXPECT_EQ(ItemOf(sent[0]), kDart);
      EXPECT_EQ(ValueOf(sent[0]), -int32_t(c.price));
      EXPECT_EQ(Shop::Stock()[3].kind, Shop::kNone) << "the slot empties before the answer";
      EXPECT_EQ(Shop::Selection(), -1);
    } else {
      EXPECT_EQ(Types(), (std::vector<int>{19})) << "only the record is asked for";
      EXPECT_EQ(Shop::Stock()[3].kind, Shop::kMissile);
      EXPECT_EQ(Shop::Selection(), 3);
    }
  }
}

TEST_F(ShopPanelDeals, SellingShowsTheShorterListAtOnce) {
  Half h;
  h.money = 10;
  h.sections[0] = {kCockpit, kCockpit};
  h.sections[1] = {kDart, kSeeker, kHeavyDart};
  Give(h);
  Shop::Selection() = -(2 + 2);  // the third item, the first missile
  panel.LeftButton();
  ASSERT_EQ(Types(), (std::vector<int>{3, 19}));
  EXPECT_EQ(sent[0][8], 2) << "its place in the list";
  EXPECT_EQ(ItemOf(sent[0]), kDart);
  EXPECT_EQ(ValueOf(sent[0]), 25);
  EXPECT_EQ(Shop::Selection(), -1);
  const Lobby::StockRecord shown = Lobby::TakeSnapshot().shownRecord;
  EXPECT_EQ(LobbyWait::ItemCount(shown, false), 4);
  EXPECT_EQ(shown.Count(false, 1), 2);
  EXPECT_EQ(shown.Item(false, 2), kSeeker);
  EXPECT_EQ(shown.Item(false, 3), kHeavyDart);
  EXPECT_EQ(shown.Item(false, 4), (ItemCode{-1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(Lobby::TakeSnapshot().ownRecord.Count(false, 1), 3) << "the own record waits for the server";

  // A place the shorter list no longer holds sells nothing.
  sent.clear();
  Shop::Selection() = -(4 + 2);
  panel.LeftButton();
  EXPECT_TRUE(sent.empty());
}

// Transfers need the lobby connection; they are in tests/game/main.
TEST_F(ShopPanelDeals, CloneGoesOutOnlyForWhatItsRulesAllow) {
  const std::vector<ItemCode> fullOfSeekers(120, kSeeker);
  struct Case {
    const char* what;
    Half normal;
    int32_t selection;
    std::vector<int> types;
  } cases[] = {
      {"clone a missile", {450, {{}, {kSeeker}, {}}}, -2, {2, 19}},
      {"clone short of money", {359, {{}, {kSeeker}, {}}}, -2, {19}},
      {"clone into a full list", {100000, {{}, fullOfSeekers, {}}}, -2, {19}},
      {"a place past the list", {450, {{}, {kSeeker}, {}}}, -3, {}},
      {"an unknown item", {450, {{}, {kUnknownBase}, {}}}, -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sent.clear();
    Give(c.normal);
    Shop::Selection() = c.selection;
    panel.RightButton();
    EXPECT_EQ(Types(), c.types);
    if (!c.types.empty() && c.types[0] == 2) {
      EXPECT_EQ(sent[0][8], Shop::kMissile);
      EXPECT_EQ(ItemOf(sent[0]), kSeeker);
      EXPECT_EQ(ValueOf(sent[0]), -360);
    }
  }
  // A component is not cloned: Refresh renews the stock and sends nothing. With the commander
  // flag the same selection is a transfer, which always asks for the record afterwards.
  Half h;
  h.money = 100000;
  h.sections[0] = {kCockpit};
  for (bool commander : {false, true}) {
    SCOPED_TRACE(commander);
    sent.clear();
    Match::Settings.commander = commander ? 1 : 0;
    Give(h, h);
    Shop::Selection() = -2;
    panel.RightButton();
    EXPECT_EQ(Types(), commander ? std::vector<int>{19} : std::vector<int>{});
  }
}

TEST_F(ShopPanelDeals, CraftingBuildsTheItemStepByStep) {
  Half h;
  h.money = 195;
  Give(h);
  panel.ToggleCrafting();
  ASSERT_TRUE(panel.Crafting());
  panel.LeftButton();
  EXPECT_TRUE(sent.empty()) << "nothing to buy before a base is chosen";
  panel.SetCraftMagic(0);
  EXPECT_EQ(panel.CraftedItem()[1], -1) << "no magic at step 0";
  panel.StartCraft(200, Shop::kMissile);
  EXPECT_EQ(panel.CraftKind(), LobbyWait::ShopPanel::kNoKind) << "a base past the table";
  panel.StartCraft(1, Shop::kMissile);
  panel.NextMagic();
  panel.SetCraftMagic(31);
  EXPECT_EQ(panel.CraftedItem(), kDart) << "a magic past its table";
  panel.SetCraftMagic(0);
  EXPECT_EQ(panel.CraftedItem(), kHeavyDart);
  panel.LeftButton();
  ASSERT_EQ(Types(), (std::vector<int>{2, 19}));
  EXPECT_EQ(ItemOf(sent[0]), kHeavyDart);
  EXPECT_EQ(ValueOf(sent[0]), -195);
  EXPECT_FALSE(panel.Crafting());
}

}  // namespace
