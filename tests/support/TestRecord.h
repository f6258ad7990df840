#pragma once
// A record of the player table that a test keeps hold of across the game calls it makes: the
// test sets it up and reads it back on its own thread, between the frames and steps it drives,
// while no other thread writes the table. (A test of a running session reads through
// Match::PlayerCopy or holds "PlayerData".)
#include <cstdint>

#include "game/world/PlayerTable.h"

inline Match::PlayerRecord& TestRecord(int32_t index) VQ_NO_THREAD_SAFETY_ANALYSIS { return Match::Player(index); }
