// Two machines of other rules play no match together. A host of this build refuses a joiner
// whose fingerprint names other rules (a later build's, or an earlier build's, which names
// none), in its wait room and in its running match, before its seat: in a line of its own that
// names both versions, then the link's end; the joiner is given nothing of the match, not its
// game-data word either, and the players hear nothing of it. A client of this build whose host
// names other rules (in its settings, or in the header of its copy of the running match) leaves
// it before any turn with the same words, in a box, on its screen and in its log. The refusal
// is said as a client of the last build says it: "Unable to connect!" with the host's line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "RawClient.h"
#include "engine/core/ByteIo.h"
#include "engine/services/Network/Network.h"
#include "game/match/MatchReplay.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/replays/Replay.h"
#include "game/replays/ReplayRecords.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

using Match::Bytes;
using Match::Internal::Stage;
using WorldTest::WorldFixture;

constexpr uint32_t kLater = Game::kRulesVersion + 1;
constexpr uint32_t kEarlier = 0;  // a build from before the rules were named

int8_t Players() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return Match::PlayerCount;
}

std::vector<std::string> ChatOf(RawClient& c) {
  std::vector<std::string> lines;
  for (const Bytes& b : c.Of(Match::kChat)) {
    Match::ChatMessage m;
    if (Match::ParseChat(b.data(), int32_t(b.size()), &m)) lines.push_back(std::to_string(m.player) + " " + m.text);
  }
  return lines;
}

// The words name both machines' versions.
void ExpectBothVersionsNamed(const std::string& words, uint32_t hosts, uint32_t joiners) {
  EXPECT_NE(words.find("rules version " + std::to_string(hosts) + " "), std::string::npos) << words;
  EXPECT_NE(words.find("by version " + std::to_string(joiners) + (joiners == 0 ? " (an earlier build's)" : ":")),
            std::string::npos)
      << words;
}

TEST_F(WorldFixture, AHostRefusesAJoinerOfOtherRulesBeforeItsSeatWithWordsNamingBoth) {
  const struct {
    const char* name;
    bool running;
    uint32_t rules;
  } cases[] = {
      {"a later build's, in the wait room", false, kLater},
      {"an earlier build's, in the wait room", false, kEarlier},
      {"a later build's, in a running match", true, kLater},
      {"an earlier build's, in a running match", true, kEarlier},
  };
  TempDir dir(TempDir::kEnter);
  Match::TurnCounter = -1;
  Network::Network host(0, 0.56f, "Host");
  ASSERT_TRUE(Match::HostSession(&host, 0, Match::kComputer));
  RawClient other(host.ListenPort(), "Other");
  ASSERT_TRUE(WaitUntil(5.0, [] { return Players() == 2; }));
  ConsoleLines console;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.running) {
      // The copy a joiner would catch up with, and a turn being planned.
      Replay::WriteReplayHeader(1);
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::TurnCounter = 5;
      Match::SetTurnPhase(Match::P_COLLECTING_MOVES);
      Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kPlanning);
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::WaitFlags[0] = Match::WaitFlags[1] = 2;
    }
    const size_t joinsHeard = other.Of(Match::kPlayerJoined).size();
    const std::string words = Match::Internal::OtherRulesWords(Game::kRulesVersion, c.rules);
    const size_t said = console.Count("dismissed: " + words);
    RawClient odd(host.ListenPort(), "Odd", 0, RawClient::kHelloAlone);
    ASSERT_TRUE(odd.Send(Match::BuildFingerprint({c.rules, Match::Internal::Fingerprint()})));
    EXPECT_TRUE(WaitUntil(10.0, [&] { return odd.Closed(); })) << "the link ends";

    ExpectBothVersionsNamed(words, Game::kRulesVersion, c.rules);
    EXPECT_EQ(ChatOf(odd), std::vector<std::string>{"-1 " + words}) << "the host's own line, and only it";
    for (const uint8_t nothing : {Match::kFingerprint, Match::kMissionChunk, Match::kPlayerList, Match::kSettings,
                                  Match::kPlayerAccount, Match::kCatchUpChunk, Match::kTurnPhase, Match::kMove,
                                  Match::kRunTurn})
      EXPECT_TRUE(odd.Of(nothing).empty()) << "type " << int(nothing);
    EXPECT_EQ(console.Count("dismissed: " + words), said + 1);
    EXPECT_EQ(Players(), 2);
    // The players heard nothing of it.
    EXPECT_EQ(other.Of(Match::kPlayerJoined).size(), joinsHeard);
    EXPECT_TRUE(other.Of(Match::kPlayerLeft).empty());
    if (c.running) {
      Kernel::MutexLock phase(Match::GamePhaseLock());
      Match::TurnCounter = -1;
      Match::Internal::EnterHostStageForTest(Match::Internal::HostStage::kWaitRoom);
      Replay::Close();
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::WaitFlags[0] = Match::WaitFlags[1] = 0;
    }
  }
  EXPECT_FALSE(other.Closed());
  Match::EndSession();
}

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.push_back(line); }

class OtherRulesClient : public MatchTest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    setenv("VQ_MSGBOX", "log", 1);
    Platform::SetMainThread();
    Platform::ShowQueuedMessageBoxes();  // the boxes of earlier tests are not this one's
    before_ = Platform::MessageBoxLog();
    Platform::SetMessageBoxLog(&KeepBox);
    boxes.clear();
  }
  void TearDown() override {
    Platform::ShowQueuedMessageBoxes();
    Platform::SetMessageBoxLog(before_);
    ClientFixture::TearDown();
  }
  // The session afresh, its link up: a joiner (nothing of a seat yet) or, with the host's
  // list, a seated player of its wait room.
  static void Joined(bool seated) {
    Match::Internal::ResetMessageState();
    MatchTest::BeginClientSession();
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::ClientConnected();
    }
    if (seated) {
      Match::PlayerListMessage list;
      list.reset = 1;
      list.entries.push_back({0, 0, Match::PlayerRecord()});
      list.entries.push_back({1, 0, Match::PlayerRecord()});
      FromHost(Match::BuildPlayerList(list));
    }
  }
  static void FromHost(const Bytes& b) {
    std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
    service.join();
  }

 private:
  Platform::LogSink before_ = nullptr;
};

// The copy of the host's running match as far as its header, recorded by `rules`: the chunks
// the host sends.
std::vector<Bytes> CopyChunks(uint32_t rules) {
  auto h = std::make_unique<Replay::Records::Header>();
  h->rules = rules;
  Core::ByteWriter w;
  Core::Write(w, *h, Replay::Records::HeaderFields);
  Bytes copy = w.take();
  copy.resize(Replay::kHeaderBytes + 600, 0x5A);
  std::vector<Bytes> chunks;
  for (size_t at = 0; at < copy.size(); at += Match::kCatchUpChunkBytes) {
    Match::CatchUpChunk c;
    const size_t n = std::min(copy.size() - at, size_t(Match::kCatchUpChunkBytes));
    c.flag = uint8_t(at == 0 ? 1 : at + n >= copy.size() ? 2 : 0);
    c.data.assign(copy.begin() + long(at), copy.begin() + long(at + n));
    chunks.push_back(Match::BuildCatchUpChunk(c));
  }
  return chunks;
}

TEST_F(OtherRulesClient, AClientLeavesAHostOfOtherRulesBeforeAnyTurnSayingWhy) {
  enum class Says { kSettings, kCopy };
  const struct {
    const char* name;
    bool seated;  // in the host's wait room; else joining its running match
    Says says;
    uint32_t hostsRules;
  } cases[] = {
      {"a later build's host, in its wait room", true, Says::kSettings, kLater},
      {"an earlier build's host, in its wait room", true, Says::kSettings, kEarlier},
      {"a later build's host, joining its running match", false, Says::kSettings, kLater},
      {"an earlier build's host, joining its running match", false, Says::kSettings, kEarlier},
      {"a running match recorded by other rules", false, Says::kCopy, kLater},
  };
  TempDir dir(TempDir::kEnter);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Joined(c.seated);
    ConsoleLines console;
    const std::vector<Bytes> copy = CopyChunks(c.says == Says::kCopy ? c.hostsRules : Game::kRulesVersion);
    if (c.says == Says::kSettings) {
      FromHost(Match::BuildSettingsMessage({Match::GameSettings(), c.hostsRules}));
      if (!c.seated) FromHost(copy[0]);  // a running match's copy comes after its settings
    } else {
      FromHost(Match::BuildSettings(Match::GameSettings()));
      for (const Bytes& chunk : copy) FromHost(chunk);
    }
    EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
    EXPECT_FALSE(Match::Internal::InLiveMatch()) << "no turn is played";

    const std::string words = Match::Internal::OtherRulesWords(c.hostsRules, Game::kRulesVersion);
    ExpectBothVersionsNamed(words, c.hostsRules, Game::kRulesVersion);
    EXPECT_EQ(console.Count("Match: leaving the host: " + words), 1u);
    EXPECT_EQ(console.Count("hostile"), 0u) << "no verdict on an honest host";
    EXPECT_EQ(Match::HostLinkEnd(), words) << "said where the player looks once the match is over";
    // Nothing more is taken from the host: not its chat, not its copy.
    FromHost(Match::BuildChat({-1, "still here"}));
    if (c.says == Says::kSettings && c.seated) FromHost(copy[0]);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      EXPECT_STRNE(Match::ChatLines[0].text, "still here");
    }
    if (c.says == Says::kSettings) {
      EXPECT_FALSE(std::filesystem::exists(Replay::kCatchUpFile));
    }
    // The link's end says nothing more.
    {
      Kernel::MutexLock session(Match::Internal::SessionLock());
      Match::Internal::ClientDisconnected();
    }
    Platform::ShowQueuedMessageBoxes();
    EXPECT_EQ(boxes, std::vector<std::string>{"[Error] " + words + "\n"});
    boxes.clear();
    std::filesystem::remove(Replay::kCatchUpFile);
  }
}

// A client of an earlier build, refused by a host of this build: it is not seated, so the
// host's line is its join's refusal, said with "Unable to connect!" (this is the last build's
// client code); neither a game-data box nor a word of a hostile host.
TEST_F(OtherRulesClient, TheRefusalAClientMeetsIsUnableToConnectWithTheHostsLine) {
  Joined(false);
  ConsoleLines console;
  const std::string words = Match::Internal::OtherRulesWords(Game::kRulesVersion, kEarlier);
  FromHost(Match::BuildChat({-1, words}));
  {
    Kernel::MutexLock session(Match::Internal::SessionLock());
    Match::Internal::ClientDisconnected();
  }
  Platform::ShowQueuedMessageBoxes();
  EXPECT_EQ(boxes, std::vector<std::string>{"[Connect] Unable to connect!\n" + words + "\n"});
  EXPECT_EQ(console.Count("hostile"), 0u);
}

}  // namespace
