// The lobby tables without a server: chat lines broken to the chat box, and the client
// messages' layouts as the server reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Console.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyMessage.h"
#include "game/lobby/LobbyTables.h"
#include "support/TempDir.h"

namespace {

std::vector<std::string> Lines(int n) {
  const Lobby::Snapshot s = Lobby::TakeSnapshot();
  return std::vector<std::string>(s.chat.begin(), s.chat.begin() + n);
}

struct ChatCase {
  const char* text;
  float width;  // the box, in characters (one pixel each)
  std::vector<std::string> newestFirst;
};

TEST(ChatLog, TextIsBrokenAtBlanksIntoLinesThatFitTheBox) {
  const ChatCase cases[] = {
      {"short", 10, {"short"}},
      {"exactly 10", 10, {"exactly 10"}},  // only wider text is broken
      {"abcdefghijklmnop", 10, {"abcdefghijklmnop"}},  // one word stays one line
      {"aaa bbb ccc ddd", 10, {" ccc ddd", "aaa bbb"}},
      {"aaaa bbbb cccc dddd eeee", 10, {" eeee", " cccc dddd", "aaaa bbbb"}},
      {"word averyveryverylongword end", 10, {" end", " averyveryverylongword", "word"}},
  };
  for (const ChatCase& c : cases) {
    SCOPED_TRACE(c.text);
    Lobby::ResetTables();
    Lobby::SetChatBox(c.width, nullptr);
    Lobby::AddChatLine("older");
    Lobby::AddChatLine(c.text);
    std::vector<std::string> expected = c.newestFirst;
    expected.push_back("older");
    EXPECT_EQ(Lines(int(expected.size())), expected);
  }
}

TEST(ChatLog, TheOldestLineFallsOffAfterTwentyFive) {
  Lobby::ResetTables();
  Lobby::SetChatBox(100, nullptr);
  for (int i = 0; i < 30; ++i) Lobby::AddChatLine("line " + std::to_string(i));
  const Lobby::Snapshot s = Lobby::TakeSnapshot();
  EXPECT_EQ(s.chat[0], "line 29");
  EXPECT_EQ(s.chat[24], "line 5");
}

// Client messages at their documented offsets and lengths.
TEST(LobbyMessages, ClientMessagesHaveTheirLayouts) {
  const Lobby::ItemCode item{3, 1, -1, -1, -1, 2};
  const std::vector<uint8_t> gained = Lobby::MakeItemGained(0x01020304, 2, item, 0xA0B0C0D0, -5, true);
  const std::vector<uint8_t> expectedGained = {2, 0, 0, 0, 4, 3, 2, 1, 2, 3, 1, 0xFF, 0xFF, 0xFF, 2, 0,
                                               0xD0, 0xC0, 0xB0, 0xA0, 0xFB, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  EXPECT_EQ(gained, expectedGained);
  EXPECT_EQ(Lobby::MakeItemRemoved(7, 9, item, 0, 0, false)[8], 9);

  const std::vector<uint8_t> host = Lobby::MakeHostGame("A name longer than eighteen", true);
  ASSERT_EQ(host.size(), 24u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.data() + 1)), "A name longer than");
  EXPECT_EQ(host[20], 0x50);  // 20535 in network byte order
  EXPECT_EQ(host[21], 0x37);
  EXPECT_EQ(host[22], 1);

  const std::vector<uint8_t> chat = Lobby::MakeChat(5, "hi");
  EXPECT_EQ(chat, (std::vector<uint8_t>{11, 5, 0, 0, 0, 'h', 'i', 0}));
  EXPECT_EQ(Lobby::MakeSuggestion("hi"), (std::vector<uint8_t>{12, 'h', 'i'}));

  const std::pair<std::vector<uint8_t>, size_t> sizes[] = {
      {Lobby::MakePlayerInGame(1), 8},         {Lobby::MakeMoneyGained(1, 2, false), 16},
      {Lobby::MakeExperienceGained(1, 2, false), 16}, {Lobby::MakeGameClosed(), 2},
      {Lobby::MakeGamesListRequest(), 2},      {Lobby::MakeSkillsBought(1, 2, 3, false), 12},
      {Lobby::MakeSkillsReset(1, true), 12},   {Lobby::MakePresence("x", true), 21},
      {Lobby::MakePlayerDetailsRequest("x"), 20}, {Lobby::MakeMatchResult(1, 2, 3, true, false, false), 16},
      {Lobby::MakeSuggestionListRequest(), 2}, {Lobby::MakeSuggestionRequest(9), 5},
      {Lobby::MakeOwnRecordRequest("x"), 20},  {Lobby::MakeMatchEnded(1), 5},
      {Lobby::MakeFileCheckStep(), 1},         {Lobby::MakePilotLost(1), 8},
      {Lobby::MakeBestCommandersRequest(), 2}, {Lobby::MakeTransfer(1, 2), 6},
      {Lobby::MakeKill(1, 2), 3},
  };
  for (const auto& [message, size] : sizes) EXPECT_EQ(message.size(), size) << int(message[0]);
}

// A suggestion travels without its zero and is never longer than the 1,026 characters the
// server takes, however long the text handed in.
TEST(LobbyMessages, SuggestionsAreCutAtTheirLimit) {
  const std::pair<size_t, size_t> cases[] = {{0, 1}, {5, 6}, {1026, 1027}, {1027, 1027}, {5000, 1027}};
  for (const auto& [chars, bytes] : cases) {
    SCOPED_TRACE(chars);
    std::string text;
    for (size_t i = 0; i < chars; ++i) text.push_back(char('a' + i % 26));
    const std::vector<uint8_t> m = Lobby::MakeSuggestion(text);
    ASSERT_EQ(m.size(), bytes);
    EXPECT_EQ(m[0], 12);
    EXPECT_EQ(std::string(m.begin() + 1, m.end()), text.substr(0, bytes - 1));
  }
}

// Back from a player's details: the items panel shows the own record again, not the last
// record that arrived.
TEST(LobbyTables, LeavingTheDetailsShowsTheOwnRecordAgain) {
  Lobby::ResetTables();
  auto record = [](const char* name, uint32_t money) {
    std::vector<uint8_t> m(Lobby::kOwnRecordSize, 0);
    m[0] = Lobby::kOwnRecord;
    std::snprintf(reinterpret_cast<char*>(&m[1]), 19, "%s", name);
    m[20] = uint8_t(money);
    Lobby::StockRecord r;
    EXPECT_TRUE(Lobby::ReadOwnRecord(m.data(), m.size(), &r, nullptr));
    return r;
  };
  Lobby::ApplyOwnRecord(record("Me", 10), "me");
  Lobby::ApplyOwnRecord(record("Other", 20), "me");
  Lobby::PlayerDetails details;
  std::snprintf(details.name, sizeof details.name, "Other");
  Lobby::ApplyPlayerDetails(details);
  Lobby::Snapshot s = Lobby::TakeSnapshot();
  ASSERT_TRUE(s.statisticsView);
  EXPECT_EQ(s.shownRecord.Name(), "Other");
  Lobby::CloseStatisticsView();
  s = Lobby::TakeSnapshot();
  EXPECT_FALSE(s.statisticsView);
  EXPECT_EQ(s.shownRecord.Name(), "Me");
  EXPECT_EQ(s.shownRecord.Money(false), 10u);
}

}  // namespace

namespace {

// The server's address: the setting "lobbyaddress", overridden by VQ_LOBBY.
TEST(LobbyAddress, TheSettingAndTheEnvironmentChooseTheServer) {
  unsetenv("VQ_LOBBY");
  EXPECT_EQ(Lobby::ServerAddress(), "127.0.0.1:16010");
  TempDir dir{TempDir::kEnter};  // the console keeps its settings file in the working folder
  Console::Console console;
  Lobby::RegisterSettings(console);
  console.Execute("lobbyaddress 10.0.0.5:16011");
  EXPECT_EQ(Lobby::ServerAddress(), "10.0.0.5:16011");
  console.Execute("lobbyaddress 10.0.0.6");
  EXPECT_EQ(Lobby::ServerAddress(), "10.0.0.6:16010");
  setenv("VQ_LOBBY", "127.0.0.1:4000", 1);
  EXPECT_EQ(Lobby::ServerAddress(), "127.0.0.1:4000");
  unsetenv("VQ_LOBBY");
  console.Execute("lobbyaddress 127.0.0.1:16010");  // the setting outlives the console
}

}  // namespace
