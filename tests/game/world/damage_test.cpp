/*
 * Pins down how a ship's components absorb damage and come back through repairs. Tests place
 * components by hand, call TakeDamage with a positive amount to hit or a negative one to repair,
 * then compare the bases left on the side. A destroyed part stays in its slot as base 126, a
 * destroyed shield as 127. Scripts, invincibility and a decided match can alter or cancel the
 * amount, and the starting copy of each slot decides what a repair restores.
 */
#include <vector>

#include "WeaponsFixture.h"
#include "script/Groups.h"
#include "support/MissionScript.h"

namespace {

using WorldTest::WeaponsFixture;

// A mission script whose damage event makes every hit on the ship the given amount.
void ScriptTheDamage(Ship* ship, const char* amount) {
  // The event reaches the ship through the SHIPS group, so both steps are needed.
  ASSERT_TRUE(MissionScript::Compile(std::string("OnDamageSHIPS(amount)\n{\n  amount = ") + amount + ";\n}\n"));
  Script::AddObjectToGroup("SHIPS", ship);
}

// side0 fills slots from 0 upward; result is the shield effect of the shield that stopped the hit,
// or 0 when none did.
struct DamageCase {
  const char* what;
  std::vector<int> side0;
  int32_t amount;
  int8_t piercing;
  int32_t result;
  std::vector<int> after;
};

TEST_F(WeaponsFixture, DamageDestroysWhatItsHealthCoversShieldsFirst) {
  // With shields of 8 and 12, a hit of 5 stops at the 12 and returns its effect, 2. A hit of 12
  // uses up that shield exactly, leaving 0 for the 8, which returns 1.
  const DamageCase cases[] = {
      {"less than the health", {4}, 5, 0, 0, {4}},
      {"exactly the health", {4}, 10, 0, 0, {126}},
      {"the strongest shield stops it", {5, 6, 4}, 5, 0, 2, {5, 6, 4}},
      {"a broken shield, then the next one stops the rest", {5, 6, 4}, 12, 0, 1, {5, 127, 4}},
      {"piercing never picks a shield", {5, 6, 4}, 10, 1, 0, {5, 6, 126}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WorldTest::WeaponsFixture::Part> parts;
    Ship* s = new Ship(0);
    for (int k = 0; k < 4; ++k)
      for (int i = 0; i < 10; ++i) s->SetComponent(k, i, Items::ItemCode());
    for (size_t i = 0; i < c.side0.size(); ++i) s->SetComponent(0, int32_t(i), Items::ItemCode(int8_t(c.side0[i])));
    EXPECT_EQ(s->TakeDamage(c.amount, 0, c.piercing), c.result);
    EXPECT_EQ(Bases(s, 0), c.after);
    Manager::TheObjectManager.RemoveObject(s, 0);
  }
}

TEST_F(WeaponsFixture, AShipWithNothingLeftToHitCostsTheWholeSearch) {
  Ship* s = MakeShip(0, 0, 0, {{0, 0, 126}});
  const int32_t before = Math::numRandSinceLast;
  // The lone part is already destroyed, so no slot is a target. The 43 draws are pinned, so a
  // search that stops early fails here.
  EXPECT_EQ(s->TakeDamage(5, 0, 0), 0);
  // Ten draws on the side hit, then for each of the other three one to choose it and ten.
  EXPECT_EQ(Math::numRandSinceLast - before, 10 + 3 * 11);
}

TEST_F(WeaponsFixture, RepairsRestoreEnginesThenOthersFromTheStartingCopy) {
  for (int32_t repair : {10, 8}) {
    Ship* s = MakeShip(0, 0, 0, {{0, 0, 7}, {0, 1, 8}});
    s->SetComponent(0, 0, Items::ItemCode(Items::kDestroyedComponent));
    s->SetComponent(0, 1, Items::ItemCode(Items::kDestroyedShield));
    EXPECT_EQ(s->GetStartComponent(0, 0).Base(), 7);  // a destruction keeps the starting copy
    EXPECT_EQ(s->TakeDamage(-repair, 0, 0), 0);
    // 10: the drive (6), then the screen (3); 8: the drive, and 2 do not cover the screen.
    EXPECT_EQ(Bases(s, 0), repair == 10 ? (std::vector<int>{7, 8}) : (std::vector<int>{7, 127})) << repair;
  }
}

TEST_F(WeaponsFixture, InvincibilityScriptsAndADecidedMatchChangeTheAmount) {
  Ship* s = MakeShip(0, 0, 0, {{0, 0, 4}, {0, 1, 7}});
  s->SetComponent(0, 1, Items::ItemCode(Items::kDestroyedComponent));
  s->GiveInvincibility(1);
  EXPECT_EQ(s->TakeDamage(10, 0, 0), 0);
  EXPECT_EQ(Bases(s, 0), (std::vector<int>{4, 126}));
  s->TakeDamage(-6, 0, 0);  // repairs still pass
  EXPECT_EQ(Bases(s, 0), (std::vector<int>{4, 7}));
  s->GiveInvincibility(-1);

  // The script's damage event: 2.7 applies 2; -0.5 becomes a repair of 1.
  ScriptTheDamage(s, "2.7");
  // The scripted 2 covers neither the plate's 10 nor the drive's 6, and a hit that destroys
  // nothing leaves DamageDealt unchanged.
  const int64_t dealt = Game::DamageDealt;
  s->TakeDamage(100, 0, 0);
  EXPECT_EQ(Bases(s, 0), (std::vector<int>{4, 7}));
  EXPECT_EQ(Game::DamageDealt, dealt);
  s->SetComponent(0, 0, Items::ItemCode(Items::kDestroyedComponent));
  // Amounts round down, not toward zero, which would have made this 0.
  ScriptTheDamage(s, "0 - 0.5");
  s->TakeDamage(1, 0, 0);
  EXPECT_EQ(Bases(s, 0), (std::vector<int>{126, 7}));  // 1 repairs nothing of health 10
  // Without this the script would still replace the amounts below, hiding the effect of the
  // decided match: a repair of 20 would otherwise cover the plate's 10.
  Mission::ScriptSource.clear();
  World::CompileMissionScript();

  Game::WinnerTeam = 0;
  EXPECT_EQ(s->TakeDamage(-20, 0, 0), 0);
  EXPECT_EQ(s->TakeDamage(20, 0, 0), 0);
  EXPECT_EQ(Bases(s, 0), (std::vector<int>{126, 7}));
  Game::WinnerTeam = -1;
}

TEST_F(WeaponsFixture, WritingAComponentKeepsTheInstallationListAndStartingCopy) {
  Ship* s = MakeShip(0, 0, 0, {});
  ASSERT_TRUE(s->TryAddInstallation(0, 0));
  s->SetComponent(0, 3, Items::ItemCode(4), true);
  ASSERT_EQ(s->GetInstallationCount(), 1);
  int32_t side = -1, slot = -1;
  s->GetInstallation(0, &side, &slot);
  EXPECT_EQ(side, 0);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(s->GetStartComponent(0, 3).Base(), 4);
  // Destruction keeps the installation entry and starting copy, so the part can still be repaired;
  // writing an empty item drops both.
  s->SetComponent(0, 3, Items::ItemCode(Items::kDestroyedComponent));
  EXPECT_EQ(s->GetInstallationCount(), 1);
  EXPECT_EQ(s->GetStartComponent(0, 3).Base(), 4);
  s->SetComponent(0, 3, Items::ItemCode());
  EXPECT_EQ(s->GetInstallationCount(), 0);
  EXPECT_TRUE(s->GetStartComponent(0, 3).IsEmpty());
}

}  // namespace
