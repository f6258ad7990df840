// The item and ship tooltips' texts for hand-made items of each kind, in each price mode, and
// codes that name nothing loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/world/PlayerTable.h"
#include "game/screens/ItemTooltips.h"
#include "game/world/ItemTables.h"
#include "support/ItemRecords.h"

namespace {

using ItemRecords::Code;
using ItemRecords::Name;

// Installs a small set of hand-made tables before each test, which the tooltip builders then read
// through the shared current tables. Tests may change a record in place through Items::Current(),
// since the next SetUp builds everything anew. The builders leave their results in shared buffers
// (TooltipText, MissileText and TooltipPicture), so each check must follow its own build before
// another one overwrites them.
class ItemTooltips : public ::testing::Test {
 protected:
  // The values are picked so that each line of a tooltip appears in one record and is missing or
  // worded differently in another. Changing one changes the exact texts expected below. Fields
  // left unset count too, such as the Hull Plate's price, which must vanish at resale and read $0
  // in the other modes.
  void SetUp() override {
    auto t = Items::NewTables();
    // Components.
    Items::ComponentSpec& plate = t->componentBase[0];
    Name(plate.name, "Hull Plate");
    plate.image = 11;
    plate.health = 30;
    plate.mass = 10.5f;
    Name(plate.description, "Plain plating.\n");
    Items::ComponentSpec& bay = t->componentBase[1];
    Name(bay.name, "Escape Bay");
    bay.price = 7;
    bay.health = 10;
    bay.mass = 3.0f;
    bay.critical = 1;
    bay.componentsSaved = 2;
    // The share of the selling price is 100 divided by this, cut to a whole number: 3 gives 33%.
    bay.saveCostDivisor = 3;
    bay.launchers = 3;
    bay.targeting = 5;
    bay.accelerationChange = 2.0f;
    // Component speed figures drop the fraction: 5.9 reads 5, and the rack's -7.5 reads -7.
    bay.speedChange = 5.9f;
    bay.turnChange = -4;
    // Negative healing is the helpful direction: -2 reads "Heals 2 damage", while the rack's 3
    // reads "Drains 3 health".
    bay.healing = -2;
    bay.replenish = 1;
    bay.ramDamage = 10;
    bay.scanners = -6;
    bay.healsIfDestroyed = 1;
    Name(bay.description, "Saves parts.\n");
    Items::ComponentSpec& rack = t->componentBase[2];
    Name(rack.name, "Rack");
    rack.price = 300;
    rack.health = 20;
    rack.mass = 5.0f;
    rack.launchers = 1;
    rack.speedChange = 5.0f;  // no acceleration change: no speed line
    rack.componentsSaved = 1;
    rack.saveCostDivisor = 0;
    rack.healing = 3;
    rack.ramDamage = -2;
    rack.scanners = 60;
    rack.turnChange = 30;
    rack.accelerationChange = -1.0f;
    rack.speedChange = -7.5f;
    t->componentCount = 3;
    Name(t->componentAffix[0][0].name, "Shiny");
    t->componentAffixCount[0] = 1;
    // Upgrades.
    Items::UpgradeSpec& boost = t->upgradeBase[0];
    Name(boost.name, "Afterburner");
    boost.image = 21;
    boost.price = 7;
    // An upgrade's speed is rounded, unlike a component's: 1.7 reads 2 and the chute's -1.7 reads
    // -2.
    boost.speedBoost = 1.7f;
    boost.launchers = 1;
    boost.cloaking = 3;
    // As with healing, the sign is turned: -5 reads "Repairs 5", and the chute's 8 reads "Inflicts
    // 8 damage".
    boost.repairs = -5;
    boost.missionCritical = 1;
    boost.invincibility = 2;
    boost.phaseOut = 4;
    boost.turning = -3;
    // The tooltip only says that there is a limit; the figure itself does not appear.
    boost.carrySpeedLimit = 10.0f;
    boost.targeting = 6;
    // Counts designs from one, so 2 names designs[1], the Fighter.
    boost.spawnedAlly = 2;
    // The fraction is dropped here, so 3.9 reads 3.
    boost.throwable = 3.9f;
    Name(boost.description, "Burns hot.\n");
    Items::UpgradeSpec& drag = t->upgradeBase[1];
    Name(drag.name, "Drag Chute");
    drag.speedBoost = -1.7f;
    drag.repairs = 8;
    drag.turning = 2;
    drag.spawnedAlly = 100;  // past the loaded designs
    Name(drag.description, "Slows.");
    t->upgradeCount = 2;
    Name(t->upgradeAffix[0][0].name, "Grand");
    t->upgradeAffixCount[0] = 1;
    Name(t->designs[0].name, "Scout");
    Name(t->designs[1].name, "Fighter");
    t->designCount = 2;
    // Missiles.
    Items::MissileSpec& dart = t->missileBase[0];
    Name(dart.name, "Dart");
    dart.image = 31;
    dart.price = 7;
    dart.power = 12;
    dart.speed = 150.9f;
    dart.range = 400;
    // The text counts one more than the field: 2 reads "3 Clusters".
    dart.clusters = 2;
    dart.duration = 3;
    dart.seeking = 2.5f;
    dart.piercing = 1;
    dart.destroysMissiles = 1;
    dart.disables = 3;
    // Shown in hundreds with the rest dropped: 250 reads 2.
    dart.push = 250;
    // The edge between two wordings: -360 reads "Cannot be aimed", while the lance's -359 is still
    // "Hard to Aim (-359)".
    dart.aim = -360;
    dart.replenish = 1;
    Name(dart.description, "Quick.\n");
    Items::MissileSpec& lance = t->missileBase[1];
    Name(lance.name, "Lance");
    lance.kind = 1;
    lance.speed = 80.0f;
    lance.range = 120;
    lance.duration = 5;
    lance.seeking = 4.0f;
    // Hides the seeking line although the lance has a seeking value of 4.
    lance.noSeek = 1;
    lance.push = -250;
    lance.aim = -359;
    lance.replenish = 1;
    lance.weight = 5;  // a base record with weight shows no replenishing
    Items::MissileSpec& wave = t->missileBase[2];
    Name(wave.name, "Pulse");
    // For this kind the text takes its range from the speed field, so 300 reads "Range: 300" and
    // no speed line appears; the clusters and duration decide the hit count instead.
    wave.kind = 2;
    wave.speed = 300.0f;
    wave.duration = 30;
    wave.aim = 45;
    wave.disables = 0;
    // With disables at 0 this push must leave no line in the text.
    wave.push = 250;
    t->missileBase[3] = wave;
    t->missileBase[3].aim = -400;
    t->missileCount = 4;
    Name(t->missileAffix[0][0].name, "Keen");
    t->missileAffixCount[0] = 1;
    // Hands the tables over, so t must not be used after this; later changes go through
    // Items::Current().
    Items::Install(std::move(t));
  }
  // Puts fresh tables in place of the hand-made ones, so tests that run afterwards do not find
  // these items.
  void TearDown() override { Items::Install(Items::NewTables()); }
};

// Crafting with an affix adds half and drops the fraction (7 becomes 10), and without one leaves
// the price alone. Resale halves towards zero, so 7 gives 3 and -7 gives -3. A price of 0 is
// hidden only at resale, and an unknown mode such as 5 shows the plain price.
TEST_F(ItemTooltips, PriceRuleOfTheThreeModes) {
  struct Case {
    int32_t price;
    bool affix;
    int8_t mode;
    bool shown;
    int32_t figure;
  } cases[] = {
      {7, true, Shop::kCraftPrice, true, 10}, {7, true, Shop::kListPrice, true, 7},
      {7, true, Shop::kResale, true, 3},      {7, false, Shop::kCraftPrice, true, 7},
      {0, false, Shop::kResale, false, 0},    {0, false, Shop::kListPrice, true, 0},
      {0, true, Shop::kCraftPrice, true, 0},  {-7, false, Shop::kResale, true, -3},
      {7, true, 5, true, 7},
  };
  for (const Case& c : cases) {
    // A figure no row expects, so a price reported as shown but never written fails the
    // comparison.
    int32_t figure = -99;
    EXPECT_EQ(Shop::ShownPrice(c.price, c.affix, c.mode, &figure), c.shown) << c.price << " mode " << int(c.mode);
    if (c.shown) {
      EXPECT_EQ(figure, c.figure) << c.price << " mode " << int(c.mode);
    }
  }
}

TEST_F(ItemTooltips, ComponentTexts) {
  // The rows compare whole texts, so they fix the order of the lines as well as their wording. The
  // bay appears both crafted with an affix and at resale: only the title and the price may differ,
  // $10 against $3.
  struct Case {
    Items::ItemCode item;
    int8_t mode;
    const char* title;
    const char* text;
  } cases[] = {
      {Code(0), Shop::kResale, "Hull Plate", "Health: 30\nMass: 10.5\nPlain plating.\n"},
      {Code(0), Shop::kListPrice, "Hull Plate", "$0\nHealth: 30\nMass: 10.5\nPlain plating.\n"},
      {Code(0, 0), Shop::kCraftPrice, "Shiny\nHull Plate", "$0\nHealth: 30\nMass: 10.5\nPlain plating.\n"},
      {Code(1, 0), Shop::kCraftPrice, "Shiny\nEscape Bay",
       "$10\nHealth: 10\nMass: 3.0\nCritical\nSaves 2 components\nEach component saved costs 33% of its selling "
       "price\nAdds 3 launchers\nImproved Targeting (5)\nSpeed Boost (5)\nRestricts Turning (-4)\nHeals 2 damage\n"
       "Replenishes 1\nRam Damage +10\nBlinds Scanners (-6)\nHeals if destroyed\nSaves parts.\n"},
      {Code(1), Shop::kResale, "Escape Bay",
       "$3\nHealth: 10\nMass: 3.0\nCritical\nSaves 2 components\nEach component saved costs 33% of its selling "
       "price\nAdds 3 launchers\nImproved Targeting (5)\nSpeed Boost (5)\nRestricts Turning (-4)\nHeals 2 damage\n"
       "Replenishes 1\nRam Damage +10\nBlinds Scanners (-6)\nHeals if destroyed\nSaves parts.\n"},
      // Divisor 0 costs all of the selling price, as the loss of the ship charges it.
      {Code(2), Shop::kResale, "Rack",
       "$150\nHealth: 20\nMass: 5.0\nSaves 1 component\nEach component saved costs 100% of its selling price\n"
       "Adds 1 launcher\nRestricts Speed (-7)\nImproves Turning (30)\nDrains 3 health\nRam Damage -2\n"
       "Improves Scanners (60)\n"},
  };
  for (const Case& c : cases) {
    Items::ComponentSpec spec;
    ASSERT_TRUE(Shop::BuildComponentTooltip(c.item, c.mode, &spec)) << c.title;
    EXPECT_STREQ(spec.name, c.title);
    EXPECT_STREQ(Shop::TooltipText, c.text) << c.title << " mode " << int(c.mode);
  }
  EXPECT_EQ(Shop::TooltipPicture.picture, 0u);  // the rack has no picture
  Items::ComponentSpec spec;
  // Built again because the picture belongs to the last tooltip built, which until here was the
  // rack's.
  Shop::BuildComponentTooltip(Code(0), Shop::kResale, &spec);
  EXPECT_EQ(Shop::TooltipPicture.picture, 11u);
  EXPECT_EQ(Shop::TooltipPicture.halfWidth, 4);
  EXPECT_EQ(Shop::TooltipPicture.halfHeight, 4);
  // The speed line needs an acceleration change.
  Items::Current().componentBase[2].accelerationChange = 0.0f;
  Shop::BuildComponentTooltip(Code(2), Shop::kResale, &spec);
  // The rack's speed change is still -7.5, so only the missing acceleration change can have
  // removed the line.
  EXPECT_EQ(std::string(Shop::TooltipText).find("Speed"), std::string::npos);
}

// A destroyed component's record names nothing: the tooltip takes the name of what the slot
// held, says it is destroyed and what the wreck still weighs; without knowing what it was, it
// says what kind of wreck it is, or what the data calls one. It once showed "Health: 0" and
// "Mass: 0.0" under no name at all.
TEST_F(ItemTooltips, ADestroyedComponentIsNamedForWhatItWas) {
  // Two special base codes, one for each kind of wreck; both have records of their own, which the
  // loop below renames.
  const Items::ItemCode wreck = Code(Items::kDestroyedComponent), shield = Code(Items::kDestroyedShield);
  // What the slot held gives the title, affix included, the full health and the mass. Of the bay's
  // many abilities only "Heals if destroyed" is kept. A known former item wins over the record's
  // own name, as Rack does over Scrap. A wreck given as its own former item counts as unknown.
  struct Case {
    Items::ItemCode item, was;
    const char* recordName;  // what the data calls the wreck
    const char* title;
    const char* text;
  } cases[] = {
      {wreck, Code(0), "", "Hull Plate", "Destroyed\nHealth: 0 of 30\nMass: 10.5"},
      {wreck, Code(1, 0), "", "Shiny\nEscape Bay", "Destroyed\nHealth: 0 of 10\nMass: 3.0\nHeals if destroyed"},
      {shield, Code(2), "Scrap", "Rack", "Destroyed\nHealth: 0 of 20\nMass: 5.0"},
      {wreck, Items::ItemCode(), "", "Destroyed component", "Destroyed\nHealth: 0\nMass: 0.0"},
      {shield, Items::ItemCode(), "", "Destroyed shield", "Destroyed\nHealth: 0\nMass: 0.0"},
      {wreck, Items::ItemCode(), "Scrap", "Scrap", "Destroyed\nHealth: 0\nMass: 0.0"},
      {wreck, wreck, "", "Destroyed component", "Destroyed\nHealth: 0\nMass: 0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Both records are written for every row, the empty name included, so that "Scrap" from one
    // row cannot carry into the next.
    for (int32_t base : {Items::kDestroyedComponent, Items::kDestroyedShield}) Name(Items::Current().componentBase[base].name, c.recordName);
    Items::ComponentSpec spec;
    ASSERT_TRUE(Shop::BuildDestroyedComponentTooltip(c.item, c.was, Shop::kResale, &spec));
    EXPECT_STREQ(spec.name, c.title);
    EXPECT_STREQ(Shop::TooltipText, c.text);
    // With no former item the ordinary builder must give the same title, since its callers have no
    // such item to pass.
    if (c.was.IsEmpty()) {
      // Described alone, as the belts and the shop describe an item.
      ASSERT_TRUE(Shop::BuildComponentTooltip(c.item, Shop::kResale, &spec));
      EXPECT_STREQ(spec.name, c.title);
    }
  }
  Items::ComponentSpec spec;
  // The builder refuses an item that is not a wreck, even when a former item is given.
  EXPECT_FALSE(Shop::BuildDestroyedComponentTooltip(Code(0), Code(0), Shop::kResale, &spec)) << "an intact one";
}

TEST_F(ItemTooltips, UpgradeTexts) {
  // The description "Burns hot.\n" loses its closing break here, whereas component and missile
  // texts keep theirs. The chute's ally number 100 lies beyond the two loaded designs and must
  // simply leave out the line.
  struct Case {
    Items::ItemCode item;
    int8_t mode;
    const char* title;
    const char* text;
  } cases[] = {
      {Code(0, 0), Shop::kCraftPrice, "Grand\nAfterburner",
       "$10\nCloaking (3)\nRepairs 5\nMission Critical\nInvincibility for 2 turns\nPhase out for 4 turns\n"
       "Adds 1 launchers\nSpeed Boost (2)\nRestricts Turning (-3)\nLimits speed when carried\n"
       "Improves Targeting (6)\nSpawns an allied Fighter\nThrowable (3)\nBurns hot."},
      // No price, a design past the table named by nothing, a text without a closing break.
      {Code(1), Shop::kResale, "Drag Chute", "Inflicts 8 damage\nRestricts Speed (-2)\nImproves Turning (2)\nSlows."},
      {Code(1), Shop::kListPrice, "Drag Chute",
       "$0\nInflicts 8 damage\nRestricts Speed (-2)\nImproves Turning (2)\nSlows."},
  };
  for (const Case& c : cases) {
    Items::UpgradeSpec spec;
    ASSERT_TRUE(Shop::BuildUpgradeTooltip(c.item, c.mode, &spec)) << c.title;
    EXPECT_STREQ(spec.name, c.title);
    EXPECT_STREQ(Shop::TooltipText, c.text) << c.title << " mode " << int(c.mode);
  }
  // Upgrade pictures are twice the component size in both directions: half sizes of 8 against 4.
  EXPECT_EQ(Shop::TooltipPicture.halfWidth, 8);
  EXPECT_EQ(Shop::TooltipPicture.halfHeight, 8);
  // Only one closing line break goes.
  Items::UpgradeSpec spec;
  // Two breaks at the end, to tell removing one from trimming them all.
  Name(Items::Current().upgradeBase[1].description, "Slows.\n\n");
  Shop::BuildUpgradeTooltip(Code(1), Shop::kResale, &spec);
  EXPECT_STREQ(Shop::TooltipText, "Inflicts 8 damage\nRestricts Speed (-2)\nImproves Turning (2)\nSlows.\n");
}

TEST_F(ItemTooltips, MissileTexts) {
  // The wave rows pair a cluster value N with a duration T. A duration of 0 gives one hit both at
  // N = 0 and at N = 10, while 30 gives seven hits at N = 0 and no limit at N = 10. Past that, N =
  // 12 falls back to a single hit. The last row's aim of -400 adds no aiming line for this kind,
  // unlike the dart's -360.
  struct Case {
    Items::ItemCode item;
    int8_t mode;
    int32_t clusters, duration;  // for the wave; -1 keeps the table's
    const char* text;
  } cases[] = {
      {Code(0, 0), Shop::kCraftPrice, -1, -1,
       "$10\nPower: 12\n3 Clusters\nSpeed: 150\nRange: 400\nSeeking (2)\nPiercing\nDestroys Missiles\n"
       "Disables Target (3)\nPushes Target (2)\nCannot be aimed\nQuick.\n"},
      {Code(1), Shop::kResale, -1, -1, "Speed: 80\nRange: 120\nHard to Aim (-359)\nNo Replenish\n"},
      {Code(2), Shop::kResale, 0, 30, "Range: 300\nHits 7 times\nTargets 45\nNo Replenish\n"},
      {Code(2), Shop::kResale, 0, 0, "Range: 300\nHits once\nTargets 45\nNo Replenish\n"},
      {Code(2), Shop::kResale, 5, 3, "Range: 300\nHits twice\nTargets 45\nNo Replenish\n"},
      // N = 10: the hit ages at once, so the wave hits without limit while it lasts.
      {Code(2), Shop::kResale, 10, 30, "Range: 300\nHits without limit\nTargets 45\nNo Replenish\n"},
      {Code(2), Shop::kResale, 10, 0, "Range: 300\nHits once\nTargets 45\nNo Replenish\n"},
      {Code(2), Shop::kResale, 12, 30, "Range: 300\nHits once\nTargets 45\nNo Replenish\n"},
      {Code(3), Shop::kListPrice, 0, 30, "$0\nRange: 300\nHits 7 times\nNo Replenish\n"},
  };
  for (const Case& c : cases) {
    // A reference into the installed tables, so a row's values stay for later rows. Each row for
    // base 2 therefore sets both fields, and -1 leaves the dart and the lance untouched.
    Items::MissileSpec& wave = Items::Current().missileBase[c.item.Base()];
    if (c.clusters >= 0) wave.clusters = c.clusters;
    if (c.duration >= 0) wave.duration = c.duration;
    Items::MissileSpec spec;
    ASSERT_TRUE(Shop::BuildMissileTooltip(c.item, c.mode, &spec));
    EXPECT_STREQ(Shop::MissileText, c.text) << spec.name << " N " << c.clusters << " T " << c.duration;
  }
  Items::MissileSpec spec;
  // Rebuilt for the title and picture, because the loop ended on another missile.
  Shop::BuildMissileTooltip(Code(0, 0), Shop::kResale, &spec);
  EXPECT_STREQ(spec.name, "Keen\nDart");
  EXPECT_EQ(Shop::TooltipPicture.picture, 31u);
  EXPECT_EQ(Shop::TooltipPicture.halfWidth, 4);
  // Missile pictures are taller than wide, 8 by 16 pixels in full.
  EXPECT_EQ(Shop::TooltipPicture.halfHeight, 8);
  // The push needs a disable value; a pull shows as a positive figure.
  Items::Current().missileBase[1].disables = 2;
  // The lance's push is -250, so once it disables, the sign picks "Pulls" and the size gives 2.
  Shop::BuildMissileTooltip(Code(1), Shop::kResale, &spec);
  EXPECT_STREQ(Shop::MissileText, "Speed: 80\nRange: 120\nDisables Target (2)\nPulls Target (2)\nHard to Aim (-359)\n"
                                  "No Replenish\n");
}

// A code is refused when its base is negative or not below the loaded count, or when an affix is
// not in its table. With three components Code(3) is the first bad base, and with one affix loaded
// Code(0, 1) is the first bad affix.
TEST_F(ItemTooltips, CodesNamingNothingDescribeNothing) {
  // Both buffers are shared and may hold an earlier text. Emptied here, they must still be empty
  // after the refused builds, which shows that a refusal writes nothing.
  Shop::TooltipText[0] = 0;
  Shop::MissileText[0] = 0;
  Items::ComponentSpec c;
  Items::UpgradeSpec u;
  Items::MissileSpec m;
  for (const Items::ItemCode& bad : {Code(-1), Code(3), Code(125), Code(0, 1), Code(0, -2), Code(0, 100)}) {
    EXPECT_FALSE(Shop::BuildComponentTooltip(bad, 0, &c)) << int(bad.b[0]) << " " << int(bad.b[1]);
  }
  for (const Items::ItemCode& bad : {Code(-1), Code(2), Code(127), Code(0, 1), Code(0, -7)}) {
    EXPECT_FALSE(Shop::BuildUpgradeTooltip(bad, 0, &u)) << int(bad.b[0]);
  }
  for (const Items::ItemCode& bad : {Code(-1), Code(4), Code(127), Code(0, 1)}) {
    EXPECT_FALSE(Shop::BuildMissileTooltip(bad, 0, &m)) << int(bad.b[0]);
  }
  // The base is valid and only a later affix slot is wrong, so the builder has to check the slots
  // beyond the first as well.
  Items::ItemCode lateSuffix = Code(0);
  lateSuffix.b[5] = 9;  // table 5 holds nothing
  EXPECT_FALSE(Shop::BuildMissileTooltip(lateSuffix, 0, &m));
  // Must come before the destroyed component is built below, because that build succeeds and fills
  // TooltipText.
  EXPECT_STREQ(Shop::TooltipText, "");
  EXPECT_STREQ(Shop::MissileText, "");
  // The destroyed component is a real record.
  EXPECT_TRUE(Shop::BuildComponentTooltip(Code(Items::kDestroyedComponent), 0, &c));
  // Null items queue nothing and do not crash.
  Shop::DescribeComponent(nullptr, 0);
  Shop::DescribeMissile(nullptr, 0);
  Shop::DescribeUpgrade(nullptr, 0);
}

TEST_F(ItemTooltips, LongTextsAreCutAtTheBuffer) {
  // Every line of the bay and a full description pass the 512-byte buffer.
  Items::ComponentSpec& bay = Items::Current().componentBase[1];
  // Fills all but the last byte, so this description alone is long enough to overrun what the
  // bay's lines leave of the buffer.
  std::memset(bay.description, 'x', sizeof bay.description - 1);
  Items::ComponentSpec spec;
  ASSERT_TRUE(Shop::BuildComponentTooltip(Code(1), Shop::kListPrice, &spec));
  const std::string text = Shop::TooltipText;
  // Exactly one byte less than the buffer: the text is cut as late as possible and still has room
  // for its terminator.
  EXPECT_EQ(text.size(), Shop::kTextBytes - 1);
  // Searching backwards from position 0 can only match at the start, so this checks how the text
  // begins.
  EXPECT_EQ(text.rfind("$7\nHealth: 10\n", 0), 0u);
  // The cut falls in the description; every line before it is still whole.
  EXPECT_NE(text.find("Heals if destroyed\nxxx"), std::string::npos);
  // A missile's description and name that fill their fields without a terminator.
  Items::MissileSpec& dart = Items::Current().missileBase[0];
  // Here the last byte is overwritten too, so a reader that waits for a terminator would run on
  // into the next field.
  std::memset(dart.description, 'z', sizeof dart.description);
  std::memset(dart.name, 'n', sizeof dart.name);
  Items::MissileSpec m;
  ASSERT_TRUE(Shop::BuildMissileTooltip(Code(0), Shop::kListPrice, &m));
  const std::string missile = Shop::MissileText;
  EXPECT_LT(missile.size(), Shop::kTextBytes);
  // The last 257 characters are a line break and the full 256-byte description, so nothing was
  // lost and nothing read past the field. A text shorter than that would make substr throw.
  EXPECT_EQ(missile.substr(missile.size() - 257), "\n" + std::string(256, 'z'));
  // The copied name gives up its last character to the terminator.
  EXPECT_EQ(std::strlen(m.name), sizeof m.name - 1);
}

TEST_F(ItemTooltips, ShipTitles) {
  // Starts zeroed, so the short name written next is terminated.
  Items::ShipDesign design{};
  Name(design.name, "Red Lancer");
  design.picture = 41;
  Match::PlayerRecord owner;
  Name(owner.name, "Vega");
  EXPECT_STREQ(Shop::BuildShipTitle(&owner, design), "Vega's\nRed Lancer\n");
  EXPECT_EQ(Shop::TooltipPicture.picture, 41u);
  EXPECT_EQ(Shop::TooltipPicture.halfWidth, 16);
  EXPECT_EQ(Shop::TooltipPicture.halfHeight, 16);
  // Without an owner the whole first line goes, not just the name.
  EXPECT_STREQ(Shop::BuildShipTitle(nullptr, design), "Red Lancer\n");
  // Full fields without terminators end where the fields end.
  std::memset(design.name, 'd', sizeof design.name);
  std::memset(owner.name, 'o', sizeof owner.name);
  // The owner's name stops at 19 characters and the design's at 64, and the fixed parts still
  // follow each of them.
  EXPECT_EQ(std::string(Shop::BuildShipTitle(&owner, design)), std::string(19, 'o') + "'s\n" + std::string(64, 'd') + "\n");
  // The picture callback: its height, the picture above a 2-pixel gap.
  EXPECT_FLOAT_EQ(Shop::DrawTooltipPicture(0), 34.0f);
}

}  // namespace
