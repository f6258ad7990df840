// A solo match ends on the statistics screen; its replay is saved there and played back from
// the replay list: one turn for each SPACE, over a field the menu backdrop's trails have left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "engine/services/gfx/Particles.h"
#include "engine/services/gui/Font.h"
#include "game/replays/Replay.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ReplayList.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/StatsScreen.h"
#include "game/world/GameThread.h"
#include "platform/InputDevices.h"
#include "support/BackBuffer.h"
#include "support/SoloMatch.h"

namespace {

// A kind of the backdrop's trails: its colours, and its picture (the ships' exhaust on the
// field looks alike in another picture; a destroyed ship's sparks start alike in the same one,
// and fade to another colour).
bool BackdropTrail(const Particles::Kind* k) {
  if (k == nullptr || k->texture != Screens::art.particle) return false;
  for (int i = 0; i < 4; ++i)
    if (k->start[i] != Backdrop::kTrailStart[i] || k->end[i] != Backdrop::kTrailEnd[i]) return false;
  return true;
}

// Live particles and emitters of the menu backdrop's trails.
int BackdropTrails() {
  int n = 0;
  for (int32_t i = 0; i < Particles::kMaxParticles; ++i) {
    const Particles::Particle* p = Particles::GetParticle(i);
    n += p != nullptr && p->alive != 0 && BackdropTrail(Particles::GetKind(p->kind)) ? 1 : 0;
  }
  for (int32_t e = 0; e < Particles::kMaxEmitters; ++e) n += BackdropTrail(Particles::GetKind(Particles::EmitterKind(e))) ? 1 : 0;
  return n;
}

void Press(SoloMatch& match, int scanCode) {
  Platform::PushKeyEvent(scanCode, true);
  match.Frame();
  Platform::PushKeyEvent(scanCode, false);
  match.Frame();
}

// The replay's name is typed into a box under "Save Replay" and shows there at the font's
// height (it once stood at half of it, a few pixels high).
TEST(ReplayList, TheReplayNameShowsAtTheFontsHeight) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  std::strcpy(Stats::ReplayName, "Replay");
  match.Frame();
  Platform::PushTextEvent("yak");
  for (int i = 0; i < 5; ++i) match.Frame();
  EXPECT_STREQ(Stats::ReplayName, "Replayyak");
  const Shot shot;
  const Screens::Box& b = Stats::kReplayNameBox;
  int top = 600, bottom = -1, ink = 0;
  for (int y = int(b.y0) + 2; y < int(b.y1) - 1; ++y)
    for (int x = int(b.x0) + 2; x < int(b.x1) - 1; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (std::min({p[0], p[1], p[2]}) < 150) continue;
      ++ink;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GT(ink, 40);
  EXPECT_GE(bottom - top + 1, int(0.6f * Screens::Font()->TextHeight(1.0f))) << "the text's height in the box";
  std::strcpy(Stats::ReplayName, "Replay");
}

// A playback waits for SPACE before every turn, the first and every later one, and plays one
// turn for each. The list's backdrop trails do not live on over the field.
TEST(ReplayList, PlaybackPlaysOneTurnForEachSpace) {
  SoloMatch match("Crossfire.mis");
  ASSERT_TRUE(match.ok());
  RenderGameThread* view = match.view();
  for (int turn = 1; turn <= 3; ++turn) {
    for (int i = 0; i < 300 && !(Game::TheGameThread->IsSleeping() && view->planningLeft <= view->planningLimit); ++i)
      match.Frame(20);
    view->planningLeft = 0.0f;
    match.Frame(20);
    ASSERT_FALSE(Game::TheGameThread->IsSleeping()) << "turn " << turn << " plays";
    for (int i = 0; i < 300 && !Game::TheGameThread->IsSleeping(); ++i) match.Frame(20);
  }
  ASSERT_EQ(Match::TurnCounter, 4);
  {
    Kernel::MutexLock phase(Match::GamePhaseLock());
    Match::EndMatch();
  }
  Kernel::Thread* stats = Kernel::FindThread("StatsThread");
  ASSERT_NE(stats, nullptr);
  match.Frame();
  std::strcpy(Stats::ReplayName, "Steps");
  Stats::ReplaySaved = 0;
  ASSERT_TRUE(Stats::SaveReplay(nullptr));
  stats->Sleep(-1);
  Stats::ReplaySaved = 0;

  // The list draws the backdrop; after its first second a click plays the file.
  new ReplayThread();
  for (int i = 0; i < 60; ++i) match.Frame(20);
  ASSERT_GT(BackdropTrails(), 0) << "the backdrop's trails stream behind the list";
  Platform::PushMouseButton(0, true, 400, 20);
  match.Frame();
  Platform::PushMouseButton(0, false, 400, 20);
  match.Frame();
  ASSERT_EQ(Match::ReplayPlayback, 1);
  ASSERT_FALSE(view->IsSleeping());
  EXPECT_EQ(BackdropTrails(), 0) << "as the field wakes";
  EXPECT_EQ(Game::ReplayStepMode, 1);

  for (int turn = 1; turn <= 3; ++turn) {
    for (int i = 0; i < 100; ++i) match.Frame(20);
    EXPECT_TRUE(Game::TheGameThread->IsSleeping()) << "turn " << turn << " waits for SPACE";
    EXPECT_EQ(Match::TurnCounter, turn);
    EXPECT_NEAR(view->planningLeft, 90.0f, 0.1f) << "the clock shows the wait";
    Press(match, 0x39);
    EXPECT_FALSE(Game::TheGameThread->IsSleeping()) << "SPACE plays turn " << turn;
    for (int i = 0; i < 300 && !Game::TheGameThread->IsSleeping(); ++i) match.Frame(20);
    EXPECT_EQ(BackdropTrails(), 0) << "after turn " << turn;
  }
  // The recorded mission's sandbox setting came with the playback.
  Match::Settings.sandbox = 0;
}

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
  EXPECT_STREQ(Stats::ReplayName, "Duel.rep");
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
