// A host's mission that does not read here (one of its figures no number, or far past the
// world's reach: damaged on its way, or made by a build this one does not know) leaves this
// machine no map to play: it leaves its host, saying that the host's mission does not read
// here and why, in a box, on its screen and in its log, and keeps the map it had. It once
// refused the mission and sat in the wait room without a map for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ClientFixture.h"
#include "game/match/MatchWorld.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Stages.h"
#include "platform/MessageBox.h"
#include "support/ConsoleLines.h"

namespace {

using Match::Bytes;
using Match::Internal::Stage;

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.push_back(line); }

void FromHost(const Bytes& b) {
  std::thread service([&b] { Match::OnClientGameMessage(b.data(), int32_t(b.size())); });
  service.join();
}

void PutFloat(std::vector<uint8_t>& block, size_t at, float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  for (size_t i = 0; i < 4; ++i) block[at + i] = uint8_t(bits >> (8 * i));
}

class UnreadableMission : public MatchTest::ClientFixture {};

TEST_F(UnreadableMission, AClientLeavesAHostWhoseMissionDoesNotReadSayingWhy) {
  // One squad of three at (1, 2) and one asteroid field: the block the host sends.
  std::vector<uint8_t> block;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Mission::ClearFeatures();
    Mission::GameType = 0;
    Mission::SquadCount = 0;
    Mission::SquadRecord* s = Mission::AppendSquad();
    s->position = Math::Vector3(1, 2, 0);
    s->shipCount = 3;
    s->linkedSquad = -1;
    Mission::AsteroidFieldCount = 1;
    Mission::AsteroidFields[0].radius = 150.0f;
    block = Match::BuildWorldBlock();
  }
  constexpr size_t kSquadX = 8;                  // the first squad's place
  constexpr size_t kFieldY = 8 + 256 + 4 + 4;  // the first asteroid field's centre
  const struct {
    const char* name;
    Stage stage;
    size_t at;
    float figure;
  } cases[] = {
      {"a squad placed at no number, seated in the host's wait room", Stage::kSeated, kSquadX, std::nanf("")},
      {"a field a million units out, in the wait room after a match", Stage::kWaitRoom, kFieldY, 1e6f},
  };
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMainThread();
  Platform::ShowQueuedMessageBoxes();  // the boxes of earlier tests are not this one's
  const Platform::LogSink before = Platform::MessageBoxLog();
  Platform::SetMessageBoxLog(&KeepBox);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Match::Internal::ResetMessageState();
    MatchTest::BeginSeatedSession();
    Match::Internal::EnterStageForTest(c.stage);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Mission::SquadCount = 2;  // the map this machine has
    }
    std::vector<uint8_t> bad = block;
    PutFloat(bad, c.at, c.figure);
    std::string why;
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      ASSERT_FALSE(Match::WorldBlockReads(bad.data(), bad.size(), &why));
    }
    ConsoleLines console;
    Match::MissionChunk chunk;
    chunk.flags = 3;  // first and last
    chunk.data = bad;
    FromHost(Match::BuildMissionChunk(chunk));

    const std::string words = "The host's mission does not read here: " + why + ".";
    EXPECT_EQ(Match::Internal::StageNow(), Stage::kLeft) << "the host is left";
    EXPECT_EQ(console.Count("Match: leaving the host: " + words), 1u);
    EXPECT_EQ(console.Count("hostile"), 0u) << "no verdict on the host";
    EXPECT_EQ(Match::HostLinkEnd(), words);
    Platform::ShowQueuedMessageBoxes();
    EXPECT_EQ(boxes, std::vector<std::string>{"[Error] " + words + "\n"});
    boxes.clear();
    Kernel::MutexLock players(Match::PlayerDataLock());
    EXPECT_EQ(Mission::SquadCount, 2) << "the map it had stays";
  }
  Platform::SetMessageBoxLog(before);
  // The next test's session starts from the wait room.
  Match::Internal::EnterStageForTest(Stage::kSeated);
}

}  // namespace
