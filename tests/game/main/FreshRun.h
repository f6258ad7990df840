#pragma once
// The state a run of the game keeps from its start to its end, put back as a new process has
// it: a case that starts the game (or its lobby client) in this process starts as a player's
// run does, whatever an earlier case's run left behind.
#include "engine/core/Kernel.h"
#include "game/lobby/ShopStock.h"
#include "game/world/PlayerTable.h"

inline void StartAsAFreshRun() {
  {
    // The match settings live for the whole run (a wait-room visit keeps the previous values),
    // and the shop's title switches commander mode among them.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings = Match::GameSettings{};
  }
  // The cursor is tinted by the local team, which the last match of the run set.
  Match::LocalTeam = -1;
  Match::LocalTeamSlot = -1;
  // An offer keeps what it held when a new stock finds nothing to draw from.
  for (int k = 0; k < Shop::kOfferCount; ++k) Shop::Stock()[k] = Shop::ShopOffer{};
  Shop::Selection() = -1;
}
