// A solo match (ended before its first turn was played) ends on the statistics screen; its replay is saved there and played back from
// the replay list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "game/match/Replay.h"
#include "game/screens/ReplayList.h"
#include "game/screens/StatsScreen.h"
#include "platform/InputDevices.h"
#include "support/SoloMatch.h"

namespace {

TEST(ReplayList, ASavedMatchPlaysBackFromTheList) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  for (int i = 0; i < 50; ++i) match.Frame(20);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Kernel::Thread* stats = Kernel::FindThread("StatsThread");
  ASSERT_NE(stats, nullptr);
  EXPECT_FALSE(stats->IsSleeping());
  match.Frame();

  std::strcpy(Stats::ReplayName, "Duel");
  Stats::ReplaySaved = 0;
  ASSERT_TRUE(Stats::SaveReplay(nullptr));
  EXPECT_TRUE(std::filesystem::exists("Duel.rep"));
  EXPECT_STREQ(Stats::ReplayName, "Duel");
  stats->Sleep(-1);
  Stats::ReplaySaved = 0;

  new ReplayThread();
  match.Frame();
  ASSERT_EQ(Replay::TheFileList.count, 1);
  EXPECT_STREQ(Replay::TheFileList.names[0], "Duel.rep");
  // Clicks within the first second start nothing.
  Platform::PushMouseButton(0, true, 400, 20);
  match.Frame();
  Platform::PushMouseButton(0, false, 400, 20);
  match.Frame();
  EXPECT_EQ(Match::ReplayPlayback, 0);
  for (int i = 0; i < 60; ++i) match.Frame(20);
  Platform::PushMouseButton(0, true, 400, 20);
  match.Frame();
  Platform::PushMouseButton(0, false, 400, 20);
  match.Frame();
  EXPECT_EQ(Match::ReplayPlayback, 1);
  EXPECT_EQ(Kernel::FindThread("ReplayThread"), nullptr);
  // The recording ends before its first turn's snapshot: the playback starts the match and
  // ends it again, back on the statistics screen in playback mode.
  EXPECT_FALSE(stats->IsSleeping());
  EXPECT_EQ(Match::TurnCounter, -1);
}

}  // namespace
