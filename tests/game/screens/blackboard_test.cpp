// The blackboards' stroke rings and the overlay's pointer handling.
#include <gtest/gtest.h>

#include "game/match/Blackboard.h"
#include "game/world/PlayerTable.h"
#include "game/screens/BlackboardOverlay.h"

namespace {

int32_t InUse(const Blackboard::Board& b) {
  int32_t n = 0;
  for (const Blackboard::Stroke& s : b.strokes) n += s.inUse;
  return n;
}

class Boards : public ::testing::Test {
 protected:
  void SetUp() override {
    Match::SetNetworkMode(0);  // solo: nothing is sent
    Blackboard::ClearStrokes();
    Blackboard::TeamBoard().next = 0;
    Blackboard::GlobalBoard().next = 0;
  }
  void TearDown() override { Blackboard::ClearStrokes(); }
  // A press at a point, then a drag through the given points, one per frame.
  static void Drag(BlackboardThread& board, std::initializer_list<Math::Vector3> points, float zoom = 1.0f) {
    bool wasDown = false;
    for (const Math::Vector3& p : points) {
      board.HandlePointer({false, false, true, wasDown, p}, zoom, Math::Vector3(-400, -300, 0));
      wasDown = true;
    }
  }
};

TEST_F(Boards, TheFiveHundredAndFirstStrokeReplacesTheFirst) {
  Blackboard::Board& b = Blackboard::TeamBoard();
  for (int32_t i = 0; i < 500; ++i) Blackboard::AddStroke(b, float(i), 0, float(i), 1);
  EXPECT_EQ(b.next, 0);
  EXPECT_EQ(InUse(b), 500);
  Blackboard::AddStroke(b, -5, -5, -6, -6);
  EXPECT_EQ(b.next, 1);
  EXPECT_EQ(InUse(b), 500);
  EXPECT_EQ(b.strokes[0].a.x, -5.0f);
  EXPECT_EQ(b.strokes[1].a.x, 1.0f);
  // A damaged ring position is restarted, never written through.
  b.next = 9999;
  Blackboard::AddStroke(b, 7, 7, 8, 8);
  EXPECT_EQ(b.strokes[0].a.x, 7.0f);
  EXPECT_EQ(InUse(Blackboard::GlobalBoard()), 0);
}

TEST_F(Boards, ErasingTakesEveryStrokeWithAnEndWithinOneHundredUnits) {
  Blackboard::Board& b = Blackboard::GlobalBoard();
  Blackboard::AddStroke(b, 99, 0, 500, 500);   // A within reach
  Blackboard::AddStroke(b, 500, 500, 0, -60);  // B within reach
  Blackboard::AddStroke(b, 100, 0, 0, 100);    // both ends at exactly 100: kept
  Blackboard::AddStroke(b, -200, 0, 200, 0);  // crosses the point, both ends far: kept
  Blackboard::EraseAt(b, Math::Vector3(0, 0, 0));
  EXPECT_EQ(b.strokes[0].inUse, 0);
  EXPECT_EQ(b.strokes[1].inUse, 0);
  EXPECT_EQ(b.strokes[2].inUse, 1);
  EXPECT_EQ(b.strokes[3].inUse, 1);

  // Through the overlay at half zoom with offsets (-400, -300): screen (415, 300) is world
  // (430, 300), and the 100 units stay world units.
  BlackboardThread board(0);
  Blackboard::ClearStrokes();
  Blackboard::AddStroke(b, 400, 300, 400, 300);  // 30 units away
  Blackboard::AddStroke(b, 540, 300, 540, 300);  // 110 units away
  board.HandlePointer({false, true, false, false, {}}, 0.5f, Math::Vector3(-400, -300, 0));
  ASSERT_EQ(board.eraseMode, 1);
  // The press, then 20 pixels (not more than 20: nothing), then 35 pixels: one erasure.
  Drag(board, {{380, 300, 0}, {400, 300, 0}}, 0.5f);
  EXPECT_EQ(InUse(b), 2);
  board.HandlePointer({false, false, true, true, {415, 300, 0}}, 0.5f, Math::Vector3(-400, -300, 0));
  EXPECT_EQ(b.strokes[b.next - 2].inUse, 0);
  EXPECT_EQ(b.strokes[b.next - 1].inUse, 1);
  board.SetProtected(false);
}

TEST_F(Boards, DrawingNeedsMoreThanTenPixelsAndTheLastPointIsShared) {
  BlackboardThread team(1), global(0);
  EXPECT_EQ(BlackboardThread::TeamBoard, &team);
  EXPECT_EQ(BlackboardThread::GlobalBoard, &global);
  team.HandlePointer({true, false, false, false, {}}, 1.0f, {});
  global.HandlePointer({true, false, false, false, {}}, 1.0f, {});
  ASSERT_TRUE(team.IsBusy() && global.IsBusy());
  // Holding still draws nothing; 10 pixels is not more than 10.
  Drag(team, {{100, 100, 0}, {100, 100, 0}, {110, 100, 0}});
  EXPECT_EQ(InUse(Blackboard::TeamBoard()), 0);
  // One frame with both boards: the team board runs first and moves the shared point, so the
  // global board sees no distance and draws nothing.
  const Math::Vector3 far(300, 100, 0);
  team.HandlePointer({false, false, true, true, far}, 1.0f, Math::Vector3(-400, -300, 0));
  global.HandlePointer({false, false, true, true, far}, 1.0f, Math::Vector3(-400, -300, 0));
  EXPECT_EQ(InUse(Blackboard::TeamBoard()), 1);
  EXPECT_EQ(InUse(Blackboard::GlobalBoard()), 0);
  // Screen (300, 100) and (100, 100) in world units with offsets (-400, -300).
  const Blackboard::Stroke& s = Blackboard::TeamBoard().strokes[0];
  EXPECT_FLOAT_EQ(s.a.x, 300);
  EXPECT_FLOAT_EQ(s.a.y, 100);
  EXPECT_FLOAT_EQ(s.b.x, 100);

  // Erase mode turns draw mode off; disabling leaves both off when enabled again.
  team.HandlePointer({false, true, false, false, {}}, 1.0f, {});
  EXPECT_EQ(team.drawMode, 0);
  EXPECT_EQ(team.eraseMode, 1);
  team.ToggleEnabled();
  team.ToggleEnabled();
  EXPECT_EQ(team.enabled, 1);
  EXPECT_FALSE(team.IsBusy());
  team.SetProtected(false);
  global.SetProtected(false);
}

}  // namespace
