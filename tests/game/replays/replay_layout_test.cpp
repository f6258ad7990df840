// The replay's bytes: the header and every tagged record at its offsets, as the recorder writes
// them and the checker and the playback read them; and the saved replays of the corpus read
// and written again byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ByteIo.h"
#include "game/match/MatchWorld.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/replays/ReplayRecords.h"
#include "game/match/Session.h"
#include "game/world/MissionLoad.h"
#include "game/world/PlayerTable.h"
#include "game/world/RulesVersion.h"
#include "game/world/WorldTables.h"
#include "support/ByteLayout.h"
#include "support/TempDir.h"

namespace {

using namespace TestLayout;
using Replay::Records::Tagged;

// Runs the shared TaggedFields description over a writer. ReadOne runs the same function over a
// reader, so the two could agree on a wrong layout. That is why the tests also compare with bytes
// spelled out by hand.
Bytes Written(const Tagged& record) {
  Core::ByteWriter w;
  Core::Write(w, record, Replay::Records::TaggedFields);
  return w.take();
}

// Reads one record from the whole of `bytes`; false when it fails or leaves bytes over.
bool ReadOne(const Bytes& bytes, Tagged* out) {
  // The reader keeps the position and the ByteIo keeps the verdict, so both are asked at the end.
  // A good log-in with one byte after it leaves io.ok() true and is still refused, because
  // remaining() is 1.
  Core::ByteReader r(bytes);
  Core::ByteIo io(r);
  Replay::Records::TaggedFields(io, *out);
  return io.ok() && r.remaining() == 0;
}

// Gives empty bytes when the file cannot be opened, with no error of its own, so callers have to
// notice through the size or the comparison.
Bytes FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each record, a written one of every tag: its bytes pinned, read back to the same fields.
TEST(ReplayLayout, EveryTaggedRecordLiesAtItsOffsetsAndReadsBack) {
  // The name takes the 20 bytes after the 4-byte tag. "Newcomer" fills 8 of them and the rest are
  // pinned as zero.
  Tagged logIn;
  logIn.tag = Replay::kLogIn;
  std::strcpy(logIn.logIn.name, "Newcomer");
  Tagged skill;
  skill.tag = Replay::kSkillChange;
  // 0x103 does not fit in one byte, so this value shows that the third number is kept as a whole
  // 32-bit word. The fourth field is the single byte at offset 16 that the reset record below
  // sets.
  skill.skill = {1, 4, 0x103, 0};
  Tagged reset;
  reset.tag = Replay::kSkillChange;
  reset.skill = {2, 0, 0, 1};
  Tagged equip;
  equip.tag = Replay::kEquip;
  equip.equip = {0x01020304u, 12, 1, 7};
  Tagged account;
  account.tag = Replay::kAccount;
  account.account.player = 2;
  // Pilots take one signed byte, so -1 is pinned as 0xFF at offset 8. That puts the money at the
  // odd offset 9 and the experience at 13, with no padding between them.
  account.account.pilots = -1;
  account.account.profile.money = 0x01020304u;
  account.account.profile.experience = 500;
  for (uint8_t k = 0; k < 8; ++k) account.account.profile.skills[k] = uint8_t(k + 1);
  // The three counts add up to 2, so two items of 6 bytes follow the 28-byte head and the record
  // is 40 bytes long. Items past that sum would not be written.
  account.account.profile.counts[0] = 1;
  account.account.profile.counts[2] = 1;
  account.account.profile.items[0] = Items::ItemCode(5);
  account.account.profile.items[1] = Items::ItemCode(7);
  // Changes the second byte of the item, which must come out as 7, 2 and then four bytes of 0xFF.
  // The whole item is kept, not just its code.
  account.account.profile.items[1].b[1] = 2;
  Tagged logOut;
  // A log-out is nothing but its tag, the player's number plus one, negated: player 31 gives -32
  // and player 2 gives -3.
  logOut.tag = -32;
  Tagged snapshot;
  // The tag of a snapshot is its number of ships, so it has to match the size of the ships list
  // filled below. Each ship takes 32 bytes, which makes this record 4 + 2 * 32 = 68 bytes long.
  snapshot.tag = 2;
  Replay::Records::Ship a;
  a.id = 9;
  a.destX = 1.5f;
  a.destY = -2.0f;
  a.selfDestruct = 1;
  // The ten launchers are one signed byte each, at offsets 17 to 26, and the five upgrade flags
  // follow at 27 to 31. The -1 in the last launcher checks that the sign survives the reading.
  a.launchers = {1, 2, 3, 4, 5, 6, 7, 8, 9, -1};
  a.upgradeActive = {0, 1, 0, 0, 1};
  a.target = -1;
  Replay::Records::Ship b;
  b.id = 10;
  b.target = 9;
  snapshot.ships = {a, b};
  Tagged empty;  // a turn with no ships

  // The table holds references to the records above, so those must outlive it and be filled in
  // before the loop runs. The pinned bytes are held by the table itself. Offsets that a layout
  // does not list are expected to be zero.
  const struct {
    const char* name;
    const Tagged& record;
    Bytes bytes;
  } table[] = {
      {"log-in", logIn, Layout(24, {{0, U32(0xFFFFFF9Au)}, {4, Text("Newcomer")}})},
      {"skill change", skill, Layout(20, {{0, U32s({0xFFFFFF9Bu, 1, 4, 0x103})}})},
      {"skill reset", reset, Layout(20, {{0, U32s({0xFFFFFF9Bu, 2, 0, 0})}, {16, {1}}})},
      {"equip", equip, Layout(20, {{0, U32s({0xFFFFFF9Cu, 0x01020304u, 12, 1, 7})}})},
      // As many items as the counts add up to.
      {"account", account,
       Layout(40, {{0, U32s({0xFFFFFF99u, 2})},
                   {8, {0xFF, 4, 3, 2, 1}},
                   {13, U32(500)},
                   {17, {1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 1}},
                   {28, {5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 7, 2, 0xFF, 0xFF, 0xFF, 0xFF}}})},
      {"log-out of player 31", logOut, Layout(4, {{0, U32(0xFFFFFFE0u)}})},
      {"snapshot of two ships", snapshot,
       Layout(68, {{0, U32(2)},
                   {4, U32s({9, 0x3FC00000u, 0xC0000000u})},
                   {16, {1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF, 0, 1, 0, 0, 1}},
                   {32, U32(0xFFFFFFFFu)},
                   {36, U32(10)},
                   {64, U32(9)}})},
      {"snapshot of no ships", empty, Layout(4, {})},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Written(c.record);
    EXPECT_EQ(bytes, c.bytes) << "first difference at byte " << FirstDifference(bytes, c.bytes);
    // Reads the pinned bytes, not the ones just written, so a fault in the writer cannot hide one
    // in the reader. Writing the result again then compares every stored field at once, without
    // naming them.
    Tagged read;
    ASSERT_TRUE(ReadOne(c.bytes, &read));
    EXPECT_EQ(read.tag, c.record.tag);
    EXPECT_EQ(Written(read), c.bytes);
  }
  // Writing back cannot show that a value landed in the right field, since two fields swapped in
  // the description would swap back. These checks name the fields. The table is used by index here
  // (0 log-in, 3 equip, 4 account, 6 snapshot), so a new row belongs at its end or the indexes
  // must follow.
  Tagged read;
  ASSERT_TRUE(ReadOne(table[6].bytes, &read));
  ASSERT_EQ(read.ships.size(), 2u);
  EXPECT_EQ(read.ships[0].destY, -2.0f);
  EXPECT_EQ(read.ships[0].launchers[9], -1);
  EXPECT_EQ(read.ships[0].upgradeActive[4], 1);
  EXPECT_EQ(read.ships[1].target, 9);
  ASSERT_TRUE(ReadOne(table[0].bytes, &read));
  EXPECT_STREQ(read.logIn.name, "Newcomer");
  ASSERT_TRUE(ReadOne(table[3].bytes, &read));
  EXPECT_EQ(read.equip.shipId, 0x01020304u);
  EXPECT_EQ(read.equip.itemIndex, 7);
  ASSERT_TRUE(ReadOne(table[4].bytes, &read));
  EXPECT_EQ(read.account.player, 2);
  EXPECT_EQ(read.account.pilots, -1);
  EXPECT_EQ(read.account.profile.money, 0x01020304u);
  EXPECT_EQ(read.account.profile.skills[7], 8);
  EXPECT_EQ(read.account.profile.items[1].b[1], 2);
}

// A record cut anywhere, a tag no writer makes, or a snapshot count past the bytes left fails
// the read, without sizing anything from the count.
TEST(ReplayLayout, ARecordCutShortOrOfNoKnownTagFails) {
  // Several rows sit one step past a limit. An account needs 28 bytes before its items and gets
  // 27; one counted item needs 34 and gets 33. The 121 items have all their 726 bytes, so only the
  // count can refuse them. Tag -33 lies just past the last log-out, and -99 and -104 lie on either
  // side of the named tags -100 to -103.
  const struct {
    const char* name;
    Bytes bytes;
  } table[] = {
      {"a tag cut short", {0x9A, 0xFF}},
      {"a log-in cut short", Layout(14, {{0, U32(0xFFFFFF9Au)}})},
      {"a skill change cut short", Layout(19, {{0, U32(0xFFFFFF9Bu)}})},
      {"an equip cut short", Layout(8, {{0, U32(0xFFFFFF9Cu)}})},
      {"an account cut short in its head", Layout(27, {{0, U32(0xFFFFFF99u)}})},
      {"an account without its counted item", Layout(33, {{0, U32(0xFFFFFF99u)}, {25, {1}}})},
      {"an account counting 121 items", Layout(28 + 121 * 6, {{0, U32(0xFFFFFF99u)}, {25, {120, 1, 0}}})},
      {"a snapshot of three with two ships' bytes", Layout(68, {{0, U32(3)}})},
      {"a snapshot counting 2^31 - 1 ships", Layout(36, {{0, U32(INT32_MAX)}})},
      {"tag -33", Layout(4, {{0, U32(0xFFFFFFDFu)}})},
      {"tag -99", Layout(20, {{0, U32(0xFFFFFF9Du)}})},
      {"tag -104", Layout(28, {{0, U32(0xFFFFFF98u)}})},
      {"tag INT32_MIN", Layout(4, {{0, U32(0x80000000u)}})},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    // ReadOne is not used here because it also gives false for bytes left over. An unknown tag
    // passed over in silence would then look refused, while this test wants io.ok() itself to be
    // false.
    Core::ByteReader r(c.bytes);
    Core::ByteIo io(r);
    Tagged read;
    Replay::Records::TaggedFields(io, read);
    EXPECT_FALSE(io.ok());
    // A refused snapshot leaves no ships behind, not even the two whose bytes were all there in
    // the row that counts three.
    EXPECT_TRUE(read.ships.empty());
  }
}

// The recorder writes through the same descriptions: a header and a record of each writer,
// pinned in the file it keeps.
TEST(ReplayLayout, TheRecordersFileHoldsThePinnedBytes) {
  // The recorder's file is opened below by its bare name, TempRep.rep, so the test needs a working
  // folder of its own.
  TempDir dir(TempDir::kEnter);
  Match::TurnCounter = -1;
  Match::SetNetworkMode(0);
  {
    // The map is emptied because the recorder writes the world straight after the header. Anything
    // an earlier test left here would lengthen the file and shift every record.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::ClearFeatures();
    Mission::GameType = 0;
    Mission::SquadCount = 0;
    Mission::AsteroidFieldCount = 0;
  }
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
    Match::PlayerRecord& ann = Match::PlayerTable[0];
    ann = Match::PlayerRecord();
    std::strcpy(ann.name, "Ann");
    ann.team = 2;
    ann.teamSlot = 1;
    ann.networkId = 0x11223344u;
    ann.squad = 3;
    ann.pilotsLeft = 5;
    ann.money = 1000;
    ann.experience = 250;
    // Adding the component fills the first item place and raises the first count, which the header
    // pins as {1, 0, 0} at offset 40 of Ann's record and item 7 at offset 43.
    ASSERT_TRUE(ann.AddComponent(Items::ItemCode(7)));
    ann.skills[4] = 2;
    Match::PlayerTable[1] = Match::PlayerRecord();
    std::strcpy(Match::PlayerTable[1].name, "Bo");
    Match::Settings = Match::GameSettings();
    Match::Settings.endType = 1;
    Match::Settings.frameRate = 30;
    Match::Settings.squadEdits = 1;  // not recorded
    Match::Settings.replication = 1;  // not recorded
    Match::Settings.difficulty = 40.0f;
    Match::Settings.sandbox = 1;
    Match::Settings.commander = 0;
  }
  // Takes the players, settings and map as they stand now, so all the setup has to come before it.
  // The records follow in the order of the calls below, and the expected offsets depend on that
  // order.
  Replay::WriteReplayHeader(0xA1B2C3D4u);
  Replay::WriteLogIn("Newcomer");
  Replay::WriteSkillChange(1, 4, 3, 0);
  Replay::WriteSkillChange(0, 0, 0, 1);
  Replay::WriteEquipItem(0x01020304u, 12, 1, 7);
  Match::PlayerAccount::Copy profile;
  profile.money = 300;
  // The item is counted under the second count and yet lies in items[0]: items are packed from the
  // front, whatever count they belong to. With one item the record is 28 + 6 = 34 bytes long.
  profile.counts[1] = 1;
  profile.items[0] = Items::ItemCode(4);
  Replay::WriteAccountData(1, 2, profile);
  Replay::WriteLogOut(2);
  Replay::Close();
  const Bytes file = FileBytes("TempRep.rep");

  constexpr size_t kRecord = Match::PlayerRecord::kBytes;
  // The first player's record starts at 8, after the 4-byte seed and the 4-byte player count.
  const size_t p0 = 8, p1 = 8 + kRecord;
  // An empty item place in a player's record is six bytes of 0xFF, not zero, so Ann's and Bo's
  // places must be written out in full. Ann's loop starts at 1 because her first place holds item
  // 7.
  const Bytes noItem(6, 0xFF);
  Bytes annItems = {7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int i = 1; i < Match::kItemPlaces; ++i) annItems.insert(annItems.end(), noItem.begin(), noItem.end());
  Bytes boItems;
  for (int i = 0; i < Match::kItemPlaces; ++i) boItems.insert(boItems.end(), noItem.begin(), noItem.end());
  // The header has room for 32 player records however many play, so the settings begin at 24712
  // with only two players in the match. Bo's 255 at offset 28 is the squad of a record nobody has
  // set.
  const Bytes header = Layout(Replay::kHeaderBytes,
                              {
                                  {0, U32s({0xA1B2C3D4u, 2})},
                                  {p0 + 0, Text("Ann")},
                                  {p0 + 19, {2, 1}},
                                  {p0 + 24, U32(0x11223344u)},
                                  {p0 + 28, {3, 0, 0, 5}},
                                  {p0 + 32, U32s({1000, 250})},
                                  {p0 + 40, {1, 0, 0}},
                                  {p0 + 43, annItems},
                                  {p0 + 763 + 4, {2}},
                                  {p1 + 0, Text("Bo")},
                                  {p1 + 28, {255}},
                                  {p1 + 43, boItems},
                                  // Players 2 to 31 are zero.
                                  {24712, {1, 30, 0, 0}},
                                  {24716, U32(0x42200000u)},
                                  {24720, {1, 0}},
                                  // The rules the match is played by, in bytes that builds
                                  // before it wrote zero and skip unread.
                                  {24722, U32(Game::kRulesVersion)},
                              });
  // The world of an empty Last Man Standing map: game type, no squads, five empty sections.
  const Bytes world = Layout(28, {});
  // The sum lists the records in order: log-in, skill change, skill reset, equip, account and
  // log-out. Each starts where the one before ends, at 0, 24, 44, 64, 84 and 118.
  const Bytes records = Layout(24 + 20 + 20 + 20 + 34 + 4, {
                                                               {0, U32(0xFFFFFF9Au)},
                                                               {4, Text("Newcomer")},
                                                               {24, U32s({0xFFFFFF9Bu, 1, 4, 3})},
                                                               {44, U32s({0xFFFFFF9Bu, 0, 0, 0})},
                                                               {60, {1}},
                                                               {64, U32s({0xFFFFFF9Cu, 0x01020304u, 12, 1, 7})},
                                                               {84, U32s({0xFFFFFF99u, 1})},
                                                               {92, {2}},
                                                               {93, U32(300)},
                                                               {109, {0, 1, 0}},
                                                               {112, {4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                                                               {118, U32(0xFFFFFFFDu)},
                                                           });
  // The whole file is compared, so a stray byte between the parts or after the last record fails
  // as well as a wrong one.
  Bytes expected = header;
  expected.insert(expected.end(), world.begin(), world.end());
  expected.insert(expected.end(), records.begin(), records.end());
  EXPECT_EQ(file, expected) << "first difference at byte " << FirstDifference(file, expected);

  // The checker's header reads the same fields back; the settings the file does not keep
  // come back as their defaults.
  Core::ByteReader r(file);
  // The reader is given the whole file, and the position checked at the end shows that the
  // header's description stops exactly where the world begins.
  Core::ByteIo io(r);
  Replay::Records::Header h;
  Replay::Records::HeaderFields(io, h);
  ASSERT_TRUE(io.ok());
  EXPECT_EQ(h.seed, 0xA1B2C3D4u);
  EXPECT_STREQ(h.records[0].name, "Ann");
  EXPECT_EQ(h.records[0].items[0].Base(), 7);
  EXPECT_EQ(h.records[0].skills[4], 2);
  EXPECT_EQ(h.settings.difficulty, 40.0f);
  EXPECT_EQ(h.settings.squadEdits, Match::GameSettings().squadEdits);
  EXPECT_EQ(h.rules, Game::kRulesVersion);
  EXPECT_EQ(r.position(), Replay::kHeaderBytes);

  {
    // Settings and players are shared by the whole process, so they are set anew for the tests
    // that follow.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings = Match::GameSettings();
  }
  Match::InitPlayerTable();
}

// The saved replays of the corpus (recorded matches of the default map, of a mission, and of a
// lobby's match with account data) read through the descriptions and written again are the
// same bytes: replays saved before keep playing.
TEST(ReplayLayout, SavedReplaysReadAndWriteBackByteForByte) {
  // Held for the whole test, because each replay's world is read into the shared loaded map and
  // written again from there. The map found at the start is put back at the end.
  Kernel::MutexLock players(Match::PlayerDataLock());
  const Mission::LoadedMap before = Mission::CopyLoadedMap();
  for (const char* name : {"Default.rep", "Crossfire.rep", "Lobby.rep"}) {
    SCOPED_TRACE(name);
    const Bytes file = FileBytes(std::string(VQ_SOURCE_DIR "/tests/game/match/fuzz/corpus/replay_fuzz/") + name);
    // Also catches a replay that is missing, since FileBytes gives no bytes for it.
    ASSERT_GT(file.size(), Replay::kHeaderBytes);
    // One reader and one writer go through the whole file: header, world, then records. Each step
    // starts where the last one stopped, so the order of the steps is the order of the file.
    Core::ByteReader r(file);
    Core::ByteWriter w;
    {
      Core::ByteIo io(r);
      auto h = std::make_unique<Replay::Records::Header>();
      Replay::Records::HeaderFields(io, *h);
      ASSERT_TRUE(io.ok());
      Core::Write(w, *h, Replay::Records::HeaderFields);
    }
    std::string error;
    // The world goes through the loaded map and not through a local object, so WriteReplayWorld
    // has to run before anything else changes that map.
    ASSERT_TRUE(Match::ReadReplayWorld(r, &error)) << error;
    Match::WriteReplayWorld(w);
    size_t snapshots = 0;
    while (r.remaining() > 0) {
      Core::ByteIo io(r);
      // A new record for each turn of the loop, so that no ships or fields of the one before can
      // be written again with it.
      Tagged record;
      Replay::Records::TaggedFields(io, record);
      // Stops at the first record that does not read; the position tells where in the file to
      // look.
      ASSERT_TRUE(io.ok()) << "at byte " << r.position();
      snapshots += record.IsSnapshot();
      Core::Write(w, record, Replay::Records::TaggedFields);
    }
    // Guards against a replay with hardly any turns, which would pass the comparison while testing
    // little of the snapshots.
    EXPECT_GT(snapshots, 2u);
    const Bytes again = w.take();
    EXPECT_EQ(again, file) << "first difference at byte " << FirstDifference(again, file);
  }
  Mission::RestoreLoadedMap(before);
}

}  // namespace
