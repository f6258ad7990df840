// What a match tells the lobby server, as the fixture server receives it.
#include "game/lobby/LobbyReports.h"

#include <gtest/gtest.h>

#include <string>

#include "game/lobby/LobbyHarness.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/LobbyLinks.h"
#include "game/world/Items.h"
#include "game/world/Links.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/world/Stats.h"

namespace {

using namespace LobbyTest;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// The bytes of every message of a type the server received, in order.
std::vector<std::string> Received(FixtureServer& server, int type) {
  std::vector<std::string> out;
  for (const std::string& line : server.LogWith({"\"message\"", "\"type\": " + std::to_string(type) + ","})) {
    const size_t at = line.find("\"hex\": \"");
    if (at != std::string::npos) out.push_back(line.substr(at + 8, line.find('"', at + 8) - at - 8));
  }
  return out;
}

TEST(LobbyReports, TheMatchReportsReachTheServerInTheirLayouts) {
  GameFolder folder;
  Session session(folder, R"({"accounts": {"Tester": {"password": "pw"}}})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  const int32_t me = session.Net().PlayerId();
  ASSERT_TRUE(Lobby::LobbyActive());

  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Match::Settings.commander = 1;
  }
  Lobby::ReportPlayerInGame(77);
  Lobby::ReportPresence("Tester", false);
  Lobby::ReportPresence("Tester", true);
  Lobby::ReportSkillsBought(3, 2);
  Lobby::ReportSkillsReset();
  // Sandbox matches buy and reset skills without the lobby.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 1;
  }
  Lobby::ReportSkillsBought(4, 1);
  Lobby::ReportSkillsReset();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
  }
  // A chat line that begins with "/" is a command for the lobby, not a line of the match.
  Match::SendChat("/who");
  Lobby::ReportMatchEnded(me);
  Lobby::ReportPilotLost(me);

  // Results: the local player's team 0 is the only one left; player 1 (team 1) lost.
  Match::InitPlayerTable();
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
  }
  Match::LocalPlayer = 0;
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Player(0).team = 0;
    Match::Player(0).squad = 0;
    Match::Player(1).team = 1;
    Match::Player(1).squad = 1;
    Match::Player(1).networkId = 40;  // no such connection: lobby id -1
  }
  Stats::Clear();
  Stats::Table[0].team = 1;
  Stats::Table[0].owner = 1;
  Stats::Table[1].team = 0;
  Stats::Table[1].owner = 0;
  const uint8_t present[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  Lobby::ReportMatchResults(present);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 1;
  }
  Lobby::ReportMatchResults(present);
  {
    // The settings go back to a wait room's: later tests of this program read them.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Match::Settings.commander = 0;
  }

  ASSERT_TRUE(WaitUntil(30, [&] { return Received(session.Server(), 16).size() >= 2; }));
  auto word = [](int32_t v) {
    return Hex({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)});
  };
  EXPECT_EQ(Received(session.Server(), 0), std::vector<std::string>{"00000000" + word(77)});
  EXPECT_EQ(Received(session.Server(), 13),
            (std::vector<std::string>{"0d" + Hex({'T', 'e', 's', 't', 'e', 'r'}) + std::string(26, '0') + "00",
                                      "0d" + Hex({'T', 'e', 's', 't', 'e', 'r'}) + std::string(26, '0') + "01"}));
  EXPECT_EQ(Received(session.Server(), 9), std::vector<std::string>{"09000000" + word(me) + "03020100"});
  EXPECT_EQ(Received(session.Server(), 10).size(), 1u);
  EXPECT_EQ(Received(session.Server(), 11), std::vector<std::string>{"0b" + word(me) + Hex({'/', 'w', 'h', 'o', 0})});
  EXPECT_EQ(Received(session.Server(), 20), std::vector<std::string>{"14" + word(me)});
  EXPECT_EQ(Received(session.Server(), 23), std::vector<std::string>{"17000000" + word(me)});
  EXPECT_EQ(Received(session.Server(), 16),
            (std::vector<std::string>{"10000000" + word(me) + "0000010001000000", "10000000" + word(-1) + "0000000101000000"}));
  Stats::Clear();
}

TEST(LobbyReports, RewardsAndKillsGoOutFromAMatchsHostAfterTheFrameAndChangeTheAccount) {
  GameFolder folder;
  Session session(folder, R"({"accounts": {"Tester": {"password": "pw", "money": 1000, "experience": 50}}})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  const int32_t me = session.Net().PlayerId();
  // In a match: the lobby room sleeps.
  LobbyTest::Calls inMatch = LobbyTest::Installed();
  inMatch.lobbyRoomAwake = [] { return false; };
  LobbyTest::Install(inMatch);
  auto word = [](int32_t v) {
    return Hex({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)});
  };

  struct Case {
    const char* what;
    uint8_t mode, sandbox, replay, commander;
    int32_t lobbyId, money, experience;
  };
  // Only the first two report rewards; the first three, on the host, report their kill.
  const Case cases[] = {
      {"the host's money and experience", 2, 0, 0, 0, me, 150, 40},
      {"a commander match's loss of money", 2, 0, 0, 1, me, -7, 0},
      {"nothing gained", 2, 0, 0, 0, me, 0, 0},
      {"a client", 1, 0, 0, 0, me, 150, 40},
      {"a solo game", 0, 0, 0, 0, me, 150, 40},
      {"sandbox mode", 2, 1, 0, 0, me, 150, 40},
      {"replay playback", 2, 0, 1, 0, me, 150, 40},
      {"a player without a lobby account", 2, 0, 0, 0, -1, 150, 40},
  };
  for (const Case& c : cases) {
    Match::SetNetworkMode(c.mode);
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.sandbox = c.sandbox;
      Match::Settings.commander = c.commander;
    }
    Match::ReplayPlayback = c.replay;
    Lobby::ReportRewards(c.lobbyId, c.money, c.experience);
    if (c.lobbyId >= 0) Lobby::ReportKill(5, 7);
  }
  Match::SetNetworkMode(2);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Match::Settings.commander = 0;
  }
  Match::ReplayPlayback = 0;
  // Nothing leaves before the frame that sends the queued reports.
  Lobby::ReportPresence("Tester", true);
  ASSERT_TRUE(WaitUntil(30, [&] { return Received(session.Server(), 13).size() == 1; }));
  EXPECT_TRUE(Received(session.Server(), 4).empty());
  EXPECT_TRUE(Received(session.Server(), 26).empty());
  Lobby::SendQueuedReports();
  ASSERT_TRUE(WaitUntil(30, [&] { return Received(session.Server(), 26).size() >= 3; }));
  EXPECT_EQ(Received(session.Server(), 4),
            (std::vector<std::string>{"04000000" + word(me) + word(150) + "00000000",
                                      "04000000" + word(me) + word(-7) + "01000000"}));
  EXPECT_EQ(Received(session.Server(), 5), std::vector<std::string>{"05000000" + word(me) + word(40) + "00000000"});
  EXPECT_EQ(Received(session.Server(), 26), std::vector<std::string>(3, "1a0507"));
  // The server's record of the account: its normal profile gained 150 and 40, its commander
  // profile lost 7.
  ASSERT_TRUE(WaitUntil(30, [&] {
    return !session.Server().LogWith({"\"account\"", "\"normal\": {\"money\": 1150, ", "\"commander\": {\"money\": 993, ",
                                       "\"experience\": {\"normal\": 90, \"commander\": 0}"}).empty();
  }));
  Match::SetNetworkMode(0);
}

// Items the world hands to its lobby link (a kill's item, a component returned to its owner)
// go out as message 2 in a live match only: never in sandbox mode or while a replay plays.
TEST(LobbyReports, ItemsGainedInAMatchGoOutOutsideSandboxModeAndReplays) {
  GameFolder folder;
  const std::string gameData = "game data of a few bytes";
  folder.Put("GameData.dat", gameData);
  Session session(folder, R"({"accounts": {"Tester": {"password": "pw", "money": 1000}}})");
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  const int32_t me = session.Net().PlayerId();
  LobbyTest::Calls inMatch = LobbyTest::Installed();
  inMatch.lobbyRoomAwake = [] { return false; };
  LobbyTest::Install(inMatch);
  Lobby::WorldReports reports;
  World::InstallLobbyReports(&reports);
  auto word = [](int32_t v) {
    return Hex({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)});
  };
  // The game-data fingerprint: the file's bytes and the tables in use (those an earlier case
  // of this process loaded, if any).
  uint32_t checksum = Lobby::CurrentGameDataTableSum();
  for (char c : gameData) checksum += uint8_t(c);

  struct Case {
    const char* what;
    uint8_t sandbox, replay, commander, kind;
    int32_t money;
    const char* sent;  // the message's bytes from the kind on; null: nothing goes out
  };
  const Case cases[] = {
      {"a returned component's cost", 0, 0, 0, 1, -125, "01" "00ff01ffffff" "00"},
      {"a kill's missile, commander mode", 0, 0, 1, 2, 0, "02" "01ff01ffffff" "00"},
      {"sandbox mode", 1, 0, 0, 3, 0, nullptr},
      {"replay playback", 0, 1, 0, 1, 0, nullptr},
  };
  std::vector<std::string> expected;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Settings.sandbox = c.sandbox;
      Match::Settings.commander = c.commander;
    }
    Match::ReplayPlayback = c.replay;
    Items::ItemCode item{int8_t(i)};
    item.b[2] = 1;
    World::ToLobby().ReportItemGained(c.kind, item, c.money);
    if (c.sent != nullptr)
      expected.push_back("02000000" + word(me) + c.sent + word(int32_t(checksum)) + word(c.money) +
                         (c.commander ? "01" : "00") + "000000");
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::Settings.sandbox = 0;
    Match::Settings.commander = 0;
  }
  Match::ReplayPlayback = 0;
  World::InstallLobbyReports(nullptr);
  // A later message: once it is in, anything sent before it is too.
  Lobby::ReportPresence("Tester", true);
  ASSERT_TRUE(WaitUntil(30, [&] { return Received(session.Server(), 13).size() == 1; }));
  EXPECT_EQ(Received(session.Server(), 2), expected);
}

}  // namespace
