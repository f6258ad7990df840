#pragma once
// Replays: every live match is recorded into "TempRep.rep" (header, world, then records of
// players joining and leaving, equipment, skills and one snapshot of the ships per turn); the
// host keeps the same bytes in memory for players who join the running match. Playback
// starts the recorded match again and feeds the records in before each turn.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/match/Protocol.h"

namespace Replay {

constexpr const char* kTempFile = "TempRep.rep";
constexpr const char* kCatchUpFile = "TempMissionReplayer";
constexpr size_t kHeaderBytes = 25740;
constexpr size_t kMirrorBytes = 512000;
constexpr size_t kSnapshotBytes = 32;

enum RecordTag : int32_t { kAccount = -103, kLogIn = -102, kSkillChange = -101, kEquip = -100 };

Kernel::Mutex& ReplayLock();

// Recording.
void WriteReplayHeader(uint32_t seed);
void WriteLogIn(const char* name);
void WriteLogOut(int32_t player);
void WriteEquipItem(uint32_t shipId, int32_t slot, int32_t player, int32_t itemIndex);
void WriteSkillChange(int32_t player, int32_t skill, int32_t levels, uint8_t reset);
// The lobby's account data as it landed for a player: pilots left and the match's profile.
void WriteAccountData(int32_t player, int8_t pilots, const Match::PlayerAccount::Copy& profile);
void WriteShipSnapshot();
// Ends the recording; whether it was cut short stays known until the next one starts.
void Close();
// A write of the recording failed (a full disk, a folder that cannot be written): recording
// stopped there, said on the console and standard error and, once, in the match's chat with
// the system's reason; the replay cannot be saved. Why, in *why. Cleared by the next match's
// header.
bool IsIncomplete(std::string* why = nullptr);
// For tests: the recording as a run starts, with nothing recorded and nothing cut short.
void ForgetRecording();
// The start of the refusal to save such a recording; the reason follows after ": ".
constexpr const char* kIncompleteRecording = "the recording of this match is incomplete";
// A late joiner's copy of the host's recording, which becomes this machine's recording at
// the end of its catch-up: a fresh copy starts whole; a chunk that could not be written cuts it.
void CatchUpCopyStarts();
void CatchUpCopyCut(const std::string& why);
// The host's copy of the recording so far (empty when there is none, or when it outgrew
// its 512,000 bytes and stopped).
std::vector<uint8_t> MirrorCopy();
bool MirrorUsable();

// Playback. False, with the reason and nothing changed, for a file that cannot be read or
// whose header, world or records do not fit their tables.
//
// A playback of a saved replay is a visit: its start keeps what the playback will change (the
// loaded map, the player table with the local player's squad choice, the match settings, the
// turn counter, the step flag, the chat), and LeavePlayback puts that back, so that the next
// match starts from the wait room the player left. A late joiner's catch-up is no visit: its
// playback becomes the live match.
bool StartPlayback(const char* name, std::string* error);
bool StartCatchUp(std::string* error);
// The settings a recording's header keeps (the end type, frame rate, difficulty, sandbox and
// commander flags; the others as a new match has them), read as a playback reads them from
// the first kHeaderBytes of `header`: false when the header does not read.
bool HeaderSettings(const std::vector<uint8_t>& header, Match::GameSettings* out);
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

// Moves "TempRep.rep" to the name, or a prefixed variant, never over a file that is there;
// its bytes and the rename synced to the disk. 0 or -1 (also for an incomplete recording),
// with the reason in *why.
int32_t SaveAs(const char* name, std::string* why = nullptr);

// The replay list: every "*.rep" file, at most 64 names of at most 127 characters.
struct FileList {
  char names[64][128] = {};
  int32_t count = 0;
  int32_t selected = 0;
  float clickDelay = 0.0f;
};
extern FileList TheFileList;
void FillFileList();

}  // namespace Replay
