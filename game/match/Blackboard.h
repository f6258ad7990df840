#pragma once
// The two blackboards' strokes: the team board (seen by one's own team) and the global board.
// A fixed ring of 500 strokes each; the 501st overwrites the oldest. Written by the overlay on
// the main thread and by the match's message handlers, both under "PlayerData".
#include <cstdint>

#include "engine/core/Vector3.h"

namespace Blackboard {

constexpr int32_t kStrokes = 500;

struct Stroke {
  Math::Vector3 a, b;
  uint8_t inUse = 0;
};
struct Board {
  Stroke strokes[kStrokes];
  int32_t next = 0;  // ring position of the next stroke, always 0-499
};

// A point a board holds: a number on each axis within the world's reach (the board lies over
// the battlefield, whose view never strays far past the map).
bool OnTheBoard(const Math::Vector3& p);
// The teams that have a board of their own.
inline bool HasTeamBoard(int32_t team) { return team >= 0 && team <= 7; }

Board& TeamBoard();
Board& GlobalBoard();
inline Board& Of(uint8_t teamBoard) { return teamBoard != 0 ? TeamBoard() : GlobalBoard(); }
// A host's copy of a team's board (team -1, no team, to 7), as its players' strokes make it,
// for a player whose drawings did not all reach it; null for another team.
Board* TeamCopy(int32_t team);

void AddStroke(Board& board, float x1, float y1, float x2, float y2);
// Clears every stroke with an end closer than 100 units to the point.
void EraseAt(Board& board, const Math::Vector3& point);
// Both boards and the teams' copies (at match start).
void ClearStrokes();

}  // namespace Blackboard
