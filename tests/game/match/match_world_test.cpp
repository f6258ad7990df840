// The world as the host's world message and the replay's world section carry it: every
// table of the map round-trips, and a damaged block is refused whole.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "game/match/MatchWorld.h"
#include "game/world/MissionLoad.h"
#include "game/world/WorldTables.h"
#include "support/ByteLayout.h"

namespace {

using Math::Vector3;

// A Capture the Pod map with one record of every kind.
void FillTables() VQ_REQUIRES(Match::PlayerDataLock()) {
  Mission::ClearFeatures();
  Mission::GameType = 1;
  Mission::SquadCount = 0;
  Mission::SquadRecord* s = Mission::AppendSquad();
  s->position = Vector3(10.0f, 20.0f, 0.0f);
  s->direction = Vector3(0.0f, -1.0f, 0.0f);
  s->shipCount = 2;
  s->team = 1;
  s->linkedSquad = -1;
  Mission::Pods.baseCount = 2;
  Mission::Pods.spawnsPerBase = 2;
  for (size_t b = 0; b < 2; ++b)
    for (size_t p = 0; p < 3; ++p) {
      Mission::Pods.points[b][p] = Vector3(float(b * 100 + p), float(p), 0.0f);
      Mission::Pods.facings[b][p] = p == 0 ? Vector3() : Vector3(0.0f, b == 0 ? -1.0f : 1.0f, 0.0f);
    }
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
  Mission::AsteroidFields[0].radius = 120.0f;
  std::strcpy(Mission::AsteroidFields[0].groupName, "ROCKS");
  MissionFile::WormholeRecord w;
  w.position = Vector3(-300.0f, 5.0f, 0.0f);
  w.group = 4;
  MissionFile::SetId(w.id, "HOLE");
  MissionFile::BarrierRecord b;
  b.from = Vector3(-50.0f, 0.0f, 0.0f);
  b.to = Vector3(50.0f, 0.0f, 0.0f);
  b.hitsShips = 1;
  b.team = 2;
  b.bounce = 2.0f;
  b.spinning = 30.0f;
  b.velocity = Vector3(1.0f, 2.0f, 0.0f);
  b.damage = 3;
  MissionFile::SetId(b.id, "WALL");
  MissionFile::TriggerRecord t;
  t.centre = Vector3(7.0f, 8.0f, 0.0f);
  t.size = Vector3(40.0f, 60.0f, 0.0f);
  t.direction = Vector3(0.0f, 1.0f, 0.0f);
  t.circular = 0;
  MissionFile::SetId(t.id, "ZONE");
  Mission::Wormholes = {w};
  Mission::Barriers = {b};
  Mission::Triggers = {t};
  Mission::ScriptSource = "function EveryTurn(t) { }";
}

void ExpectTables() VQ_REQUIRES(Match::PlayerDataLock()) {
  EXPECT_EQ(Mission::GameType, 1);
  ASSERT_EQ(Mission::SquadCount, 1);
  EXPECT_EQ(Mission::Squads[0].team, 1);
  EXPECT_EQ(Mission::Pods.baseCount, 2);
  EXPECT_FLOAT_EQ(Mission::Pods.points[1][2].x, 102.0f);
  EXPECT_FLOAT_EQ(Mission::Pods.facings[1][1].y, 1.0f);
  ASSERT_EQ(Mission::AsteroidFieldCount, 1);
  EXPECT_STREQ(Mission::AsteroidFields[0].groupName, "ROCKS");
  ASSERT_EQ(Mission::Wormholes.size(), 1u);
  EXPECT_EQ(Mission::Wormholes[0].group, 4);
  EXPECT_EQ(MissionFile::IdText(Mission::Wormholes[0].id), "HOLE");
  ASSERT_EQ(Mission::Barriers.size(), 1u);
  EXPECT_EQ(Mission::Barriers[0].team, 2);
  EXPECT_FLOAT_EQ(Mission::Barriers[0].velocity.y, 2.0f);
  EXPECT_EQ(Mission::Barriers[0].damage, 3);
  EXPECT_EQ(MissionFile::IdText(Mission::Barriers[0].id), "WALL");
  ASSERT_EQ(Mission::Triggers.size(), 1u);
  EXPECT_FLOAT_EQ(Mission::Triggers[0].size.y, 60.0f);
  EXPECT_EQ(Mission::Triggers[0].circular, 0);
  EXPECT_EQ(MissionFile::IdText(Mission::Triggers[0].id), "ZONE");
  EXPECT_EQ(Mission::ScriptSource, "function EveryTurn(t) { }");
}

void Clear() VQ_REQUIRES(Match::PlayerDataLock()) {
  Mission::ClearFeatures();
  Mission::GameType = 0;
  Mission::SquadCount = 0;
  Mission::AsteroidFieldCount = 0;
}

// The map's tables are the game's own: each case holds their lock throughout and leaves them
// empty for the next.
class MatchWorld : public ::testing::Test {
 protected:
  void TearDown() override {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Clear();
  }
};

TEST_F(MatchWorld, BothBlocksCarryEveryTable) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  FillTables();
  const std::vector<uint8_t> message = Match::BuildWorldBlock();
  // Kept record sizes: squads 256, the pod layout, fields 28, wormholes 24, barriers 64,
  // the script, triggers 48.
  const size_t script = Mission::ScriptSource.size();
  EXPECT_EQ(message.size(), 8 + 256 + 8 + 2 * (3 + 2) * 12 + 4 + 28 + 4 + 24 + 4 + 64 + 4 + script + 4 + 48);
  Clear();
  std::string error;
  ASSERT_TRUE(Match::ReadWorldBlock(message.data(), message.size(), &error)) << error;
  ExpectTables();

  FillTables();
  Core::ByteWriter w;
  Match::WriteReplayWorld(w);
  const std::vector<uint8_t> replay = w.take();
  // The mission file's sizes: 372, 148, 144, 168, 176.
  EXPECT_EQ(replay.size(), 8 + 372 + 2 + 2 * (3 + 2) * 12 + 4 + 148 + 4 + 144 + 4 + 168 + 4 + script + 4 + 176);
  Clear();
  Core::ByteReader r(replay.data(), replay.size());
  ASSERT_TRUE(Match::ReadReplayWorld(r, &error)) << error;
  ExpectTables();
}

TEST_F(MatchWorld, ADamagedMessageIsRefusedWithTheTablesUnchanged) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  FillTables();
  const std::vector<uint8_t> good = Match::BuildWorldBlock();
  const size_t pods = 8 + 256;
  const size_t fields = pods + 8 + 2 * 5 * 12;
  const size_t wormholes = fields + 4 + 28;
  const size_t barriers = wormholes + 4 + 24;
  const size_t script = barriers + 4 + 64;
  const size_t triggers = script + 4 + Mission::ScriptSource.size();
  struct Bad {
    const char* name;
    size_t at;
    int32_t value;
    const char* reason;
  };
  const Bad table[] = {
      {"nine bases", pods, 9, "capture-the-pod"},
      {"five spawns", pods + 4, 5, "capture-the-pod"},
      {"a negative field count", fields, -1, "asteroid field count"},
      {"65 wormholes", wormholes, 65, "wormhole count"},
      {"a wormhole of group 9", wormholes + 4 + 12, 9, "group"},
      {"barriers past the end", barriers, 1000, "barrier count"},
      {"a script longer than the block", script, 100000, "script length"},
      {"a negative script length", script, -2, "script length"},
      {"triggers past the end", triggers, 2, "trigger count"},
      {"a non-finite trigger", triggers + 4, 0x7F800000, "finite"},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> bad = good;
    for (int i = 0; i < 4; ++i) bad[b.at + size_t(i)] = uint8_t(uint32_t(b.value) >> (8 * i));
    FillTables();
    Mission::Wormholes.clear();
    std::string error;
    EXPECT_FALSE(Match::ReadWorldBlock(bad.data(), bad.size(), &error));
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    EXPECT_TRUE(Mission::Wormholes.empty());
    EXPECT_EQ(Mission::GameType, 1);
  }
  // Cut anywhere, or with bytes after the triggers: refused.
  for (size_t cut : {size_t(3), pods + 5, fields + 10, triggers + 20}) {
    std::string error;
    EXPECT_FALSE(Match::ReadWorldBlock(good.data(), cut, &error)) << cut;
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::string error;
  EXPECT_FALSE(Match::ReadWorldBlock(longer.data(), longer.size(), &error));
}

// The world block's records are the mission file's records in the game's own form: the same
// fields at the same offsets, shorter tails, and the squad's team slot. Every field holds a
// value of its own, and every group name is the full eight characters.
TEST_F(MatchWorld, TheBlockWritesEveryFieldAtItsOffsetAndReadsItBack) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  using namespace TestLayout;
  Mission::ClearFeatures();
  Mission::GameType = 1;
  Mission::SquadCount = 0;
  Mission::SquadRecord* s = Mission::AppendSquad();
  s->position = Vector3(1.0f, 2.0f, 0.0f);
  s->direction = Vector3(0.0f, -1.0f, 0.0f);
  s->shipCount = 2;
  std::strcpy(s->designNames[0], "Random");
  std::strcpy(s->designNames[1], "Hawk");
  s->team = 3;
  s->linkedSquad = -1;
  s->teamSlot = 4;
  s->arrivalTurn = 5;
  s->offsets[0][0] = 6.0f;
  s->offsets[0][1] = 7.0f;
  s->offsets[4][0] = 8.0f;
  s->offsets[4][1] = -1.0f;
  s->unpickable = 1;
  std::memcpy(s->groupName, "SQUADONE", 8);
  Mission::Pods.baseCount = 2;
  Mission::Pods.spawnsPerBase = 1;
  Mission::Pods.points[0][0] = Vector3(1.0f, 0.0f, 0.0f);
  Mission::Pods.points[0][1] = Vector3(2.0f, 0.0f, 0.0f);
  Mission::Pods.facings[0][1] = Vector3(0.0f, 1.0f, 0.0f);
  Mission::Pods.points[1][0] = Vector3(3.0f, 0.0f, 0.0f);
  Mission::Pods.points[1][1] = Vector3(4.0f, 0.0f, 0.0f);
  Mission::Pods.facings[1][1] = Vector3(0.0f, -1.0f, 0.0f);
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
  Mission::AsteroidFields[0].centre = Vector3(5.0f, 6.0f, 0.0f);
  Mission::AsteroidFields[0].radius = 10.0f;
  Mission::AsteroidFields[0].unread = 0.5f;
  std::memcpy(Mission::AsteroidFields[0].groupName, "ASTEROID", 8);
  MissionFile::WormholeRecord w;
  w.position = Vector3(7.0f, 8.0f, 0.0f);
  w.group = 2;
  MissionFile::SetId(w.id, "HOLEHOLE");
  MissionFile::BarrierRecord b;
  b.from = Vector3(1.0f, 0.0f, 0.0f);
  b.to = Vector3(2.0f, 0.0f, 0.0f);
  b.hitsShips = 1;
  b.hitsMissiles = 2;
  b.hitsPhased = 3;
  b.team = -1;
  b.bounce = 0.5f;
  b.spinning = 4.0f;
  b.spinOffset = 5.0f;
  b.velocity = Vector3(6.0f, 7.0f, 8.0f);
  b.damage = -2;
  MissionFile::SetId(b.id, "WALLWALL");
  MissionFile::TriggerRecord t;
  t.centre = Vector3(1.0f, 2.0f, 0.0f);
  t.size = Vector3(3.0f, 4.0f, 0.0f);
  t.direction = Vector3(0.0f, 1.0f, 0.0f);
  t.circular = 1;
  MissionFile::SetId(t.id, "ZONEZONE");
  Mission::Wormholes = {w};
  Mission::Barriers = {b};
  Mission::Triggers = {t};
  Mission::ScriptSource = "ab";

  const uint32_t k0 = 0, k1 = 0x3F800000u, k2 = 0x40000000u, k3 = 0x40400000u, k4 = 0x40800000u,
                 k5 = 0x40A00000u, k6 = 0x40C00000u, k7 = 0x40E00000u, k8 = 0x41000000u, k10 = 0x41200000u,
                 kMinus1 = 0xBF800000u, kHalf = 0x3F000000u;
  const Bytes layout = Layout(530, {
      {0, U32s({1, 1})},  // game type, one squad
      // The squad, 256 bytes from 8.
      {8, U32s({k1, k2, k0, k0, kMinus1, k0, 2})},
      {36, Text("Random")},
      {68, Text("Hawk")},
      {196, U32s({3, 0xFFFFFFFFu, 4})},
      {208, {5}},
      {212, U32s({k6, k7})},
      {244, U32s({k8, kMinus1})},
      {252, {1}},
      {253, Text("SQUADONE")},
      // Two bases of one spawn: base, spawn, the spawn's facing.
      {264, U32s({2, 1})},
      {272, U32s({k1, k0, k0, k2, k0, k0, k0, k1, k0})},
      {308, U32s({k3, k0, k0, k4, k0, k0, k0, kMinus1, k0})},
      // One asteroid field, 28 bytes.
      {344, U32s({1, k5, k6, k0, k10, kHalf})},
      {368, Text("ASTEROID")},
      // One wormhole, 24 bytes.
      {376, U32s({1, k7, k8, k0, 2})},
      {396, Text("HOLEHOLE")},
      // One barrier, 64 bytes; the three after its id are zero.
      {404, U32s({1, k1, k0, k0, k2, k0, k0})},
      {432, {1, 2, 3, 0xFF}},
      {436, U32s({kHalf, k4, k5, k6, k7, k8})},
      {460, {0xFE}},
      {461, Text("WALLWALL")},
      // The script without a terminator.
      {472, U32(2)},
      {476, Text("ab")},
      // One trigger, 48 bytes; the three after its id are zero.
      {478, U32s({1, k1, k2, k0, k3, k4, k0, k0, k1, k0})},
      {518, {1}},
      {519, Text("ZONEZONE")},
  });
  const Bytes block = Match::BuildWorldBlock();
  EXPECT_EQ(block, layout) << "first difference at byte " << FirstDifference(block, layout);

  Clear();
  std::string error;
  ASSERT_TRUE(Match::ReadWorldBlock(layout.data(), layout.size(), &error)) << error;
  const Bytes again = Match::BuildWorldBlock();
  EXPECT_EQ(again, layout) << "first difference at byte " << FirstDifference(again, layout);
  EXPECT_EQ(std::string(Mission::AsteroidFields[0].groupName, 8), "ASTEROID");

  // Bytes the block keeps zero after a barrier's or a trigger's id refuse it.
  for (size_t at : {size_t(469), size_t(527)}) {
    Bytes bad = layout;
    bad[at] = 1;
    EXPECT_FALSE(Match::ReadWorldBlock(bad.data(), bad.size(), &error)) << at;
  }
}

TEST_F(MatchWorld, ALastManStandingBlockHasNoPodPartAndKeepsTheLayout) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  FillTables();
  Mission::GameType = 0;
  const std::vector<uint8_t> block = Match::BuildWorldBlock();
  // The field count follows the last squad at once.
  EXPECT_EQ(block[8 + 256], 1);
  Mission::Pods.baseCount = 5;
  std::string error;
  ASSERT_TRUE(Match::ReadWorldBlock(block.data(), block.size(), &error)) << error;
  EXPECT_EQ(Mission::Pods.baseCount, 5);
  EXPECT_EQ(Mission::AsteroidFieldCount, 1);
}

// Both forms of the world, as bytes of the tables filled by FillTables: the host's block and
// the replay's section.
struct Form {
  const char* name;
  std::vector<uint8_t> (*write)();
  bool (*read)(const std::vector<uint8_t>&, std::string*);
};

const Form kForms[] = {
    {"world block", []() VQ_REQUIRES(Match::PlayerDataLock()) { return Match::BuildWorldBlock(); },
     [](const std::vector<uint8_t>& b, std::string* error) VQ_REQUIRES(Match::PlayerDataLock()) {
       return Match::ReadWorldBlock(b.data(), b.size(), error);
     }},
    {"replay world",
     []() VQ_REQUIRES(Match::PlayerDataLock()) {
       Core::ByteWriter w;
       Match::WriteReplayWorld(w);
       return w.take();
     },
     [](const std::vector<uint8_t>& b, std::string* error) VQ_REQUIRES(Match::PlayerDataLock()) {
       Core::ByteReader r(b.data(), b.size());
       return Match::ReadReplayWorld(r, error) && r.remaining() == 0;
     }},
};

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t word) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(word >> (8 * i));
}

// A squad's numbers are held as a mission file's are: a position, facing or formation offset
// that is not finite or lies past the world's reach, or more than five ships, refuses the whole
// block, the tables as they were. Both forms put the first squad at byte 8.
TEST_F(MatchWorld, ASquadsNumbersAreCheckedAsAMissionFilesAre) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  constexpr size_t kSquad = 8;
  struct Field {
    const char* name;
    size_t at;
  };
  std::vector<Field> fields = {{"position x", 0}, {"position y", 4}, {"position z", 8},
                               {"facing x", 12},  {"facing y", 16},  {"facing z", 20}};
  const char* offsetNames[10] = {"offset 0 side", "offset 0 back", "offset 1 side", "offset 1 back",
                                 "offset 2 side", "offset 2 back", "offset 3 side", "offset 3 back",
                                 "offset 4 side", "offset 4 back"};
  for (size_t k = 0; k < 10; ++k) fields.push_back({offsetNames[k], 204 + 4 * k});
  const struct {
    const char* name;
    uint32_t word;
  } values[] = {{"NaN", 0x7FC00000u},          {"negative NaN", 0xFFC00001u}, {"+inf", 0x7F800000u},
                {"-inf", 0xFF800000u},         {"3e38", 0x7F61B1E6u},         {"-3e38", 0xFF61B1E6u},
                {"10000.5, past the reach", 0x461C4200u}};
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FillTables();
    const std::vector<uint8_t> good = form.write();
    for (const Field& f : fields)
      for (const auto& v : values) {
        SCOPED_TRACE(std::string(f.name) + " " + v.name);
        std::vector<uint8_t> bad = good;
        PutWord(bad, kSquad + f.at, v.word);
        FillTables();
        Mission::Squads[0].position.x = 55.0f;
        Mission::Wormholes.clear();
        std::string error;
        EXPECT_FALSE(form.read(bad, &error));
        EXPECT_NE(error.find("not a finite number"), std::string::npos) << error;
        EXPECT_EQ(Mission::Squads[0].position.x, 55.0f);
        EXPECT_TRUE(Mission::Wormholes.empty());
      }
    std::vector<uint8_t> six = good;
    PutWord(six, kSquad + 24, 6);
    FillTables();
    Mission::Wormholes.clear();
    std::string error;
    EXPECT_FALSE(form.read(six, &error));
    EXPECT_NE(error.find("6 ships, not 0 to 5"), std::string::npos) << error;
    EXPECT_TRUE(Mission::Wormholes.empty());
  }
}

// A squad the game can make stays readable where it travels: one edited down to no ships (a
// mission file's squads have one at least) goes out and comes back, twice.
TEST_F(MatchWorld, ASquadOfNoShipsTravelsAndComesBack) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FillTables();
    Mission::Squads[0].shipCount = 0;
    const std::vector<uint8_t> first = form.write();
    Clear();
    std::string error;
    ASSERT_TRUE(form.read(first, &error)) << error;
    EXPECT_EQ(Mission::Squads[0].shipCount, 0);
    EXPECT_EQ(form.write(), first);
    ExpectTables();
  }
}

// A script text is what the tables hold, trip after trip: a text with its terminator (as
// older recordings carry it) loses only that, and a zero byte inside a text is refused, so no
// trip can drop a byte of it.
TEST_F(MatchWorld, AScriptTextSurvivesEveryTripOrIsRefused) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FillTables();
    Mission::ScriptSource = "ab";
    const std::vector<uint8_t> good = form.write();
    // The script is the only "ab" in the block: its length word lies before it.
    size_t at = 0;
    while (at + 2 <= good.size() && !(good[at] == 'a' && good[at + 1] == 'b')) ++at;
    ASSERT_LT(at + 2, good.size());
    ASSERT_EQ(good[at - 4], 2);
    auto withText = [&](const std::string& text) {
      std::vector<uint8_t> b(good.begin(), good.begin() + long(at - 4));
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(text.size() >> (8 * i)));
      b.insert(b.end(), text.begin(), text.end());
      b.insert(b.end(), good.begin() + long(at + 2), good.end());
      return b;
    };

    // Written with its terminator: read as "ab"; then two trips change nothing.
    Clear();
    std::string error;
    ASSERT_TRUE(form.read(withText(std::string("ab\0", 3)), &error)) << error;
    EXPECT_EQ(Mission::ScriptSource, "ab");
    for (int trip = 0; trip < 2; ++trip) {
      const std::vector<uint8_t> out = form.write();
      EXPECT_EQ(out, good);
      Clear();
      ASSERT_TRUE(form.read(out, &error)) << error;
      EXPECT_EQ(Mission::ScriptSource, "ab");
    }

    // A text ending in a zero byte of its own, or holding one: refused, the tables kept.
    for (const std::string& text : {std::string("ab\0\0", 4), std::string("a\0b", 3), std::string("\0", 1) + "ab"}) {
      SCOPED_TRACE(text.size());
      FillTables();
      Mission::ScriptSource = "kept";
      Mission::Wormholes.clear();
      EXPECT_FALSE(form.read(withText(text), &error));
      EXPECT_NE(error.find("zero byte"), std::string::npos) << error;
      EXPECT_EQ(Mission::ScriptSource, "kept");
      EXPECT_TRUE(Mission::Wormholes.empty());
    }
  }
}

// A caller may ask for no reason: each refusal of both forms and of a squad record alone is
// still a refusal, with nothing written for the reason, and a whole block still reads.
TEST_F(MatchWorld, ARefusalWithNoPlaceForItsReasonIsStillARefusal) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    FillTables();
    const std::vector<uint8_t> good = form.write();
    // Cut anywhere: inside a count, a squad, the pods, a record, the script.
    for (size_t cut = 0; cut < good.size(); ++cut)
      EXPECT_FALSE(form.read(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), nullptr)) << cut;
    const struct {
      const char* name;
      size_t at;
      uint32_t word;
    } damage[] = {{"game type 9", 0, 9}, {"squad count -1", 4, 0xFFFFFFFFu}, {"six ships", 8 + 24, 6}};
    for (const auto& d : damage) {
      std::vector<uint8_t> bad = good;
      PutWord(bad, d.at, d.word);
      EXPECT_FALSE(form.read(bad, nullptr)) << d.name;
    }
    Clear();
    EXPECT_TRUE(form.read(good, nullptr));
    ExpectTables();
  }
  FillTables();
  Core::ByteWriter w;
  Match::WriteSquadRecord(w, Mission::Squads[0]);
  const std::vector<uint8_t> squad = w.take();
  Mission::SquadRecord read;
  Core::ByteReader cut(squad.data(), squad.size() - 1);
  EXPECT_FALSE(Match::ReadSquadRecord(cut, 0, 1, &read, nullptr));
  std::vector<uint8_t> six = squad;
  PutWord(six, 24, 6);
  Core::ByteReader sixShips(six);
  EXPECT_FALSE(Match::ReadSquadRecord(sixShips, 0, 1, &read, nullptr));
  Core::ByteReader whole(squad);
  ASSERT_TRUE(Match::ReadSquadRecord(whole, 0, 1, &read, nullptr));
  EXPECT_EQ(read.shipCount, 2);
}

}  // namespace
