#pragma once
// The session's side of replays: the recording's header with the match's world section, and
// playback, which starts the recorded match again and feeds the records into the session's
// tables before each turn (a late joiner's catch-up is one). The recording itself, its files
// and their reading are game/replays/Replay.h.
#include <cstdint>
#include <string>

namespace Replay {

// Starts the recording of the match now set up: the header and the world (takes
// "PlayerData").
void WriteReplayHeader(uint32_t seed);

// Playback. False, with the reason and nothing changed, for a file that cannot be read or
// whose header, world or records do not fit their tables.
//
// A playback of a saved replay is a visit: its start keeps what the playback will change (the
// loaded map, the player table with the local player's squad choice, the match settings, the
// turn counter, the step flag, the chat), and LeavePlayback puts that back, so that the next
// match starts from the wait room the player left. A late joiner's catch-up is no visit: its
// playback becomes the live match, and leaves the machine its host's client.
bool StartPlayback(const char* name, std::string* error);
bool StartCatchUp(std::string* error);
// A saved recording made by other rules than this build plays by (Game::kRulesVersion; a file
// from before the version was kept names none) still plays: its start says so once, in the
// match's chat and the console, in these words. (A catch-up copy of other rules never plays:
// its client leaves the host once the copy's header is in.) The line the last playback
// started with, empty for a recording of these rules. Main thread.
constexpr const char* kOtherRulesReplay =
    "This replay was made by another version of the game and may not show what was played.";
const std::string& PlaybackWarning();
// Playback mode ends (the statistics screen after a playback is left); a visit's kept state
// comes back. Takes "GamePhase" and "PlayerData".
void LeavePlayback();
// The visit's keeping, by the playback's start (with "GamePhase" held); a visit already kept
// keeps what was before the first.
void KeepForVisit();
// Applies the records up to the next turn snapshot; ends the playback at the end. The equips
// and skill changes read with the snapshot wait for the start of its turn.
void PlayTurn();
// At the start of a played-back turn (the turn engine's, with its locks held): that turn's
// recorded equips and skill changes land, where they landed live (the turn's moves placed, the
// game thread awake), on the players they were recorded for.
void ApplyChangesAtTurnStart();

}  // namespace Replay
