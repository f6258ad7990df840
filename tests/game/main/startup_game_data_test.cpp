// The game data at the real game's start-up: a missing or damaged "GameData.dat" gives way to
// a copy of the backup beside it when that one loads, and the player is told; with no game data at all
// the game runs on to its menu, says so, and starts no match until a file has loaded.
// Screenshots: StartupGameData-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ScreenScript.h"
#include "engine/core/Kernel.h"
#include "game/main/Game.h"
#include "game/world/GameData.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/PlayerTable.h"
#include "support/Drawing.h"
#include "support/KilledWriter.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kRestored = "GameData.dat was damaged: the backup was restored.";
const std::string kMissing = "GameData.dat is missing or damaged.";

std::string BuiltGameData() { return ReadBytes(VQ_GAME_DIR "/GameData.dat"); }

// A game folder whose game data is the test's own: the built folder linked but for its
// "GameData.dat", which the case writes (or leaves out, given null), and the backup beside it.
void GameFolderWith(const TempDir& dir, const std::string* gameData, const std::string& backup) {
  LinkGameFolder(dir.path());
  fs::remove(dir.File("GameData.dat"));
  if (gameData != nullptr) WriteBytes(dir.File("GameData.dat"), *gameData);
  WriteBytes(dir.File("BACKUP_GameData.dat"), backup);
}

// Runs the game up to its splash screen in the folder, and checks that the backup's tables
// are in use and the restore was said.
void StartUpRestoring(const TempDir& dir, const std::string& shot) {
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shot);
  s->Until([] { return Kernel::FindThread("Splash Screen") != nullptr; }, "the splash");
  s->Do([] {
    EXPECT_GT(Items::Current().designCount, 0) << "the backup's tables are in use";
    EXPECT_FALSE(Game::GameDataMissing());
    EXPECT_EQ(ConsoleLines(kRestored), 1) << "the console line";
    EXPECT_EQ(ConsoleLines("[Error] " + kRestored), 1) << "the message box";
    EXPECT_EQ(ConsoleLines("[Error] " + kMissing), 0);
  });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });
  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
}

// The backup is copied into place and stays: a second damage is restored as the first was.
// A start also clears what saves killed at work left beside the files the game keeps, and in
// the folders below the game folder.
TEST(StartupGameData, AMissingOrDamagedFileGivesWayToAGoodBackupAndThePlayerIsTold) {
  const std::string good = BuiltGameData();
  ASSERT_FALSE(good.empty());
  const std::string damaged = "13 bytes text";
  struct Case {
    const char* what;
    const std::string* gameData;  // null: no file
  };
  const Case cases[] = {{"damaged", &damaged}, {"missing", nullptr}};
  const std::vector<std::string> stale = {"LoginData.dat.vqtmpa1b2c3", "GameData.dat.vqtmpzz0000",
                                          "Console.txt.vqtmp999999", "Mine.rep.vqtmpqwerty"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    GameFolderWith(dir, c.gameData, good);
    WriteBytes(dir.File("LoginData.dat"), "saved login");
    for (const std::string& name : stale) WriteBytes(dir.File(name), "half a sav");
    // In a folder of missions: a killed save's file goes, a save at work keeps its own.
    fs::create_directory(dir.File("Missions"));
    KilledWhileWriting(dir.File("Missions/Kept.mis").c_str());
    FileSys::File live;
    ASSERT_TRUE(live.Open(dir.File("Missions/Live.mis").c_str(), FileSys::File::kWrite, false));
    live.Write("live", 4);
    StartUpRestoring(dir, std::string("StartupGameData-") + c.what);
    EXPECT_TRUE(ReadBytes(dir.File("GameData.dat")) == good) << "the backup in its place";
    EXPECT_TRUE(ReadBytes(dir.File("BACKUP_GameData.dat")) == good) << "the backup stays";
    for (const std::string& name : stale) EXPECT_FALSE(fs::exists(dir.File(name))) << name;
    EXPECT_EQ(WritersFilesBeside(dir.File("Missions"), "Kept.mis"), 0);
    EXPECT_EQ(WritersFilesBeside(dir.File("Missions"), "Live.mis"), 1) << "the live save's file stays";
    EXPECT_TRUE(live.Close()) << live.ErrorText();
    EXPECT_EQ(ReadBytes(dir.File("LoginData.dat")), "saved login");

    SCOPED_TRACE("damaged again");
    WriteBytes(dir.File("GameData.dat"), damaged);
    StartUpRestoring(dir, std::string("StartupGameData-") + c.what + "-again");
    EXPECT_TRUE(ReadBytes(dir.File("GameData.dat")) == good) << "the backup in its place again";
    EXPECT_TRUE(ReadBytes(dir.File("BACKUP_GameData.dat")) == good);
  }
}

// Two one-ship squads of built designs, far apart.
std::vector<uint8_t> SmallMission() {
  MissionFile::Mission m;
  for (int i = 0; i < 2; ++i) {
    MissionFile::SquadRecord q;
    q.position = Math::Vector3(float(i) * 400.0f - 200.0f, 0.0f, 0.0f);
    q.facing = Math::Vector3(0.0f, 1.0f, 0.0f);
    q.shipCount = 1;
    const std::string type = "Scout";
    std::copy(type.begin(), type.end(), q.shipTypes[0].begin());
    q.team = i;
    q.link = -1;
    m.squads.push_back(q);
  }
  std::vector<uint8_t> bytes;
  std::string error;
  return MissionFile::Write(m, bytes, &error) ? bytes : std::vector<uint8_t>{};
}

TEST(StartupGameData, WithoutAnyGameDataTheMenuRunsAndNoMatchStartsUntilAFileLoads) {
  const std::string good = BuiltGameData();
  TempDir dir;
  const std::string damaged = "13 bytes text";
  GameFolderWith(dir, &damaged, "neither this");
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript("StartupGameData-none");
  ToMainMenu(s);
  s->Do([] {
    EXPECT_TRUE(Game::GameDataMissing());
    EXPECT_EQ(ConsoleLines(kMissing), 1) << "the console line";
    EXPECT_EQ(ConsoleLines("[Error] " + kMissing), 1) << "the message box";
    EXPECT_EQ(ConsoleLines("[Error] " + kRestored), 0);
  });
  // Solo, a mission, and Start Game: refused with the same words, the wait room stays.
  s->Wait(10);
  s->Click(400, 190);
  s->Until([] { return Awake("WaitRoomThread"); }, "the wait room");
  s->Do([] {
    std::string error;
    EXPECT_TRUE(Mission::Load(SmallMission(), &error)) << error;
  });
  s->Wait(10);
  s->Click(590, 310);
  s->Until([] { return ConsoleLines("[Error] " + kMissing) == 2; }, "the refusal");
  s->Wait(20);
  s->Shot("refused");
  s->Do([] {
    EXPECT_TRUE(Awake("WaitRoomThread"));
    EXPECT_FALSE(Awake("RenderGameThread"));
    EXPECT_EQ(Match::TurnCounter, -1) << "no match";
  });
  // A file arrives and loads as the lobby's update loads it: the same button now starts.
  s->Do([good, path = dir.File("GameData.dat")] {
    WriteBytes(path, good);
    EXPECT_TRUE(Game::LoadGameDataChecked("GameData.dat"));
    EXPECT_FALSE(Game::GameDataMissing());
  });
  ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread"); }, "the battlefield");
  s->Do([] { EXPECT_GE(Match::TurnCounter, 1); });
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });
  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
  EXPECT_EQ(ReadBytes(dir.File("BACKUP_GameData.dat")), "neither this") << "a backup that does not load stays as it was";
}

}  // namespace
