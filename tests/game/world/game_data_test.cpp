/*
 * Loads the shipped GameData.dat and checks the tables it fills, the refusal of damaged copies,
 * the round trip through parsing and writing, and the keying of texture pixels. Section offsets
 * come from a separate walk over the bytes, and the damaged copies are cut and patched at those
 * offsets. A successful load replaces the tables in Items::Current(), so the refusal test loads a
 * good file before taking its snapshot.
 */
#include "game/world/GameData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/core/ByteStream.h"
#include "game/world/KeyedTexture.h"

namespace {

// A file that cannot be opened gives an empty vector, not an error, so the first test checks for
// that before anything else.
std::vector<uint8_t> ShippedFile() {
  std::ifstream in(std::string(VQ_GAME_DIR) + "/GameData.dat", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Offsets of the sections of a sound file, walked independently of the loader.
struct Offsets {
  // Each offset is that of the section's count, so record i starts at offset + 4 + i * record
  // size.
  size_t missiles, components, designs, upgrades, awards, sounds, affixes, end;
};
Offsets Walk(const std::vector<uint8_t>& bytes) {
  Offsets o{};
  Core::ByteReader in(bytes);
  auto section = [&](size_t* at, uint32_t size) {
    *at = in.position();
    const uint32_t n = in.u32();
    in.skip(size_t(n) * size);
  };
  section(&o.missiles, 280);
  section(&o.components, 168);
  section(&o.designs, 468);
  section(&o.upgrades, 368);
  section(&o.awards, 176);
  o.sounds = in.position();
  // Fixed in length: four bytes and then 15 names of 32 bytes, 484 in all.
  in.skip(4 + 15 * 32);
  o.affixes = in.position();
  // Fifteen counted tables, five each for missiles, components and upgrades, with the record sizes
  // of their base sections.
  for (uint32_t size : {280u, 168u, 368u})
    for (int t = 0; t < 5; ++t) {
      const uint32_t n = in.u32();
      in.skip(size_t(n) * size);
    }
  o.end = in.position();
  EXPECT_TRUE(in.ok());
  return o;
}

// Low byte first: 129 is written as 81 00 00 00 in hex. The bytes are overwritten in place, so the
// file keeps its length.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

TEST(GameData, TheShippedFileLoadsWithEverythingTheRulesNeed) {
  const std::vector<uint8_t> bytes = ShippedFile();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(Walk(bytes).end, bytes.size());
  std::string error;
  ASSERT_TRUE(Game::LoadGameDataBytes(bytes, &error)) << error;
  const Items::Tables& t = Items::Current();
  EXPECT_LE(t.componentCount, 126);
  const int32_t pod = Items::FindGreenPod();
  ASSERT_GT(pod, 0);
  // The eight pods are consecutive records, and ownerTeam counts from one: team 0's pod holds 1.
  for (int team = 0; team < 8; ++team) EXPECT_EQ(t.upgradeBase[pod + team].ownerTeam, team + 1);
  bool spawnKiller = false, plainDesign = false;
  for (int i = 0; i < t.missileCount; ++i) spawnKiller |= std::strcmp(t.missileBase[i].name, "SpawnKiller") == 0;
  for (int i = 0; i < t.designCount; ++i) plainDesign |= t.designs[i].randomDesign == 0;
  EXPECT_TRUE(spawnKiller);
  EXPECT_TRUE(plainDesign);
  // Descriptions: "#" becomes a line break and a base record's text ends with one.
  EXPECT_STREQ(t.componentBase[0].description, "The bridge.\nLose it and the ship is lost.\n");
  EXPECT_EQ(t.componentBase[Items::kDestroyedShield].shieldEffect, 1);
  EXPECT_EQ(t.missileBase[1].firstColour[3], 1.0f);
  EXPECT_EQ(t.missileBase[1].secondColour[3], 0.4f);
}

TEST(GameData, DamagedFilesAreRefusedAndTheTablesStay) {
  const std::vector<uint8_t> good = ShippedFile();
  std::string error;
  ASSERT_TRUE(Game::LoadGameDataBytes(good, &error)) << error;
  auto before = std::make_unique<Items::Tables>(Items::Current());
  const Offsets o = Walk(good);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // The offset is the number of bytes kept, so a cut at a section's start leaves nothing of that
  // section.
  auto cut = [&](const char* what, size_t at) { cases.push_back({what, std::vector<uint8_t>(good.begin(), good.begin() + long(at))}); };
  cut("empty", 0);
  cut("inside the missile count", 2);
  cut("inside a missile", o.missiles + 4 + 100);
  cut("inside the components", o.components + 4 + 168 + 10);
  cut("inside the designs", o.designs + 4 + 7);
  cut("inside the upgrades", o.upgrades + 4 + 367);
  cut("before the awards", o.awards);
  cut("inside the sound names", o.sounds + 4 + 5 * 32 + 3);
  cut("before the affixes", o.affixes);
  cut("inside the last affix table", o.end - 1);
  auto patched = [&](const char* what, size_t at, uint32_t value) {
    std::vector<uint8_t> b = good;
    PutU32(b, at, value);
    cases.push_back({what, b});
  };
  patched("129 missiles", o.missiles, 129);
  patched("127 components", o.components, 127);
  patched("a count of 4 billion", o.designs, 0xFFFFFFF0u);
  patched("33 affixes", o.affixes, 33);
  patched("a design component past the table", o.designs + 4 + 68, 100);
  patched("a design missile past the table", o.designs + 4 + 228 + 4, 90);
  // Four bytes are written to change the third: the first keeps its value, the third becomes 200,
  // the second and fourth become 0.
  patched("an escape design past the table", o.designs + 4 + 404, uint32_t(good[o.designs + 4 + 404]) | (200u << 16));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Game::LoadGameDataBytes(c.bytes, &error));
    EXPECT_FALSE(error.empty());
    // Comparing raw bytes also catches a load that fails halfway, after filling some records.
    EXPECT_EQ(std::memcmp(before.get(), &Items::Current(), sizeof(Items::Tables)), 0);
  }
}

TEST(GameData, RecordsRoundTripFieldByField) {
  GameData::File file;
  std::string error;
  ASSERT_TRUE(GameData::Parse(ShippedFile(), &file, &error)) << error;
  EXPECT_EQ(GameData::Write(file), ShippedFile());
  const GameData::Field& size = GameData::FieldOf(GameData::kDesignLayout, "size");
  file.designs[0].SetInt(size, 0);
  auto tables = Items::NewTables();
  GameData::FillTables(file, tables.get());
  EXPECT_EQ(tables->designs[0].size, 32.0f);  // a size of 0 gives the size-32 hull
  const GameData::Field& description = GameData::FieldOf(GameData::kMissileLayout, "description");
  // The same text goes into an affix and a base record; only the base record's gains a closing
  // line break.
  file.missileAffixes[0][0].SetText(description, "two#words");
  file.missiles[1].SetText(description, "two#words");
  GameData::FillTables(file, tables.get());
  EXPECT_STREQ(tables->missileAffix[0][0].description, "two\nwords");
  EXPECT_STREQ(tables->missileBase[1].description, "two\nwords\n");
}

TEST(KeyedTextures, KeysAreExact) {
  uint8_t pixels[] = {255, 0, 255, 255, 128, 0, 128, 255, 254, 0, 255, 255, 10, 20, 30, 255};
  uint8_t mask[sizeof pixels];
  std::memcpy(mask, pixels, sizeof pixels);
  Gfx::ApplyColourKey(pixels, 4);
  // Full magenta becomes transparent black and half magenta opaque black; 254 in place of 255 is
  // no match.
  const uint8_t keyed[] = {0, 0, 0, 0, 0, 0, 0, 255, 254, 0, 255, 255, 10, 20, 30, 255};
  EXPECT_EQ(std::memcmp(pixels, keyed, sizeof keyed), 0);
  Gfx::ApplyMaskKey(mask, 4);
  // Here half magenta turns opaque white, and the other pixels keep their colour with an alpha of
  // 0.
  const uint8_t masked[] = {255, 0, 255, 0, 255, 255, 255, 255, 254, 0, 255, 0, 10, 20, 30, 0};
  EXPECT_EQ(std::memcmp(mask, masked, sizeof masked), 0);
  EXPECT_EQ(Gfx::LoadKeyedTexture("NoSuchPicture.bmp", nullptr, nullptr), 0u);
}

}  // namespace
