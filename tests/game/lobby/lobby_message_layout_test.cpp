// The lobby messages against layouts written out here: each message the game sends, built
// from fixed field values, lands byte for byte on its layout; each the server sends, read
// from its layout, gives those values back. Every field holds a value of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/lobby/LobbyMessage.h"
#include "support/ByteLayout.h"

namespace {

using namespace TestLayout;

// The six codes of an item travel as one signed byte each, so a code of -1 is the byte 0xFF in the
// matching bytes below. The two constants describe one item and have to change together.
const Lobby::ItemCode kItem{5, -1, 2, -1, -1, 7};
const Bytes kItemBytes{5, 0xFF, 2, 0xFF, 0xFF, 7};

// Each row compares a whole message, so a field at the wrong offset, a wrong total length and a
// stray value in a padding byte all fail. Bytes that a layout does not list are expected to be
// zero.
TEST(LobbyMessageLayout, EveryClientMessageWritesItsFieldsAtTheirOffsets) {
  struct Case {
    const char* name;
    Bytes built;
    Bytes layout;
  };
  // Item gained shows the padding: the kind is at 8, the item fills 9 to 14, byte 15 stays zero
  // and the two words start at 16, where -5 is 0xFFFFFFFB. Other messages do not align their
  // words: chat has its id at 1 and its text at 5, so "hi all" and a closing zero make 12 bytes.
  // Host game keeps 18 characters of the name, then has the port high byte first: 0x50, 0x37 is
  // 20535.
  const Case table[] = {
      {"player in game", Lobby::MakePlayerInGame(0x01020304u), Layout(8, {{0, {0}}, {4, U32(0x01020304u)}})},
      {"item gained", Lobby::MakeItemGained(0x01020304u, 2, kItem, 0xA0B0C0D0u, -5, true),
       Layout(28, {{0, {2}}, {4, U32(0x01020304u)}, {8, {2}}, {9, kItemBytes}, {16, U32s({0xA0B0C0D0u, 0xFFFFFFFBu})},
                   {24, {1}}})},
      {"item removed", Lobby::MakeItemRemoved(0x11u, 9, kItem, 0x22u, 30, false),
       Layout(28, {{0, {3}}, {4, U32(0x11u)}, {8, {9}}, {9, kItemBytes}, {16, U32s({0x22u, 30})}})},
      {"money gained", Lobby::MakeMoneyGained(0x33u, 0x44u, true), Layout(16, {{0, {4}}, {4, U32s({0x33u, 0x44u})}, {12, {1}}})},
      {"experience gained", Lobby::MakeExperienceGained(0x35u, 0x46u, false), Layout(16, {{0, {5}}, {4, U32s({0x35u, 0x46u})}})},
      {"host game", Lobby::MakeHostGame("A name longer than eighteen", true),
       Layout(24, {{0, {6}}, {1, Text("A name longer than")}, {20, {0x50, 0x37, 1}}})},
      {"game closed", Lobby::MakeGameClosed(), Bytes{7, 0}},
      {"games list request", Lobby::MakeGamesListRequest(), Bytes{8, 0}},
      {"skills bought", Lobby::MakeSkillsBought(0x55u, 6, 3, true), Layout(12, {{0, {9}}, {4, U32(0x55u)}, {8, {6, 3, 1}}})},
      {"skills reset", Lobby::MakeSkillsReset(0x56u, true), Layout(12, {{0, {10}}, {4, U32(0x56u)}, {10, {1}}})},
      {"chat", Lobby::MakeChat(0x57u, "hi all"), Layout(12, {{0, {11}}, {1, U32(0x57u)}, {5, Text("hi all")}})},
      {"suggestion", Lobby::MakeSuggestion("more maps"), Layout(10, {{0, {12}}, {1, Text("more maps")}})},
      {"presence", Lobby::MakePresence("Vega", true), Layout(21, {{0, {13}}, {1, Text("Vega")}, {20, {1}}})},
      {"player details request", Lobby::MakePlayerDetailsRequest("Orion"), Layout(20, {{0, {15}}, {1, Text("Orion")}})},
      {"match result", Lobby::MakeMatchResult(0x58u, 4, 2, true, false, true),
       Layout(16, {{0, {16}}, {4, U32(0x58u)}, {8, {4, 2, 1, 0, 1}}})},
      {"suggestion list request", Lobby::MakeSuggestionListRequest(), Bytes{17, 0}},
      {"suggestion request", Lobby::MakeSuggestionRequest(0x0A0B0C0Du), Layout(5, {{0, {18}}, {1, U32(0x0A0B0C0Du)}})},
      {"own record request", Lobby::MakeOwnRecordRequest("Vega"), Layout(20, {{0, {19}}, {1, Text("Vega")}})},
      {"match ended", Lobby::MakeMatchEnded(0x59u), Layout(5, {{0, {20}}, {1, U32(0x59u)}})},
      {"file check step", Lobby::MakeFileCheckStep(), Bytes{21}},
      {"pilot lost", Lobby::MakePilotLost(0x5Au), Layout(8, {{0, {23}}, {4, U32(0x5Au)}})},
      {"best commanders request", Lobby::MakeBestCommandersRequest(), Bytes{24, 0}},
      {"transfer", Lobby::MakeTransfer(0x5Bu, 3), Layout(6, {{0, {25}}, {1, U32(0x5Bu)}, {5, {3}}})},
      {"kill", Lobby::MakeKill(4, 6), Bytes{26, 4, 6}},
  };
  for (const Case& c : table) {
    // The rows share one comparison, so the trace is what names the message that failed. The loop
    // goes on after a failure and reports every row that differs.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.layout) << "first difference at byte " << FirstDifference(c.built, c.layout);
  }
}

// Both profiles of an account: money, experience, skills, counts, 120 items, the pilots
// between them, one byte after.
Bytes AccountLayout(uint8_t type, size_t size) {
  // 120 items of 6 codes are 720 bytes; filled with 0xFF, every code reads as -1 until an item is
  // written over it.
  Bytes normalItems(720, 0xFF), commanderItems(720, 0xFF);
  std::memcpy(normalItems.data(), kItemBytes.data(), 6);
  // Byte 6 is the first code of the second item. The normal profile has its item in place 0 and
  // this one in place 1, so a reader that mixes up the two lists is caught.
  commanderItems[6] = 9;
  // The offsets follow from the sizes: the normal items end at 27 + 720 = 747, where the pilots
  // byte sits, and the commander profile starts at 748. Its items end at 767 + 720 = 1487, which
  // leaves one byte of the 1488.
  return Layout(size, {{0, {type}},
                       {4, U32(0x61u)},
                       {8, U32s({0x62u, 0x63u})},
                       {16, {1, 0, 0, 0, 0, 0, 0, 8}},
                       {24, {1, 0, 0}},
                       {27, normalItems},
                       {747, {3}},
                       {748, U32s({0x64u, 0x65u})},
                       {756, {0, 2, 0, 0, 0, 0, 0, 0}},
                       {764, {0, 2, 0}},
                       {767, commanderItems}});
}

// Each read is asserted, not just expected, because the checks after it look at what the reader
// filled in. The reason it gives for a refusal is printed with the failure.
TEST(LobbyMessageLayout, EveryServerMessageReadsItsFieldsFromTheirOffsets) {
  std::string why;

  const Bytes account = AccountLayout(1, 1488);
  Lobby::AccountData a;
  ASSERT_TRUE(Lobby::ReadAccountData(account.data(), account.size(), &a, &why)) << why;
  EXPECT_EQ(a.lobbyId, 0x61u);
  EXPECT_EQ(a.normal.money, 0x62u);
  EXPECT_EQ(a.normal.experience, 0x63u);
  EXPECT_EQ(a.normal.skills[0], 1);
  EXPECT_EQ(a.normal.skills[7], 8);
  EXPECT_EQ(a.normal.counts[0], 1);
  EXPECT_EQ(a.normal.items[0], kItem);
  EXPECT_EQ(a.pilots, 3);
  EXPECT_EQ(a.commander.money, 0x64u);
  EXPECT_EQ(a.commander.experience, 0x65u);
  EXPECT_EQ(a.commander.skills[1], 2);
  EXPECT_EQ(a.commander.counts[1], 2);
  EXPECT_EQ(a.commander.items[1][0], 9);
  // The first commander item was left at 0xFF, so it must come back as -1 and not as the normal
  // profile's first item.
  EXPECT_EQ(a.commander.items[0][0], -1);

  // The own record: type, name, then the two profiles at 20 and 748 (no lobby id, no pilots).
  Bytes own(Lobby::kOwnRecordSize, 0);
  // These profiles hold only money, three counts and the items: 4 + 3 + 720 = 727 bytes. The first
  // therefore ends at 747, and one byte of padding brings the second to 748.
  own[0] = 19;
  std::memcpy(own.data() + 1, "Vega", 4);
  const Bytes money = U32(0x71u);
  std::copy(money.begin(), money.end(), own.begin() + 20);
  own[24] = 2;
  std::memcpy(own.data() + 27, kItemBytes.data(), 6);
  const Bytes commanderMoney = U32(0x72u);
  std::copy(commanderMoney.begin(), commanderMoney.end(), own.begin() + 748);
  // The commander counts are at 752 to 754, so this is the third of them, and the commander items
  // begin right after it at 755.
  own[754] = 1;
  own[755] = 4;
  Lobby::StockRecord stock;
  ASSERT_TRUE(Lobby::ReadOwnRecord(own.data(), own.size(), &stock, &why)) << why;
  EXPECT_EQ(stock.Name(), "Vega");
  EXPECT_EQ(stock.Money(false), 0x71u);
  EXPECT_EQ(stock.Money(true), 0x72u);
  EXPECT_EQ(stock.Count(false, 0), 2);
  EXPECT_EQ(stock.Count(true, 2), 1);
  EXPECT_EQ(stock.Item(false, 0), kItem);
  EXPECT_EQ(stock.Item(true, 0)[0], 4);

  // Two games: family, port and address in network order, eight bytes, the name.
  const Bytes games = Layout(4 + 2 * 40, {{0, {8, 1, 2}},
                                          {4, {2, 0, 0x50, 0x37, 192, 168, 1, 20}},
                                          {20, Text("Arena")},
                                          {44, {2, 0, 0x12, 0x34, 10, 0, 0, 7}},
                                          {60, Text("twenty-four characters!!")}});
  Lobby::GamesList list;
  ASSERT_TRUE(Lobby::ReadGamesList(games.data(), games.size(), &list, &why)) << why;
  EXPECT_TRUE(list.clear);
  ASSERT_EQ(list.games.size(), 2u);
  EXPECT_EQ(list.games[0].family, 2);
  EXPECT_EQ(list.games[0].address.port, 20535);
  EXPECT_EQ(list.games[0].address.ip, 0xC0A80114u);
  EXPECT_STREQ(list.games[0].name, "Arena");
  EXPECT_EQ(list.games[1].address.port, 0x1234);
  EXPECT_EQ(list.games[1].address.ip, 0x0A000007u);
  EXPECT_STREQ(list.games[1].name, "twenty-four characters!");  // cut inside the 24-byte field

  const Bytes chat = Layout(10, {{0, {11}}, {1, U32(9)}, {5, Text("hey!")}});
  std::string text;
  ASSERT_TRUE(Lobby::ReadChat(chat.data(), chat.size(), &text, &why)) << why;
  EXPECT_EQ(text, "hey!");

  const Bytes presence = Layout(21, {{0, {13}}, {1, Text("Orion")}, {20, {1}}});
  std::string name;
  bool add = false;
  ASSERT_TRUE(Lobby::ReadPresence(presence.data(), presence.size(), &name, &add, &why)) << why;
  EXPECT_EQ(name, "Orion");
  EXPECT_TRUE(add);
  // The game sends and receives presence in the same layout, so the values just read must build
  // the same 21 bytes again.
  EXPECT_EQ(Lobby::MakePresence(name.c_str(), add), presence);

  // Thirteen consecutive words from byte 20 fill the message to 20 + 13 * 4 = 72. Checking the
  // first and the last value pins both ends of the array.
  Bytes detailValues;
  for (uint32_t v = 0; v < 13; ++v) {
    const Bytes b = U32(0x100u + v);
    detailValues.insert(detailValues.end(), b.begin(), b.end());
  }
  const Bytes details = Layout(72, {{0, {15}}, {1, Text("Orion")}, {20, detailValues}});
  Lobby::PlayerDetails d;
  ASSERT_TRUE(Lobby::ReadPlayerDetails(details.data(), details.size(), &d, &why)) << why;
  EXPECT_STREQ(d.name, "Orion");
  EXPECT_EQ(d.values[0], 0x100u);
  EXPECT_EQ(d.values[12], 0x10Cu);

  // No count is sent: the list runs to the end of the message. "Map" takes 5 to 7 with its zero at
  // 8, the second id takes 9 to 12, and the lone zero at 13 is an empty title, which still counts
  // as an entry.
  const Bytes titles = Layout(1 + 4 + 4 + 4 + 1, {{0, {17}}, {1, U32(0x21u)}, {5, Text("Map")}, {9, U32(0x22u)}});
  std::vector<Lobby::SuggestionTitle> suggestions;
  ASSERT_TRUE(Lobby::ReadSuggestionList(titles.data(), titles.size(), &suggestions, &why)) << why;
  ASSERT_EQ(suggestions.size(), 2u);
  EXPECT_EQ(suggestions[0].id, 0x21u);
  EXPECT_EQ(suggestions[0].title, "Map");
  EXPECT_EQ(suggestions[1].id, 0x22u);
  EXPECT_EQ(suggestions[1].title, "");

  // Unlike the titles above, this text has no closing zero: one type byte and five letters are the
  // whole message, so its length alone ends the text.
  const Bytes suggestionText = Layout(6, {{0, {18}}, {1, Text("Hello")}});
  ASSERT_TRUE(Lobby::ReadSuggestionText(suggestionText.data(), suggestionText.size(), &text, &why)) << why;
  EXPECT_EQ(text, "Hello");

  // A first chunk: flags, the file's size, its name and zero, then the data.
  const Bytes chunk = Layout(6 + 6 + 3, {{0, {14, 3}}, {2, U32(0x1234u)}, {6, Text("a.bmp")}, {12, {7, 8, 9}}});
  // Flags 3 mark a chunk as both first and last. The announced size, 0x1234, is handed on as sent
  // although only three bytes of data follow.
  Lobby::FileChunk c;
  ASSERT_TRUE(Lobby::ReadFileChunk(chunk.data(), chunk.size(), &c, &why)) << why;
  EXPECT_TRUE(c.first);
  EXPECT_TRUE(c.last);
  EXPECT_EQ(c.size, 0x1234u);
  EXPECT_EQ(c.name, "a.bmp");
  ASSERT_EQ(c.dataSize, 3u);
  // The data is a pointer into the message, not a copy, so it is valid only as long as the
  // message's buffer is.
  EXPECT_EQ(c.data, chunk.data() + 12);
  // With flags 0 there is no size or name, and the data starts at byte 2. The same struct is read
  // into again, so the reader must clear what the first chunk set.
  const Bytes later = {14, 0, 4, 5};
  ASSERT_TRUE(Lobby::ReadFileChunk(later.data(), later.size(), &c, &why)) << why;
  EXPECT_FALSE(c.first);
  EXPECT_EQ(c.dataSize, 2u);
  EXPECT_EQ(c.data, later.data() + 2);

  const Bytes upToDate = Layout(8, {{0, {22}}, {1, Text("x.dat")}});
  ASSERT_TRUE(Lobby::ReadUpToDate(upToDate.data(), upToDate.size(), &name, &why)) << why;
  EXPECT_EQ(name, "x.dat");

  // Ten commanders of 52 bytes after a 4-byte head: name, rank, experience, twelve more.
  Bytes best = Layout(Lobby::kBestCommandersSize, {{0, {24}}, {4, Text("First")}, {36, U32s({1, 0x900u})}});
  // This layout counts from the start of an entry: name at 0, rank at 32, experience at 36. It
  // leaves out the twelve bytes that end the entry.
  const Bytes last = Layout(40, {{0, Text("Tenth")}, {32, U32s({10, 0x90u})}});
  // The tenth entry starts at 4 + 9 * 52 = 472. Checking it along with the first shows that the
  // reader steps by the full 52 bytes; a wrong step would be nine times off here.
  std::copy(last.begin(), last.end(), best.begin() + 4 + 9 * 52);
  Lobby::BestCommanderEntry entries[Lobby::kBestCommanderCount];
  ASSERT_TRUE(Lobby::ReadBestCommanders(best.data(), best.size(), entries, &why)) << why;
  EXPECT_STREQ(entries[0].name, "First");
  EXPECT_EQ(entries[0].rank, 1u);
  EXPECT_EQ(entries[0].experience, 0x900u);
  EXPECT_STREQ(entries[9].name, "Tenth");
  EXPECT_EQ(entries[9].rank, 10u);
  EXPECT_EQ(entries[9].experience, 0x90u);
}

}  // namespace
