/*
 * Runs the vqmission program to build mission files from JSON sources and to dump them back, and
 * checks the results against the MissionFile reader and writer that the test calls directly. This
 * outside view matters because a build and a dump that shared a mistake would still agree with
 * each other. Vqmission starts the tool and ReadMission loads what it built. The tests cover a
 * full source, left-out fields, joined scripts, refused sources and outputs, damaged files, and
 * random missions that must come back byte for byte.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/world/MissionFile.h"
#include "support/TempDir.h"
#include "support/RunProgram.h"

namespace {

struct ToolRun {
  int status;
  std::string output;  // stdout and stderr together
};

// Standard error is joined to the output, so a test that expects an exact dump or an empty output
// also proves that no message was printed. The arguments are not quoted, so the paths must hold no
// spaces.
ToolRun Vqmission(const std::string& args) {
  const std::string command = std::string(VQMISSION_PROGRAM) + " " + args + " 2>&1";
  ToolRun run{-1, {}};
  run.output = RunCommand(command, &run.status);
  return run;
}

// A failed read is recorded but does not stop the test, since the function still has to return a
// mission. Callers that index into a list whose length is in doubt assert its size first.
MissionFile::Mission ReadMission(const std::string& path) {
  const std::string text = ReadBytes(path);
  MissionFile::Mission m;
  std::string error;
  EXPECT_TRUE(MissionFile::Read(reinterpret_cast<const uint8_t*>(text.data()), text.size(), m, &error)) << error;
  return m;
}

// Every field away from its default, in the printer's own form: dump must give it back as is.
const char* const kFullSource = R"({
  "gameType": "Capture the Pod",
  "squads": [
    {"position": [-600.5, 120], "facing": [0.6, 0.8], "ships": 2, "types": ["Hornet", "Random", "Wasp"], "team": "TURQ", "link": 1, "arrival": 4, "offsets": [[-30, 0], [30, 0], [1.5, -2.25], [0, 0], [-0.0, 1e-07]], "unpickable": true, "id": "ALPHAONE"},
    {"position": [1000, -1000], "ships": 5, "team": "GRAY", "link": 1, "arrival": -3, "unpickable": 2, "id": "B"}
  ],
  "pods": [
    {"position": [-700, 0, 5], "spawns": [{"position": [-700, -100], "facing": [0, -1]}, {"position": [-700, 100], "facing": [0, 1]}, {"position": [-650, 0], "facing": [1, 0]}]},
    {"position": [700, 0], "spawns": [{"position": [700, 100], "facing": [0, 1]}, {"position": [700, -100], "facing": [0, -1]}, {"position": [650, 0], "facing": [-1, 0]}]}
  ],
  "asteroidFields": [
    {"position": [0, 0], "radius": 250, "value": 0.5, "id": "ROCKS"},
    {"position": [-1000, 1000], "radius": 100}
  ],
  "wormholes": [
    {"position": [-850, 850], "group": 7, "id": "HOLE"}
  ],
  "barriers": [
    {"from": [-1200, 0], "to": [0, 333.33334], "hitsShips": false, "hitsMissiles": false, "hitsPhased": 3, "letsThrough": "ORANGE", "bounce": 1.25, "spinning": -45, "spinOffset": 12, "velocity": [0, 40], "damage": -2, "id": "WALL"}
  ],
  "scripts": ["Scripts\\One.txt", "Two.txt"],
  "scriptText": "Line one\r\n\"quoted\" \\ back\tslash\r\n\u0001é\r\n",
  "triggers": [
    {"position": [10, -20], "size": [40, 60, 1], "direction": [1, 0], "circular": false, "id": "GATE"}
  ]
}
)";

TEST(Vqmission, DumpPrintsTheSourceBackAndBuildMakesTheSameBytesFromIt) {
  TempDir dir;
  WriteBytes(dir.File("full.json"), kFullSource);
  // The source names script files that do not exist in the folder. The build succeeds because
  // scriptText is given, so the text is taken from there and nothing has to be read.
  ToolRun build = Vqmission("build " + dir.File("full.json") + " " + dir.File("full.mis"));
  ASSERT_EQ(build.status, 0) << build.output;
  EXPECT_EQ(build.output, "");
  ToolRun dump = Vqmission("dump " + dir.File("full.mis"));
  ASSERT_EQ(dump.status, 0) << dump.output;
  EXPECT_EQ(dump.output, kFullSource);

  const MissionFile::Mission m = ReadMission(dir.File("full.mis"));
  ASSERT_EQ(m.squads.size(), 2u);
  // The stored numbers are checked as well as the dump, since a wrong team number used both ways
  // would print back correctly. TURQ is 5 here and ORANGE, the barrier's letsThrough, is 6.
  EXPECT_EQ(m.squads[0].team, 5);
  // The source's true is stored as 1, while the second squad's 2 has to survive as a number.
  EXPECT_EQ(m.squads[0].unpickable, 1);
  EXPECT_EQ(m.squads[1].unpickable, 2);
  // Negative zero compares equal to zero, so only the sign bit shows whether it was kept.
  EXPECT_EQ(std::signbit(m.squads[0].offsets[4][0]), true);
  EXPECT_EQ(m.barriers[0].team, 6);
  EXPECT_EQ(m.barriers[0].hitsPhased, 3);
  EXPECT_EQ(m.pods.spawnsPerBase, 3);
  // The script text holds one byte for each character: the é of the source becomes the single byte
  // E9.
  EXPECT_EQ(m.scriptText, "Line one\r\n\"quoted\" \\ back\tslash\r\n\x01\xe9\r\n");
}

// A source says only what differs from a new record of the editor.
TEST(Vqmission, LeftOutFieldsTakeTheEditorsNewRecordValues) {
  TempDir dir;
  WriteBytes(dir.File("small.json"), R"({"gameType": "Deathmatch",
    "squads": [{"position": [0, 0]}, {"position": [1, 1], "ships": 4}],
    "pods": [{"position": [-700, 0], "spawns": [{"position": [-700, -100], "facing": [0, -1]}]},
             {"position": [700, 0], "spawns": [{"position": [700, 100], "facing": [0, 1]}]}],
    "asteroidFields": [{"position": [5, 5]}], "wormholes": [{"position": [6, 6]}],
    "barriers": [{"from": [0, 0], "to": [0, 100]}], "triggers": [{"position": [7, 7]}]})");
  ToolRun build = Vqmission("build " + dir.File("small.json") + " " + dir.File("small.mis"));
  ASSERT_EQ(build.status, 0) << build.output;
  const MissionFile::Mission m = ReadMission(dir.File("small.mis"));
  const MissionFile::SquadRecord& s = m.squads[0];
  EXPECT_EQ(s.facing.y, -1.0f);
  EXPECT_EQ(s.shipCount, 3);
  for (const auto& type : s.shipTypes) EXPECT_STREQ(type.data(), "Random");
  EXPECT_EQ(s.team, 0);
  EXPECT_EQ(s.link, -1);
  EXPECT_EQ(s.arrival, 0);
  EXPECT_EQ(s.unpickable, 0);
  EXPECT_EQ(s.id[0], '\0');
  // The five-ship formation, 60 apart, the wings trailing at 10 degrees.
  EXPECT_FLOAT_EQ(s.offsets[1][0], 59.088463f);
  EXPECT_FLOAT_EQ(s.offsets[1][1], 10.418891f);
  // The fifth slot lies twice as far out as the second and on the other side: 60 * cos(10°) =
  // 59.088 across and 60 * sin(10°) = 10.419 back, both doubled, with the first one negated.
  EXPECT_FLOAT_EQ(s.offsets[4][0], -2 * 59.088463f);
  EXPECT_FLOAT_EQ(s.offsets[4][1], 2 * 10.418891f);
  // Four ships: the four-ship formation, the fifth slot as the five-ship one.
  EXPECT_EQ(m.squads[1].offsets[0][0], -30.0f);
  // The fourth slot is one wing step beyond a ship at 30: 30 + 59.088 = 89.088. The first slot at
  // -30 is the other half of the 60 between the inner pair.
  EXPECT_FLOAT_EQ(m.squads[1].offsets[3][0], (0.5f + 59.088463f / 60) * 60);
  EXPECT_FLOAT_EQ(m.squads[1].offsets[4][0], -2 * 59.088463f);
  EXPECT_EQ(m.asteroidFields[0].radius, 100.0f);
  EXPECT_EQ(m.asteroidFields[0].value, MissionFile::kAsteroidFieldValue);
  EXPECT_EQ(m.wormholes[0].group, 0);
  const MissionFile::BarrierRecord& b = m.barriers[0];
  // Three flags that each default to 1 add up to 3.
  EXPECT_EQ(b.hitsShips + b.hitsMissiles + b.hitsPhased, 3);
  EXPECT_EQ(b.team, -1);
  EXPECT_EQ(b.bounce + b.spinning + b.spinOffset + float(b.damage), 0.0f);
  const MissionFile::TriggerRecord& t = m.triggers[0];
  EXPECT_EQ(t.size.x, 100.0f);
  EXPECT_EQ(t.size.y, 100.0f);
  EXPECT_EQ(t.direction.y, 1.0f);
  EXPECT_EQ(t.circular, 1);
  EXPECT_TRUE(m.scriptNames.empty());
  EXPECT_EQ(m.scriptText, "");
}

// The text is joined as the editor joins it: each named file, then CR LF.
TEST(Vqmission, ScriptFilesAreJoinedFromBesideTheSource) {
  TempDir dir;
  WriteBytes(dir.File("m/Scripts/a.txt"), "A();\n");
  WriteBytes(dir.File("m/b.txt"), "B();");
  // The source stands in the folder m and the mission is built outside it, so the scripts are
  // found only if their names are resolved from the source's folder. The backslash in a name must
  // work as a folder separator.
  WriteBytes(dir.File("m/map.json"),
            R"({"gameType": "Last Man Standing", "squads": [], "scripts": ["Scripts\\a.txt", "b.txt"]})");
  ToolRun build = Vqmission("build " + dir.File("m/map.json") + " " + dir.File("map.mis"));
  ASSERT_EQ(build.status, 0) << build.output;
  const MissionFile::Mission m = ReadMission(dir.File("map.mis"));
  // The first file's own line feed is kept and CR LF follows it, while the second file, which ends
  // without a line break, gets just the CR LF.
  EXPECT_EQ(m.scriptText, "A();\n\r\nB();\r\n");
  ASSERT_EQ(m.scriptNames.size(), 2u);
  EXPECT_EQ(MissionFile::ScriptNameText(m.scriptNames[0]), "Scripts\\a.txt");
}

// Each source is meant to hold a single fault, so the message found belongs to the rule under
// test. A case passes only if the exit status is 1, the output starts with the program and source
// names, the reason appears, and no mission file has been made.
TEST(Vqmission, BadSourcesAreRefusedWithTheReasonAndWriteNothing) {
  struct Case {
    std::string source;
    std::string message;
  };
  const std::string squad = R"({"position": [0, 0]})";
  std::string many = R"({"gameType": "Last Man Standing", "squads": [)";
  // 257 squads are one more than the limit of 256.
  for (int i = 0; i < 257; ++i) many += (i ? "," : "") + squad;
  many += "]}";
  // The opening brace is left unclosed here; every case that uses this prefix adds its own fields
  // and the closing brace.
  const std::string lms = R"({"gameType": "Last Man Standing", )";
  // Two bases meet the lower limit of 2 to 8, so the game type is the only thing left to refuse.
  const std::string pods = R"("pods": [{"position": [0, 0], "spawns": [{"position": [0, 0], "facing": [0, 1]}]}, )"
                           R"({"position": [1, 0], "spawns": [{"position": [0, 0], "facing": [0, 1]}]}])";
  // Several cases sit just past a limit. With one squad a link may be -1 or 0, so 1 is refused,
  // although the two squads of the full source may use it. TOOLONGID has 9 characters against 8,
  // 1e39 is above the largest float of about 3.4e38, and the last text is 65536 bytes against
  // 65535. The misspelt "postion" is deliberate: an unknown key must be reported and not passed
  // over.
  const Case cases[] = {
      {"{", "parse error"},
      {R"({"squads": []})", "\"gameType\" is missing"},
      {R"({"gameType": "Capture the Flag"})", "gameType"},
      {many, "at most 256 squads"},
      {(lms + R"("squads": [{"position": [0, 0], "postion": [1, 1]}]})"), "unknown field \"postion\""},
      {(lms + R"("squads": [{"position": [1000.5, 0]}]})"), "outside the map"},
      {(lms + R"("squads": [{"position": [0, 0], "team": "PINK"}]})"), "\"PINK\" is not a team"},
      {(lms + R"("squads": [{"position": [0, 0], "ships": 6}]})"), "6 is not 1 to 5"},
      {(lms + R"("squads": [{"position": [0, 0], "link": 1}]})"), "1 is not -1 to 0"},
      {(lms + R"("squads": [{"position": [0, 0], "id": "TOOLONGID"}]})"), "at most 8 characters"},
      {(lms + R"("squads": [{"position": [0, "x"]}]})"), "expected a number"},
      {(lms + R"("squads": [{"position": [0, 1e39]}]})"), "does not fit a float"},
      {(lms + pods + "}"), "only Capture the Pod and Deathmatch have pods"},
      {R"({"gameType": "Capture the Pod"})", "needs its pod bases"},
      {(R"({"gameType": "Deathmatch", "pods": [{"position": [0, 0], "spawns": []}]})"), "2 to 8"},
      {(lms + R"("asteroidFields": [{"position": [0, -1001]}]})"), "asteroid field 0: the position lies outside"},
      {(lms + R"("wormholes": [{"position": [0, 0], "group": 8}]})"), "8 is not 0 to 7"},
      {(lms + R"("triggers": [{"position": [2000, 0]}]})"), "trigger 0: the position lies outside"},
      {(lms + R"("barriers": [{"from": [0, 0]}]})"), "\"to\" is missing"},
      {(lms + R"("scripts": ["Missing.txt"]})"), "cannot read the script file Missing.txt"},
      {(lms + R"("scripts": ["Scripts\\A name longer than thirty-one.txt"], "scriptText": ""})"), "at most 31"},
      {(lms + R"("scriptText": "\u0100"})"), "above U+00FF"},
      {(lms + "\"scriptText\": \"" + std::string(65536, 'x') + "\"}"), "longer than 65535"},
  };
  // The folder is shared by all cases, so a mission file written by one of them would also fail
  // the cases after it.
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    WriteBytes(dir.File("bad.json"), c.source);
    ToolRun build = Vqmission("build " + dir.File("bad.json") + " " + dir.File("bad.mis"));
    EXPECT_EQ(build.status, 1);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(build.output.rfind("vqmission: " + dir.File("bad.json") + ": ", 0), 0u) << build.output;
    EXPECT_NE(build.output.find(c.message), std::string::npos) << build.output;
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.mis")));
  }
}

// A mission built onto a FIFO, or through a link to one, is refused on standard error, saying
// what stands there, and the FIFO stays one; a link to a file is written through.
TEST(Vqmission, ABuildOntoAFifoIsRefusedAndALinkToAFileIsWrittenThrough) {
  TempDir dir;
  WriteBytes(dir.File("map.json"), R"({"gameType": "Last Man Standing"})");
  // Nothing reads from this FIFO. Opening it for writing in the usual way would block until a
  // reader came, so the tool has to find out what stands there before it opens the output.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0666), 0);
  std::filesystem::create_symlink(dir.File("pipe"), dir.File("linked.mis"));
  std::filesystem::create_symlink(dir.File("real"), dir.File("real.mis"));
  WriteBytes(dir.File("real"), "old");
  const std::pair<std::string, std::string> refused[] = {
      {dir.File("pipe"), dir.File("pipe") + " is a FIFO, not a regular file"},
      {dir.File("linked.mis"), "the symbolic link " + dir.File("linked.mis") + " leads to a FIFO, not a regular file"},
  };
  for (const auto& [out, reason] : refused) {
    const ToolRun build = Vqmission("build " + dir.File("map.json") + " " + out);
    EXPECT_EQ(build.status, 1);
    // The whole output is compared: the path as given on the command line, then the reason, which
    // for the link names the link and what it leads to.
    EXPECT_EQ(build.output, "vqmission: " + out + ": cannot write the mission file: " + reason + "\n");
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir.File("pipe")));
  const ToolRun build = Vqmission("build " + dir.File("map.json") + " " + dir.File("real.mis"));
  EXPECT_EQ(build.status, 0) << build.output;
  // The link must still be a link and its target must hold the new mission. A tool that put a
  // fresh file in the link's place would leave "old" in the target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("real.mis")));
  EXPECT_EQ(ReadMission(dir.File("real")).gameType, MissionFile::kLastManStanding);
}

// Each damaged image goes first through the reader in the test and then through the tool, and the
// tool must print the reader's own message after its name and the path. The expected texts
// therefore follow the reader when its wording changes.
TEST(Vqmission, DamagedMissionFilesAreRefusedWithTheReadersMessage) {
  TempDir dir;
  WriteBytes(dir.File("full.json"), kFullSource);
  ASSERT_EQ(Vqmission("build " + dir.File("full.json") + " " + dir.File("full.mis")).status, 0);
  const std::string good = ReadBytes(dir.File("full.mis"));
  std::string capacity = good;
  // The two bytes make 0x0101 = 257, one past the limit of 256, where the undamaged file counts 2.
  capacity[4] = char(0x01);  // 257 squads
  capacity[5] = char(0x01);
  // In turn: a file cut short, a count over the limit, one byte too many at the end, and an empty
  // file.
  const std::string damaged[] = {good.substr(0, 500), capacity, good + "x", ""};
  for (const std::string& bytes : damaged) {
    MissionFile::Mission ignored;
    std::string message;
    ASSERT_FALSE(MissionFile::Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ignored, &message));
    WriteBytes(dir.File("bad.mis"), bytes);
    ToolRun dump = Vqmission("dump " + dir.File("bad.mis"));
    EXPECT_EQ(dump.status, 1);
    EXPECT_EQ(dump.output, "vqmission: " + dir.File("bad.mis") + ": " + message + "\n");
  }
  WriteBytes(dir.File("bad.mis"), capacity);
  EXPECT_NE(Vqmission("dump " + dir.File("bad.mis")).output.find("257 squads"), std::string::npos);
  // A file that cannot be read gives status 1, like a damaged one. Status 2 is for a command line
  // that is itself wrong: a missing argument or an unknown command.
  EXPECT_EQ(Vqmission("dump " + dir.File("absent.mis")).status, 1);
  EXPECT_EQ(Vqmission("dump").status, 2);
  EXPECT_EQ(Vqmission("build only-one-argument").status, 2);
  EXPECT_EQ(Vqmission("pack a b").status, 2);
}

// Random records with awkward floats go through dump and build unchanged, byte for byte. A
// mission's figures are finite and within the world's reach (10000 from its centre).
TEST(Vqmission, RandomMissionsSurviveDumpAndBuild) {
  // The fixed seed gives the same missions on each run, so a failure can be repeated. Adding or
  // removing a call to gen changes all values drawn after it.
  std::mt19937 gen(26);
  // About a third of the values come from the list: both zeros, the smallest normal and subnormal
  // floats, and figures at or near the limit of 10000. The others are random bit patterns, which
  // spread over all exponents where a uniform range would almost never give a tiny number. The
  // negated comparison also draws again for NaN, since every comparison with NaN is false.
  auto anyFloat = [&]() {
    const float awkward[] = {0.0f, -0.0f, 1e-7f, -10000.0f, 1.17549435e-38f, 1e-45f, 0.1f, 9999.999f, 8191.0005f};
    if (gen() % 3 == 0) return awkward[gen() % std::size(awkward)];
    float f;
    do {
      const uint32_t bits = gen();
      std::memcpy(&f, &bits, 4);
    } while (!(std::fabs(f) <= 10000.0f));
    return f;
  };
  // Positions that must lie on the map stay within 1000 of its centre; the build refuses one
  // outside it.
  auto inside = [&]() { return std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(gen); };
  // A field's radius is held to the board's diagonal.
  auto radius = [&]() {
    // The board is 2000 on a side, so its diagonal is about 2828.4, which 2829 rounds up.
    const float awkward[] = {0.0f, -0.0f, 1e-45f, 1.17549435e-38f, 0.1f, 2829.0f};
    if (gen() % 3 == 0) return awkward[gen() % std::size(awkward)];
    return std::uniform_real_distribution<float>(0.0f, 2829.0f)(gen);
  };
  // The length runs from 0 to 8, the longest id a source may give. The array starts zeroed, so the
  // unused places are the same in both files.
  auto id = [&]() {
    MissionFile::Id out{};
    const size_t n = gen() % 9;
    for (size_t i = 0; i < n; ++i) out[i] = char('A' + gen() % 26);
    return out;
  };
  TempDir dir;
  for (int round = 0; round < 4; ++round) {
    MissionFile::Mission m;
    m.gameType = int32_t(gen() % 3);
    for (int i = 0, n = int(gen() % 6); i < n; ++i) {
      MissionFile::SquadRecord s;
      s.position = {inside(), inside(), anyFloat()};
      // The third component stays 0 because the sources give a facing as two numbers.
      s.facing = {anyFloat(), anyFloat(), 0.0f};
      s.shipCount = int32_t(1 + gen() % 5);
      for (auto& type : s.shipTypes) std::snprintf(type.data(), type.size(), "%s", gen() % 2 ? "Random" : "Ship X");
      s.team = int32_t(gen() % 8);
      // The link runs from -1 to n - 1: with three squads, gen() % 4 gives 0 to 3 and the link is
      // -1 to 2. The cast comes before the subtraction, which would wrap round in unsigned
      // arithmetic.
      s.link = int32_t(gen() % (n + 1)) - 1;
      s.arrival = int8_t(gen());
      for (auto& o : s.offsets) o = {anyFloat(), anyFloat()};
      s.unpickable = uint8_t(gen() % 3);
      s.id = id();
      m.squads.push_back(s);
    }
    // The counts keep to 2 to 8 bases with 1 to 4 spawns each. The loops below fill every slot of
    // both tables, whatever these counts are.
    m.pods.baseCount = uint8_t(2 + gen() % 7);
    m.pods.spawnsPerBase = uint8_t(1 + gen() % 4);
    for (auto& row : m.pods.points)
      for (auto& p : row) p = {anyFloat(), anyFloat(), anyFloat()};
    for (auto& row : m.pods.facings)
      for (auto& p : row) p = {anyFloat(), anyFloat(), 0.0f};
    for (int i = 0, n = int(gen() % 4); i < n; ++i)
      m.asteroidFields.push_back({{inside(), inside(), 0.0f}, radius(), anyFloat(), id()});
    for (int i = 0, n = int(gen() % 4); i < n; ++i)
      m.wormholes.push_back({{inside(), inside(), anyFloat()}, int32_t(gen() % 8), id()});
    for (int i = 0, n = int(gen() % 4); i < n; ++i) {
      MissionFile::BarrierRecord b;
      b.from = {anyFloat(), anyFloat(), 0.0f};
      b.to = {anyFloat(), anyFloat(), anyFloat()};
      // Any byte is allowed here, not only 0 and 1, so the dump has to keep the number itself and
      // not just whether it is set.
      b.hitsShips = uint8_t(gen());
      b.hitsMissiles = uint8_t(gen() % 2);
      b.hitsPhased = uint8_t(gen() % 2);
      b.team = int8_t(int(gen() % 9) - 1);
      b.bounce = anyFloat();
      b.spinning = anyFloat();
      b.spinOffset = anyFloat();
      b.velocity = {anyFloat(), anyFloat(), anyFloat()};
      b.damage = int8_t(gen());
      b.id = id();
      m.barriers.push_back(b);
    }
    for (int i = 0, n = int(gen() % 3); i < n; ++i) {
      MissionFile::ScriptName name{};
      // No such files are made, so the rebuild depends on the dump carrying the script text as
      // well as the names.
      MissionFile::SetScriptName(name, "S" + std::to_string(gen() % 1000) + ".txt");
      m.scriptNames.push_back(name);
    }
    // Any byte but a zero, which no script text holds.
    for (int i = 0, n = int(gen() % 300); i < n; ++i) m.scriptText += char(1 + gen() % 255);
    for (int i = 0, n = int(gen() % 4); i < n; ++i)
      m.triggers.push_back({{inside(), inside(), 0.0f}, {anyFloat(), anyFloat(), anyFloat()},
                            {anyFloat(), anyFloat(), anyFloat()}, uint8_t(gen() % 3), id()});

    std::vector<uint8_t> bytes;
    std::string error;
    // The first file comes from the library's writer and not from the tool, so the bytes compared
    // at the end have a separate origin.
    ASSERT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
    WriteBytes(dir.File("r.mis"), std::string(bytes.begin(), bytes.end()));
    ToolRun dump = Vqmission("dump " + dir.File("r.mis"));
    ASSERT_EQ(dump.status, 0) << dump.output;
    WriteBytes(dir.File("r.json"), dump.output);
    ToolRun build = Vqmission("build " + dir.File("r.json") + " " + dir.File("r2.mis"));
    ASSERT_EQ(build.status, 0) << build.output;
    const std::string again = ReadBytes(dir.File("r2.mis"));
    // Comparing bytes is stricter than comparing fields, as it also tells -0.0 from 0.0 and covers
    // any padding in the records. On a failure the dump is printed, which shows the values of that
    // round.
    EXPECT_EQ(again, std::string(bytes.begin(), bytes.end())) << dump.output;
  }
}

}  // namespace
