// Players who leave a lobby game, through real games and the fixture lobby server.
//
// A host's wait room starts its match after a player leaves it: three players in the room when
// it wakes (back from the squad picker; back from the statistics screen after a played match),
// one leaves by its own Disconnect, and the host's Start Game starts the match with the
// players that stay. The wait room once kept asking the record the leave had emptied for its
// lobby data, and Start Game stayed grey for good.
//
// A player whose link to a game host ends is in the lobby again: by its own Disconnect (twice
// above) and when its host ends the game, the lobby server hears its presence and every lobby
// room lists it. Screenshots: LobbyLeave-*.bmp.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Kernel.h"
#include "game/lobby/LobbyFixture.h"
#include "game/lobby/LobbyTables.h"
#include "game/main/Game.h"
#include "game/main/MachinePair.h"
#include "game/main/ScreenScript.h"
#include "game/main/lobby_games/LobbyGames.h"
#include "game/match/Session.h"
#include "game/screens/StatsScreen.h"
#include "game/screens/WaitRoom.h"
#include "game/world/GameData.h"
#include "game/world/MissionLoad.h"
#include "game/world/PlayerTable.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Every player in the host's table has its lobby account data.
bool AllAccountsIn() {
  for (int32_t p = 0; p < Match::PlayersInTable(); ++p)
    if (Match::PlayerCopy(p).lobbyData != 1) return false;
  return true;
}

// This machine's lobby room lists the player.
bool Listed(const std::string& name) {
  for (const Lobby::ListItem& item : Lobby::TakeSnapshot().presenceItems)
    if (item.text == name) return true;
  return false;
}

// The presence changes an account sent the server: the in-lobby flag of each, in order.
std::vector<int> PresenceSent(const LobbyTest::FixtureServer& server, const std::string& account) {
  std::vector<int> flags;
  for (const std::string& line :
       server.LogWith({"\"message\"", "\"type\": 13,", "\"account\": \"" + account + "\""})) {
    const size_t at = line.find("\"hex\": \"") + 8;
    flags.push_back(std::stoi(line.substr(at + 40, 2), nullptr, 16));
  }
  return flags;
}

// The selected game of the lobby room's list joined, into this machine's wait room.
void JoinTheListedGame(ScreenScript* s) {
  s->Until([] { return Lobby::TakeSnapshot().games.size() == 1; }, "the hosted game listed");
  s->Click(560, 230);
  s->Until([] { return Lobby::TakeSnapshot().selectedGame == 0; }, "the game selected");
  ClickUntil(s, 740, 546, [] { return Awake("WaitRoomThread"); }, "the client's wait room");
}

// "Ready" until this player is: its state leaves 0 (the host may start the match, which moves
// it on, before the script looks again).
void GetReady(ScreenScript* s) {
  ClickUntil(s, 590, 310, [] { return Match::WaitFlagOf(Match::LocalPlayer) != 0; }, "ready");
}

// The wait room's Disconnect, into the lobby room, which lists this player again.
void LeaveByDisconnect(ScreenScript* s, const std::string& player) {
  ClickUntil(s, 740, 570, [] { return Awake("LobbyWaitThread"); }, "the lobby room after Disconnect");
  s->Until([player] { return Listed(player); }, "the lobby room listing " + player);
}

enum Machine { kHost, kLeaver, kStayer };
const char* const kPlayers[] = {"HostPlayer", "JoinPlayer", "ThirdPlayer"};

// The host: three players in its wait room, woken from the squad picker; the leaver leaves
// and Start Game starts the match, played with the stayer to its end; back from the
// statistics screen with the leaver seated again, the stayer leaves, and Start Game starts
// the next match.
void HostScript(ScreenScript* s, const std::string& meeting) {
  s->Click(540, 546);
  s->Until([] { return Awake("HostThread"); }, "the host screen");
  s->Wait(5);
  // Room for all three: the player limit's box (a click on the background ends the typing).
  s->Click(350, 260);
  s->Type("40");
  s->Click(790, 590);
  ClickUntil(s, 460, 330, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
  s->Do([meeting] {
    std::string error;
    EXPECT_TRUE(Mission::Load(MatchMission(), &error)) << error;
    Match::SendSquadChoice(0);
    Touch(meeting + "/hosting");
  });
  s->Until([] { return Match::PlayersInTable() == 3 && Match::WaitFlagOf(1) == 1 && Match::WaitFlagOf(2) == 1; },
           "both players ready");
  // The minimap opens the squad picker; Cancel wakes the wait room with the three.
  s->Click(655, 145);
  s->Until([] { return Awake("SquadPicker"); }, "the squad picker");
  s->Wait(5);
  s->Click(100, 100);
  s->Until([] { return Awake("WaitRoomThread") && AllAccountsIn(); }, "the wait room woken with three");
  s->Do([meeting] {
    EXPECT_EQ(Match::PlayersInTable(), 3);
    Touch(meeting + "/woken");
  });
  s->Until([] { return Match::PlayersInTable() == 2; }, "the leaver gone");
  s->Wait(10);
  s->Shot("host-after-leave");
  ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter >= 1; },
             "the match started by Start Game after the leave");
  HandOverThePlan(s);
  s->Until([] { return Game::WinnerTeam >= 0; }, "the match decided");
  s->Until([] { return Awake("StatsThread"); }, "the statistics screen");
  s->Do([meeting] { Touch(meeting + "/played"); });
  // The leaver joins again while this host looks at the match's statistics.
  s->Until([] { return Match::PlayersInTable() == 3; }, "the leaver seated again");
  ClickUntil(s, int(Stats::kWaitingRoom.x), int(Stats::kWaitingRoom.y), [] { return Awake("WaitRoomThread"); },
             "the wait room after the match");
  s->Until([] { return AllAccountsIn(); }, "the accounts asked for again");
  s->Do([meeting] {
    EXPECT_EQ(Match::PlayersInTable(), 3);
    Touch(meeting + "/woken-again");
  });
  s->Until([] { return Match::PlayersInTable() == 2 && Match::WaitFlagOf(1) == 1; }, "the stayer gone, the other ready");
  s->Wait(10);
  s->Shot("host-after-second-leave");
  ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter >= 1; },
             "the next match started by Start Game after the leave");
  s->Do([meeting] { Touch(meeting + "/started-again"); });
  s->Until([meeting] { return Exists(meeting + "/leaver-done"); }, "the other player in the match");
}

void LeaverScript(ScreenScript* s, const std::string& meeting) {
  s->Until([meeting] { return Exists(meeting + "/hosting"); }, "the host hosting");
  JoinTheListedGame(s);
  s->Until([] { return Match::LocalPlayer == 1; }, "seated first");
  s->Do([meeting] { Touch(meeting + "/leaver-seated"); });
  GetReady(s);
  s->Until([meeting] { return Exists(meeting + "/woken"); }, "the host's wait room woken with three");
  LeaveByDisconnect(s, kPlayers[kLeaver]);
  s->Shot("leaver-in-lobby");
  // Back into the game while its host looks at the statistics of the match it missed.
  s->Until([meeting] { return Exists(meeting + "/played"); }, "the match played");
  JoinTheListedGame(s);
  s->Until([] { return Match::PlayersInTable() == 3 && Match::LocalPlayer == 2; }, "seated again");
  s->Until([meeting] { return Exists(meeting + "/woken-again"); }, "the host's wait room woken after the match");
  GetReady(s);
  s->Until([] { return Awake("RenderGameThread"); }, "the next match");
  s->Do([meeting] { Touch(meeting + "/leaver-done"); });
}

void StayerScript(ScreenScript* s, const std::string& meeting) {
  s->Until([meeting] { return Exists(meeting + "/leaver-seated"); }, "the other player seated");
  JoinTheListedGame(s);
  s->Until([] { return Match::LocalPlayer == 2; }, "seated second");
  s->Do([] { Match::SendSquadChoice(1); });
  s->Until([] { return Match::PlayerCopy(Match::LocalPlayer).squad == 1; }, "squad 1 taken");
  GetReady(s);
  s->Until([] { return Awake("RenderGameThread"); }, "the match");
  HandOverThePlan(s);
  s->Until([] { return Awake("StatsThread"); }, "the statistics screen");
  s->Until([meeting] { return Exists(meeting + "/woken-again"); }, "the host's wait room woken after the match");
  ClickUntil(s, int(Stats::kWaitingRoom.x), int(Stats::kWaitingRoom.y), [] { return Awake("WaitRoomThread"); },
             "the wait room after the match");
  LeaveByDisconnect(s, kPlayers[kStayer]);
  s->Shot("stayer-in-lobby");
}

bool RunLeaveMachine(Machine machine, const std::string& shots, const std::string& meeting, const std::string& lobby) {
  LobbyMachine m(kPlayers[machine], lobby, true, shots + "-" + kPlayers[machine]);
  if (!m.Ok()) return false;
  if (machine == kHost) HostScript(m.Script(), meeting);
  if (machine == kLeaver) LeaverScript(m.Script(), meeting);
  if (machine == kStayer) StayerScript(m.Script(), meeting);
  return m.Play();
}

TEST(LobbyLeave, TheHostsWaitRoomStartsAfterALeaveFromTheSquadPickerAndAfterAPlayedMatch) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyLeave";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"HostPlayer": {"password": "secret"}, "JoinPlayer": {"password": "secret"},
                 "ThirdPlayer": {"password": "secret"}}
  })");
  ASSERT_GT(server.Port(), 0);
  TempDir meeting;
  RunMachines(3, [&](int machine) {
    return RunLeaveMachine(Machine(machine), shots, meeting.path(), server.Address());
  });
  // Each player went into the game (0) and came back (1) by its Disconnect. The leaver quits
  // in its second match: its lobby connection ends with the program, which may or may not let
  // the last word of its link to the host out first.
  std::vector<int> leaver = PresenceSent(server, kPlayers[kLeaver]);
  if (leaver.size() == 4 && leaver.back() == 1) leaver.pop_back();
  EXPECT_EQ(leaver, (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(PresenceSent(server, kPlayers[kStayer]), (std::vector<int>{0, 1}));
  EXPECT_TRUE(PresenceSent(server, kPlayers[kHost]).empty()) << "a host's game is told by its own messages";
}

// The host ends its game by its wait room's Disconnect: the joined player's link ends, and the
// lobby hears that it is back, in the server's log and in both lobby rooms.
bool RunEndingMachine(bool host, const std::string& shots, const std::string& meeting, const std::string& lobby) {
  LobbyMachine machine(host ? "HostPlayer" : "JoinPlayer", lobby, false, shots + (host ? "-host" : "-client"));
  if (!machine.Ok()) return false;
  ScreenScript* s = machine.Script();
  if (host) {
    s->Click(540, 546);
    s->Until([] { return Awake("HostThread"); }, "the host screen");
    s->Wait(5);
    ClickUntil(s, 460, 330, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
    s->Do([meeting] { Touch(meeting + "/hosting"); });
    s->Until([meeting] { return Match::PlayersInTable() == 2 && Exists(meeting + "/seated"); }, "the player seated");
    ClickUntil(s, 740, 570, [] { return Awake("LobbyWaitThread"); }, "the lobby room after Disconnect");
    s->Until([] { return Listed("JoinPlayer"); }, "the lobby room listing the player");
    s->Shot("host-in-lobby");
  } else {
    s->Until([meeting] { return Exists(meeting + "/hosting"); }, "the host hosting");
    JoinTheListedGame(s);
    s->Until([] { return Match::LocalPlayer == 1; }, "seated");
    s->Do([meeting] { Touch(meeting + "/seated"); });
    s->Until([] { return Awake("LobbyWaitThread"); }, "the lobby room after the host's end");
    s->Until([] { return Listed("JoinPlayer"); }, "the lobby room listing this player");
    s->Shot("client-in-lobby");
  }
  return machine.Play();
}

TEST(LobbyLeave, APlayerWhoseHostEndsTheGameIsInTheLobbyAgain) {
  const std::string shots = std::filesystem::current_path().string() + "/LobbyLeaveEnded";
  TempDir serverDir;
  LobbyTest::FixtureServer server(serverDir.path(), R"({
    "accounts": {"HostPlayer": {"password": "secret"}, "JoinPlayer": {"password": "secret"}}
  })");
  ASSERT_GT(server.Port(), 0);
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunEndingMachine(host, shots, meeting.path(), server.Address()); });
  EXPECT_EQ(PresenceSent(server, "JoinPlayer"), (std::vector<int>{0, 1}));
  // And the host said its game is closed.
  EXPECT_EQ(server.LogWith({"\"message\"", "\"type\": 7,", "\"account\": \"HostPlayer\""}).size(), 1u);
}

}  // namespace
