// The lobby room's shop against the fixture lobby server, driven through the real game by
// clicks: a purchase, a sale, a clone, a crafted item and a transfer, each seen in the room's
// own record and in what the server holds; a purchase without the money and one into a full
// list send nothing; a damaged record from the server changes nothing.
// Screenshots: ShopPanel-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ScreenScript.h"
#include "engine/core/Kernel.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/gui/Tree.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/world/PlayerTable.h"
#include "game/lobby/ShopStock.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/LobbyRoom.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

Lobby::StockRecord Own() { return Lobby::TakeSnapshot().ownRecord; }

// The "GameInfo" rectangle runs from (10, 280) to (480, 590): item places from (20, 306), 18
// apart; the divider under 60 places at 367.2; shop slots from (28, 401), 34 apart; the
// buttons on y 570: left (70), "Craft an Item" (245), right (420).
constexpr int kPlaceY = 306;
int PlaceX(int place) { return 20 + 18 * place; }
constexpr int kSlotY = 401;
int SlotX(int slot) { return 28 + 34 * slot; }
constexpr int kButtonY = 570;
constexpr int kLeft = 70, kCraft = 245, kRight = 420;

const char* kNoMagic = "-1, -1, -1, -1, -1]";

// The server's last account line: both profiles' money and items.
std::string LastAccount(const LobbyTest::FixtureServer& server) {
  const std::vector<std::string> lines = server.LogWith({"\"event\": \"account\""});
  return lines.empty() ? std::string() : lines.back();
}

size_t Sent(const LobbyTest::FixtureServer& server, int type) {
  return server.LogWith({"\"event\": \"message\"", "\"type\": " + std::to_string(type) + ","}).size();
}

// The last tooltip queued: its title, and a line of its text.
void ExpectTooltip(const char* title, const char* line) {
  GUI::TooltipDrawer* d = GUI::TooltipDrawer::Get();
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->Title(), title);
  EXPECT_NE(std::string(d->Text()).find(line), std::string::npos) << d->Text();
}

void SetOffer(int slot, int32_t kind, Lobby::ItemCode item, uint32_t price) {
  Shop::ShopOffer& o = Shop::Stock()[slot];
  o.kind = kind;
  o.item = item;
  o.price = price;
}

TEST(ShopPanel, DealsRoundTripWithTheServerAndRefusalsChangeNothing) {
  const std::string shots = std::filesystem::current_path().string() + "/ShopPanel";
  TempDir serverDir;
  // Normal: $700, a Cockpit (component 0, $300), a Dart (missile 1, $50), an Afterburner
  // (upgrade 0). Commander: a full list, the first item with a fourth magic.
  std::string fullList = "[0, 0, 0, 0, 0, -1]";
  for (int i = 1; i < 120; ++i) fullList += ", [21, -1, -1, -1, -1, -1]";
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"Stored": {"password": "secret", "money": 700,
      "items": {"components": [[0, -1, -1, -1, -1, -1]], "missiles": [[1, -1, -1, -1, -1, -1]],
                "upgrades": [[0, -1, -1, -1, -1, -1]]},
      "commander": {"money": 100000, "items": {"components": [)" + fullList + R"(]}}}}
  })");
  ASSERT_GT(server.Port(), 0);
  setenv("VQ_LOBBY", server.Address().c_str(), 1);
  TempDir dir;
  LinkGameFolder(dir.path());
  const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin("Stored", 0, "");
  ASSERT_TRUE(dir.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end())));
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);
  LobbyTest::FixtureServer* srv = &server;

  ToLobbyRoom(s);
  s->Until([] { return Lobby::TakeSnapshot().haveOwnRecord && Lobby::GetUpdateStatus() == Lobby::kNotUpdating; },
           "the own record and the end of the update check");
  // The stock is random; two known offers replace its first two.
  s->Do([] {
    EXPECT_EQ(Own().Money(false), 700u);
    SetOffer(0, Shop::kMissile, {1, -1, -1, -1, -1, -1}, 50);
    SetOffer(1, Shop::kUpgrade, {2, -1, -1, -1, -1, -1}, 800);
  });
  s->Shot("01-shop");

  // $800 is more than $700: nothing goes out but the record request, the offer stays.
  auto requests = std::make_shared<size_t>(0);
  s->Do([requests, srv] { *requests = Sent(*srv, 19); });
  s->Click(SlotX(1), kSlotY);
  s->Do([] { EXPECT_EQ(Shop::Selection(), 1); });
  s->Click(kLeft, kButtonY);
  s->Until([requests, srv] { return Sent(*srv, 19) > *requests; }, "the record asked for after a short purchase");
  s->Do([srv] {
    EXPECT_EQ(Sent(*srv, 2), 0u) << "no purchase without the money";
    EXPECT_EQ(Shop::Stock()[1].kind, Shop::kUpgrade);
    EXPECT_EQ(Shop::Selection(), 1);
    EXPECT_EQ(Own().Money(false), 700u);
  });

  // A purchase: the slot empties at once, the server takes $50 and adds the Dart.
  s->Click(SlotX(0), kSlotY);
  s->Click(kLeft, kButtonY);
  s->Do([] {
    EXPECT_EQ(Shop::Stock()[0].kind, Shop::kNone);
    EXPECT_EQ(Shop::Selection(), -1);
  });
  s->Until([] { return Own().Money(false) == 650u; }, "the record after the purchase");
  s->Do([srv] {
    const Lobby::StockRecord r = Own();
    EXPECT_EQ(r.Count(false, 1), 2);
    EXPECT_EQ(r.Item(false, 2), (Lobby::ItemCode{1, -1, -1, -1, -1, -1}));
    EXPECT_NE(LastAccount(*srv).find(std::string("\"normal\": {\"money\": 650, \"items\": [[[0, ") + kNoMagic +
                                     "], [[1, " + kNoMagic + ", [1, " + kNoMagic + "], [[0, " + kNoMagic + "]]}"),
              std::string::npos)
        << LastAccount(*srv);
  });

  // Tooltips: an own item shows what it sells for, an offer its price.
  s->Move(PlaceX(1), kPlaceY);
  s->Do([] { ExpectTooltip("Dart", "$25\n"); });
  s->Move(SlotX(1), kSlotY);
  s->Do([] { ExpectTooltip("Invulnerability Matrix", "$800\n"); });

  // A sale of the Cockpit, the first place: half its price back.
  s->Click(PlaceX(0), kPlaceY);
  s->Do([] { EXPECT_EQ(Shop::Selection(), -2); });
  s->Click(kLeft, kButtonY);
  s->Until([] { return Own().Money(false) == 800u; }, "the record after the sale");
  s->Do([srv] {
    const Lobby::StockRecord r = Own();
    EXPECT_EQ(r.Count(false, 0), 0);
    EXPECT_EQ(r.Count(false, 1), 2);
    EXPECT_NE(LastAccount(*srv).find("\"normal\": {\"money\": 800, \"items\": [[], [[1, "), std::string::npos)
        << LastAccount(*srv);
  });

  // A clone of the first Dart (now place 0) for three times its price.
  s->Click(PlaceX(0), kPlaceY);
  s->Click(kRight, kButtonY);
  s->Until([] { return Own().Money(false) == 650u; }, "the record after the clone");
  s->Do([srv] {
    EXPECT_EQ(Own().Count(false, 1), 3);
    EXPECT_NE(LastAccount(*srv).find(std::string("\"normal\": {\"money\": 650, \"items\": [[], [[1, ") + kNoMagic +
                                     ", [1, " + kNoMagic + ", [1, " + kNoMagic + "]"),
              std::string::npos)
        << LastAccount(*srv);
  });

  // Crafting a "Heavy" Dart: the base from the list, the first magic at the next level; a
  // magic item costs half as much again: (50 + 80) * 3 / 2.
  s->Click(kCraft, kButtonY);
  s->Do([] { EXPECT_TRUE(LobbyWait::Room()->Panel().Crafting()); });
  auto row = std::make_shared<std::pair<int, int>>();
  auto listRow = [row](int n) {
    return [row, n] {
      GUI::Tree* t = LobbyWait::Room()->Panel().List();
      ASSERT_NE(t, nullptr);
      const float th = t->font->TextHeight(1.0f);
      *row = {int(t->corner.x) + 40, int(t->corner.y + th * float(n) + th / 2)};
    };
  };
  // Rows: Components, Missiles, then its sorted children Beam Lance, Cluster Pod, Dart.
  s->Do(listRow(1));
  s->ClickAt(row);
  s->Do(listRow(4));
  s->ClickAt(row);
  s->Do([] {
    const LobbyWait::ShopPanel& p = LobbyWait::Room()->Panel();
    EXPECT_EQ(p.CraftKind(), Shop::kMissile);
    EXPECT_EQ(p.CraftedItem(), (Lobby::ItemCode{1, -1, -1, -1, -1, -1}));
  });
  s->Shot("02-crafting");
  s->Click(kRight, kButtonY);
  s->Do([] { EXPECT_EQ(LobbyWait::Room()->Panel().CraftStep(), 1); });
  // The first magics of missiles, sorted: Heavy, Light.
  s->Do(listRow(0));
  s->ClickAt(row);
  s->Do([] { EXPECT_EQ(LobbyWait::Room()->Panel().CraftedItem(), (Lobby::ItemCode{1, 0, -1, -1, -1, -1})); });
  s->Move(kCraft, kButtonY - 36);
  s->Do([] { ExpectTooltip("Heavy\nDart", "$195\n"); });
  s->Click(kLeft, kButtonY);
  s->Until([] { return Own().Money(false) == 455u; }, "the record after crafting");
  s->Do([srv] {
    EXPECT_FALSE(LobbyWait::Room()->Panel().Crafting()) << "a crafted purchase returns to the shop";
    const Lobby::StockRecord r = Own();
    EXPECT_EQ(r.Count(false, 1), 4);
    EXPECT_EQ(r.Item(false, 3), (Lobby::ItemCode{1, 0, -1, -1, -1, -1}));
    EXPECT_NE(LastAccount(*srv).find("\"normal\": {\"money\": 455, "), std::string::npos) << LastAccount(*srv);
    EXPECT_NE(LastAccount(*srv).find("[1, 0, -1, -1, -1, -1]]"), std::string::npos) << LastAccount(*srv);
  });

  // The title switches to the commander items, whose list is full: a purchase sends nothing.
  // Pressing alone does nothing; the release switches.
  s->Move(100, 286);
  s->Do([] { Platform::PushMouseButton(0, true, 100, 286); });
  s->Wait(3);
  s->Do([] { EXPECT_FALSE(Match::IsCommanderMode()); });
  s->Do([] { Platform::PushMouseButton(0, false, 100, 286); });
  s->Wait(3);
  s->Do([] {
    EXPECT_TRUE(Match::IsCommanderMode());
    SetOffer(0, Shop::kMissile, {1, -1, -1, -1, -1, -1}, 50);
  });
  s->Shot("03-commander");
  s->Do([requests, srv] { *requests = Sent(*srv, 19); });
  auto gains = std::make_shared<size_t>(0);
  s->Do([gains, srv] { *gains = Sent(*srv, 2); });
  s->Click(SlotX(0), kSlotY);
  s->Click(kLeft, kButtonY);
  s->Until([requests, srv] { return Sent(*srv, 19) > *requests; }, "the record asked for after a refused purchase");
  s->Do([gains, srv] {
    EXPECT_EQ(Sent(*srv, 2), *gains) << "nothing bought into a full list";
    EXPECT_EQ(Shop::Stock()[0].kind, Shop::kMissile);
    EXPECT_EQ(Own().Money(true), 100000u);
  });

  // Only an item with a fourth magic is transferred: the second one has none.
  s->Click(PlaceX(1), kPlaceY);
  s->Click(kRight, kButtonY);
  s->Do([] { LobbyWait::Room()->Panel().RightButton(); });
  s->Wait(10);
  s->Do([srv] { EXPECT_EQ(Sent(*srv, 25), 0u); });
  // A transfer of the first commander item, which has a fourth magic, to the normal items.
  s->Click(PlaceX(0), kPlaceY);
  s->Click(kRight, kButtonY);
  s->Until([] { return Own().Count(false, 0) == 1; }, "the record after the transfer");
  s->Do([srv] {
    const Lobby::StockRecord r = Own();
    EXPECT_EQ(r.Item(false, 0), (Lobby::ItemCode{0, 0, 0, 0, 0, -1}));
    EXPECT_EQ(r.Count(true, 0), 119);
    EXPECT_EQ(r.Item(true, 0), (Lobby::ItemCode{21, -1, -1, -1, -1, -1}));
    EXPECT_NE(LastAccount(*srv).find("\"normal\": {\"money\": 455, \"items\": [[[0, 0, 0, 0, 0, -1]]"),
              std::string::npos)
        << LastAccount(*srv);
  });

  // Damaged records (cut short; counts past the list) are refused and change nothing.
  auto before = std::make_shared<Lobby::StockRecord>();
  auto refused = std::make_shared<uint32_t>(0);
  s->Do([before, refused, srv] {
    *before = Own();
    *refused = Lobby::RefusedMessages();
    srv->Command(R"({"send": "own_record", "name": "Stored", "truncate": 100})");
    srv->Command(R"({"send": "own_record", "name": "Stored", "patch": [[24, "7f7f7f"]]})");
  });
  s->Until([refused] { return Lobby::RefusedMessages() >= *refused + 2; }, "both damaged records refused");
  s->Do([before] { EXPECT_EQ(Own().bytes, before->bytes); });
  s->Shot("04-end");
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
  EXPECT_TRUE(server.LogWith({"\"event\": \"refused\""}).empty()) << "the client sent nothing the server refused";
}

}  // namespace