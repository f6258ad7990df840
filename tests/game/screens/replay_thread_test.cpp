// The replay list task: its rows, the selection, the start of a playback and the way back.
#include "game/screens/ReplayList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/replays/Replay.h"
#include "platform/MessageBox.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> boxes;
void KeepBox(const char* line) { boxes.emplace_back(line); }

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
  Touch("b.rep", "");  // empty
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
  // a damaged one is refused in a message box naming it, and the list stays.
  setenv("VQ_MSGBOX", "log", 1);
  Platform::SetMessageBoxLog(&KeepBox);
  EXPECT_FALSE(list.Frame(0.1f, 300.0f, false, true, false));
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(list.Frame(1.0f, 300.0f, false, true, false));
  EXPECT_EQ(Replay::TheFileList.count, 2);
  // The other row, refused the same way: the list takes the next click.
  list.Frame(0.1f, 20.0f, true, false, false);
  EXPECT_EQ(Replay::TheFileList.selected, 0);
  EXPECT_FALSE(list.Frame(0.1f, 20.0f, false, true, false));
  Platform::SetMessageBoxLog(nullptr);
  ASSERT_EQ(boxes.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    const std::string start = std::string("[Replay] Replay ") + Replay::TheFileList.names[1 - k] + " cannot be played: ";
    EXPECT_EQ(boxes[k].rfind(start, 0), 0u) << boxes[k];
    EXPECT_GT(boxes[k].size(), start.size() + 8) << "with its reason: " << boxes[k];
  }
  // ESC leaves the list.
  EXPECT_TRUE(list.Frame(0.1f, 300.0f, false, false, true));
}

}  // namespace
