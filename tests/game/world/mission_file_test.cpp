/*
 * Checks the mission file reader and writer against a byte layout worked out by hand. Most tests
 * build a mission with Sample, turn it into bytes with Bytes, and use Layout to find where each
 * section starts. The small peek helpers then compare single fields, or the poke helpers damage
 * one field before the bytes go to the reader. Layout describes only the mission it was built
 * from, so its offsets hold for bytes written from that same mission. Rewriting a mission and
 * comparing the bytes stands in for comparing the records field by field.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"

namespace {

using MissionFile::Mission;

// Little-endian peeks and pokes at absolute offsets, independent of the library's reader.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  // Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not run
  // into the sign of an int. The index is not checked: at + 3 must lie inside the buffer.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
int32_t I32(const std::vector<uint8_t>& b, size_t at) { return int32_t(U32(b, at)); }
float F32(const std::vector<uint8_t>& b, size_t at) {
  const uint32_t bits = U32(b, at);
  float f;
  // The bits are copied rather than cast through a pointer, which keeps the read free of aliasing
  // and alignment trouble; fields after an odd-sized one start at odd offsets.
  std::memcpy(&f, &bits, 4);
  return f;
}
void PutI32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  // Shifting the unsigned value gives defined bytes for negatives too: -1 becomes four bytes of
  // 0xFF, and 257 becomes 1, 1, 0, 0.
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(uint32_t(v) >> (8 * i));
}
void PutF32(std::vector<uint8_t>& b, size_t at, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  PutI32(b, at, int32_t(bits));
}
std::string Chars(const std::vector<uint8_t>& b, size_t at, size_t n) {
  // The length is given explicitly, so zero bytes stay in the string and a comparison can check a
  // terminator as well as the letters before it.
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}
bool AllZero(const std::vector<uint8_t>& b, size_t at, size_t n) {
  for (size_t i = at; i < at + n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// Serialises a mission that is expected to be valid. The check is an EXPECT because the fatal
// ASSERT macros cannot be used in a function that returns a value; after a failure the caller
// still gets whatever the buffer holds.
std::vector<uint8_t> Bytes(const Mission& m) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, out, &error)) << error;
  return out;
}

MissionFile::Id MakeId(const char* text) {
  // Starting from zeros means that a name shorter than eight characters has no stray bytes after
  // it.
  MissionFile::Id id{};
  EXPECT_TRUE(MissionFile::SetId(id, text));
  return id;
}

// One record of every kind, every field away from zero, two squads so a link can point.
Mission Sample(int32_t gameType) {
  Mission m;
  m.gameType = gameType;
  MissionFile::SquadRecord s;
  s.position = {-120.5f, 340.25f, 0.0f};
  s.facing = {0.0f, 1.0f, 0.0f};
  s.shipCount = 4;
  // Seven bytes are the six letters and their terminator. All five type slots are filled although
  // shipCount is 4, since the file stores every slot whatever the count.
  for (auto& type : s.shipTypes) std::memcpy(type.data(), "Random", 7);
  std::memcpy(s.shipTypes[1].data(), "Hornet", 7);
  s.team = 5;
  // Links are squad indices, so 1 points at the second squad. That makes the sample valid only
  // while both squads are present; a test that drops the second must clear this link.
  s.link = 1;
  s.arrival = 7;
  // The five offsets all differ, from (1, -2) to (41, -22), so a slot written in the wrong place
  // shows up.
  for (int i = 0; i < 5; ++i) s.offsets[i] = {float(i) * 10.0f + 1.0f, -float(i) * 5.0f - 2.0f};
  s.unpickable = 1;
  s.id = MakeId("ALPHAONE");  // all eight characters, no terminator
  m.squads.push_back(s);
  MissionFile::SquadRecord t = s;
  // -1 means no link. The second squad otherwise differs from the first only in its pick flag and
  // id.
  t.link = -1;
  t.unpickable = 0;
  t.id = MakeId("BRAVO");
  m.squads.push_back(t);

  m.pods.baseCount = 3;
  m.pods.spawnsPerBase = 2;
  // Point 0 of a base is its own position and points 1 to spawnsPerBase are its spawns, hence the
  // inclusive inner loop. Only spawns have a facing, so facing 0 is left alone. The coordinates
  // encode the indices: base 2, spawn 2 gets (202, -202).
  for (int b = 0; b < 3; ++b)
    for (int p = 0; p <= 2; ++p) {
      m.pods.points[b][p] = {float(100 * b + p), float(-100 * b - p), 0.0f};
      if (p > 0) m.pods.facings[b][p] = {0.0f, p == 1 ? -1.0f : 1.0f, 0.0f};
    }

  MissionFile::AsteroidFieldRecord a;
  a.centre = {10.0f, 20.0f, 0.0f};
  a.radius = 150.0f;
  a.value = MissionFile::kAsteroidFieldValue;
  a.id = MakeId("ROCKS");
  m.asteroidFields.push_back(a);

  MissionFile::WormholeRecord w;
  w.position = {-500.0f, 500.0f, 0.0f};
  w.group = 6;
  w.id = MakeId("HOLES");
  m.wormholes.push_back(w);

  MissionFile::BarrierRecord r;
  r.from = {-1100.0f, 0.0f, 0.0f};  // barriers may lie outside the map
  r.to = {0.0f, 300.0f, 0.0f};
  // The 0 between two 1s makes a swap of neighbouring flags visible.
  r.hitsShips = 1;
  r.hitsMissiles = 0;
  r.hitsPhased = 1;
  // -1 is the lowest team accepted here and is stored in a single byte, so it also tests that the
  // sign survives a write and a read.
  r.team = -1;
  r.bounce = 2.5f;
  r.spinning = 30.0f;
  r.spinOffset = -12.0f;
  r.velocity = {1.0f, 2.0f, 3.0f};
  r.damage = -3;
  r.id = MakeId("WALL");
  m.barriers.push_back(r);

  MissionFile::ScriptName name{};
  EXPECT_TRUE(MissionFile::SetScriptName(name, "Scripts\\Duel.txt"));
  m.scriptNames.push_back(name);
  // The text is 25 characters with its line ends, so the file stores a length of 26 to include the
  // terminator.
  m.scriptText = "EveryTurn(turn)\r\n{\r\n}\r\n\r\n";

  MissionFile::TriggerRecord g;
  g.centre = {0.0f, -250.0f, 0.0f};
  g.size = {100.0f, 60.0f, 0.0f};
  g.direction = {0.0f, 1.0f, 0.0f};
  g.circular = 0;
  g.id = MakeId("GATE");
  m.triggers.push_back(g);
  return m;
}

// Where each section of a sample file begins, counted from the layout independently.
struct Layout {
  // Only the squads have a fixed start, right after the 4-byte game type. Every later offset is
  // built on the one before it, so the constructor must assign them in file order.
  size_t squads = 4, pods, fields, wormholes, barriers, scripts, text, triggers, end;
  explicit Layout(const Mission& m) {
    // Each section opens with a 4-byte count followed by fixed-size records. For the two sample
    // squads the pods begin at 4 + 4 + 2 * 372 = 752.
    pods = squads + 4 + m.squads.size() * 372;
    // Pods have two count bytes instead of a 4-byte count, and take no space at all under a game
    // type without them. Each base holds one position plus a position and a facing per spawn, 12
    // bytes apiece: 3 bases with 2 spawns take 2 + 3 * 5 * 12 = 182 bytes.
    fields = pods + (MissionFile::HasPods(m.gameType) ? 2 + m.pods.baseCount * (2 * m.pods.spawnsPerBase + 1) * 12 : 0);
    wormholes = fields + 4 + m.asteroidFields.size() * 148;
    barriers = wormholes + 4 + m.wormholes.size() * 144;
    scripts = barriers + 4 + m.barriers.size() * 168;
    text = scripts + 4 + m.scriptNames.size() * 32;
    // The extra byte is the text's terminator, which the writer adds and counts in the stored
    // length.
    triggers = text + 4 + m.scriptText.size() + 1;
    end = triggers + 4 + m.triggers.size() * 176;
  }
};

TEST(MissionFile, WritesEveryFieldAtItsOffset) {
  const Mission m = Sample(MissionFile::kCaptureThePod);
  const std::vector<uint8_t> b = Bytes(m);
  const Layout at(m);
  // A wrong size has to stop the test here, because the peeks below index the buffer without
  // checking.
  ASSERT_EQ(b.size(), at.end);
  EXPECT_EQ(I32(b, 0), 1);

  EXPECT_EQ(I32(b, at.squads), 2);
  const size_t s = at.squads + 4;
  EXPECT_EQ(F32(b, s + 0), -120.5f);
  EXPECT_EQ(F32(b, s + 4), 340.25f);
  EXPECT_EQ(F32(b, s + 16), 1.0f);
  EXPECT_EQ(I32(b, s + 24), 4);
  EXPECT_EQ(Chars(b, s + 28, 7), std::string("Random\0", 7));
  // Type slots are 32 bytes wide, so the second starts at 28 + 32 = 60 and the fifth ends at 188,
  // where the team begins.
  EXPECT_EQ(Chars(b, s + 60, 7), std::string("Hornet\0", 7));
  EXPECT_EQ(I32(b, s + 188), 5);
  EXPECT_EQ(I32(b, s + 192), 1);
  // The arrival value at 200 is one byte. The four bytes before it and the three after it are
  // filler that the writer must leave zero.
  EXPECT_TRUE(AllZero(b, s + 196, 4));
  EXPECT_EQ(b[s + 200], 7);
  EXPECT_TRUE(AllZero(b, s + 201, 3));
  EXPECT_EQ(F32(b, s + 204), 1.0f);
  EXPECT_EQ(F32(b, s + 208), -2.0f);
  // Offsets are pairs of floats, 8 bytes each, so the fifth starts at 204 + 4 * 8 = 236 and holds
  // 4 * 10 + 1 and -4 * 5 - 2.
  EXPECT_EQ(F32(b, s + 236), 41.0f);
  EXPECT_EQ(F32(b, s + 240), -22.0f);
  EXPECT_EQ(b[s + 244], 1);  // non-zero: no player may pick this squad
  // The id follows the one-byte flag with no padding, at an odd offset; a writer that dumped an
  // aligned struct would fail here.
  EXPECT_EQ(Chars(b, s + 245, 8), "ALPHAONE");
  EXPECT_TRUE(AllZero(b, s + 253, 119));
  // The second record starts 372 bytes after the first, which checks the record size as well as
  // the field.
  EXPECT_EQ(I32(b, s + 372 + 192), -1);
  EXPECT_EQ(b[s + 372 + 244], 0);

  EXPECT_EQ(b[at.pods], 3);
  EXPECT_EQ(b[at.pods + 1], 2);
  // Base 1: its position, two spawn positions, then two facings.
  const size_t base1 = at.pods + 2 + 5 * 12;
  EXPECT_EQ(F32(b, base1), 100.0f);
  // Base 1 has its position first, then spawns 1 and 2, then their facings: 12 bytes on, plus 4
  // for y, is spawn 1's y of -100 - 1.
  EXPECT_EQ(F32(b, base1 + 12 + 4), -101.0f);
  EXPECT_EQ(F32(b, base1 + 36 + 4), -1.0f);
  EXPECT_EQ(F32(b, base1 + 48 + 4), 1.0f);

  const size_t f = at.fields + 4;
  EXPECT_EQ(I32(b, at.fields), 1);
  EXPECT_EQ(F32(b, f + 12), 150.0f);
  EXPECT_EQ(F32(b, f + 16), 9.0909089e-06f);
  EXPECT_EQ(Chars(b, f + 20, 6), std::string("ROCKS\0", 6));
  EXPECT_TRUE(AllZero(b, f + 28, 120));

  const size_t w = at.wormholes + 4;
  EXPECT_EQ(F32(b, w), -500.0f);
  EXPECT_EQ(I32(b, w + 12), 6);
  EXPECT_EQ(Chars(b, w + 16, 5), "HOLES");
  EXPECT_TRUE(AllZero(b, w + 24, 120));

  const size_t r = at.barriers + 4;
  EXPECT_EQ(F32(b, r), -1100.0f);
  EXPECT_EQ(F32(b, r + 16), 300.0f);
  EXPECT_EQ(b[r + 24], 1);
  EXPECT_EQ(b[r + 25], 0);
  EXPECT_EQ(b[r + 26], 1);
  // Team and damage are signed single bytes: -1 is stored as 255 and the damage of -3 below as
  // 253.
  EXPECT_EQ(b[r + 27], 255);
  EXPECT_EQ(F32(b, r + 28), 2.5f);
  EXPECT_EQ(F32(b, r + 32), 30.0f);
  EXPECT_EQ(F32(b, r + 36), -12.0f);
  EXPECT_EQ(F32(b, r + 48), 3.0f);
  EXPECT_EQ(b[r + 52], 253);
  EXPECT_EQ(Chars(b, r + 53, 4), "WALL");
  EXPECT_TRUE(AllZero(b, r + 61, 107));

  EXPECT_EQ(I32(b, at.scripts), 1);
  EXPECT_EQ(Chars(b, at.scripts + 4, 17), std::string("Scripts\\Duel.txt\0", 17));
  EXPECT_EQ(I32(b, at.text), int32_t(m.scriptText.size() + 1));
  // The terminator is part of the stored text, directly before the trigger count.
  EXPECT_EQ(Chars(b, at.text + 4, m.scriptText.size() + 1), m.scriptText + '\0');

  const size_t t = at.triggers + 4;
  EXPECT_EQ(F32(b, t + 4), -250.0f);
  EXPECT_EQ(F32(b, t + 16), 60.0f);
  EXPECT_EQ(F32(b, t + 28), 1.0f);
  EXPECT_EQ(b[t + 36], 0);
  EXPECT_EQ(Chars(b, t + 37, 4), "GATE");
  EXPECT_TRUE(AllZero(b, t + 45, 131));  // the zero tail and the three reserved bytes
}

TEST(MissionFile, ReadsBackWhatItWrote) {
  for (int32_t type : {0, 1, 2}) {
    SCOPED_TRACE(type);
    const Mission m = Sample(type);
    const std::vector<uint8_t> bytes = Bytes(m);
    Mission back;
    std::string error;
    ASSERT_TRUE(MissionFile::Read(bytes, back, &error)) << error;
    // Writing the records back and comparing all the bytes covers every stored field; the checks
    // after it name a few that are easy to get wrong, such as the full-length id and the signed
    // team.
    EXPECT_EQ(Bytes(back), bytes);
    EXPECT_EQ(MissionFile::IdText(back.squads[0].id), "ALPHAONE");
    EXPECT_EQ(back.squads[0].unpickable, 1);
    EXPECT_EQ(back.barriers[0].team, -1);
    EXPECT_EQ(back.scriptText, m.scriptText);
    // The receiving mission starts with no bases, so under a type without pods the count stays 0
    // even though the sample's own pods were filled in.
    EXPECT_EQ(back.pods.baseCount, MissionFile::HasPods(type) ? 3 : 0);
  }
}

// A file is refused whole: the caller's records stay as they were.
TEST(MissionFile, DamagedFilesAreRefusedAndLeaveTheRecordsAlone) {
  const Mission sample = Sample(MissionFile::kCaptureThePod);
  const std::vector<uint8_t> good = Bytes(sample);
  const Layout at(sample);
  using Patch = void (*)(std::vector<uint8_t>&, const Layout&);
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to plain function pointers, and their auto
    // parameters take their types from this signature.
    Patch patch;
    const char* message;  // a piece of the reader's message
  };
  // Each patch breaks the good file in one place, mostly one step past a limit or a few bytes
  // short. The overlong text claims one byte more than remains after its length field. In the last
  // case the pod counts 3 and 2, followed by two zero bytes, are read as an asteroid field count
  // of 3 + 2 * 256 = 515. Its expected message is empty, which any text contains, so there only
  // the refusal and a non-empty reason are checked.
  const Case cases[] = {
      {"empty file", [](auto& b, auto&) { b.clear(); }, "too short"},
      {"game type cut", [](auto& b, auto&) { b.resize(2); }, "too short"},
      {"game type 3", [](auto& b, auto&) { PutI32(b, 0, 3); }, "game type 3"},
      {"squad count cut", [](auto& b, auto& at) { b.resize(at.squads + 2); }, "count of the squads"},
      {"inside a squad", [](auto& b, auto& at) { b.resize(at.squads + 4 + 372 + 100); }, "ends inside the 2 squads"},
      {"257 squads", [](auto& b, auto& at) { PutI32(b, at.squads, 257); }, "257 squads"},
      {"negative squads", [](auto& b, auto& at) { PutI32(b, at.squads, -1); }, "-1 squads"},
      {"6 ships", [](auto& b, auto& at) { PutI32(b, at.squads + 4 + 24, 6); }, "6 ships"},
      {"0 ships", [](auto& b, auto& at) { PutI32(b, at.squads + 4 + 24, 0); }, "0 ships"},
      {"team 8", [](auto& b, auto& at) { PutI32(b, at.squads + 4 + 188, 8); }, "team 8"},
      {"link past the squads", [](auto& b, auto& at) { PutI32(b, at.squads + 4 + 192, 2); }, "linked squad 2"},
      {"link -2", [](auto& b, auto& at) { PutI32(b, at.squads + 4 + 192, -2); }, "linked squad -2"},
      {"NaN position", [](auto& b, auto& at) { PutF32(b, at.squads + 4, std::nanf("")); }, "finite"},
      // Finite, but far past anywhere a ship could be: the world's sums would overflow there.
      {"position 3e38", [](auto& b, auto& at) { PutF32(b, at.squads + 4 + 4, 3e38f); }, "world's reach"},
      {"wormhole past the reach", [](auto& b, auto& at) { PutF32(b, at.wormholes + 4, -10000.5f); }, "world's reach"},
      {"barrier bounce 3e38", [](auto& b, auto& at) { PutF32(b, at.barriers + 4 + 28, 3e38f); }, "world's reach"},
      {"barrier velocity past the reach", [](auto& b, auto& at) { PutF32(b, at.barriers + 4 + 44, 20000.0f); },
       "world's reach"},
      {"trigger size 3e38", [](auto& b, auto& at) { PutF32(b, at.triggers + 4 + 12, 3e38f); }, "world's reach"},
      {"pod counts cut", [](auto& b, auto& at) { b.resize(at.pods + 1); }, "pod counts"},
      {"9 bases", [](auto& b, auto& at) { b[at.pods] = 9; }, "9 pod bases"},
      {"1 base", [](auto& b, auto& at) { b[at.pods] = 1; }, "1 pod bases"},
      {"5 spawns", [](auto& b, auto& at) { b[at.pods + 1] = 5; }, "5 spawns"},
      {"0 spawns", [](auto& b, auto& at) { b[at.pods + 1] = 0; }, "0 spawns"},
      {"inside the pods", [](auto& b, auto& at) { b.resize(at.fields - 5); }, "pod bases"},
      {"field count cut", [](auto& b, auto& at) { b.resize(at.fields + 3); }, "count of the asteroid fields"},
      {"inside a field", [](auto& b, auto& at) { b.resize(at.fields + 4 + 147); }, "ends inside the 1 asteroid"},
      {"65 fields", [](auto& b, auto& at) { PutI32(b, at.fields, 65); }, "65 asteroid fields"},
      {"radius 3e9", [](auto& b, auto& at) { PutF32(b, at.fields + 4 + 12, 3e9f); }, "radius 3e+09, not 0 to 2829"},
      {"radius past the board's diagonal", [](auto& b, auto& at) { PutF32(b, at.fields + 4 + 12, 2829.5f); }, "radius"},
      {"negative radius", [](auto& b, auto& at) { PutF32(b, at.fields + 4 + 12, -1.0f); }, "radius -1"},
      {"infinite radius", [](auto& b, auto& at) { PutF32(b, at.fields + 4 + 12, INFINITY); }, "finite"},
      {"inside a wormhole", [](auto& b, auto& at) { b.resize(at.wormholes + 4 + 20); }, "ends inside the 1 wormholes"},
      {"65 wormholes", [](auto& b, auto& at) { PutI32(b, at.wormholes, 65); }, "65 wormholes"},
      {"wormhole group 8", [](auto& b, auto& at) { PutI32(b, at.wormholes + 4 + 12, 8); }, "group 8"},
      {"inside a barrier", [](auto& b, auto& at) { b.resize(at.barriers + 4 + 60); }, "ends inside the 1 barriers"},
      {"129 barriers", [](auto& b, auto& at) { PutI32(b, at.barriers, 129); }, "129 barriers"},
      {"barrier team 8", [](auto& b, auto& at) { b[at.barriers + 4 + 27] = 8; }, "team let through 8"},
      {"barrier team -2", [](auto& b, auto& at) { b[at.barriers + 4 + 27] = 0xFE; }, "team let through -2"},
      {"inside a script name", [](auto& b, auto& at) { b.resize(at.scripts + 4 + 16); }, "ends inside the 1 script"},
      {"65 script names", [](auto& b, auto& at) { PutI32(b, at.scripts, 65); }, "65 script names"},
      {"text length cut", [](auto& b, auto& at) { b.resize(at.text + 2); }, "length of the script text"},
      {"names without a text", [](auto& b, auto& at) { b.resize(at.text); }, "length of the script text"},
      {"text past the end",
       [](auto& b, auto& at) { PutI32(b, at.text, int32_t(b.size() - at.text - 4 + 1)); },
       "script text of"},
      {"negative text", [](auto& b, auto& at) { PutI32(b, at.text, -1); }, "script text of -1"},
      {"inside the text", [](auto& b, auto& at) { b.resize(at.text + 6); }, "script text of"},
      // A zero ends the text for the compiler and is lost on a trip through the world block.
      {"a zero byte inside the text", [](auto& b, auto& at) { b[at.text + 4 + 2] = 0; }, "zero byte at character 2"},
      {"a text ending in a zero byte", [](auto& b, auto& at) { b[at.triggers - 2] = 0; }, "zero byte"},
      {"trigger count cut", [](auto& b, auto& at) { b.resize(at.triggers + 1); }, "count of the triggers"},
      {"inside a trigger", [](auto& b, auto& at) { b.resize(at.end - 1); }, "ends inside the 1 triggers"},
      {"65 triggers", [](auto& b, auto& at) { PutI32(b, at.triggers, 65); }, "65 triggers"},
      {"bytes after the triggers", [](auto& b, auto&) { b.push_back(0); }, "after the triggers"},
      // The pods of a Capture the Pod file read as asteroid fields and beyond.
      {"game type that has no pods", [](auto& b, auto&) { PutI32(b, 0, 0); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a fresh copy, so damage from one never reaches the next.
    std::vector<uint8_t> bytes = good;
    c.patch(bytes, at);
    // The receiving mission differs from the file in game type and squad count, so a reader that
    // stored part of a refused file would be noticed.
    Mission m = Sample(MissionFile::kDeathmatch);
    m.squads.pop_back();
    // Squad 0 linked to the squad just removed. The link must be cleared, or this mission would
    // itself be invalid and could not be written for the comparison.
    m.squads[0].link = -1;
    const std::vector<uint8_t> before = Bytes(m);
    std::string error;
    EXPECT_FALSE(MissionFile::Read(bytes, m, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Bytes(m), before);
    // A caller that does not want the reason passes none.
    EXPECT_FALSE(MissionFile::Read(bytes, m, nullptr));
    EXPECT_EQ(Bytes(m), before);
  }
}

// Files of older editors end after a section; what they lack is empty. A file that ends right
// after its squads (and pods) is whole.
TEST(MissionFile, FilesThatEndAtASectionBoundaryLackTheRest) {
  const Mission sample = Sample(MissionFile::kCaptureThePod);
  const std::vector<uint8_t> good = Bytes(sample);
  const Layout at(sample);
  struct Cut {
    size_t size;
    size_t fields, wormholes, barriers, names, triggers;
  };
  // Each size is where one section ends and the next would start. There is no cut between the
  // script names and the text, because names without a text are refused; the two come or go
  // together, and names is 1 only from the triggers offset onward.
  const Cut cuts[] = {
      {at.fields, 0, 0, 0, 0, 0},   {at.wormholes, 1, 0, 0, 0, 0}, {at.barriers, 1, 1, 0, 0, 0},
      {at.scripts, 1, 1, 1, 0, 0},  {at.triggers, 1, 1, 1, 1, 0},  {at.end, 1, 1, 1, 1, 1},
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.size);
    Mission m;
    std::string error;
    // Passing the pointer with a shorter size presents the first part of the good file as a whole
    // one, without a copy.
    ASSERT_TRUE(MissionFile::Read(good.data(), c.size, m, &error)) << error;
    EXPECT_EQ(m.squads.size(), 2u);
    EXPECT_EQ(m.pods.baseCount, 3);
    EXPECT_EQ(m.asteroidFields.size(), c.fields);
    EXPECT_EQ(m.wormholes.size(), c.wormholes);
    EXPECT_EQ(m.barriers.size(), c.barriers);
    EXPECT_EQ(m.scriptNames.size(), c.names);
    // The text has no count of its own in the table: it is present exactly when the names are.
    EXPECT_EQ(m.scriptText.empty(), c.names == 0);
    EXPECT_EQ(m.triggers.size(), c.triggers);
  }
}

TEST(MissionFile, ScriptTextAndItsTerminator) {
  // No scripts: a count of 0, a length of 1 and one zero byte.
  Mission m;
  const std::vector<uint8_t> empty = Bytes(m);
  // In order: game type, squads, fields, wormholes, barriers, script names, text length, the lone
  // terminator and triggers, 33 bytes in all. A default mission has no pod section, which puts the
  // text length at 24 and its zero at 28.
  ASSERT_EQ(empty.size(), 4u + 4 + 4 + 4 + 4 + 4 + 4 + 1 + 4);
  EXPECT_EQ(I32(empty, 24), 1);
  EXPECT_EQ(empty[28], 0);

  // A text stored without its zero, or with a length of 0, reads as it stands.
  const Layout at(m);
  for (const std::string& stored : {std::string("abc"), std::string()}) {
    // Everything before the text length is reused, and the length, text and trigger count are then
    // rebuilt by hand, since the writer would add a terminator.
    std::vector<uint8_t> b(empty.begin(), empty.begin() + at.text);
    b.resize(b.size() + 4);
    PutI32(b, at.text, int32_t(stored.size()));
    b.insert(b.end(), stored.begin(), stored.end());
    // Four zero bytes form a trigger count of 0. They must not be taken for the text's terminator:
    // with a length of 3, the text ends right after its third character.
    b.insert(b.end(), 4, 0);
    Mission back;
    std::string error;
    ASSERT_TRUE(MissionFile::Read(b, back, &error)) << error;
    EXPECT_EQ(back.scriptText, stored);
  }
}

// Under game type 0 the file has no pods, and the layout held before stays.
TEST(MissionFile, AFileWithoutPodsKeepsTheLayoutHeld) {
  Mission held = Sample(MissionFile::kCaptureThePod);
  const std::vector<uint8_t> lms = Bytes(Sample(MissionFile::kLastManStanding));
  std::string error;
  ASSERT_TRUE(MissionFile::Read(lms, held, &error)) << error;
  EXPECT_EQ(held.gameType, MissionFile::kLastManStanding);
  EXPECT_EQ(held.pods.baseCount, 3);
  // This value comes from the mission held before the read, as the file has no pod bytes: base 2,
  // spawn 2 has y = -100 * 2 - 2.
  EXPECT_EQ(held.pods.points[2][2].y, -202.0f);
}

TEST(MissionFile, TheWriterRefusesWhatTheReaderWould) {
  Mission m = Sample(MissionFile::kLastManStanding);
  // The added squads copy the second one, whose link is -1, so the count of 257 is the only rule
  // broken.
  m.squads.resize(257, m.squads[1]);
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(MissionFile::Write(m, out, &error));
  EXPECT_NE(error.find("257 squads"), std::string::npos) << error;
  EXPECT_TRUE(out.empty());

  m = Sample(MissionFile::kDeathmatch);
  // Nine bases are refused under this game type because its pods are written. The same count
  // passes below, where they are skipped.
  m.pods.baseCount = 9;
  EXPECT_FALSE(MissionFile::Write(m, out, &error));
  m = Sample(MissionFile::kLastManStanding);
  m.pods.baseCount = 9;  // not written for this game type
  EXPECT_TRUE(MissionFile::Write(m, out, &error)) << error;
  // This mission was accepted a moment ago, so the 65th trigger alone must cause the refusal.
  m.triggers.resize(65);
  EXPECT_FALSE(MissionFile::Write(m, out, &error));
  m = Sample(MissionFile::kLastManStanding);
  // The explicit length of 16 keeps the final zero, which a plain literal would lose. The text
  // before it is 15 characters, so the zero is character 15, counting from 0.
  m.scriptText = std::string("EveryTurn(t) {}\0", 16);
  EXPECT_FALSE(MissionFile::Write(m, out, &error));
  EXPECT_NE(error.find("zero byte at character 15"), std::string::npos) << error;
}

// A mission is text from a file or a host: its group, design and script names are read plain,
// a byte for a byte (an eight-character group name keeps all eight), the game's own letters
// above 0x7f kept; the script text is the script's and stays as written.
TEST(MissionFile, TheNamesAMissionHoldsAreReadPlain) {
  Mission m = Sample(MissionFile::kCaptureThePod);
  const char kGroup[] = "\x1b[2J\x85\n\xe9\x9b";  // eight bytes: no terminator in the field
  for (MissionFile::Id* id : {&m.squads[0].id, &m.asteroidFields[0].id, &m.wormholes[0].id, &m.barriers[0].id,
                              &m.triggers[0].id})
    std::memcpy(id->data(), kGroup, 8);
  // Eleven bytes take in the terminator. The last three before it are one character in UTF-8, but
  // the name is handled byte by byte: 0x80 is replaced, while 0xe2 and 0xae are kept.
  std::memcpy(m.squads[1].shipTypes[1].data(), "Hor\rnet\xe2\x80\xae", 11);
  // The literal is split after the escape because D is a hex digit and would otherwise be read as
  // part of it.
  ASSERT_TRUE(MissionFile::SetScriptName(m.scriptNames[0], "Scripts\\\x9b""Duel\n.txt"));
  Mission read;
  std::string error;
  ASSERT_TRUE(MissionFile::Read(Bytes(m), read, &error)) << error;
  for (const MissionFile::Id& id : {read.squads[0].id, read.asteroidFields[0].id, read.wormholes[0].id,
                                    read.barriers[0].id, read.triggers[0].id})
    EXPECT_EQ(MissionFile::IdText(id), "?[2J??\xe9?");
  EXPECT_STREQ(read.squads[1].shipTypes[1].data(), "Hor?net\xe2?\xae");
  EXPECT_STREQ(read.squads[1].shipTypes[0].data(), "Random");
  EXPECT_EQ(MissionFile::ScriptNameText(read.scriptNames[0]), "Scripts\\?Duel?.txt");
  EXPECT_EQ(read.scriptText, m.scriptText);
}

TEST(MissionFile, IdsAndNamesFitTheirFields) {
  MissionFile::Id id{};
  EXPECT_TRUE(MissionFile::SetId(id, "ABCDEFGH"));
  EXPECT_EQ(MissionFile::IdText(id), "ABCDEFGH");
  // An id may fill all eight bytes without a terminator, so nine characters is the first length
  // refused.
  EXPECT_FALSE(MissionFile::SetId(id, "ABCDEFGHI"));
  EXPECT_TRUE(MissionFile::SetId(id, ""));
  EXPECT_EQ(id[0], '\0');
  MissionFile::ScriptName name{};
  // A script name keeps one of its 32 bytes for the terminator, unlike an id, so 31 characters fit
  // and 32 do not.
  EXPECT_TRUE(MissionFile::SetScriptName(name, std::string(31, 'x')));
  EXPECT_FALSE(MissionFile::SetScriptName(name, std::string(32, 'x')));
}

}  // namespace
