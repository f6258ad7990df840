#pragma once
// vqsim's networked modes: host or client of one match through the real match protocol,
// and replay playback. Each prints the turn lines of the plain mode.
#include <cstdint>
#include <string>
#include <vector>

class GameThread;
namespace Match {
class ScreenLink;
}

namespace Sim {

struct NetOptions {
  int32_t hostPort = -1;  // --host
  std::string join;       // --join
  std::string replay;     // --replay
  int32_t players = 2;
  int32_t ships = 3;
  int32_t turns = 10;
  bool turnsGiven = false;
  uint32_t seed = 1;
  // The host's map: a mission file (it reaches the clients as the world block every joiner is
  // sent), or empty for the default map.
  std::string mission;
  // --next-mission (host): the map of the matches after the first (--matches), a mission file
  // or, when empty, the default map; without it they play the first one's.
  std::string nextMission;
  bool nextMissionGiven = false;
  // --skills: the local player buys skill levels and resets its skills at moments 1 to 20 ms
  // apart through the whole match, its choices drawn from this seed (as a player clicking the
  // skills panel would, only at any moment).
  bool skills = false;
  uint32_t skillSeed = 0;
  // --equips: that player also fits the items it holds to its ships now and then.
  bool equips = false;
  // --purse (host): every player starts with this much experience and money, as a lobby
  // server's account data would give them.
  uint32_t purse = 0;
  // --lobby: the machine logs in to the lobby server at this address first, as the player
  // named by --name (its account there), and its match is the lobby's: the host reports each
  // joiner, and the account data the server sends lands in the match.
  std::string lobby;
  std::string name;
  // --matches: the machine plays this many matches one after another with the same host; the
  // host's wait room between two sends the map (the default one drawn again for the players
  // it seats then) and the settings at once, ready, and starts when every player is ready.
  int32_t matches = 1;
  // --stock (host): every player also starts with this many components, as many missiles and
  // as many upgrades in its item list (with --skills and --equips, its player fits them).
  int32_t stock = 0;
  // --idle: the local player makes no plan and presses no ADVANCE; its planning clock hands
  // the plan over when its planning time has run out, as the battlefield view's does (a
  // client's is held at the limit in a sandbox, where the turn then waits).
  bool idle = false;
  // --stages: after its last end line, what its message table said of each of its peers'
  // message types in each stage it met, and the events its stages did not expect.
  bool stages = false;
  // --notice: a line each time this machine's notice of whom the turn waits for changes.
  bool notice = false;
  // --end-in-turn (host): each match ends while its last turn plays, as the host's ESC ends it.
  bool endInTurn = false;
  // --end-at-join (host): the match ends as soon as a joiner is seated in it.
  bool endAtJoin = false;
};

// The line of a finished turn (the world as it stands).
using TurnLine = std::string (*)(int32_t turn);
void SetTurnLine(TurnLine line);

// Needs the turn line set.
int RunNetworked(const NetOptions& o, GameThread* game);

// The solo mode's line of a turn just played: the world as it stands, or, when the turn
// decided the match, the world as its closing turns left it before the match ended (a live
// end returns the ships' components, a played-back one does not; every mode prints that).
void PrintSoloTurn(int32_t turn);

// The game's random draws since this machine's match started, less the computer players'
// planning (a host's map drawn in its wait room, or a solo map, is not the match's; a client
// or a replay plans nothing).
uint64_t MatchDraws();

// vqsim in the screens' place for the match protocol.
Match::ScreenLink& ScreensLink();

// vqsim's one installation of the links between the layers: the match, no screens, no
// sound or particles, no lobby, and the computer players only with --ai. The slots it left
// empty (none in a sound build).
void InstallLinks(bool computerPlayers);
// The lobby client, for a match of the lobby's (--lobby): the match's player table, the sends
// to the server, and the lobby callbacks of the transport.
void InstallLobby();
std::vector<std::string> EmptySlots();

// The end line's winner: the decided team's name, "draw" when no single team won, "none"
// while undecided.
inline const char* WinnerText(int32_t team) {
  static const char* const kTeams[8] = {"GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ", "ORANGE", "GRAY"};
  if (team < 0) return "none";
  return team < 8 ? kTeams[team] : "draw";
}

}  // namespace Sim
