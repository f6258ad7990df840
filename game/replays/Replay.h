#pragma once
// Replays: every live match is recorded into "TempRep.rep" (header, world, then records of
// players joining and leaving, equipment, skills and one snapshot of the ships per turn); the
// host keeps the same bytes in memory for players who join the running match. This is the
// recording, its files and their reading; the session plays a recording back
// (game/match/MatchReplay.h), as the recording's records are the session's own changes.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "engine/core/ByteStream.h"
#include "game/lobby/AccountRecord.h"
#include "game/world/PlayerTable.h"

namespace Replay {

constexpr const char* kTempFile = "TempRep.rep";
constexpr const char* kCatchUpFile = "TempMissionReplayer";
constexpr size_t kHeaderBytes = 25740;
constexpr size_t kMirrorBytes = 512000;
constexpr size_t kSnapshotBytes = 32;

enum RecordTag : int32_t { kAccount = -103, kLogIn = -102, kSkillChange = -101, kEquip = -100 };

Kernel::Mutex& ReplayLock();

// Recording. It starts with the header, whose world section the session writes (under
// "PlayerData", as the header's player table is read).
using WorldWriter = void (*)(Core::ByteWriter& w);
void StartRecording(uint32_t seed, WorldWriter writeWorld);
void WriteLogIn(const char* name);
void WriteLogOut(int32_t player);
void WriteEquipItem(uint32_t shipId, int32_t slot, int32_t player, int32_t itemIndex);
void WriteSkillChange(int32_t player, int32_t skill, int32_t levels, uint8_t reset);
// The lobby's account data as it landed for a player: pilots left and the match's profile.
void WriteAccountData(int32_t player, int8_t pilots, const Match::AccountCopy& profile);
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

// A late joiner's catch-up has been played to its end: the copy becomes this machine's
// recording ("TempRep.rep"), unless it was cut; a copy that cannot take the name stops it.
void CatchUpBecomesRecording();
// The settings a recording's header keeps (the end type, frame rate, difficulty, sandbox and
// commander flags; the others as a new match has them), and the rules it was played by (0: a
// recording that names none), read as a playback reads them from the first kHeaderBytes of
// `header`: false when the header does not read.
bool HeaderSettings(const std::vector<uint8_t>& header, Match::GameSettings* out, uint32_t* rules = nullptr);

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
