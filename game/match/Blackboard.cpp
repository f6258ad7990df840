/*
 * Strokes live in static boards and are marked unused rather than moved, so erasing or clearing
 * leaves each ring's next position where it was.
 */
#include "game/match/Blackboard.h"

#include <initializer_list>

#include "game/world/MissionFile.h"

namespace Blackboard {

bool OnTheBoard(const Math::Vector3& p) { return MissionFile::WithinReach(p); }

Board& TeamBoard() {
  static Board board;
  return board;
}

Board& GlobalBoard() {
  static Board board;
  return board;
}

void AddStroke(Board& board, float x1, float y1, float x2, float y2) {
  if (board.next < 0 || board.next >= kStrokes) board.next = 0;
  Stroke& s = board.strokes[board.next];
  s.a = Math::Vector3(x1, y1, 0);
  s.b = Math::Vector3(x2, y2, 0);
  s.inUse = 1;
  board.next = (board.next + 1) % kStrokes;
}

void EraseAt(Board& board, const Math::Vector3& p) {
  auto near = [&](const Math::Vector3& q) {
    const double dx = double(q.x) - p.x, dy = double(q.y) - p.y, dz = double(q.z) - p.z;
    // Squared distance against 100 squared, z included: an end exactly 100 away stays.
    return dx * dx + dy * dy + dz * dz < 10000.0;
  };
  // Only the ends are tested, so a point on a long stroke's middle leaves it.
  for (Stroke& s : board.strokes)
    if (s.inUse != 0 && (near(s.a) || near(s.b))) s.inUse = 0;
}

Board* TeamCopy(int32_t team) {
  static Board copies[9];
  // Team -1 takes place 0, team 7 place 8.
  return team >= -1 && team <= 7 ? &copies[team + 1] : nullptr;
}

void ClearStrokes() {
  for (Board* b : {&TeamBoard(), &GlobalBoard()})
    for (Stroke& s : b->strokes) s.inUse = 0;
  // Keeps to the teams TeamCopy accepts, since its result is dereferenced unchecked.
  for (int32_t team = -1; team <= 7; ++team)
    for (Stroke& s : TeamCopy(team)->strokes) s.inUse = 0;
}

}  // namespace Blackboard
