#pragma once
// The screens' side of the links: what the world and the match protocol tell them. The main
// module installs both at start-up.
#include "game/match/Links.h"
#include "game/world/Links.h"

namespace Screens {

// Sounds through the sound-effect table, keys through the input system.
World::ScreenLink& WorldLink();
// The wait room's start and catch-up requests, the battlefield view's match start, turn
// completion and match end (the statistics screen after it).
Match::ScreenLink& MatchLink();

}  // namespace Screens
