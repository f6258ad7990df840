// The client's table, stage by message type: each verdict it names is given, in its stage, to a
// hostile host's well-formed message, with its row's words, and nothing more is taken from that
// host. (That an honest host's messages meet no verdict in any stage is walked with real
// matches in the vqsim tests.)
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "ClientFixture.h"
#include "game/match/Protocol.h"
#include "game/match/Session.h"
#include "game/match/SessionInternal.h"
#include "game/world/WorldTables.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"

namespace {

using Match::Bytes;
using Match::Internal::Act;
using Match::Internal::Stage;

void Receive(const Bytes& b) { Match::OnClientGameMessage(b.data(), int32_t(b.size())); }

class StageTable : public MatchTest::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::SquadCount = 1;
  }
};

// A well-formed message of each type some stage takes as proof of a hostile host.
std::map<uint8_t, Bytes> HostileSamples() {
  Match::PlayerListMessage list;
  list.reset = 1;
  list.entries.push_back({0, 0, Match::PlayerRecord()});
  list.entries.push_back({1, 0, Match::PlayerRecord()});
  Match::SquadEdit edit;
  edit.shipCount = 1;
  std::strcpy(edit.names[0], "Random");
  Match::MissionChunk mission;
  mission.flags = 3;
  mission.data.assign(64, 0);
  Match::CatchUpChunk copy;
  copy.flag = 1;
  copy.data.assign(100, 0x5A);
  return {
      {Match::kPlayerList, Match::BuildPlayerList(list)},
      {Match::kStartMatch, Match::BuildWord(Match::kStartMatch, 77)},
      {Match::kSquadEdit, Match::BuildSquadEdit(edit)},
      {Match::kMissionChunk, Match::BuildMissionChunk(mission)},
      {Match::kFingerprint, Match::BuildWord(Match::kFingerprint, Match::Internal::Fingerprint())},
      {Match::kCatchUpChunk, Match::BuildCatchUpChunk(copy)},
  };
}

TEST_F(StageTable, EveryVerdictLeavesTheHostWithItsRowsWordsInItsStage) {
  ConsoleLines console;
  const std::map<uint8_t, Bytes> samples = HostileSamples();
  int32_t walked = 0;
  for (int32_t s = 0; s < Match::Internal::kStages; ++s) {
    const Stage stage = Stage(s);
    for (int32_t t = 0; t < 256; ++t) {
      const uint8_t type = uint8_t(t);
      if (Match::Internal::ActFor(stage, type) != Act::kHostile) continue;
      SCOPED_TRACE(std::string(Match::Internal::StageName(stage)) + ", type " + std::to_string(t));
      const auto sample = samples.find(type);
      ASSERT_NE(sample, samples.end()) << "no hostile host's message of this type";
      const char* verdict = Match::Internal::VerdictOf(type);
      ASSERT_NE(verdict, nullptr) << "a verdict without words";
      const std::string said = std::string("the host is hostile (it sent ") + verdict + ")";
      const size_t before = console.Count(said);
      Match::Internal::ResetMessageState();
      Match::Internal::EnterStageForTest(stage);
      const Match::GameSettings settings = Match::SettingsNow();
      Receive(sample->second);
      EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft);
      EXPECT_EQ(console.Count(said), before + 1);
      // Nothing more is taken from it: not even what the stage would take.
      Match::GameSettings other = settings;
      other.frameRate = uint8_t(settings.frameRate == 30 ? 40 : 30);
      Receive(Match::BuildSettings(other));
      EXPECT_EQ(Match::BuildSettings(Match::SettingsNow()), Match::BuildSettings(settings));
      EXPECT_EQ(console.Count(said), before + 1) << "said once";
      ++walked;
    }
  }
  EXPECT_GT(walked, 0);
}

}  // namespace
