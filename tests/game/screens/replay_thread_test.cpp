// The replay list task: its rows, the selection, the start of a playback and the way back.
#include "game/screens/ReplayList.h"

#include <gtest/gtest.h>

#include "game/match/Replay.h"
#include "support/TempDir.h"

namespace {

void Touch(const char* name, const char* text) {
  FILE* f = std::fopen(name, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

TEST(ReplayThread, RowsAreSelectedByPressAndAReleaseAfterTheDelayTriesTheFile) {
  TempDir dir(TempDir::kEnter);
  ReplayThread list;
  ASSERT_TRUE(list.Init());
  EXPECT_EQ(Replay::TheFileList.count, 0);
  // No files: no click starts anything.
  EXPECT_FALSE(list.Frame(2.0f, 20.0f, false, true, false));

  Touch("a.rep", "not a replay");
  Touch("b.rep", "nor this");
  Touch("c.txt", "");
  Replay::TheFileList.selected = 0;
  ASSERT_TRUE(list.Init());
  ASSERT_EQ(Replay::TheFileList.count, 2);
  EXPECT_EQ(Replay::TheFileList.clickDelay, 1.0f);
  // Rows are 20 high, one every 20: a press on the second row picks it.
  list.Frame(0.1f, 40.0f, true, false, false);
  EXPECT_EQ(Replay::TheFileList.selected, 1);
  list.Frame(0.1f, 45.0f, true, true, false);
  EXPECT_EQ(Replay::TheFileList.selected, 1);
  // A release within the first second starts nothing; after it, the selected file is tried:
  // a damaged one is refused and the list stays.
  EXPECT_FALSE(list.Frame(0.1f, 300.0f, false, true, false));
  EXPECT_FALSE(list.Frame(1.0f, 300.0f, false, true, false));
  EXPECT_EQ(Replay::TheFileList.count, 2);
  // ESC leaves the list.
  EXPECT_TRUE(list.Frame(0.1f, 300.0f, false, false, true));
}

}  // namespace
