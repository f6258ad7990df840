// The notice of whom the turn waits for, and the names it and the waiting line give players.
#include "game/match/WaitNotice.h"

#include <algorithm>
#include <cstring>

#include "game/match/SessionInternal.h"
#include "game/match/TurnWatchInternal.h"
#include "game/world/Squads.h"

namespace Match {

namespace Internal {

namespace {

// The length is bounded by the array, so a name that fills it with no terminator is still read
// only to its end.
std::string NameOf(const PlayerRecord& r) { return std::string(r.name, strnlen(r.name, sizeof r.name)); }

}  // namespace

std::string PlayerLabel(int32_t player) {
  if (player < 0 || player >= kComputer) return "";
  const PlayerRecord& r = PlayerTable[player];
  const std::string name = NameOf(r);
  bool sameName = false, sameTeam = false;
  for (int32_t q = 0; q < PlayerCount && q < kComputer; ++q) {
    // Names are compared whole and case-sensitively. The scan goes on after the first namesake,
    // since a later one may share the team and so call for the longer label.
    if (q == player || NameOf(PlayerTable[q]) != name) continue;
    sameName = true;
    sameTeam = sameTeam || PlayerTable[q].team == r.team;
  }
  if (!sameName) return name;
  const std::string team = World::TeamGroupName(r.team);
  // Without a team of its own, only its place in the table tells it apart.
  if (team.empty()) return name + " (player " + std::to_string(player + 1) + ")";
  if (!sameTeam) return name + " (" + team + ")";
  // teamSlot counts from zero: a slot of 1 reads as 2.
  return name + " (" + team + " " + std::to_string(r.teamSlot + 1) + ")";
}

}  // namespace Internal

using namespace Internal;

WaitingNotice WaitingNoticeAt(int64_t now) {
  WaitingNotice notice;
  // Called before PlayerData is locked below, as it takes that lock itself. The table may change
  // in between, hence the range check on each place.
  const std::vector<LatePlayer> late = LatePlayers(now);
  if (late.empty()) return notice;
  // Starting at now keeps the wait from going negative. With players late since 12000 and 15000
  // and now at 20000, waitedSeconds is 8.0.
  int64_t first = now;
  Kernel::MutexLock players(PlayerDataLock());
  notice.turn = TurnCounter;
  for (const LatePlayer& l : late) {
    if (l.player < 0 || l.player >= PlayerCount) continue;
    first = std::min(first, l.since);
    notice.players.push_back({l.player, PlayerTable[l.player].team, l.player == LocalPlayer, PlayerLabel(l.player)});
  }
  notice.waitedSeconds = double(now - first) / 1000.0;
  return notice;
}

WaitingNotice WaitingNoticeNow() { return WaitingNoticeAt(NowMs()); }

std::string WaitedName(const WaitedPlayer& w) { return w.local ? "you" : w.label; }

WaitingNotice SeenBy(WaitingNotice notice, int32_t player) {
  // Only the local flags move, on the caller's copy; labels stay as this machine made them.
  for (WaitedPlayer& w : notice.players) w.local = w.player == player;
  return notice;
}

std::string WaitingNoticeText(const WaitingNotice& notice) {
  std::string names;
  for (const WaitedPlayer& w : notice.players) names += (names.empty() ? "" : ", ") + WaitedName(w);
  return "Turn " + std::to_string(notice.turn) + " is waiting for " + names + ".";
}

}  // namespace Match
