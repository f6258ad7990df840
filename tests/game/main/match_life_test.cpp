// One match's life in the real game, driven through its screens by injected input: a solo
// match on a map of one team is decided on its first turn, ends on the statistics screen,
// its replay is saved there and played back from the replay list to the statistics screen
// again (the playback's last turn the match's own: its number, the world's hash then and the
// winner), which leads back to the main menu, and a second match starts from the wait room as
// it was before the playback (its map, chat and settings), with the squad the player takes.
// Each statistics screen lists each ship once. Screenshots are kept beside the build as
// MatchLife-*.bmp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ScreenScript.h"
#include "game/main/Game.h"
#include "game/match/Links.h"
#include "game/match/MatchWorld.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/screens/BattleView.h"
#include "game/screens/StatsScreen.h"
#include "game/world/GameThread.h"
#include "game/world/MissionFile.h"
#include "game/world/ObjectManager.h"
#include "game/world/PlayerTable.h"
#include "game/world/Ship.h"
#include "game/world/Stats.h"
#include "game/world/WorldHash.h"
#include "game/world/WorldTables.h"
#include "support/ChildProcess.h"
#include "support/Drawing.h"
#include "support/Ships.h"
#include "support/TempDir.h"

namespace {

// Three yellow ships alone on the map: the first turn's end finds no other team left.
std::vector<uint8_t> LoneFleet() {
  MissionFile::Mission m;
  m.gameType = MissionFile::kLastManStanding;
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(0.0f, 300.0f, 0.0f);
  s.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
  s.shipCount = 3;
  for (int k = 0; k < 3; ++k) std::snprintf(s.shipTypes[size_t(k)].data(), s.shipTypes[size_t(k)].size(), "Random");
  s.team = 3;
  s.link = -1;
  m.squads = {s};
  MissionFile::AsteroidFieldRecord field;
  field.centre = Math::Vector3(0.0f, -500.0f, 0.0f);
  field.radius = 100.0f;
  m.asteroidFields = {field};
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(MissionFile::Write(m, bytes, &error)) << error;
  return bytes;
}

// The ship records the statistics screen lists: each ship once, `ships` of them.
void ExpectEachShipOnce(int ships) {
  std::set<uint32_t> ids;
  int used = 0;
  for (const Stats::ShipRecord& r : Stats::Table) {
    if (r.shipId == 0xFFFFFFFFu) continue;
    ++used;
    ids.insert(r.shipId);
  }
  EXPECT_EQ(used, ships);
  EXPECT_EQ(int(ids.size()), ships);
}

// From the main menu through a solo match of the lone fleet, decided on its first turn, to
// its statistics screen; `planning` runs as the first turn is planned, `decided` once the
// match is decided.
void PlayLoneFleetToStatistics(ScreenScript* s, const std::function<void()>& planning,
                               const std::function<void()>& decided) {
  s->Wait(5);
  s->Click(400, 190);  // Solo Game
  s->Until([] { return Awake("WaitRoomThread"); }, "the wait room");
  s->Wait(10);
  // The lone fleet, first in the mission browser.
  s->Click(710, 310);
  s->Until([] { return Awake("MissionOpenThread"); }, "the mission browser");
  s->Wait(10);
  s->Click(150, 150);
  s->Click(400, 575);
  s->Until([] { return Awake("WaitRoomThread") && !Awake("MissionOpenThread"); }, "the mission loaded");
  s->Do([] { EXPECT_EQ(Mission::SquadCount, 1); });
  s->Wait(10);
  s->Click(590, 310);  // Start Game
  s->Until([] { return Awake("RenderGameThread") && Match::TurnCounter == 1; }, "the battlefield");
  s->Do(planning);
  // Past the start countdown, ADVANCE hands the plan over.
  s->Until([] { return TheRenderGameThread->planningLeft < TheRenderGameThread->planningLimit; }, "planning");
  s->Wait(5);
  s->Click(722, 438);
  s->Until([] { return Game::WinnerTeam == 3; }, "the match decided");
  decided();
  // Two closing turns, then the statistics screen.
  s->Until([] { return Awake("StatsThread"); }, "the statistics screen");
}

// The game's own screens, with what they hear of each decided match's last turn noted as the
// match ends after it, live or played back: its number, the world's hash then, the winner.
class LastTurns final : public Match::ScreenLink {
 public:
  struct Last {
    int32_t turn = 0;
    uint64_t hash = 0;
    int32_t winner = -1;
    bool operator==(const Last&) const = default;
  };
  // Put between the match and the screens the game installed.
  void Install() {
    screens_ = &Match::ToScreens();
    Match::InstallScreens(this);
  }
  void Uninstall() {
    if (screens_ != nullptr) Match::InstallScreens(screens_);
  }
  const std::vector<Last>& Seen() const { return seen_; }

  void StartRequested(uint32_t seed) override { screens_->StartRequested(seed); }
  void CatchUpArrived() override { screens_->CatchUpArrived(); }
  void MatchStarting() override { screens_->MatchStarting(); }
  void MatchStarted(int32_t localTeam) override { screens_->MatchStarted(localTeam); }
  void TurnCompleted() override { screens_->TurnCompleted(); }
  void ReplayTurnSimulated() override { screens_->ReplayTurnSimulated(); }
  void LastTurnPlayed() override {
    Last l;
    l.turn = Match::TurnCounter;
    l.winner = Game::WinnerTeam;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      l.hash = World::StateHash();
    }
    seen_.push_back(l);
    screens_->LastTurnPlayed();
  }
  void MatchEnded(bool statistics) override { screens_->MatchEnded(statistics); }

 private:
  Match::ScreenLink* screens_ = nullptr;
  std::vector<Last> seen_;  // on the main thread
};

// What the wait room shows and the next match starts from: the map as the host would send it,
// the chat, the settings.
struct WaitRoomView {
  std::vector<uint8_t> map;
  std::vector<std::string> chat;
  uint8_t sandbox = 0;
  bool operator==(const WaitRoomView&) const = default;
};

WaitRoomView Look() {
  WaitRoomView v;
  v.map = Match::BuildWorldBlock();
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& l : Match::ChatLines) v.chat.emplace_back(l.text);
  v.sandbox = Match::Settings.sandbox;
  return v;
}

TEST(MatchLife, ADecidedSoloMatchEndsItsReplayPlaysBackAndTheNextOneStarts) {
  const std::string shots = std::filesystem::current_path().string() + "/MatchLife";
  TempDir dir;
  LinkGameFolder(dir.path());
  const std::vector<uint8_t> mission = LoneFleet();
  ASSERT_TRUE(dir.Write("ALoneFleet.mis", mission));
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);
  LastTurns lastTurns;

  ToMainMenu(s);
  s->Do([&lastTurns] { lastTurns.Install(); });
  auto designs = std::make_shared<std::vector<uint32_t>>();
  PlayLoneFleetToStatistics(
      s,
      [designs] {
        ExpectEachShipOnce(3);
        for (const Stats::ShipRecord& r : Stats::Table)
          if (r.shipId != 0xFFFFFFFFu) designs->push_back(r.designIndex);
      },
      [s] { s->Shot("01-decided"); });
  s->Do([&lastTurns] {
    EXPECT_EQ(Match::TurnCounter, -1);
    EXPECT_TRUE(TheRenderGameThread->IsSleeping());
    EXPECT_EQ(Match::ReplayPlayback, 0);
    ExpectEachShipOnce(3);
    ASSERT_EQ(lastTurns.Seen().size(), 1u) << "the match's last turn";
    EXPECT_GT(lastTurns.Seen()[0].turn, 1) << "the deciding turn and its closing turns";
    EXPECT_EQ(lastTurns.Seen()[0].winner, 3);
  });
  s->Wait(10);
  s->Shot("02-statistics");
  s->Click(750, 54);  // Save Replay
  s->Do([] { EXPECT_TRUE(std::filesystem::exists("Replay.rep")); });

  // Back through the wait room and the main menu to the replay list.
  s->Click(750, 16);  // Waiting Room
  s->Until([] { return Awake("WaitRoomThread"); }, "the wait room after the match");
  s->Wait(10);
  auto before = std::make_shared<WaitRoomView>();
  s->Do([before] { *before = Look(); });
  s->Click(740, 570);  // Disconnect
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu again");
  s->Wait(10);
  s->Click(400, 440);  // Replays
  s->Until([] { return Awake("ReplayThread"); }, "the replay list");
  auto row = std::make_shared<std::pair<int, int>>();
  s->Do([row] {
    const Replay::FileList& list = Replay::TheFileList;
    int at = -1;
    for (int32_t i = 0; i < list.count; ++i)
      if (std::string(list.names[i]) == "Replay.rep") at = i;
    ASSERT_GE(at, 0) << "the saved replay is listed";
    *row = {400, 20 + 20 * at};
  });
  // Clicks in the list's first second start nothing.
  s->Until([] { return Replay::TheFileList.clickDelay < 0.0f; }, "the list taking clicks");
  s->ClickAt(row);
  s->Until([] { return Match::ReplayPlayback != 0 && Awake("RenderGameThread"); }, "the playback");
  // A playback waits for Space before each turn; Z lets the turns play on by themselves.
  s->Key(0x2C);
  s->Do([] { EXPECT_EQ(Game::ReplayStepMode, 0); });
  s->Until([] { return Awake("StatsThread"); }, "the statistics screen of the playback");
  s->Do([designs, &lastTurns] {
    EXPECT_EQ(Match::ReplayPlayback, 1);
    EXPECT_EQ(Game::WinnerTeam, 3);
    // The recording played back reaches the match's last turn, with its world and winner.
    ASSERT_EQ(lastTurns.Seen().size(), 2u) << "the playback's last turn";
    EXPECT_EQ(lastTurns.Seen()[1], lastTurns.Seen()[0]);
    ExpectEachShipOnce(3);
    // The same ships as the match.
    std::vector<uint32_t> played;
    for (const Stats::ShipRecord& r : Stats::Table)
      if (r.shipId != 0xFFFFFFFFu) played.push_back(r.designIndex);
    EXPECT_EQ(played, *designs);
  });
  s->Wait(10);
  s->Shot("03-playback-statistics");
  // After a playback, "Waiting Room" leads to the main menu.
  s->Click(750, 16);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu after the playback");
  s->Do([] {
    EXPECT_FALSE(Awake("WaitRoomThread"));
    EXPECT_EQ(Match::ReplayPlayback, 0);
  });

  // A second match, from the wait room as it was before the playback: the default map the
  // first match's end loaded, its chat, its settings; the player takes the second squad.
  s->Wait(10);
  s->Click(400, 190);
  s->Until([] { return Awake("WaitRoomThread"); }, "the wait room for the second match");
  s->Do([before] {
    const WaitRoomView now = Look();
    EXPECT_EQ(now.map, before->map);
    EXPECT_EQ(now.chat, before->chat);
    EXPECT_EQ(now.sandbox, before->sandbox);
    EXPECT_EQ(Mission::SquadCount, 2);
    EXPECT_EQ(Match::PlayerCopy(0).squad, 255);
    EXPECT_EQ(Match::TurnCounter, -1);
  });
  s->Wait(10);
  s->Click(655, 250);  // the minimap: the squad picker
  s->Until([] { return Awake("SquadPicker"); }, "the squad picker");
  s->Wait(10);
  s->Click(500, 210);  // the second squad, at (0, -300) of the world
  s->Until([] { return Awake("WaitRoomThread") && Match::PlayerCopy(0).squad == 1; }, "the squad taken");
  s->Wait(10);
  s->Click(590, 310);
  s->Until([] { return Awake("RenderGameThread") && Match::TurnCounter == 1; }, "the second match");
  s->Do([] {
    EXPECT_EQ(Match::ReplayPlayback, 0);
    EXPECT_EQ(Game::WinnerTeam, -1);
    EXPECT_EQ(Match::LocalTeam, Mission::Squads[1].team);
    EXPECT_EQ(ShipsOfTeam(Match::LocalTeam), 3);
    ExpectEachShipOnce(6);
  });
  s->Wait(10);
  s->Shot("04-second-match");
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  const int status = Game::WinMain();
  lastTurns.Uninstall();
  ASSERT_EQ(status, 0);
  EXPECT_TRUE(*finished);
}

// A match recorded on a full disk (a child whose files may not grow past the recording's
// header once the match has begun): the recording stops at the first record that cannot be
// written and says so on the console, and the statistics screen's Save Replay refuses the
// cut recording in a message box; nothing is saved.
TEST(MatchLife, ARecordingCutByAFullDiskIsNeverSaved) {
  if (IsCaseChild()) {
    // The child: in the game folder made below.
    auto* s = new ScreenScript("MatchLifeFullDisk");
    ToMainMenu(s);
    PlayLoneFleetToStatistics(
        s,
        [] {
          // The header is on the disk; the turn's first record will not fit.
          EXPECT_TRUE(LimitFileSize(std::filesystem::file_size("TempRep.rep")));
          EXPECT_FALSE(Replay::IsIncomplete());
        },
        [] {});
    s->Do([] {
      EXPECT_TRUE(Replay::IsIncomplete());
      EXPECT_TRUE(ConsoleSaid("Replay recording stopped: TempRep.rep could not be written: "));
    });
    s->Wait(10);
    s->Click(750, 54);  // Save Replay
    s->Do([] {
      EXPECT_TRUE(ConsoleSaid(std::string("[Error] The replay was not saved: ") + Replay::kIncompleteRecording +
                              ": TempRep.rep could not be written: "));
      EXPECT_EQ(Stats::ReplaySaved, 0);
    });
    EXPECT_EQ(Game::WinMain(), 0);
    return;
  }
  TempDir dir;
  LinkGameFolder(dir.path());
  ASSERT_TRUE(dir.Write("ALoneFleet.mis", LoneFleet()));
  const int failed = RunCaseInChild(dir.path(), {{"VQ_MSGBOX", "log"}, {"VQ_INPUT_ALWAYS_ACTIVE", "1"}}, 240);
  EXPECT_EQ(failed, 0) << "the child's checks (its output above)";
  EXPECT_TRUE(std::filesystem::exists(dir.File("TempRep.rep")));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string(), "Replay.rep");
}

// The match's lines that say its recording stopped; the text of the last, in *text.
int RecordingStoppedLines(std::string* text = nullptr) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  int n = 0;
  for (const Match::ChatLine& line : Match::ChatLines) {
    if (std::string(line.text).rfind("Replay recording stopped: ", 0) != 0) continue;
    ++n;
    if (text != nullptr) *text = line.text;
  }
  return n;
}

// A match in a game folder that cannot be written (a read-only file system, which stops root
// too): the recording cannot start, and the match says so once in its chat with the system's
// reason, through to its end; Save Replay's refusal names the same reason.
TEST(MatchLife, AMatchInAReadOnlyFolderSaysItsRecordingStoppedAndWhy) {
  constexpr int kNoMount = 77;
  const std::string kWhy = "TempRep.rep could not be written: Read-only file system";
  if (IsCaseChild()) {
    if (!MountReadOnly(std::filesystem::current_path().string())) std::exit(kNoMount);
    auto* s = new ScreenScript("MatchLifeReadOnly");
    ToMainMenu(s);
    PlayLoneFleetToStatistics(
        s,
        [kWhy] {
          std::string why;
          EXPECT_TRUE(Replay::IsIncomplete(&why));
          EXPECT_EQ(why, kWhy);
          std::string line;
          EXPECT_EQ(RecordingStoppedLines(&line), 1);
          EXPECT_EQ(line, "Replay recording stopped: Read-only file system");
        },
        [s] { s->Do([] { EXPECT_EQ(RecordingStoppedLines(), 1) << "said once, through to the match's end"; }); });
    s->Wait(10);
    s->Click(750, 54);  // Save Replay
    s->Do([kWhy] {
      EXPECT_TRUE(ConsoleSaid(std::string("[Error] The replay was not saved: ") + Replay::kIncompleteRecording + ": " +
                              kWhy + "."));
      EXPECT_EQ(Stats::ReplaySaved, 0);
    });
    EXPECT_EQ(Game::WinMain(), 0);
    return;
  }
  TempDir dir;
  LinkGameFolder(dir.path());
  ASSERT_TRUE(dir.Write("ALoneFleet.mis", LoneFleet()));
  const int result = RunCaseInChild(dir.path(), {{"VQ_MSGBOX", "log"}, {"VQ_INPUT_ALWAYS_ACTIVE", "1"}}, 240);
  if (result == kNoMount) GTEST_SKIP() << "this system lets the test make no read-only folder of its own";
  EXPECT_EQ(result, 0) << "the child's checks (its output above)";
  const std::set<std::string> after = FolderEntries(dir.path());
  EXPECT_EQ(after.count("TempRep.rep") + after.count("Replay.rep") + after.count("Console.txt"), 0u);
}

}  // namespace
