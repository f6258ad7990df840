/*
 * Checks how the editor turns the bytes of a game-data file into the tables it works from. Each
 * test starts from SmallFile, whose records are either serialised with GameData::Write for
 * ReadGameDataArrays to parse, or handed straight to FillEditorTables, which skips the byte stage.
 * FindShipDesign and GetDesignComponent take no table argument, so a test has to fill a Tables
 * object and pass it to Items::Install before asking them anything. Installed tables outlive the
 * test, so each test that installs some ends by installing new ones.
 */
#include "editor/GameDataLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/world/GameData.h"

namespace {

using GameData::FieldOf;

// A small game-data file: two missiles, two components (the second a shield), three designs
// and two upgrades, every class byte of the designs set so their clearing shows.
GameData::File SmallFile() {
  GameData::File f;
  for (const char* name : {"Dart", "Lance"}) {
    GameData::Record r(GameData::kMissileLayout);
    r.SetText(FieldOf(GameData::kMissileLayout, "name"), name);
    r.SetInt(FieldOf(GameData::kMissileLayout, "power"), 12);
    // Price and aim are non-zero here so that the zeros expected in the filled tables show the
    // loader leaving them out, not a file that never had them.
    r.SetInt(FieldOf(GameData::kMissileLayout, "price"), 300);
    r.SetInt(FieldOf(GameData::kMissileLayout, "aim"), 7);
    f.missiles.push_back(r);
  }
  // The loop value serves as both index and shieldEffect: component 0 is "Hull" and component 1 is
  // "Shield". The design slots below refer to them by these indices, so the order matters.
  for (int shield = 0; shield < 2; ++shield) {
    GameData::Record r(GameData::kComponentLayout);
    r.SetText(FieldOf(GameData::kComponentLayout, "name"), shield ? "Shield" : "Hull");
    r.SetInt(FieldOf(GameData::kComponentLayout, "health"), 40);
    r.SetInt(FieldOf(GameData::kComponentLayout, "shieldEffect"), shield);
    r.SetInt(FieldOf(GameData::kComponentLayout, "price"), 99);
    f.components.push_back(r);
  }
  for (const char* name : {"Scout", "Fighter", "Frigate"}) {
    GameData::Record r(GameData::kDesignLayout);
    r.SetText(FieldOf(GameData::kDesignLayout, "name"), name);
    r.SetFloat(FieldOf(GameData::kDesignLayout, "mass"), 80.0f);
    for (int i = 0; i < 40; ++i) {
      // -1 marks an empty slot. Zero would not do, since it is the index of "Hull".
      r.SetInt(FieldOf(GameData::kDesignLayout, "components"), -1, i);
      r.SetInt(FieldOf(GameData::kDesignLayout, "armory"), -1, i);
    }
    r.SetInt(FieldOf(GameData::kDesignLayout, "components"), 1, 0);
    // The file keeps the 40 slots in one flat row, while the table has rows of ten: slot 11 = 1 *
    // 10 + 1 arrives at components[1][1], and slot 0 at components[0][0].
    r.SetInt(FieldOf(GameData::kDesignLayout, "components"), 0, 11);
    r.SetInt(FieldOf(GameData::kDesignLayout, "armory"), 1, 0);
    for (int i = 0; i < 5; ++i) r.SetInt(FieldOf(GameData::kDesignLayout, "upgrades"), i == 0 ? 1 : -1, i);
    for (const char* b : {"randomDesign", "baseScan", "size", "wingCount", "escapeDesign", "countsOnlyDesignComponents"}) {
      r.SetInt(FieldOf(GameData::kDesignLayout, b), 2);
    }
    f.designs.push_back(r);
  }
  for (int i = 0; i < 2; ++i) {
    GameData::Record r(GameData::kUpgradeLayout);
    r.SetText(FieldOf(GameData::kUpgradeLayout, "name"), i ? "Green Pod" : "Booster");
    r.SetInt(FieldOf(GameData::kUpgradeLayout, "ownerTeam"), i);
    r.SetInt(FieldOf(GameData::kUpgradeLayout, "price"), 50);
    f.upgrades.push_back(r);
  }
  return f;
}

TEST(EditorGameData, ReadsTheFourArraysAndAppendsRandom) {
  const std::vector<uint8_t> bytes = GameData::Write(SmallFile());
  GameData::File file;
  std::string error;
  ASSERT_TRUE(Editor::ReadGameDataArrays(bytes, file, &error)) << error;
  EXPECT_EQ(file.missiles.size(), 2u);
  EXPECT_EQ(file.upgrades.size(), 2u);
  EXPECT_TRUE(file.awards.empty()) << "the editor stops after the upgrades";

  std::unique_ptr<Items::Tables> t = Items::NewTables();
  Editor::FillEditorTables(file, *t);
  ASSERT_EQ(t->designCount, 4) << "three designs and \"Random\"";
  EXPECT_STREQ(t->designs[3].name, "Random");
  EXPECT_TRUE(t->designs[3].components[0][0].IsEmpty()) << "\"Random\" carries nothing to show";
  EXPECT_EQ(t->designs[1].mass, 80.0f);
  EXPECT_EQ(t->designs[1].components[1][1].Base(), 0);
  EXPECT_EQ(t->designs[1].upgrades[0].Base(), 1);
  // The class bytes after the upgrades are left zero.
  EXPECT_EQ(t->designs[0].randomDesign, 0);
  EXPECT_EQ(t->designs[0].baseScan, 0);
  EXPECT_EQ(t->designs[0].size, 0.0f);
  EXPECT_EQ(t->designs[0].wingCount, 0);
  EXPECT_EQ(t->designs[0].escapeDesign, 0);
  EXPECT_EQ(t->designs[0].countsOnlyDesignComponents, 0);
  // Converted fields arrive; those the editor never shows stay zero.
  EXPECT_EQ(t->missileBase[0].power, 12);
  EXPECT_EQ(t->missileBase[0].price, 0u);
  EXPECT_EQ(t->missileBase[0].aim, 0);
  EXPECT_EQ(t->componentBase[1].shieldEffect, 1);
  EXPECT_EQ(t->componentBase[1].price, 0u);
  EXPECT_EQ(t->upgradeBase[1].ownerTeam, 1);
  EXPECT_EQ(t->upgradeBase[1].price, 0u);

  // The tables are moved away here, so checks that read through t have to stand above this line;
  // those below go through the installed tables.
  Items::Install(std::move(t));
  EXPECT_EQ(Editor::FindShipDesign("Random"), 3);
  EXPECT_EQ(Editor::FindShipDesign("Fighter"), 1);
  EXPECT_EQ(Editor::FindShipDesign("fighter"), -1) << "case counts";
  EXPECT_EQ(Editor::FindShipDesign(""), -1);
  EXPECT_EQ(Editor::FindShipDesign(nullptr), -1);

  const Items::ShipDesign& d = Items::Current().designs[0];
  const Items::ComponentSpec* shield = Editor::GetDesignComponent(d, 0, 0);
  ASSERT_NE(shield, nullptr);
  EXPECT_STREQ(shield->name, "Shield");
  EXPECT_TRUE(Editor::OnOuterRing(*shield));
  EXPECT_FALSE(Editor::OnOuterRing(*Editor::GetDesignComponent(d, 1, 1)));
  // Slot 1 of row 0 still holds the -1 that SmallFile put there.
  EXPECT_EQ(Editor::GetDesignComponent(d, 0, 1), nullptr) << "an empty slot";
  // Rows run from 0 to 3 and places in a row from 0 to 9, so row 4 and, on the next line, place 10
  // are the first ones past each end.
  EXPECT_EQ(Editor::GetDesignComponent(d, 4, 0), nullptr);
  EXPECT_EQ(Editor::GetDesignComponent(d, 0, 10), nullptr);
  Items::Install(Items::NewTables());
}

TEST(EditorGameData, AComponentIndexPastTheTableIsNoComponent) {
  GameData::File f = SmallFile();
  // The file has only components 0 and 1. The tables are filled and installed with index 90 all
  // the same, and it is the lookup that answers null.
  f.designs[0].SetInt(FieldOf(GameData::kDesignLayout, "components"), 90, 0);
  std::unique_ptr<Items::Tables> t = Items::NewTables();
  Editor::FillEditorTables(f, *t);
  Items::Install(std::move(t));
  EXPECT_EQ(Editor::GetDesignComponent(Items::Current().designs[0], 0, 0), nullptr);
  Items::Install(Items::NewTables());
}

TEST(EditorGameData, CountsAreCheckedAgainstTheBytesAndTheTables) {
  const std::vector<uint8_t> good = GameData::Write(SmallFile());
  // The designs' count follows two counted arrays: 4 + 2 * 280 bytes of missiles, then 4 + 2 * 168
  // of components, so it starts at byte 904. A change to either record size must be followed here.
  const size_t designsAt = 4 + 2 * 280 + 4 + 2 * 168;
  // Copies the good file and overwrites the four bytes of one count, lowest byte first: 129
  // becomes 81 00 00 00 in hex.
  auto withCount = [&](size_t at, uint32_t n) {
    std::vector<uint8_t> b = good;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(n >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The first three cases shorten the bytes; in the third the count still promises three designs
  // while 468 bytes follow it. The others keep the length and raise one count. 0x7fffffff times a
  // record size does not fit in 32 bits, so a length check done in that width could wrap round and
  // pass.
  const Case cases[] = {
      {"empty", {}},
      {"a count cut short", std::vector<uint8_t>(good.begin(), good.begin() + 2)},
      {"records past the end", std::vector<uint8_t>(good.begin(), good.begin() + designsAt + 4 + 468)},
      {"a count far past the file", withCount(designsAt, 0x7fffffff)},
      {"more designs than the table", withCount(designsAt, 129)},
      {"more missiles than the table", withCount(0, 129)},
      {"more components than the file may hold", withCount(4 + 2 * 280, 127)},
  };
  for (const Case& c : cases) {
    GameData::File file;
    // One record is put in beforehand, so a failed read that cleared the arrays or left some of
    // its own records behind would change the size checked below.
    file.missiles.emplace_back(GameData::kMissileLayout);
    std::string error;
    EXPECT_FALSE(Editor::ReadGameDataArrays(c.bytes, file, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(file.missiles.size(), 1u) << c.what << ": the caller's arrays stay as they were";
  }
}

TEST(EditorGameData, AFullDesignTableHasNoRoomForRandom) {
  GameData::File f = SmallFile();
  while (f.designs.size() < size_t(Items::kDesigns)) f.designs.push_back(f.designs[0]);
  // With three designs "Random" took index 3; here the file's own designs use up every index, so
  // the count stays at kDesigns and the name is not found.
  std::unique_ptr<Items::Tables> t = Items::NewTables();
  Editor::FillEditorTables(f, *t);
  EXPECT_EQ(t->designCount, Items::kDesigns);
  Items::Install(std::move(t));
  EXPECT_EQ(Editor::FindShipDesign("Random"), -1);
  Items::Install(Items::NewTables());
}

}  // namespace
