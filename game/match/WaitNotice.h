#pragma once
// The notice of whom the turn being planned waits for. Once a player's planning time, and a
// plan's transit beyond it, has passed without its move, every machine shows the players it
// waits for until the turn starts, each player leaving it as its move comes or as it leaves
// the match. Each machine knows it from what it already hears: the moves (a client's host
// passes each on), the players' joins and leaves, and its own planning clock. The host says it
// once a wait on every machine's chat line besides.
#include <cstdint>
#include <string>
#include <vector>

namespace Match {

struct WaitedPlayer {
  int32_t player = -1;  // its place in the player table
  int32_t team = -1;    // its team's colour row, -1 for none
  bool local = false;   // this machine's own player
  std::string label;    // its name, told apart from another player's of the same name
};

struct WaitingNotice {
  int32_t turn = 0;
  double waitedSeconds = 0;  // since the first of them was late
  std::vector<WaitedPlayer> players;  // in the table's order; none: no notice
};

// The notice as it stands on this machine. Takes "GamePhase", "Obj_Action" and "PlayerData".
WaitingNotice WaitingNoticeNow();
// The notice at a moment of the turn watch's clock (its milliseconds).
WaitingNotice WaitingNoticeAt(int64_t milliseconds);
// How a machine names a player the turn waits for: its own player is "you", another by its
// label.
std::string WaitedName(const WaitedPlayer& w);
// The same notice as the machine of another player has it: that player is its own.
WaitingNotice SeenBy(WaitingNotice notice, int32_t player);
// "Turn N is waiting for A, B.", each player by its name on this machine.
std::string WaitingNoticeText(const WaitingNotice& notice);

}  // namespace Match
