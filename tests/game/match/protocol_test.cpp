// Every game-protocol message survives build and parse, with its documented length and
// zero padding; messages whose lengths, counts or indices do not fit are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "engine/services/Network/Wire.h"
#include "game/lobby/LobbyMessage.h"
#include "game/match/MatchWorld.h"
#include "game/match/Protocol.h"
#include "game/replays/ReplayRecords.h"
#include "game/world/MissionLoad.h"

namespace {

using Match::Bytes;

// The figures matter to the checks below: one component, one missile and one upgrade make three
// items, so the account built from this record is 767 + 6 * 3 = 785 bytes, and the 4 pilots are
// looked for at offset 747.
Match::PlayerRecord SampleRecord() {
  Match::PlayerRecord r;
  std::strcpy(r.name, "Zed");
  r.team = 3;
  r.teamSlot = 1;
  r.networkId = 7;
  r.squad = 2;
  r.pilotsLeft = 4;
  r.money = 1234;
  r.experience = 560;
  r.AddComponent(Items::ItemCode(5));
  r.AddMissile(Items::ItemCode(9));
  r.AddUpgrade(Items::ItemCode(2));
  r.skills[Match::kPilot] = 3;
  return r;
}

// One row of the round-trip table. The length is worked out from the layout by hand instead of
// being taken from the builder, so a builder and a parser that change together still fail the row.
struct RoundTrip {
  const char* name;
  size_t length;
  std::function<Bytes()> build;
  // Parses the bytes and builds again from what was read.
  std::function<bool(const Bytes&, Bytes*)> again;
};

// Bytes are compared, not structs: a field the parser drops comes back as its default, and the
// second build then differs from the first. That only shows where the sample holds something other
// than the default, so give a new field a telling value here.
TEST(Protocol, EveryMessageRoundTripsWithItsLength) {
  Match::MoveMessage move;
  move.squadCount = 2;
  move.player = -4;
  // The entries differ on purpose. Ids run 10 to 12, the first and last launcher slots hold values
  // of opposite sign, and only entry 1 self-destructs, which lets the offset check near the end
  // find that byte in the right entry.
  for (int i = 0; i < 3; ++i) {
    Match::MoveEntry e;
    e.shipId = 10u + uint32_t(i);
    e.destX = 1.5f * float(i);
    e.destY = -2.0f;
    e.posX = 3.25f;
    e.posY = 4.0f;
    e.faceX = 0.0f;
    e.faceY = -1.0f;
    e.selfDestruct = uint8_t(i == 1);
    e.launchers[0] = 4;
    e.launchers[9] = -1;
    e.upgradeActive[2] = 1;
    // Both an all-ones word and an ordinary id must come through, so the target has to stay a full
    // unsigned 32-bit value.
    e.target = i == 0 ? 0xFFFFFFFFu : 77u;
    move.entries.push_back(e);
  }
  Match::PlayerListMessage list;
  list.reset = 1;
  list.entries.push_back({0, 1, SampleRecord()});
  list.entries.push_back({1, 2, SampleRecord()});
  Match::SquadEdit edit;
  edit.squad = 3;
  edit.team = 1;
  // Two ships, so two names of 32 bytes travel. The offsets take 5 * 8 bytes whatever the count,
  // which gives 4 + 40 + 64 = 108 bytes.
  edit.shipCount = 2;
  edit.offsets[0][0] = 1.0f;
  edit.offsets[1][1] = -40.0f;
  std::strcpy(edit.names[0], "Random");
  std::strcpy(edit.names[1], "Hawk");
  Match::Resync resync;
  // The layout is fixed whatever the count: a 4-byte head and seven arrays of five 4-byte values,
  // 4 + 7 * 20 = 144. Both counted entries get a facing of length 1, (1, 0) and (0, -1), because a
  // counted entry facing (0, 0) is refused. The last velocity set below fills the final word of
  // the message.
  resync.count = 2;
  resync.ids[0] = 5;
  resync.x[1] = 12.5f;
  resync.faceX[0] = 1.0f;
  resync.faceY[1] = -1.0f;
  resync.velY[4] = -3.0f;
  Match::GameSettings settings;
  settings.endType = 2;
  settings.frameRate = 30;
  settings.difficulty = 40.0f;
  settings.commander = 1;

  // The builders capture the samples above by reference, so these must outlive the table and stay
  // unchanged while it runs.
  const std::vector<RoundTrip> table = {
      {"move", 8 + 48 * 3, [&] { return Match::BuildMove(move); },
       [](const Bytes& b, Bytes* out) {
         Match::MoveMessage m;
         // The comma operator makes the assignment yield true, and && keeps it from running after
         // a failed parse, so the output stays empty when the message is refused. The other rows
         // use the same form.
         return Match::ParseMove(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildMove(m), true);
       }},
      {"player list", 4 + 776 * 2, [&] { return Match::BuildPlayerList(list); },
       [](const Bytes& b, Bytes* out) {
         Match::PlayerListMessage m;
         return Match::ParsePlayerList(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildPlayerList(m), true);
       }},
      {"player joined", 776, [] { return Match::BuildPlayerJoined(SampleRecord()); },
       [](const Bytes& b, Bytes* out) {
         // A joined message is as long as one entry of the player list, 776 bytes.
         Match::PlayerRecord r;
         return Match::ParsePlayerJoined(b.data(), int32_t(b.size()), &r) && (*out = Match::BuildPlayerJoined(r), true);
       }},
      {"squad choice", 8, [] { return Match::BuildSquadChoice({3, -1}); },
       [](const Bytes& b, Bytes* out) {
         Match::SquadChoice m;
         return Match::ParseSquadChoice(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildSquadChoice(m), true);
       }},
      {"chat", 3 + 5, [] { return Match::BuildChat({2, "hello"}); },
       [](const Bytes& b, Bytes* out) {
         // Type, one byte for the player, the text and its terminating zero: 3 bytes besides the 5
         // of "hello".
         Match::ChatMessage m;
         return Match::ParseChat(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildChat(m), true);
       }},
      {"player left", 3, [] { return Match::BuildPlayerLeft({4, 1}); },
       [](const Bytes& b, Bytes* out) {
         // The last index comes first and the leaving one second. {4, 1} is therefore valid, while
         // {1, 3} is refused in the next test.
         Match::PlayerLeftMessage m;
         return Match::ParsePlayerLeft(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildPlayerLeft(m), true);
       }},
      {"squad edit", 44 + 32 * 2, [&] { return Match::BuildSquadEdit(edit); },
       [](const Bytes& b, Bytes* out) {
         Match::SquadEdit m;
         return Match::ParseSquadEdit(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildSquadEdit(m), true);
       }},
      {"equip", 12, [] { return Match::BuildEquipItem({1, 99, 7, 23}); },
       [](const Bytes& b, Bytes* out) {
         Match::EquipItem m;
         return Match::ParseEquipItem(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildEquipItem(m), true);
       }},
      {"mission chunk", 8 + 5, [] { return Match::BuildMissionChunk({3, Bytes{1, 2, 3, 4, 5}}); },
       [](const Bytes& b, Bytes* out) {
         // The 8-byte head carries the data's length as a low byte at offset 4 and a high byte at
         // 5, and the parser has to find it in agreement with the bytes that follow.
         Match::MissionChunk m;
         return Match::ParseMissionChunk(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildMissionChunk(m), true);
       }},
      {"settings", 16, [&] { return Match::BuildSettings(settings); },
       [](const Bytes& b, Bytes* out) {
         // This reader takes the settings as they were sent and does not judge them. Whether a
         // host may use them is asked separately, through Allowed().
         Match::GameSettings s;
         return Match::ParseSettingsAsSent(b.data(), int32_t(b.size()), &s) && (*out = Match::BuildSettings(s), true);
       }},
      {"asteroid resync", 144, [&] { return Match::BuildResync(Match::kAsteroidResync, resync); },
       [](const Bytes& b, Bytes* out) {
         Match::Resync m;
         return Match::ParseResync(Match::kAsteroidResync, b.data(), int32_t(b.size()), &m) &&
                (*out = Match::BuildResync(Match::kAsteroidResync, m), true);
       }},
      {"player account", 767 + 6 * 3, [] { return Match::BuildPlayerAccount(Match::AccountFrom(1, SampleRecord())); },
       [](const Bytes& b, Bytes* out) {
         // Each item costs 6 bytes here, because the account holds the record's items in two
         // copies. The longest account is thus 767 + 6 * 120 = 1487 bytes.
         Match::PlayerAccount m;
         return Match::ParsePlayerAccount(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildPlayerAccount(m), true);
       }},
      {"buy skill", 12, [] { return Match::BuildBuySkill({2, 4, 3, 1}); },
       [](const Bytes& b, Bytes* out) {
         Match::SkillMessage m;
         return Match::ParseBuySkill(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildBuySkill(m), true);
       }},
      {"reset skills", 12, [] { return Match::BuildResetSkills({2, 0, 0, 1}); },
       [](const Bytes& b, Bytes* out) {
         Match::SkillMessage m;
         return Match::ParseResetSkills(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildResetSkills(m), true);
       }},
      {"stroke", 28, [] { return Match::BuildStroke({1, Math::Vector3(1, 2, 0), Math::Vector3(3, 4, 0)}); },
       [](const Bytes& b, Bytes* out) {
         // Two points of three floats after a 4-byte head: 4 + 2 * 12 = 28.
         Match::BlackboardMessage m;
         return Match::ParseStroke(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildStroke(m), true);
       }},
      {"erase", 16, [] { return Match::BuildErase({0, Math::Vector3(5, 6, 0), {}}); },
       [](const Bytes& b, Bytes* out) {
         // An erase carries one point, 4 + 12 = 16 bytes. The second point is left empty in the
         // sample because the message has no room for it.
         Match::BlackboardMessage m;
         return Match::ParseErase(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildErase(m), true);
       }},
      {"catch-up chunk", 2 + 3, [] { return Match::BuildCatchUpChunk({2, Bytes{7, 8, 9}}); },
       [](const Bytes& b, Bytes* out) {
         // There is no length field in this one: the data is whatever follows the two head bytes,
         // so the message's own size decides how much is read.
         Match::CatchUpChunk m;
         return Match::ParseCatchUpChunk(b.data(), int32_t(b.size()), &m) && (*out = Match::BuildCatchUpChunk(m), true);
       }},
  };
  for (const RoundTrip& t : table) {
    SCOPED_TRACE(t.name);
    const Bytes first = t.build();
    EXPECT_EQ(first.size(), t.length);
    Bytes second;
    // A refusal ends the whole test here, since comparing against an empty second build would only
    // add noise; the rows after it do not run then.
    ASSERT_TRUE(t.again(first, &second));
    EXPECT_EQ(second, first);
  }

  // The one-word, type-only and player-byte layouts.
  for (uint8_t type : {Match::kStartMatch, Match::kReady, Match::kRemoveObject, Match::kTurnPhase}) {
    // The word's four bytes all differ and all have their top bit set, so a wrong byte order or a
    // sign extension would show. It travels low byte first, after the type and three zero bytes.
    const Bytes b = Match::BuildWord(type, 0xA1B2C3D4u);
    ASSERT_EQ(b, (Bytes{type, 0, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1}));
    uint32_t word = 0;
    EXPECT_TRUE(Match::ParseWord(type, b.data(), 8, &word));
    EXPECT_EQ(word, 0xA1B2C3D4u);
  }
  // The type byte is the entire message, so the loop variable itself serves as the buffer.
  for (uint8_t type : {Match::kEndOfMatch, Match::kRunTurn}) EXPECT_TRUE(Match::ParseTypeOnly(type, &type, 1));
  for (uint8_t type : {Match::kNotReady, Match::kBackInWaitRoom, Match::kTurnFinished}) {
    const Bytes b = Match::BuildPlayerByte(type, 5);
    int8_t who = 0;
    EXPECT_TRUE(Match::ParsePlayerByte(type, b.data(), 2, &who));
    EXPECT_EQ(who, 5);
  }

  // Fields at their offsets.
  const Bytes m = Match::BuildMove(move);
  // A round trip cannot notice two fields swapped in both the builder and the parser. These fixed
  // offsets can, and they pin the layout that other machines read.
  EXPECT_EQ(m[4], 2);
  EXPECT_EQ(int8_t(m[5]), -4);
  EXPECT_EQ(m[6], 3);
  EXPECT_EQ(m[8 + 48 + 28], 1);  // second entry's self-destruct
  const Bytes account = Match::BuildPlayerAccount(Match::AccountFrom(1, SampleRecord()));
  EXPECT_EQ(int8_t(account[747]), 4);  // pilots
  // The three bytes from 764 to 766 are the second copy's counts, and its items start at 767. The
  // sample has one item of each kind, hence 1.
  EXPECT_EQ(account[764], 1);          // second copy's counts
}

// Each message is meant to be wrong in one respect only, with its length and other fields made to
// agree where possible. Otherwise a different check could refuse it and the row would prove
// nothing about its own rule.
TEST(Protocol, MessagesThatDoNotFitAreRefused) {
  Bytes move = Match::BuildMove(Match::MoveMessage{});
  Bytes longMove = move;
  longMove[6] = 41;  // more entries than a frame holds
  // The size is made to match the 41 entries announced, 8 + 48 * 41 = 1976 bytes, so the count
  // alone is at fault.
  longMove.resize(8 + 48 * 41);
  Bytes countMismatch = move;
  countMismatch[6] = 2;  // two entries announced, none sent
  Bytes list = Match::BuildPlayerList(Match::PlayerListMessage{});
  // Player indices run from 0 to 31, so 32 is the first one out of range.
  Bytes listIndex = Match::BuildPlayerList({0, {{32, 0, Match::PlayerRecord()}}});
  Bytes listItems = Match::BuildPlayerList({0, {{1, 0, Match::PlayerRecord()}}});
  // Two of the record's item counts are set to 100. Either would fit under the limit of 120 alone;
  // their sum of 200 does not, so the counts have to be judged together. The offset is the list's
  // 4 bytes, the entry's 4 and 40 into the record.
  listItems[4 + 4 + 40] = 100;
  listItems[4 + 4 + 41] = 100;
  Bytes chatNoEnd = Match::BuildChat({1, "hi"});
  chatNoEnd.pop_back();
  // 302 bytes that do end in a zero, so that only the length is out of bounds and not the
  // terminator.
  Bytes chatLong(2 + 300, 'a');
  chatLong[0] = Match::kChat;
  chatLong.back() = 0;
  Bytes edit = Match::BuildSquadEdit(Match::SquadEdit{});
  edit[3] = 6;  // six ships
  // The third field is an item index, and with at most 120 items the highest valid one is 119.
  Bytes equipIndex = Match::BuildEquipItem({0, 1, 120, 0});
  Bytes chunk = Match::BuildMissionChunk({2, Bytes(10, 0)});
  chunk[4] = 200;  // length past the message
  Bytes chunkBig(8 + 600, 0);
  chunkBig[0] = Match::kMissionChunk;
  // 600 is 0x0258, written as 0x58 at offset 4 and 0x02 at offset 5. It agrees with the 600 bytes
  // that follow, so the refusal has to come from the limit on a chunk's size.
  chunkBig[5] = 600 >> 8;
  chunkBig[4] = 600 & 0xFF;
  Bytes editTeam = Match::BuildSquadEdit(Match::SquadEdit{});
  editTeam[2] = 8;  // past the eight teams
  // A formation offset that is no number: the squad could travel in no world block.
  Bytes editNaN = Match::BuildSquadEdit(Match::SquadEdit{});
  editNaN[4 + 8 * 2 + 4 + 2] = 0xC0;  // ship 2's back offset = 0x7FC00000, a NaN
  editNaN[4 + 8 * 2 + 4 + 3] = 0x7F;
  Bytes editInf = Match::BuildSquadEdit(Match::SquadEdit{});
  editInf[4 + 8 * 4 + 2] = 0x80;  // ship 4's side offset = 0xFF800000, -inf
  editInf[4 + 8 * 4 + 3] = 0xFF;
  Bytes resync = Match::BuildResync(Match::kMissileResync, Match::Resync{});
  resync[1] = 6;
  Bytes resyncNaN = Match::BuildResync(Match::kMissileResync, Match::Resync{});
  resyncNaN[4 + 20 + 2] = 0xC0;  // x[0] = 0x7FC00000 ...
  resyncNaN[4 + 20 + 3] = 0x7F;  // ... a NaN
  // Figures past the world's reach, and a facing that is no direction, which no honest host
  // sends and which would spoil the world where they land.
  auto withF32 = [](Bytes b, size_t at, float v) {
    // The float's bit pattern is copied out and stored low byte first, as the messages hold it,
    // whatever the byte order of the machine running the test. The vector comes in by value, so
    // the message passed in stays as it was.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(bits >> (8 * i));
    return b;
  };
  // 3e38 is still a finite float, so a check for NaN and infinity alone would let it through. It
  // lands at 4 + 8 + 4 = 16, ship 1's back offset.
  const Bytes editFar = withF32(Match::BuildSquadEdit(Match::SquadEdit{}), 4 + 8 * 1 + 4, 3e38f);
  Match::Resync facingOne;
  // This is the well-formed base for the three messages below: one entry, facing (1, 0). Each of
  // them spoils a single figure, at 4 + 20 = 24 for x, 64 for the facing's x or 104 for the
  // velocity's x.
  facingOne.count = 1;
  facingOne.faceX[0] = 1.0f;
  const Bytes resyncOne = Match::BuildResync(Match::kMissileResync, facingOne);
  const Bytes resyncFar = withF32(resyncOne, 24, 3e38f);        // x[0]
  const Bytes resyncFast = withF32(resyncOne, 104, -20000.0f);  // velocity x[0]
  const Bytes resyncNoFacing = withF32(resyncOne, 64, 0.0f);    // facing (0, 0)
  // 1487 is 767 + 6 * 120, the size for a full set of items, while the zero counts inside call for
  // 767. The length must follow from the counts.
  Bytes forwardedShort(1487, 0);  // the host's form of 120 items with an empty second copy
  forwardedShort[0] = Match::kPlayerAccount;
  Bytes account = Match::BuildPlayerAccount(Match::AccountFrom(0, Match::PlayerRecord()));
  Bytes accountCounts = account;
  accountCounts[764] = 121;  // the second copy's counts past 120
  // Player 40 lies past the last index, 31, and everything else in the account is well formed.
  Bytes accountPlayer = Match::BuildPlayerAccount(Match::AccountFrom(40, Match::PlayerRecord()));
  Bytes skill = Match::BuildBuySkill({0, 8, 1, 0});
  Bytes left = Match::BuildPlayerLeft({1, 3});  // the leaving index past the last
  // One byte over the 300 a chunk may carry. With no length field in the message, its size is the
  // only thing that can give it away.
  Bytes catchUp(2 + 301, 0);
  catchUp[0] = Match::kCatchUpChunk;

  struct Bad {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Bad> table = {
      {"move cut", Bytes(move.begin(), move.begin() + 5)},
      {"move 41 entries", longMove},
      {"move count against length", countMismatch},
      {"player list cut", Bytes(list.begin(), list.begin() + 2)},
      {"player list index 32", listIndex},
      {"player list items past 120", listItems},
      {"chat without terminator", chatNoEnd},
      {"chat past 256 bytes", chatLong},
      {"squad edit six ships", edit},
      {"equip item 120", equipIndex},
      {"chunk length past the message", chunk},
      {"chunk of 600 bytes", chunkBig},
      {"squad edit of team 8", editTeam},
      {"squad edit with a NaN offset", editNaN},
      {"squad edit with an infinite offset", editInf},
      {"resync of six", resync},
      {"resync to no point", resyncNaN},
      {"squad edit with an offset past the world's reach", editFar},
      {"resync past the world's reach", resyncFar},
      {"resync faster than the world's reach a second", resyncFast},
      {"resync facing no direction", resyncNoFacing},
      {"account of 1487 bytes for no items", forwardedShort},
      {"account cut", Bytes(account.begin(), account.begin() + 700)},
      {"account counts past 120", accountCounts},
      {"account of player 40", accountPlayer},
      {"skill 8", skill},
      {"player left past the last", left},
      {"catch-up chunk of 301", catchUp},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.name);
    const uint8_t* p = b.bytes.data();
    const int32_t n = int32_t(b.bytes.size());
    bool parsed = false;
    // The first byte picks the parser, as it holds the type in each layout. An empty row has no
    // such byte to read, so 255 is used in its place.
    switch (b.bytes.empty() ? 255 : b.bytes[0]) {
      case Match::kMove: {
        Match::MoveMessage m;
        parsed = Match::ParseMove(p, n, &m);
        break;
      }
      case Match::kPlayerList: {
        Match::PlayerListMessage m;
        parsed = Match::ParsePlayerList(p, n, &m);
        break;
      }
      case Match::kChat: {
        Match::ChatMessage m;
        parsed = Match::ParseChat(p, n, &m);
        break;
      }
      case Match::kSquadEdit: {
        Match::SquadEdit m;
        parsed = Match::ParseSquadEdit(p, n, &m);
        break;
      }
      case Match::kEquipItem: {
        Match::EquipItem m;
        parsed = Match::ParseEquipItem(p, n, &m);
        break;
      }
      case Match::kMissionChunk: {
        Match::MissionChunk m;
        parsed = Match::ParseMissionChunk(p, n, &m);
        break;
      }
      case Match::kMissileResync: {
        Match::Resync m;
        parsed = Match::ParseResync(Match::kMissileResync, p, n, &m);
        break;
      }
      case Match::kPlayerAccount: {
        Match::PlayerAccount m;
        parsed = Match::ParsePlayerAccount(p, n, &m);
        break;
      }
      case Match::kBuySkill: {
        Match::SkillMessage m;
        parsed = Match::ParseBuySkill(p, n, &m);
        break;
      }
      case Match::kPlayerLeft: {
        Match::PlayerLeftMessage m;
        parsed = Match::ParsePlayerLeft(p, n, &m);
        break;
      }
      case Match::kCatchUpChunk: {
        Match::CatchUpChunk m;
        parsed = Match::ParseCatchUpChunk(p, n, &m);
        break;
      }
      default:
        // Without this, a new row whose type has no case above would leave parsed false and pass
        // without any parser having seen it.
        FAIL() << "no reader for this case";
    }
    EXPECT_FALSE(parsed);
  }
}

// The block is built from the global Mission tables and read back into them, so the player data
// lock is held from start to end.
TEST(Protocol, WorldBlockRoundTripsAndRefusesBadCounts) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::ClearFeatures();
  Mission::GameType = 0;
  Mission::SquadCount = 0;
  Mission::SquadRecord* s = Mission::AppendSquad();
  s->position = Math::Vector3(1, 2, 0);
  s->shipCount = 3;
  std::strcpy(s->designNames[1], "Hawk");
  s->team = 2;
  s->teamSlot = 1;
  s->linkedSquad = -1;
  s->arrivalTurn = 4;
  s->offsets[2][1] = -60.0f;
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0].radius = 150.0f;
  const std::vector<uint8_t> block = Match::BuildWorldBlock();
  // One squad and one asteroid field: 4 bytes, the squad count (4), a squad record (256), the
  // field count (4), a field record (28) and 16 bytes more, of which the first hold the wormhole
  // count. That is 312 in all, and the offsets below build on it.
  EXPECT_EQ(block.size(), 4u + 4 + 256 + 4 + 28 + 16);
  // The squad record's fields at the mission file's offsets.
  EXPECT_EQ(block[8 + 28 + 32], 'H');
  EXPECT_EQ(block[8 + 188], 2);
  EXPECT_EQ(block[8 + 196], 1);
  EXPECT_EQ(block[8 + 200], 4);

  // Both counts are emptied first, so a read that did nothing would leave the squad count at 0 and
  // fail below.
  Mission::SquadCount = 0;
  Mission::AsteroidFieldCount = 0;
  std::string error;
  ASSERT_TRUE(Match::ReadWorldBlock(block.data(), block.size(), &error)) << error;
  EXPECT_EQ(Mission::SquadCount, 1);
  EXPECT_STREQ(Mission::Squads[0].designNames[1], "Hawk");
  EXPECT_EQ(Mission::Squads[0].offsets[2][1], -60.0f);
  EXPECT_EQ(Mission::AsteroidFields[0].radius, 150.0f);

  // One byte of a good block is overwritten, and the error must contain the reason, which shows
  // that the intended check refused it and not another.
  struct Bad {
    const char* name;
    size_t at;
    uint8_t value;
    const char* reason;
  };
  // Counts are stored low byte first, so a 1 in the second byte adds 256. The squad count of 1
  // becomes 257, and the field count likewise.
  const Bad table[] = {
      {"squad count 257", 5, 1, "squad count"},
      {"ship count 6", 8 + 24, 6, "squad record"},
      {"team 9", 8 + 188, 9, "squad record"},
      {"field count past the block", 8 + 256 + 1, 1, "asteroid field count"},
      {"a wormhole the block does not hold", 8 + 256 + 4 + 28, 1, "wormhole count"},
  };
  for (const Bad& b : table) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> bad = block;
    bad[b.at] = b.value;
    // 7 is neither the count in the block nor an empty table's, so a read that stored or cleared
    // the count before refusing would be noticed.
    Mission::SquadCount = 7;
    EXPECT_FALSE(Match::ReadWorldBlock(bad.data(), bad.size(), &error));
    EXPECT_NE(error.find(b.reason), std::string::npos) << error;
    EXPECT_EQ(Mission::SquadCount, 7);  // the tables stay as they were
  }
  // Three bytes short, the block ends in the middle of a value, and the read must fail instead of
  // running past the end.
  EXPECT_FALSE(Match::ReadWorldBlock(block.data(), block.size() - 3, &error));
}

// Numbers from a host are held to what the game itself makes: the difficulties of the
// settings button, asteroid fields no larger than the board.
TEST(Protocol, OutsideNumbersAreHeldToWhatTheGameMakes) {
  // The difficulty is written straight into the message at offset 8, so that the test reaches
  // values which a settings screen would not give.
  auto withDifficulty = [](float d) {
    Match::GameSettings s;
    Bytes b = Match::BuildSettings(s);
    uint32_t bits;
    std::memcpy(&bits, &d, 4);
    for (int i = 0; i < 4; ++i) b[8 + size_t(i)] = uint8_t(bits >> (8 * i));
    return b;
  };
  // Besides the numbers far out, 5 and 95 are no multiples of ten, and -10 and 100 are the first
  // multiples outside the accepted range of 0 to 90.
  for (float d : {std::nanf(""), -2e9f, -10.0f, 5.0f, 95.0f, 100.0f, INFINITY}) {
    SCOPED_TRACE(d);
    const Bytes b = withDifficulty(d);
    // Read as sent, and judged by what the settings screen gives (a client's table leaves such
    // a host before it takes them).
    Match::GameSettings s;
    ASSERT_TRUE(Match::ParseSettingsAsSent(b.data(), int32_t(b.size()), &s));
    EXPECT_FALSE(s.Allowed());
  }
  for (int32_t step = 0; step <= 9; ++step) {
    const Bytes b = withDifficulty(float(10 * step));
    Match::GameSettings s;
    ASSERT_TRUE(Match::ParseSettingsAsSent(b.data(), int32_t(b.size()), &s)) << step;
    EXPECT_TRUE(s.Allowed()) << step;
    EXPECT_EQ(s.difficulty, float(10 * step));
  }

  Kernel::MutexLock players(Match::PlayerDataLock());
  Mission::GameType = 0;
  Mission::SquadCount = 0;
  Mission::AsteroidFieldCount = 1;
  Mission::AsteroidFields[0] = Mission::AsteroidFieldRecord();
  Mission::AsteroidFields[0].radius = 150.0f;
  const std::vector<uint8_t> block = Match::BuildWorldBlock();
  // With no squads in the block, the field count sits at 8 and the first field record at 12. The
  // radius is 12 bytes into that record, so it is at 24.
  const size_t radiusAt = 8 + 4 + 12;
  // 2829 is accepted and 2830 refused, so the two hold the limit from both sides. NaN compares
  // false with everything, so a check written as "greater than the limit" alone would let it in.
  for (float r : {3e9f, 2830.0f, -1.0f, std::nanf(""), 2829.0f}) {
    SCOPED_TRACE(r);
    std::vector<uint8_t> b = block;
    uint32_t bits;
    std::memcpy(&bits, &r, 4);
    for (int i = 0; i < 4; ++i) b[radiusAt + size_t(i)] = uint8_t(bits >> (8 * i));
    // Set again before each read, so that a refused block can be seen to have left the old radius
    // in the table.
    Mission::AsteroidFields[0].radius = 150.0f;
    std::string error;
    const bool read = Match::ReadWorldBlock(b.data(), b.size(), &error);
    EXPECT_EQ(read, r == 2829.0f) << error;
    EXPECT_EQ(Mission::AsteroidFields[0].radius, read ? 2829.0f : 150.0f);
  }
}

// Text from another machine is plain wherever it enters: a chat line, a player's name (in a
// player record, in a hello and in a replay), a squad's ship names, and the lobby's chat line,
// names and suggestions (a suggestion's text keeps its lines). C0 and C1 controls alike.
TEST(PeerText, EveryReaderOfAnothersTextMakesItOneLine) {
  // The literal is split because a hex escape takes in all the hex digits after it: "\x7ff" would
  // be read as one escape. Each control byte turns into one question mark, so both strings are 16
  // characters long. The bracket after the escape byte is ordinary text and stays.
  const std::string raw = "a\nb\rc\td\x1b[e\x7f" "f\x85g\x9b" "h";
  const std::string plain = "a?b?c?d?[e?f?g?h";
  struct Case {
    const char* name;
    std::function<std::string()> read;
    std::string expected = "";  // empty: `plain`
  };
  const Case cases[] = {
      {"a chat line",
       [&] {
         Match::ChatMessage m;
         const Bytes b = Match::BuildChat({2, raw});
         return Match::ParseChat(b.data(), int32_t(b.size()), &m) ? m.text : "(refused)";
       }},
      {"a player record's name",
       [&] {
         // The same record is built from and parsed into. It still holds the raw name when parsing
         // starts, so only a parser that writes the cleaned name can give the expected text.
         Match::PlayerRecord r = SampleRecord();
         std::strcpy(r.name, raw.c_str());
         const Bytes b = Match::BuildPlayerJoined(r);
         return Match::ParsePlayerJoined(b.data(), int32_t(b.size()), &r) ? std::string(r.name) : "(refused)";
       }},
      {"a ship's name in a squad edit",
       [&] {
         Match::SquadEdit m;
         m.shipCount = 1;
         std::strcpy(m.names[0], raw.c_str());
         const Bytes b = Match::BuildSquadEdit(m);
         return Match::ParseSquadEdit(b.data(), int32_t(b.size()), &m) ? std::string(m.names[0]) : "(refused)";
       }},
      {"a hello's name",
       [&] {
         uint8_t hello[Network::Wire::kHelloSize];
         Network::Wire::WriteHello(hello, 0.56f, -1, raw.c_str());
         Network::Wire::Hello h;
         return Network::Wire::ReadHello(hello, Network::Wire::kHelloSize, &h) ? std::string(h.name) : "(refused)";
       }},
      {"the lobby's chat line",
       [&] {
         std::string text;
         const Bytes b = Lobby::MakeChat(7, raw);
         return Lobby::ReadChat(b.data(), b.size(), &text, nullptr) ? text : "(refused)";
       }},
      {"a name the lobby says is there",
       [&] {
         std::string name;
         bool add = false;
         const Bytes b = Lobby::MakePresence(raw.c_str(), true);
         return Lobby::ReadPresence(b.data(), b.size(), &name, &add, nullptr) ? name : "(refused)";
       }},
      {"a best commander's name",
       [&] {
         // Put together by hand, with the first entry's name at offset 4. The zeros around it end
         // the name and leave the other entries empty.
         Bytes b(size_t(Lobby::kBestCommandersSize), 0);
         b[0] = uint8_t(Lobby::kBestCommanders);
         std::memcpy(b.data() + 4, raw.data(), raw.size());
         Lobby::BestCommanderEntry e[Lobby::kBestCommanderCount];
         return Lobby::ReadBestCommanders(b.data(), b.size(), e, nullptr) ? std::string(e[0].name) : "(refused)";
       }},
      {"a suggestion's title",
       [&] {
         // After the type come four bytes for the id, low byte first, and then the title with its
         // terminating zero.
         Bytes b = {uint8_t(Lobby::kSuggestionList), 7, 0, 0, 0};
         b.insert(b.end(), raw.begin(), raw.end());
         b.push_back(0);
         std::vector<Lobby::SuggestionTitle> list;
         return Lobby::ReadSuggestionList(b.data(), b.size(), &list, nullptr) && list.size() == 1 ? list[0].title
                                                                                                 : "(refused)";
       }},
      {"a suggestion's text",
       [&] {
         // The text runs to the end of the message without a terminator. Line feeds are kept here,
         // but the carriage return still becomes a question mark, which is why this case has an
         // expected text of its own.
         Bytes b = {uint8_t(Lobby::kSuggestionText)};
         b.insert(b.end(), raw.begin(), raw.end());
         std::string text;
         return Lobby::ReadSuggestionText(b.data(), b.size(), &text, nullptr) ? text : "(refused)";
       },
       "a\nb?c?d?[e?f?g?h"},
      {"a name in a replay's log-in record",
       [&] {
         Replay::Records::Tagged logIn;
         logIn.tag = Replay::kLogIn;
         std::strcpy(logIn.logIn.name, raw.c_str());
         Core::ByteWriter w;
         Core::ByteIo out(w);
         // The same field list writes the record and reads it back, depending on the stream it is
         // given. The raw name therefore goes through the bytes, and the reading side is the one
         // that must clean it.
         Replay::Records::TaggedFields(out, logIn);
         const Bytes b = w.take();
         Core::ByteReader r(b.data(), b.size());
         Core::ByteIo in(r);
         Replay::Records::Tagged read;
         Replay::Records::TaggedFields(in, read);
         return in.ok() ? std::string(read.logIn.name) : "(refused)";
       }},
  };
  // A refused message yields "(refused)", which matches no expected text, so a reader cannot pass
  // by turning the message down.
  for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected.empty() ? plain : c.expected) << c.name;
}

}  // namespace
