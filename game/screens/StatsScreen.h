#pragma once
// The statistics screen after a match: every ship of one team at a time with its owner, the
// ships it destroyed, the awards it earned and its shooting record. Waking it works out each
// player's money and experience from the award table and credits them. From here the match's
// replay is saved under a typed name. Main thread only.
#include <cstdint>
#include <string>

#include "engine/core/Kernel.h"
#include "game/screens/ScreenArt.h"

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
// Why a name is no file of the game folder the replay list shows (it is empty, starts with
// '.', holds a path separator, "..", or ':', or is too long); null when it is one.
const char* ReplayNameRefusal(const char* name);
// The file a replay name is saved as: the name with ".rep", once (a name that ends so keeps
// its ending).
std::string ReplayFileName(const char* name);
// Saves the match's replay under that file name, which the name then shows. The saved flag
// is set only when the file was saved; false with the reason otherwise, the name as it was.
bool SaveReplay(std::string* reason);
// "Save Replay" pressed: the save, and a refusal said to the player in a message box.
void SaveReplayClicked();

void LoadArt();

// The screen's own controls (the 800 x 600 screen): its three buttons, the box of the replay
// name under "Save Replay", the scroll arrows (16 x 16), and the rule left of which a ship's
// picture and its owner's name stand (the name is cut to kOwnerNameWidth, centred under the
// picture at the list's x + 16).
constexpr Screens::PlacedButton kNextTeam{"Next Team", 400, 16};
constexpr Screens::PlacedButton kWaitingRoom{"Waiting Room", 750, 16};
constexpr Screens::PlacedButton kSaveReplay{"Save Replay", 750, 54};
constexpr Screens::Box kReplayNameBox{646, 76, 796, 96};
constexpr Screens::Box kScrollUp{742, 120, 758, 136};
constexpr Screens::Box kScrollDown{742, 552, 758, 568};
constexpr float kListX = 36.0f;
constexpr float kRuleX = 104.0f;
constexpr float kOwnerNameWidth = 96.0f;
// The top of the line saying how a client's link to its host ended, under the list.
constexpr float kLinkEndY = 580.0f;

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
