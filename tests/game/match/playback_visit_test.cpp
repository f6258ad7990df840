// A playback of a saved replay is a visit: once it is left, the wait room is as it was before
// it (the map, the players with the local squad choice, the settings, the turn counter, the
// step flag, the chat) and the next match starts from there. A late joiner's catch-up becomes
// the live match and puts nothing back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/match/MatchWorld.h"
#include "game/match/JoinLeaveInternal.h"
#include "game/match/MatchReplay.h"
#include "game/match/MessageTableInternal.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/world/GameThread.h"
#include "game/world/MissionLoad.h"
#include "game/world/ObjectManager.h"
#include "game/world/RulesVersion.h"
#include "game/world/Ship.h"
#include "game/world/WorldFixture.h"
#include "game/world/WorldTables.h"
#include "support/Ships.h"
#include "support/TempDir.h"

namespace {

// A run starts with no playback under way: one an earlier case started and never left (the
// game leaves it with the statistics screen after it) is left before the fixture's set-up.
class PlaybackVisit : public WorldTest::WorldFixture {
 protected:
  void SetUp() override {
    Replay::LeavePlayback();
    WorldFixture::SetUp();
  }
};

// Everything a visit may change, as bytes and words to compare.
struct WaitRoomView {
  std::vector<uint8_t> map;  // the world block the host would send
  std::vector<uint8_t> players;
  std::vector<uint32_t> words;  // counts, local player, flags, settings, turn, step mode
  std::vector<std::string> chat;

  bool operator==(const WaitRoomView&) const = default;
};

WaitRoomView Look() {
  WaitRoomView v;
  Kernel::MutexLock players(Match::PlayerDataLock());
  v.map = Match::BuildWorldBlock();
  for (const Match::PlayerRecord& r : Match::PlayerTable) {
    uint8_t bytes[Match::PlayerRecord::kBytes];
    r.Write(bytes);
    v.players.insert(v.players.end(), bytes, bytes + sizeof bytes);
  }
  uint8_t settings[Match::GameSettings::kBytes];
  Match::Settings.Write(settings);
  v.words = {uint32_t(Match::PlayerCount), uint32_t(Match::ActivePlayerCount), uint32_t(Match::LocalPlayer),
             uint32_t(Match::TurnCounter), Game::ReplayStepMode};
  v.words.insert(v.words.end(), Match::WaitFlags, Match::WaitFlags + Match::kPlayers);
  v.words.insert(v.words.end(), settings, settings + sizeof settings);
  for (const Match::ChatLine& l : Match::ChatLines) {
    char colour[64];
    std::snprintf(colour, sizeof colour, " %.2f %.2f %.2f", double(l.r), double(l.g), double(l.b));
    v.chat.push_back(l.text + std::string(colour));
  }
  return v;
}

void Say(const char* text) { Match::ShowChatLine(-1, text, 1, 1, 1); }

void End() {
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Match::EndMatch();
}

// A match of two local players with settings of its own, recorded into "TempRep.rep".
void RecordAMatch() {
  Match::TurnCounter = -1;
  Match::SetNetworkMode(0);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
    Match::Player(0).squad = 0;
    Match::Player(1).squad = 2;
    Match::Settings.endType = 2;
    Match::Settings.frameRate = 30;
    Match::Settings.difficulty = 40.0f;
    Match::Settings.sandbox = 1;
  }
  Match::LocalPlayer = 0;
  WorldTest::HullSquadsInALine(3, 200.0f);
  Match::StartGameFromWaitRoom(5);
  Replay::WriteShipSnapshot();
  Say("said in the match");
  End();
}

// The wait room after it: the default map, this player alone with a squad taken, the
// settings as the player set them, the step flag as Z left it in an earlier playback.
void BackInTheWaitRoom() {
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::ClearFeatures();
    Mission::BuildDefaultMap(1);
    Match::PlayerCount = 1;
    Match::Player(0).squad = 1;
    Match::WaitFlags[0] = 0;
    Match::Settings = Match::GameSettings();
    Match::Settings.frameRate = 60;
  }
  Game::ReplayStepMode = 0;
  Say("said in the wait room");
}

TEST_F(PlaybackVisit, LeavingAPlaybackPutsTheWaitRoomBackForTheNextMatch) {
  TempDir dir(TempDir::kEnter);
  RecordAMatch();
  BackInTheWaitRoom();
  const WaitRoomView before = Look();

  std::string error;
  ASSERT_TRUE(Replay::StartPlayback(Replay::kTempFile, &error)) << error;
  EXPECT_FALSE(Look() == before);
  for (int turn = 0; turn < 10 && Match::TurnCounter != -1; ++turn) Replay::PlayTurn();
  ASSERT_EQ(Match::TurnCounter, -1) << "the playback ends with its file";
  EXPECT_EQ(Match::ReplayPlayback, 1);
  EXPECT_EQ(Match::PlayersInTable(), 2);
  Replay::LeavePlayback();
  EXPECT_EQ(Match::ReplayPlayback, 0);
  const WaitRoomView after = Look();
  EXPECT_EQ(after.map, before.map);
  EXPECT_EQ(after.players, before.players);
  EXPECT_EQ(after.words, before.words);
  EXPECT_EQ(after.chat, before.chat);
  // Leaving again puts nothing back.
  Say("said after");
  const WaitRoomView later = Look();
  Replay::LeavePlayback();
  EXPECT_TRUE(Look() == later);

  // The next match: live, at its first turn, with the squad this player took and its ships.
  Match::StartGameFromWaitRoom(9);
  EXPECT_EQ(Match::ReplayPlayback, 0);
  EXPECT_EQ(Match::TurnCounter, 1);
  EXPECT_EQ(Match::PlayerCopy(0).squad, 1);
  EXPECT_EQ(Match::LocalTeam, Mission::SquadCopy(1).team);
  EXPECT_EQ(ShipsOfTeam(Match::LocalTeam), Mission::SquadCopy(1).shipCount);
  End();
}

TEST_F(PlaybackVisit, ACatchUpBecomesTheMatchAndPutsNothingBack) {
  TempDir dir(TempDir::kEnter);
  RecordAMatch();
  ASSERT_EQ(std::rename(Replay::kTempFile, Replay::kCatchUpFile), 0);
  BackInTheWaitRoom();
  // A joiner's: its copy has come whole.
  Match::Internal::EnterStageForTest(Match::Internal::Stage::kCopied);
  std::string error;
  ASSERT_TRUE(Replay::StartCatchUp(&error)) << error;
  EXPECT_EQ(Match::NetworkModeNow(), 1) << "its host's client again";
  for (int turn = 0; turn < 10 && Match::ReplayPlayback != 0; ++turn) Replay::PlayTurn();
  ASSERT_EQ(Match::ReplayPlayback, 0) << "the copy played to its end";
  EXPECT_EQ(Match::TurnCounter, 1) << "the match goes on live";
  // As the turn engine tells of the copy's end; the main loop's next pass makes its match this
  // machine's own.
  Match::Internal::PlaybackEnded();
  GameThread::DrainWakeQueue();
  EXPECT_EQ(Match::Internal::StageNow(), Match::Internal::Stage::kJoiningTurn);
  const WaitRoomView live = Look();
  Replay::LeavePlayback();
  EXPECT_TRUE(Look() == live);
  // A client's end: its work done on the main loop's next pass.
  End();
  GameThread::DrainWakeQueue();
  Match::SetNetworkMode(0);
}

// The lines of the match's chat that hold `text`.
int32_t ChatLinesSaying(const std::string& text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  int32_t n = 0;
  for (const Match::ChatLine& l : Match::ChatLines) n += text == l.text;
  return n;
}

// A recording names the rules it was made by. One of other rules (an earlier build's, which
// named none, or a later build's) plays all the same, its start saying so once in the chat;
// one of this build's says nothing, nor does a late joiner's copy of its host's recording (one
// of other rules never plays: its client leaves the host once the copy's header is in).
TEST_F(PlaybackVisit, ARecordingOfOtherRulesPlaysAndSaysSoOnce) {
  const std::string replayWords = "This replay was made by another version of the game and may not show what was played.";
  const struct {
    const char* name;
    uint32_t rules;
    bool catchUp;
    std::string said;  // empty: nothing
  } table[] = {
      {"this build's", Game::kRulesVersion, false, ""},
      {"an earlier build's, naming none", 0, false, replayWords},
      {"a later build's", Game::kRulesVersion + 1, false, replayWords},
      {"a host's of this build", Game::kRulesVersion, true, ""},
  };
  TempDir dir(TempDir::kEnter);
  RecordAMatch();
  std::vector<uint8_t> recorded;
  {
    FileSys::File f;
    ASSERT_TRUE(f.Open(Replay::kTempFile, FileSys::File::kRead, false));
    recorded.resize(f.GetSize());
    ASSERT_EQ(f.ReadAll(recorded.data()), recorded.size());
  }
  constexpr size_t kRulesAt = 24722;
  ASSERT_GT(recorded.size(), Replay::kHeaderBytes);
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = recorded;
    for (size_t i = 0; i < 4; ++i) bytes[kRulesAt + i] = uint8_t(c.rules >> (8 * i));
    const char* file = c.catchUp ? Replay::kCatchUpFile : "Kept.rep";
    std::string why;
    ASSERT_TRUE(FileSys::WriteWholeFile(file, bytes.data(), bytes.size(), &why)) << why;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      for (Match::ChatLine& l : Match::ChatLines) l = Match::ChatLine();
    }
    BackInTheWaitRoom();

    std::string error;
    if (c.catchUp) {
      Match::Internal::EnterStageForTest(Match::Internal::Stage::kCopied);
      ASSERT_TRUE(Replay::StartCatchUp(&error)) << error;
      Match::SetNetworkMode(1);
    } else {
      ASSERT_TRUE(Replay::StartPlayback(file, &error)) << error;
    }
    EXPECT_EQ(Replay::PlaybackWarning(), c.said);
    if (!c.said.empty()) {
      Kernel::MutexLock players(Match::PlayerDataLock());
      EXPECT_EQ(Match::ChatLines[0].text, c.said) << "the newest line as the playback starts";
    }
    // Played to its end: said once, not again with each turn.
    for (int turn = 0; turn < 10 && Match::ReplayPlayback != 0 && Match::TurnCounter != -1; ++turn) Replay::PlayTurn();
    EXPECT_EQ(ChatLinesSaying(replayWords), c.said == replayWords ? 1 : 0);
    if (c.catchUp) {
      ASSERT_EQ(Match::ReplayPlayback, 0) << "the copy played to its end";
      EXPECT_EQ(Match::TurnCounter, 1) << "the match goes on live";
      Match::Internal::PlaybackEnded();
      GameThread::DrainWakeQueue();
      End();
      GameThread::DrainWakeQueue();
      Match::SetNetworkMode(0);
    } else {
      EXPECT_EQ(Match::TurnCounter, -1) << "the playback ends with its file";
      Replay::LeavePlayback();
    }
  }
}

// A joiner stopped until its host dropped it reads its whole copy and the link's end at once
// when it wakes: the end is queued as the copy's playback starts. However soon after the start
// the watchdog looks at it, it is a client's link end, taken as one; met in no role, it was
// taken by neither side and lost, and the match waited for a host long gone.
TEST_F(PlaybackVisit, ALinkEndQueuedAsACatchUpStartsIsTakenAsTheClientsOwn) {
  TempDir dir(TempDir::kEnter);
  RecordAMatch();
  ASSERT_EQ(std::rename(Replay::kTempFile, Replay::kCatchUpFile), 0);
  BackInTheWaitRoom();
  Match::SetNetworkMode(1);
  Match::Internal::EnterStageForTest(Match::Internal::Stage::kCopied);
  Match::OnClientDisconnected(0, {});
  std::string error;
  ASSERT_TRUE(Replay::StartCatchUp(&error)) << error;
  // The watchdog's next look, before anything else runs.
  Match::HandleQueuedEvents();
  EXPECT_EQ(Match::Internal::QueuedEvents(), 0u);
  bool said = false;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (const Match::ChatLine& l : Match::ChatLines) said = said || std::strstr(l.text, "was disconnected") != nullptr;
  }
  EXPECT_TRUE(said) << "the link's end was taken as the client's";
  EXPECT_FALSE(Match::HostLinkEnd().empty());
  End();
  GameThread::DrainWakeQueue();
  Replay::LeavePlayback();
  Match::Internal::ResetMessageState();
  Match::SetNetworkMode(0);
}

}  // namespace
