// The lobby client logged in to the fixture server over loopback: the first exchange, every
// server message into its table, the client's requests answered, and damaged messages.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "game/lobby/LobbyHarness.h"
#include "game/lobby/LobbyMessage.h"
#include "support/ConsoleLines.h"

namespace {

using namespace LobbyTest;

const char* kAccounts = R"(
  "accounts": {
    "Tester": {"password": "pw", "money": 500, "experience": 250, "pilots": 2,
               "skills": [1, 2, 3, 4, 5, 6, 7, 8],
               "items": {"components": [[1, -1, -1, -1, -1, -1]], "missiles": [[2, 0, 3, -1, -1, -1]],
                         "upgrades": [[4, -1, -1, -1, -1, -1], [5, 1, -1, -1, -1, -1]]},
               "commander": {"money": 9000, "experience": 100, "items": {"missiles": [[9, 3, -1, -1, 1, -1]]}}},
    "Other": {"password": "x", "money": 77, "stats": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]}
  })";

std::string Scenario(const std::string& rest) { return std::string("{") + kAccounts + (rest.empty() ? "" : ",") + rest + "}"; }

// The registered files, as the server saw their checksum records.
TEST(LobbySession, LoginAnnouncesEveryFileAndTheCheckEndsWithAGameDataReload) {
  GameFolder folder;
  folder.Put("ScriptHelp.txt", "abc");
  Session session(folder, Scenario(""));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());

  const std::vector<std::string> sums = session.Server().LogWith({"\"checksum\""});
  const char* expected[] = {"Maps.arch", "Launcher.exe", "Editor.exe", "Mission Editor.exe", "Vorquill.exe",
                            "GameData.dat", "GUIs\\\\VQDefault.gui", "Anomalies\\\\Wormhole.bmp",
                            "Barriers\\\\BorderNorm.bmp", "Barriers\\\\BorderShip.bmp", "Barriers\\\\BorderMissile.bmp",
                            "Barriers\\\\BorderPhased.bmp", "Barriers\\\\BorderTeam.bmp", "Misc\\\\PlayerPilots.bmp",
                            "Misc\\\\ShipSepModScreen.bmp", "Ships\\\\ShieldGen.bmp", "Ships\\\\CoreThing.bmp",
                            "Scripts\\\\ShieldGame.txt", "ScriptHelp.txt", "Missiles\\\\Destructing.bmp"};
  ASSERT_EQ(sums.size(), std::size(expected));
  for (size_t i = 0; i < sums.size(); ++i) {
    EXPECT_NE(sums[i].find(std::string("\"name\": \"") + expected[i] + "\""), std::string::npos) << sums[i];
  }
  // "abc" sums to 294; a missing file to 0.
  EXPECT_NE(sums[18].find("\"checksum\": 294"), std::string::npos) << sums[18];
  EXPECT_NE(sums[0].find("\"checksum\": 0"), std::string::npos) << sums[0];
  // One request after the first record, then one for each answer of the server.
  const std::vector<std::string> steps = session.Server().LogWith({"\"message\"", "\"type\": 21"});
  EXPECT_GE(steps.size(), 1u);
  EXPECT_TRUE(WaitUntil(30, [] { return Record().stockGenerations == 1; }, &Lobby::RunUpdateFrame));
  EXPECT_EQ(Record().gameDataLoads.size(), 1u);
  EXPECT_TRUE(session.Net().LoggedIn());
}

TEST(LobbySession, AWrongPasswordIsRefused) {
  GameFolder folder;
  Session session(folder, Scenario(""), "Other", "wrong");
  EXPECT_FALSE(session.LoggedIn());
}

TEST(LobbySession, EveryServerMessageFillsItsTable) {
  const uint32_t refusedBefore = Lobby::RefusedMessages();  // earlier tests' refusals stay counted
  GameFolder folder;
  Session session(folder, Scenario(R"(
    "on_login": [
      {"send": "games", "games": [{"name": "First", "ip": "10.1.2.3", "port": 20535}, {"name": "Second", "ip": "127.0.0.1", "port": 3000}]},
      {"send": "presence", "name": "Alice"}, {"send": "presence", "name": "Bob"},
      {"send": "presence", "name": "ALICE", "add": false}, {"send": "presence", "name": "Nobody", "add": false},
      {"send": "details", "name": "Other"},
      {"send": "own_record", "name": "Other"}, {"send": "own_record", "name": "Tester"}, {"send": "own_record", "name": "Other"},
      {"send": "best", "entries": [{"name": "Ace", "rank": 1, "experience": 1234}, {"name": "Deuce", "rank": 2, "experience": 99}]},
      {"send": "account_data", "name": "Tester"},
      {"send": "account_data", "name": "Other"},
      {"send": "suggestion_list", "items": [{"id": 7, "title": "More maps"}, {"id": 9, "title": "Less lag"}]},
      {"send": "suggestion_text", "text": "Add a map editor"},
      {"send": "chat", "text": "END"}
    ])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("END"));
  const Lobby::Snapshot s = Lobby::TakeSnapshot();

  ASSERT_EQ(s.games.size(), 2u);
  EXPECT_STREQ(s.games[0].name, "First");
  EXPECT_EQ(s.games[0].address.ip, (10u << 24) | (1u << 16) | (2u << 8) | 3u);
  EXPECT_EQ(s.games[0].address.port, 20535);
  EXPECT_EQ(s.games[1].address.port, 3000);
  ASSERT_EQ(s.gameItems.size(), 2u);
  EXPECT_EQ(s.gameItems[1].text, "Second");
  EXPECT_EQ(s.gameItems[1].value, 1);

  // Alice took place 0 and left it (names compared without case); Bob keeps place 1.
  EXPECT_EQ(s.presence[0], "");
  EXPECT_EQ(s.presence[1], "Bob");
  ASSERT_EQ(s.presenceItems.size(), 1u);
  EXPECT_EQ(s.presenceItems[0].value, 1);

  EXPECT_STREQ(s.details.name, "Other");
  EXPECT_TRUE(s.statisticsView);
  EXPECT_EQ(s.details.values[0], 1u);
  EXPECT_EQ(s.details.values[12], 13u);

  // Another player's record is shown; only the own one is kept as own.
  EXPECT_EQ(s.shownRecord.Name(), "Other");
  EXPECT_EQ(s.shownRecord.Money(false), 77u);
  ASSERT_TRUE(s.haveOwnRecord);
  EXPECT_EQ(s.ownRecord.Name(), "Tester");
  EXPECT_EQ(s.ownRecord.Money(false), 500u);
  EXPECT_EQ(s.ownRecord.Money(true), 9000u);
  EXPECT_EQ(s.ownRecord.Count(false, 2), 2);
  EXPECT_EQ(s.ownRecord.Item(false, 1), (Lobby::ItemCode{2, 0, 3, -1, -1, -1}));
  // "Back" from the details shows the own record again.
  Lobby::CloseStatisticsView();
  EXPECT_FALSE(Lobby::TakeSnapshot().statisticsView);
  EXPECT_EQ(Lobby::TakeSnapshot().shownRecord.bytes, s.ownRecord.bytes);

  ASSERT_EQ(s.bestCommanders.size(), 2u);
  EXPECT_STREQ(s.bestCommanders[0].name, "Ace");
  EXPECT_EQ(s.bestCommanders[0].experience, 1234u);
  EXPECT_EQ(s.bestCommanders[1].rank, 2u);

  {
    std::lock_guard<std::mutex> lock(Record().mutex);
    // Only the own account reaches the player table (no match peer has the other's id), into
    // the local slot, from the normal profile.
    ASSERT_EQ(Record().applied.size(), 1u);
    const Applied& a = Record().applied[0];
    EXPECT_EQ(a.slot, 4);
    EXPECT_EQ(a.pilots, 2);
    EXPECT_EQ(a.profile.money, 500u);
    EXPECT_EQ(a.profile.experience, 250u);
    EXPECT_EQ(a.profile.skills[7], 8);
    EXPECT_EQ(a.profile.counts[0], 1);
    EXPECT_EQ(a.profile.counts[2], 2);
    EXPECT_EQ(a.profile.items[3], (Lobby::ItemCode{5, 1, -1, -1, -1, -1}));

    ASSERT_EQ(Record().suggestions.size(), 2u);
    EXPECT_EQ(Record().suggestions[1].id, 9u);
    EXPECT_EQ(Record().suggestions[1].title, "Less lag");
    EXPECT_EQ(Record().suggestionText, "Add a map editor");
  }
  EXPECT_EQ(Lobby::RefusedMessages(), refusedBefore);
}

// The client's own requests, answered by the server into the same tables.
TEST(LobbySession, RequestsOfTheClientAreAnswered) {
  GameFolder folder;
  Session session(folder, Scenario(R"("on_login": [{"send": "presence", "name": "Other"}, {"send": "chat", "text": "READY"}])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("READY"));
  ASSERT_TRUE(session.WaitForCheckEnd());

  const uint32_t me = uint32_t(session.Net().PlayerId());
  Lobby::Send(Lobby::MakeChat(me, "hi all"));
  EXPECT_TRUE(session.WaitForChat("Tester: hi all"));

  Lobby::Send(Lobby::MakeHostGame("Arena", false));
  EXPECT_TRUE(WaitUntil(30, [] { return Lobby::TakeSnapshot().games.size() == 1; }));
  EXPECT_STREQ(Lobby::TakeSnapshot().games[0].name, "Arena");
  EXPECT_EQ(Lobby::TakeSnapshot().games[0].address.port, 20535);

  // A details request shows its status until the answer arrives.
  Lobby::RequestPlayerInfo(0);
  EXPECT_TRUE(WaitUntil(30, [] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TakeSnapshot().statisticsView; }));
  EXPECT_STREQ(Lobby::TakeSnapshot().details.name, "Other");
  EXPECT_EQ(Lobby::TakeSnapshot().details.values[4], 5u);

  // An item bought in the shop, then the account record asked for again.
  Lobby::Send(Lobby::MakeItemGained(me, 2, Lobby::ItemCode{6, -1, -1, -1, -1, -1}, 0, -100, false));
  Lobby::Send(Lobby::MakeOwnRecordRequest("Tester"));
  EXPECT_TRUE(WaitUntil(30, [] { return Lobby::TakeSnapshot().ownRecord.Money(false) == 400; }));
  const Lobby::Snapshot s = Lobby::TakeSnapshot();
  EXPECT_EQ(s.ownRecord.Count(false, 1), 2);
  EXPECT_EQ(s.ownRecord.Item(false, 2), (Lobby::ItemCode{6, -1, -1, -1, -1, -1}));
  // The upgrades moved up behind the new missile.
  EXPECT_EQ(s.ownRecord.Item(false, 3), (Lobby::ItemCode{4, -1, -1, -1, -1, -1}));

  // Crafting gives up an item for money; a transfer moves a commander item to the normal
  // profile.
  Lobby::Send(Lobby::MakeItemRemoved(me, 0, Lobby::ItemCode{1, -1, -1, -1, -1, -1}, 0, -50, false));
  Lobby::Send(Lobby::MakeTransfer(me, 0));
  Lobby::Send(Lobby::MakeOwnRecordRequest("Tester"));
  EXPECT_TRUE(WaitUntil(30, [] { return Lobby::TakeSnapshot().ownRecord.Money(false) == 350; }));
  const Lobby::Snapshot after = Lobby::TakeSnapshot();
  EXPECT_EQ(after.ownRecord.Count(false, 0), 0);
  EXPECT_EQ(after.ownRecord.Count(false, 1), 3);
  EXPECT_EQ(after.ownRecord.Item(false, 2), (Lobby::ItemCode{9, 3, -1, -1, 1, -1}));
  EXPECT_EQ(after.ownRecord.Count(true, 1), 0);

  Lobby::Send(Lobby::MakeBestCommandersRequest());
  Lobby::Send(Lobby::MakeChat(me, "done"));
  EXPECT_TRUE(session.WaitForChat("Tester: done"));
}

// A lobby account's data for a player of this host's match goes to the player table with the
// match's form of it for the other machines: match message 21 with the player's slot.
TEST(LobbySession, AccountDataOfAMatchPlayerIsRelayedToTheMatch) {
  GameFolder folder;
  Session session(folder, Scenario(R"("on_login": [{"send": "chat", "text": "READY"}])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("READY"));
  ASSERT_TRUE(session.Net().Host(8, 0));

  // The match player joins over a plain socket with the lobby id of "Other" (account 1).
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(session.Net().ListenPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  uint8_t hello[38] = {38, 0, 0xFF, 1};
  const float version = 0.56f;
  std::memcpy(hello + 2 + 4, &version, 4);
  hello[2 + 12] = 1;
  std::memcpy(hello + 2 + 16, "Peer", 4);
  ASSERT_EQ(send(s, hello, sizeof hello, 0), ssize_t(sizeof hello));
  ASSERT_TRUE(WaitUntil(30, [&] { return session.Net().IsPlayerConnected(1); }));

  // The player's data, then the host's own.
  session.Server().Command(R"({"send": "account_data", "name": "Other"})");
  session.Server().Command(R"({"send": "account_data", "name": "Tester"})");
  EXPECT_TRUE(WaitUntil(30, [] {
    std::lock_guard<std::mutex> lock(Record().mutex);
    return Record().applied.size() >= 2;
  }));
  close(s);
  std::lock_guard<std::mutex> lock(Record().mutex);
  ASSERT_EQ(Record().applied.size(), 2u);
  const Applied& a = Record().applied[0];
  EXPECT_EQ(a.slot, 1);
  EXPECT_EQ(a.profile.money, 77u);
  // The server's 1488 bytes as they came, but for the type and the player's slot.
  const std::vector<uint8_t>& relayed = a.relay;
  ASSERT_EQ(relayed.size(), 1488u);
  EXPECT_EQ(relayed[0], 21);
  EXPECT_EQ(relayed[4] | (relayed[5] << 8) | (relayed[6] << 16) | (relayed[7] << 24), 1);  // the player's slot
  EXPECT_EQ(relayed[8], 77);                                                              // the account's money
  const Applied& own = Record().applied[1];
  EXPECT_EQ(own.slot, 4);
  ASSERT_EQ(own.relay.size(), 1488u);
  EXPECT_EQ(own.relay[0], 21);
  EXPECT_EQ(own.relay[4], 4);
}

// A details request still unanswered when the server's next file-check step arrives: the
// step goes ahead (the answer can only come after it, on the same connection).
TEST(LobbySession, AFileCheckStepDoesNotWaitForAPendingDetailsRequest) {
  GameFolder folder;
  Session session(folder, Scenario(R"("silent_types": [15], "on_login": [{"send": "presence", "name": "Other"}])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForCheckEnd());
  ASSERT_TRUE(WaitUntil(30, [] { return Lobby::PresenceName(0) == "Other"; }));
  Lobby::RequestPlayerInfo(0);
  EXPECT_EQ(Lobby::GetUpdateStatus(), Lobby::kRetrievingInfo);
  EXPECT_TRUE(Lobby::TheUpdateList().Add("Misc\\Late.bmp", Lobby::kTexture));
  EXPECT_TRUE(session.WaitForCheckEnd());
}

struct Damaged {
  const char* what;
  const char* action;  // a JSON action of the fixture
  bool refused;        // counted as refused (else ignored)
};

// Each damaged message is refused or ignored; the tables keep what they held and the
// connection stays up for the next message.
TEST(LobbySession, DamagedMessagesLeaveTablesAndConnectionIntact) {
  const Damaged cases[] = {
      {"games count past 30", R"({"send": "games", "games": [{"name": "A"}, {"name": "B"}], "patch": [[2, "1f"]]})", true},
      {"games count negative", R"({"send": "games", "games": [{"name": "A"}, {"name": "B"}], "patch": [[2, "ff"]]})", true},
      {"games records cut", R"({"send": "games", "games": [{"name": "A"}, {"name": "B"}], "truncate": 60})", true},
      {"games head cut", R"({"raw": "0801"})", true},
      {"chat without text", R"({"raw": "0b00000000"})", true},
      {"presence short", R"({"send": "presence", "name": "Zed", "truncate": 20})", true},
      {"presence long", R"({"send": "presence", "name": "Zed", "append": "00"})", true},
      {"details short", R"({"send": "details", "name": "Other", "truncate": 71})", true},
      {"details long", R"({"send": "details", "name": "Other", "append": "00"})", true},
      {"record short", R"({"send": "own_record", "name": "Tester", "truncate": 1475})", true},
      {"record counts past 120", R"({"send": "own_record", "name": "Tester", "patch": [[24, "646464"]]})", true},
      {"record count negative", R"({"send": "own_record", "name": "Tester", "patch": [[753, "f0"]]})", true},
      {"account short", R"({"send": "account_data", "name": "Tester", "truncate": 1487})", true},
      {"account count negative", R"({"send": "account_data", "name": "Tester", "patch": [[25, "ff"]]})", true},
      {"account counts past 120", R"({"send": "account_data", "name": "Tester", "patch": [[764, "7f7f"]]})", true},
      {"best short", R"({"send": "best", "truncate": 523})", true},
      {"suggestion id cut", R"({"raw": "110700"})", true},
      {"suggestion title unterminated", R"({"raw": "11070000004142"})", true},
      {"up to date unterminated", R"({"raw": "164142"})", true},
      {"file chunk flags 4", R"({"raw": "0e04414243"})", true},
      {"file chunk without size", R"({"raw": "0e0100"})", true},
      {"file name unterminated", R"({"raw": "0e030a0000004142"})", true},
      {"unknown type", R"({"raw": "63010203"})", false},
      {"negative type", R"({"raw": "ff01"})", false},
  };
  GameFolder folder;
  Session session(folder, Scenario(R"(
    "on_login": [
      {"send": "games", "games": [{"name": "Kept", "ip": "127.0.0.1", "port": 1}]},
      {"send": "presence", "name": "Stay"}, {"send": "details", "name": "Other"},
      {"send": "own_record", "name": "Tester"}, {"send": "best", "entries": [{"name": "Ace", "rank": 1, "experience": 5}]},
      {"send": "account_data", "name": "Tester"}, {"send": "chat", "text": "BASE"}
    ])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("BASE"));
  ASSERT_TRUE(session.WaitForCheckEnd());
  const Lobby::Snapshot before = Lobby::TakeSnapshot();
  const size_t appliedBefore = Record().applied.size();

  int n = 0;
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t refusedBefore = Lobby::RefusedMessages();
    session.Server().Command(c.action);
    const std::string sentinel = "after " + std::to_string(n++);
    session.Server().Command(R"({"send": "chat", "text": ")" + sentinel + R"("})");
    ASSERT_TRUE(session.WaitForChat(sentinel));
    EXPECT_EQ(Lobby::RefusedMessages() - refusedBefore, c.refused ? 1u : 0u);
    const Lobby::Snapshot s = Lobby::TakeSnapshot();
    ASSERT_EQ(s.games.size(), 1u);
    EXPECT_STREQ(s.games[0].name, "Kept");
    EXPECT_EQ(s.presence, before.presence);
    EXPECT_EQ(s.presenceItems.size(), 1u);
    EXPECT_EQ(std::memcmp(s.details.values, before.details.values, sizeof s.details.values), 0);
    EXPECT_EQ(s.ownRecord.bytes, before.ownRecord.bytes);
    EXPECT_EQ(s.shownRecord.bytes, before.shownRecord.bytes);
    ASSERT_EQ(s.bestCommanders.size(), 1u);
    EXPECT_EQ(s.bestCommanders[0].experience, 5u);
    EXPECT_EQ(Record().applied.size(), appliedBefore);
    EXPECT_EQ(Lobby::GetUpdateStatus(), Lobby::kNotUpdating);
  }
  EXPECT_TRUE(session.Net().LoggedIn());
}

// A line of 256 characters or more is cut to the 255 a chat line holds.
TEST(LobbySession, AnOverlongChatLineIsCut) {
  GameFolder folder;
  const std::string longText(300, 'x');
  Session session(folder, Scenario(R"("on_login": [{"send": "chat", "text": ")" + longText + R"("}])"));
  ASSERT_TRUE(session.LoggedIn());
  EXPECT_TRUE(session.WaitForChat(std::string(255, 'x')));
}

// The connection's end is told in the game's message list. The server closes it once the
// login has been taken.
TEST(LobbySession, ALostConnectionIsReportedAndThePresenceListGoes) {
  GameFolder folder;
  Session session(folder, Scenario(R"("on_login": [{"send": "chat", "text": "BYE"}])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("BYE"));
  session.Server().Command(R"({"close": true})");
  EXPECT_TRUE(WaitUntil(30, [] {
    std::lock_guard<std::mutex> lock(Record().mutex);
    return !Record().gameMessages.empty();
  }));
  EXPECT_EQ(Record().gameMessages.back(), "Kicked from lobby");
  EXPECT_FALSE(Lobby::TakeSnapshot().presenceListExists);
}


// A server that repeats a lie about its counts is told of on the console once per kind of
// refusal, each one still counted.
TEST(LobbySession, ARefusalForItsCountsIsSaidOncePerKind) {
  ConsoleLines console;
  GameFolder folder;
  Session session(folder, Scenario(R"("on_login": [{"send": "chat", "text": "BASE"}])"));
  ASSERT_TRUE(session.LoggedIn());
  ASSERT_TRUE(session.WaitForChat("BASE"));
  const uint32_t refusedBefore = Lobby::RefusedMessages();
  for (int i = 0; i < 3; ++i) {
    session.Server().Command(R"({"send": "own_record", "name": "Tester", "patch": [[24, "646464"]]})");
    session.Server().Command(R"({"send": "account_data", "name": "Tester", "patch": [[25, "ff"]]})");
  }
  session.Server().Command(R"({"send": "chat", "text": "AFTER"})");
  ASSERT_TRUE(session.WaitForChat("AFTER"));
  EXPECT_EQ(Lobby::RefusedMessages() - refusedBefore, 6u);
  EXPECT_EQ(console.Count("account record with item counts that do not fit the list"), 1u);
  EXPECT_EQ(console.Count("account data with item counts that do not fit the list"), 1u);
}

}  // namespace
