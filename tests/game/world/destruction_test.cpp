#include <algorithm>
#include <string>
#include <vector>

#include "LinkDoubles.h"
#include "WeaponsFixture.h"
#include "game/world/CaptureThePod.h"
#include "game/world/ItemTables.h"
#include "game/world/Upgrade.h"
#include "game/world/WorldTables.h"

#include "support/GameDataFile.h"
#include "support/TestRecord.h"

namespace {

using Math::Vector3;
using WorldTest::WeaponsFixture;

class DestructionTest : public WeaponsFixture {
 protected:
  void SetUp() override {
    WeaponsFixture::SetUp();
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::PlayerCount = 2;
    }
    for (int p = 0; p < 2; ++p) {
      Match::PlayerRecord& r = TestRecord(p);
      std::snprintf(r.name, sizeof r.name, "Pilot %d", p + 1);
      r.team = int8_t(p);
      r.teamSlot = 0;
      r.money = 0;
      r.experience = 0;
      r.componentCount = r.missileCount = r.upgradeCount = 0;
    }
    match.chat.clear();
    World::InstallMatch(&match);
  }
  void TearDown() override {
    World::InstallMatch(nullptr);
    WeaponsFixture::TearDown();
  }
  WorldTest::MatchRecorder match;
  std::vector<std::string>& chat = match.chat;
  static std::string TextOf(const Events::Record* r, int item) {
    const auto* t = r != nullptr ? dynamic_cast<const Events::Text*>(r->items[item].get()) : nullptr;
    return t != nullptr ? t->GetText() : "";
  }
};

TEST_F(DestructionTest, AKillIsAnnouncedRecordedAndPaid) {
  Ship* shooter = MakeShip(0, 0, 0, {{0, 0, 2}});
  Ship* victim = MakeShip(0, -100, 1, {{0, 0, 4}});
  Items::Current().componentBase[4].critical = 1;  // the plate is all that keeps it alive
  victim->RecomputeStats();
  ASSERT_EQ(victim->CountComponentsWithValue(), 1);
  Missile* m = new Missile(Items::ItemCode(2), shooter, 1, 0, 0, nullptr, 0);
  m->PlaceAt(Vector3(0, -90, 0));
  Game::OnCollision(m, victim, Vector3(0, -92, 0), Vector3(0, -1, 0));

  EXPECT_TRUE(victim->IsDead());
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(victim));
  const Stats::ShipRecord& r = Stats::Table[Stats::FindShip(shooter->GetId())];
  EXPECT_EQ(r.victims[0], int32_t(victim->GetId()));
  EXPECT_EQ(r.victims[1], -1);
  EXPECT_EQ(Stats::CountAllKills(), 1);
  // Equal levels: 40 experience and 100 money.
  EXPECT_EQ(Match::PlayerCopy(0).experience, 40u);
  EXPECT_EQ(Match::PlayerCopy(0).money, 100u);
  // The kill line (killer, weapon, victim), then the player's and the team's end.
  ASSERT_EQ(Events::Count(), 3);
  EXPECT_EQ(TextOf(Events::At(0), 0), "Pilot 1");
  EXPECT_NE(dynamic_cast<const Events::Graphic*>(Events::At(0)->items[1].get()), nullptr);
  EXPECT_EQ(TextOf(Events::At(0), 2), "Pilot 2");
  EXPECT_EQ(TextOf(Events::At(1), 0), "Pilot 2");
  EXPECT_EQ(TextOf(Events::At(1), 1), " has been destroyed");
  EXPECT_EQ(TextOf(Events::At(2), 0), "Red was eliminated");
  // A second removal of the dead ship changes nothing.
  victim->OnRemove(0);
  EXPECT_EQ(Stats::CountAllKills(), 1);
}

TEST_F(DestructionTest, APlayerWithAnotherShipIsNotAnnounced) {
  Ship* a = MakeShip(0, 0, 1, {{0, 0, 2}});
  MakeShip(100, 0, 1, {{0, 0, 2}});
  Manager::TheObjectManager.RemoveObject(a, 0);
  EXPECT_EQ(Events::Count(), 0);
}

TEST_F(DestructionTest, ADeadShipDropsAnUpgrade) {
  Ship* a = MakeShip(0, 0, 1, {{0, 0, 2}});
  a->SetUpgradeItem(0, Items::ItemCode());
  a->SetUpgradeItem(1, Items::ItemCode(1));
  const int32_t before = Manager::TheObjectManager.Count();
  Manager::TheObjectManager.RemoveObject(a, 0);
  ASSERT_EQ(Manager::TheObjectManager.Count(), before + 1);
  int32_t n = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&n);
  const Upgrade* dropped = dynamic_cast<const Upgrade*>(list[n - 1]);
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(dropped->GetItem().Base(), 1);
  EXPECT_EQ(dropped->GetSourceId(), a->GetId());
}

struct RewardCase {
  uint32_t killerExperience, victimExperience;
  uint32_t experienceGained, money;
};

TEST_F(DestructionTest, KillRewardsFollowTheLevelGap) {
  const RewardCase cases[] = {
      {0, 0, 40, 100},         // equal levels
      {1000, 0, 37, 92},       // victim 10 levels below: 40 + floor(-2.5)
      {0, 10000, 90, 225},     // victim 100 above
      {10000, 0, 20, 50},      // killer 100 above: 15 is raised to 20
  };
  for (const RewardCase& c : cases) {
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).experience = c.killerExperience;
      Match::Player(0).money = 0;
      Match::Player(1).experience = c.victimExperience;
    }
    Game::AwardKill(0, 1);
    EXPECT_EQ(Match::PlayerCopy(0).experience - c.killerExperience, c.experienceGained) << c.victimExperience;
    EXPECT_EQ(Match::PlayerCopy(0).money, c.money) << c.victimExperience;
  }
}

TEST_F(DestructionTest, NoOneIsPaidForNobodyOrForATeamMate) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(1).team = 0;
  }
  for (auto [killer, victim] : {std::pair{0, 1}, {0, 0}, {-1, 1}, {1, -1}, {40, 1}}) {
    Game::AwardKill(killer, victim);
    EXPECT_EQ(Match::PlayerCopy(0).money + Match::PlayerCopy(1).money, 0u) << killer << " " << victim;
  }
  // The computer's kills of the local player taunt it, the six taunts in turn, four of them
  // by the victim's name; where the turn stands is left from earlier kills.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(1).team = 1;
  }
  Match::LocalPlayer = 1;
  chat.clear();
  for (int i = 0; i < 6; ++i) Game::AwardKill(Match::kComputer, 1);
  ASSERT_EQ(chat.size(), 6u);
  EXPECT_EQ(std::count_if(chat.begin(), chat.end(),
                          [](const std::string& line) { return line.find("Pilot 2") != std::string::npos; }),
            4);
  Match::LocalPlayer = 0;
}

TEST_F(DestructionTest, AFullInventoryGetsNoItem) {
  // 120 items: an item the roll grants becomes the "max items" line.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).componentCount = 120;
  }
  auto refused = [this] {
    for (const std::string& line : chat)
      if (line == "Has max items (120)!") return true;
    return false;
  };
  for (int i = 0; i < 200 && !refused(); ++i) Game::AwardKill(0, 1);
  EXPECT_TRUE(refused());
  EXPECT_EQ(Match::PlayerCopy(0).componentCount, 120);
}

// The item's base is drawn over the weights of every record: a missile of negative weight
// lowers the total, so that the records after the total's end cannot be reached.
TEST_F(DestructionTest, AKillsItemIsDrawnOverEveryWeightNegativeOnesIncluded) {
  Items::Tables& t = Items::Current();
  for (int32_t i = 0; i < Items::kBaseRecords; ++i) {
    t.componentBase[i].weight = 0;
    t.missileBase[i].weight = 0;
    t.upgradeBase[i].weight = 0;
  }
  t.componentBase[4].weight = 10;  // Plate
  t.missileBase[1].weight = -10;   // Torpedo: never given, and takes 10 off the total
  t.upgradeBase[0].weight = 10;    // Burner: past the total of 10
  int32_t given = 0;
  for (int i = 0; i < 400 && given < 20; ++i) {
    Match::PlayerRecord& killer = TestRecord(0);
    killer.experience = 0;
    killer.componentCount = killer.missileCount = killer.upgradeCount = 0;
    Game::AwardKill(0, 1);
    const Match::PlayerRecord r = Match::PlayerCopy(0);
    ASSERT_EQ(r.missileCount + r.upgradeCount, 0) << "kill " << i;
    if (r.componentCount == 0) continue;
    EXPECT_EQ(r.items[0].Base(), 4);
    ++given;
  }
  EXPECT_EQ(given, 20);
}

// Whether a wreck's missile can cook off is the kind's to say, whatever its affixes make of
// it: a kind that destroys missiles, or has negative power, never goes off.
TEST_F(DestructionTest, TheCookOffAsksTheMissilesKindNotItsAffixes) {
  Items::Tables& t = Items::Current();
  Items::MissileSpec* m = t.missileBase;
  m[5] = m[2];
  WorldTest::Name(m[5].name, "Plain");
  m[6] = m[2];
  WorldTest::Name(m[6].name, "Flak");
  m[6].destroysMissiles = 1;
  m[7] = m[2];
  WorldTest::Name(m[7].name, "Drain");
  m[7].power = -5;
  t.missileCount = 8;
  t.missileAffix[0][0].destroysMissiles = 1;
  t.missileAffix[0][1].power = -50;
  t.missileAffix[0][2].power = 50;
  t.missileAffixCount[0] = 3;
  // No escape craft: the wreck fires its own cook-offs, and its blast is a Bolt2.
  t.designs[0].countsOnlyDesignComponents = 1;
  t.designs[0].selfDestructWeapon = 4;
  struct Case {
    const char* what;
    int8_t base, affix;
    bool goesOff;
  };
  const Case cases[] = {
      {"a plain kind", 5, -1, true},
      {"a plain kind an affix makes destroy missiles", 5, 0, true},
      {"a plain kind an affix gives negative power", 5, 1, true},
      {"a kind that destroys missiles", 6, -1, false},
      {"a kind of negative power an affix makes positive", 7, 2, false},
  };
  // The cook-offs of a heavy wreck (chance 0.4) holding the one item, from the seed.
  auto cookOffs = [&](const Case& c, uint32_t seed) {
    Ship* s = MakeShip(0, 0, 0, {{0, 0, 2}});
    for (int slot = 0; slot < 40; ++slot) s->SetMissileSlot(slot, Items::ItemCode(), false);
    Items::ItemCode item(c.base);
    item.b[1] = c.affix;
    s->SetMissileSlot(0, item, false);
    s->SetBaseMass(5000.0f);
    const uint32_t id = s->GetId();
    game->SetSeed(seed);
    Game::SelfDestruct(s);
    int32_t n = 0, count = 0;
    Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i)
      if (const Missile* fired = dynamic_cast<const Missile*>(list[i]))
        n += fired->GetOwnerId() == id && fired->GetItem().Base() == c.base ? 1 : 0;
    return n;
  };
  // A seed on which the plain kind goes off; every case draws the same numbers from it.
  uint32_t seed = 1;
  while (seed < 100 && cookOffs(cases[0], seed) == 0) ++seed;
  ASSERT_LT(seed, 100u);
  for (const Case& c : cases) EXPECT_EQ(cookOffs(c, seed) > 0, c.goesOff) << c.what;
}

TEST_F(DestructionTest, ReturnedComponentsComeBackOnceAndFreeOnesNeedMoney) {
  Items::Current().componentBase[2].componentsSaved = 3;
  Items::Current().componentBase[2].saveCostDivisor = 1;
  Items::Current().componentBase[4].price = 40;
  Ship* s = MakeShip(0, 0, 0, {{1, 0, 2}});
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(s->TryAddInstallation(0, 0));
    s->SetComponent(0, 0, Items::ItemCode(4), true);
  }
  ASSERT_EQ(s->GetInstallationCount(), 2);
  // No money: the free return loses the plate.
  Game::ReturnComponentsToInventory(s, 1, 0);
  EXPECT_EQ(Match::PlayerCopy(0).componentCount, 0);
  EXPECT_TRUE(s->GetComponentItem(0, 0).IsEmpty());

  // With money, duplicated entries return the plate once and the paid return costs half its
  // price.
  s->TryAddInstallation(0, 0);
  s->SetComponent(0, 0, Items::ItemCode(4), true);
  s->TryAddInstallation(0, 0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).money = 100;
  }
  Game::ReturnComponentsToInventory(s, 0, 1);
  EXPECT_EQ(Match::PlayerCopy(0).componentCount, 1);
  EXPECT_EQ(Match::PlayerCopy(0).money, 80u);
}

TEST_F(DestructionTest, PodsAreTakenOrSentHomeAndATeamlessPodHasNoHome) {
  Items::UpgradeSpec* u = Items::Current().upgradeBase;
  WorldTest::Name(u[2].name, "Green Pod");
  u[2].missionCritical = 1;
  u[2].ownerTeam = 1;  // team 0's
  u[2].pickupRule = 1;  // only its own team carries it
  WorldTest::Name(u[3].name, "Stray Pod");
  u[3].missionCritical = 1;
  u[3].ownerTeam = 0;  // nobody's: its home would be team -1's
  Items::Current().upgradeCount = 4;
  Mission::GameType = 1;
  Mission::PodHomes[0] = Vector3(500.0f, 0.0f, 0.0f);
  Ship* s = MakeShip(0, 0, 1, {{0, 0, 2}});
  for (int i = 0; i < 5; ++i) s->SetUpgradeItem(i, Items::ItemCode());
  Upgrade* green = new Upgrade(nullptr, 10, 0, 0, Items::ItemCode(2));
  Upgrade* stray = new Upgrade(nullptr, -10, 0, 0, Items::ItemCode(3));
  Manager::TheObjectManager.Step(0.1f, nullptr, nullptr);  // their countdowns run out

  Game::OnCollision(s, green, Vector3(5, 0, 0), Vector3(1, 0, 0));
  EXPECT_EQ(green->GetPosition().x, 500.0f);
  EXPECT_TRUE(s->GetUpgradeItem(0).IsEmpty());
  ASSERT_FALSE(chat.empty());
  EXPECT_EQ(chat.back(), "returned the Green Pod!");

  Game::OnCollision(stray, s, Vector3(-5, 0, 0), Vector3(1, 0, 0));
  EXPECT_EQ(s->GetUpgradeItem(0).Base(), 3);
  EXPECT_EQ(chat.back(), "captured the Stray Pod!");
  EXPECT_TRUE(stray->GetItem().IsEmpty());
  EXPECT_TRUE(Manager::TheObjectManager.IsQueued(stray));
  Mission::GameType = 0;
}

// The pods as the game ships them: a team never carries its own. Touched by its own team at
// home a pod stays; away from home it is sent back; the other team takes it, at home or not,
// and scores with it at its own base.
TEST_F(DestructionTest, ShippedPodsAreCarriedOnlyByTheOtherTeam) {
  ASSERT_TRUE(LoadBuiltGameData());
  const int32_t green = Items::FindGreenPod(), red = green + 1;
  ASSERT_STREQ(Items::Current().upgradeBase[green].name, "Green Pod");
  ASSERT_STREQ(Items::Current().upgradeBase[red].name, "Red Pod");
  Mission::GameType = 1;
  const Vector3 homes[2] = {Vector3(-820.0f, 0.0f, 0.0f), Vector3(820.0f, 0.0f, 0.0f)};
  Mission::PodHomes[0] = homes[0];
  Mission::PodHomes[1] = homes[1];
  const Vector3 away(0.0f, 300.0f, 0.0f);
  const struct {
    const char* what;
    int8_t shipTeam;
    int32_t pod;
    Vector3 at;
    const char* chat;  // null: nothing said
    bool carried;
    Vector3 after;  // where the pod lies after, when it is not carried
  } cases[] = {
      {"green's own pod at home is left", 0, green, homes[0], nullptr, false, homes[0]},
      {"green's own pod away is returned", 0, green, away, "returned the Green Pod!", false, homes[0]},
      {"red's pod at its home is captured", 0, red, homes[1], "captured the Red Pod!", true, Vector3()},
      {"red's pod away is captured", 0, red, away, "captured the Red Pod!", true, Vector3()},
      {"red's own pod at home is left", 1, red, homes[1], nullptr, false, homes[1]},
      {"red's own pod away is returned", 1, red, away, "returned the Red Pod!", false, homes[1]},
      {"green's pod is captured by red", 1, green, homes[0], "captured the Green Pod!", true, Vector3()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    chat.clear();
    Ship* s = MakeShip(c.at.x + 10.0f, c.at.y, c.shipTeam, {{0, 0, 0}});
    for (int i = 0; i < 5; ++i) s->SetUpgradeItem(i, Items::ItemCode());
    Upgrade* pod = new Upgrade(nullptr, c.at.x, c.at.y, c.at.z, Items::ItemCode(int8_t(c.pod)));
    Manager::TheObjectManager.Step(0.1f, nullptr, nullptr);  // its countdown runs out
    Game::OnCollision(s, pod, Vector3(c.at.x + 5.0f, c.at.y, 0.0f), Vector3(-1, 0, 0));
    EXPECT_EQ(chat, c.chat == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.chat});
    EXPECT_EQ(s->GetUpgradeItem(0).Base(), c.carried ? c.pod : -1);
    EXPECT_EQ(Manager::TheObjectManager.IsQueued(pod), c.carried);
    if (!c.carried) {
      EXPECT_EQ(pod->GetPosition().x, c.after.x);
      EXPECT_EQ(pod->GetPosition().y, c.after.y);
    }
    Manager::TheObjectManager.RemoveObject(s, 0);
    if (!c.carried) Manager::TheObjectManager.RemoveObject(pod, 0);
    Manager::TheObjectManager.Step(0.1f, nullptr, nullptr);
  }

  // Green brings red's pod home: one point, and the pod is back at red's home.
  Game::PodScore[0] = Game::PodScore[1] = 0;
  Mission::CTP::Base* base = new Mission::CTP::Base(0);
  base->PlaceAt(homes[0]);
  Ship* carrier = MakeShip(homes[0].x + 20.0f, 0.0f, 0, {{0, 0, 0}});
  for (int i = 0; i < 5; ++i) carrier->SetUpgradeItem(i, Items::ItemCode());
  carrier->SetUpgradeItem(0, Items::ItemCode(int8_t(red)));
  chat.clear();
  Game::OnCollision(carrier, base, homes[0], Vector3(-1, 0, 0));
  EXPECT_EQ(chat, std::vector<std::string>{"scored with the Red Pod!"});
  EXPECT_EQ(Game::PodScore[0], 1);
  EXPECT_EQ(Game::PodScore[1], 0);
  EXPECT_TRUE(carrier->GetUpgradeItem(0).IsEmpty());
  int32_t count = 0, atRedHome = 0;
  Manager::BasicObj* const* list = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i)
    if (const Upgrade* u = dynamic_cast<const Upgrade*>(list[i]); u != nullptr && u->GetItem().Base() == red)
      atRedHome += u->GetPosition().x == homes[1].x && u->GetPosition().y == homes[1].y ? 1 : 0;
  EXPECT_EQ(atRedHome, 1);
  Mission::GameType = 0;
}

}  // namespace
