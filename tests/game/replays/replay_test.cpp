// The recording's file and copy, and saving it under another name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "game/world/PlayerTable.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/MissionLoad.h"
#include "game/world/WorldTables.h"

namespace {

// Each case works in a folder of its own.
class ReplayFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    dir_ = home_ + "/replay_" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::system(("rm -rf '" + dir_ + "'").c_str());
    mkdir(dir_.c_str(), 0755);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Match::TurnCounter = -1;  // no match running, whatever an earlier test left
    Replay::ForgetRecording();  // nor a recording an earlier case cut short
  }
  void TearDown() override {
    Replay::Close();
    Match::SetNetworkMode(0);
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }
  static bool Exists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
  }
  static void Touch(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string home_, dir_;
};

TEST_F(ReplayFiles, SaveAsNeverReplacesAndTriesPrefixes) {
  Touch("TempRep.rep", "match");
  Touch("Replay.rep", "older");
  Touch("1Replay.rep", "older too");
  EXPECT_EQ(Replay::SaveAs("Replay.rep"), 0);
  EXPECT_EQ(Read("2Replay.rep"), "match");
  EXPECT_EQ(Read("Replay.rep"), "older");
  EXPECT_FALSE(Exists("TempRep.rep"));
  // Nothing left to save.
  EXPECT_EQ(Replay::SaveAs("Other.rep"), -1);
  EXPECT_FALSE(Exists("Other.rep"));
}

TEST_F(ReplayFiles, TheHostsCopyStopsAtItsBoundAndTheFileGoesOn) {
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
    Mission::SquadCount = 0;
    Mission::AsteroidFieldCount = 0;
    Mission::ClearFeatures();
  }
  Match::SetNetworkMode(2);
  Replay::WriteReplayHeader(77);
  const size_t header = Read("TempRep.rep").size();
  EXPECT_EQ(header, 25740u + 4 + 4 + 4 + 16);
  EXPECT_EQ(Replay::MirrorCopy().size(), header);
  // 24-byte log-in records until the copy would pass 512,000 bytes.
  const size_t fit = (Replay::kMirrorBytes - header) / 24;
  for (size_t i = 0; i < fit; ++i) Replay::WriteLogIn("Someone");
  EXPECT_TRUE(Replay::MirrorUsable());
  EXPECT_EQ(Replay::MirrorCopy().size(), header + fit * 24);
  Replay::WriteLogIn("One too many");
  EXPECT_FALSE(Replay::MirrorUsable());
  EXPECT_TRUE(Replay::MirrorCopy().empty());
  EXPECT_EQ(Read("TempRep.rep").size(), header + (fit + 1) * 24);
}

TEST_F(ReplayFiles, AHeaderThatCannotBeWrittenLeavesNoFile) {
  // A folder of the file's name: the header cannot be written, and no record may create a
  // file without it.
  mkdir("TempRep.rep", 0755);
  Match::SetNetworkMode(0);
  Replay::WriteReplayHeader(1);
  Replay::WriteLogOut(0);
  struct stat st;
  ASSERT_EQ(stat("TempRep.rep", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  rmdir("TempRep.rep");
  Replay::WriteLogOut(0);
  EXPECT_FALSE(Exists("TempRep.rep"));
}

// A replay is a file players trade: a difficulty the settings button never gives, or an
// asteroid field larger than the board, refuses the file and changes nothing.
TEST_F(ReplayFiles, OutsideNumbersRefuseTheFileAndChangeNothing) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings = Match::GameSettings();
    Mission::GameType = 0;
    Mission::SquadCount = 0;
    Mission::AsteroidFieldCount = 1;
    Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
    Mission::AsteroidFields[0].radius = 150.0f;
  }
  Match::SetNetworkMode(0);
  Replay::WriteReplayHeader(5);
  Replay::Close();
  const std::string good = Read("TempRep.rep");
  const size_t difficultyAt = 8 + 32 * Match::PlayerRecord::kBytes + 4;
  const size_t radiusAt = Replay::kHeaderBytes + 8 + 4 + 12;
  ASSERT_GT(good.size(), radiusAt + 4);
  const struct {
    const char* name;
    size_t at;
    float value;
    const char* reason;
  } table[] = {
      {"difficulty NaN", difficultyAt, std::nanf(""), "difficulty"},
      {"difficulty -2e9", difficultyAt, -2e9f, "difficulty"},
      {"difficulty 95", difficultyAt, 95.0f, "difficulty"},
      {"difficulty 100", difficultyAt, 100.0f, "difficulty"},
      {"radius 3e9", radiusAt, 3e9f, "radius"},
      {"radius 2830", radiusAt, 2830.0f, "radius"},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    uint32_t bits;
    std::memcpy(&bits, &c.value, 4);
    for (int i = 0; i < 4; ++i) bytes[c.at + size_t(i)] = char(bits >> (8 * i));
    Touch("Bad.rep", bytes);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.difficulty = 40.0f;
      Mission::AsteroidFields[0].radius = 77.0f;
    }
    std::string error;
    EXPECT_FALSE(Replay::StartPlayback("Bad.rep", &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(Match::SettingsNow().difficulty, 40.0f);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      EXPECT_EQ(Mission::AsteroidFields[0].radius, 77.0f);
    }
    EXPECT_EQ(Match::TurnCounter, -1);
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings = Match::GameSettings();
    Mission::AsteroidFieldCount = 0;
  }
}

// A turn snapshot that sends a ship to no place in the world (no number, infinite, past the
// world's reach) or fills a launcher with an entry no ship has refuses the file: played, the
// ship would fly on it. The snapshot as a match writes it plays.
TEST_F(ReplayFiles, ASnapshotGivingAShipNoPlaceOrNoLauncherRefusesTheFile) {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
    Match::Settings = Match::GameSettings();
    Mission::GameType = 0;
    Mission::SquadCount = 0;
    Mission::AsteroidFieldCount = 0;
  }
  Match::SetNetworkMode(0);
  Replay::WriteReplayHeader(5);
  Replay::Close();
  const std::string head = Read("TempRep.rep");
  Replay::Records::Tagged snapshot;
  snapshot.tag = 1;
  Replay::Records::Ship ship;
  ship.id = 7;
  ship.destX = 990.0f;
  ship.destY = -1200.0f;
  ship.launchers = {-4, -3, -2, -1, 0, 39, 40, 44, -1, -1};
  snapshot.ships = {ship};
  Core::ByteWriter w;
  Core::Write(w, snapshot, Replay::Records::TaggedFields);
  const std::vector<uint8_t> honest = w.take();
  std::string error;
  EXPECT_TRUE(Replay::CheckRecords(Core::ByteReader(honest), 1, &error)) << error;

  constexpr size_t kDestX = 8, kDestY = 12, kLaunchers = 17;  // in the record, after its tag
  auto f32 = [](float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return std::vector<uint8_t>{uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
  };
  const struct {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  } table[] = {
      {"destination x no number", kDestX, f32(std::nanf(""))},
      {"destination y infinite", kDestY, f32(-INFINITY)},
      {"destination x 3e38", kDestX, f32(3e38f)},
      {"destination y just past the reach", kDestY, f32(10000.5f)},
      {"launcher entry 45", kLaunchers + 3, {45}},
      {"launcher entry -5", kLaunchers, {0xFB}},
      {"launcher entry 127", kLaunchers + 9, {127}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> record = honest;
    std::copy(c.bytes.begin(), c.bytes.end(), record.begin() + long(c.at));
    EXPECT_FALSE(Replay::CheckRecords(Core::ByteReader(record), 1, &error));
    EXPECT_NE(error.find("a turn snapshot gives a ship a destination outside the world or a launcher entry no ship has"),
              std::string::npos)
        << error;
    Touch("Bad.rep", head + std::string(record.begin(), record.end()));
    error.clear();
    EXPECT_FALSE(Replay::StartPlayback("Bad.rep", &error));
    EXPECT_NE(error.find("a turn snapshot"), std::string::npos) << error;
    EXPECT_EQ(Match::TurnCounter, -1);
  }
}

}  // namespace
