#pragma once
// The statistics screen after a match: every ship of one team at a time with its owner, the
// ships it destroyed, the awards it earned and its shooting record. Waking it works out each
// player's money and experience from the award table and credits them. From here the match's
// replay is saved under a typed name. Main thread only.
#include <cstdint>

#include "engine/core/Kernel.h"

namespace Items {
struct Award;
}

namespace Stats {

struct ShipRecord;

// Kills of a record: +1 for each victim of another team, -1 for each of its own team.
int32_t CountKills(const ShipRecord& record);

// Whether a row is earned by a ship with these kills, shots and hits. A ship that fired no
// shots has no accuracy: it fails no accuracy test, and missing shots up to the row's minimum
// count as misses.
bool AwardEarned(const Items::Award& row, int32_t kills, uint32_t shots, uint32_t hits);

// Stage 1: awards per ship record, entered into the records' free victim slots, with the
// money and experience summed per owner (33 entries each).
void AwardShips(const Items::Award* rows, int32_t count, int32_t money[33], int32_t experience[33]);

// Stage 2's scale (10-30, in twentieths) for a player, from the best opponent's level.
int32_t RewardFactor(int32_t player);

// Both stages over the game data's table; hands the amounts to the award operations.
void RewardPass();

// The replay name the player types: at most 123 characters, so the name and ".rep" fit 127.
constexpr int32_t kReplayNameMax = 123;
extern char ReplayName[128];
extern uint8_t ReplaySaved;
// Appends typed characters (printable ones only), dropping those past the cap.
void AppendToReplayName(const char* typed);
// A name usable as a file of the game folder: not empty, no path separators, no "..", no ':'.
bool IsSafeReplayName(const char* name);
// Saves the match's replay as the name plus ".rep" (the name itself is left as typed). The
// saved flag is set only when the file was saved; false with the reason otherwise.
bool SaveReplay(const char** reason);

void LoadArt();

class StatsThread : public Kernel::Thread {
 public:
  StatsThread();
  void Run() override;
  void OnWake() override;
  void OnSleep() override;

  int32_t shownTeam = 0;
  int32_t firstRow = 0;

 private:
  void NextTeam();
  void DrawRow(int32_t record, float textHeight);
  float originY_ = 0.0f;  // the screen y of the row being drawn
};

}  // namespace Stats
