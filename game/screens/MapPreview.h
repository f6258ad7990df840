#pragma once
// Top-down pictures of a mission inside a screen rectangle: of a mission file's bytes (the
// mission browser's cells) and of the loaded mission, with squad picking (the squad picker
// and the wait room's minimap). Squad positions map per axis from the map bounds (-1000 to
// 1000) onto the rectangle, everything else takes the width's scale around its centre. Both
// clip to the rectangle with the stencil buffer. Main thread, inside 2D drawing.
#include <cstddef>
#include <cstdint>

#include "engine/core/Vector3.h"

namespace MapPreview {

// The bar half-length of a squad of 1-5 ships, in world units (others are clamped to 1-5).
float SquadHalfLength(int32_t ships);

// A mission file's bytes; nothing at all for null data or bytes that do not hold the game
// type and every squad record whole (a damaged file shows no preview). Every count is read through a
// bounds-checked reader: at most 256 squads, 8 bases of 4 spawns and the records the bytes
// hold are drawn; a linked squad outside the table or a team outside the eight counts as
// none.
void DrawMissionFile(const Math::Vector3& topLeft, const Math::Vector3& bottomRight, const uint8_t* data,
                     int32_t length);

// The loaded mission, names of the players who chose each squad when showNames is set.
// Returns the squad under the pointer that may be picked (a linked squad gives its leader;
// a link to no squad of the table gives -1), or -1. Holds "GamePhase" for the call.
int32_t DrawSquadMap(const Math::Vector3& topLeft, const Math::Vector3& bottomRight, bool showNames);

// The squad under a point (relative to the rectangle's top-left corner) of the loaded
// mission in a rectangle of the given size: the picking pass alone, for tests.
int32_t PickSquad(float x, float y, float width, float height);

}  // namespace MapPreview
