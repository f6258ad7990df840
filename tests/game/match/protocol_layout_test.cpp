// Each match message written from fixed field values lands byte for byte on a layout written
// out here, and reading those bytes back gives the same values (built again, the same bytes).
// Every field holds a value of its own, so two fields swapped on either side show. The message
// table accepts for each row the lengths its layout gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"
#include "support/ByteLayout.h"

namespace {

using Match::Bytes;
using namespace TestLayout;

// A player record with every field distinct, and its 772 bytes written out.
Match::PlayerRecord Record() {
  Match::PlayerRecord r;
  std::strcpy(r.name, "Vega");
  r.team = 3;
  r.teamSlot = 2;
  r.networkId = 0x01020304u;
  r.squad = 5;
  r.moveState = 6;
  r.lobbyData = 7;
  r.pilotsLeft = -2;
  r.money = 0x11223344u;
  r.experience = 0x55667788u;
  // Besides the code only byte 3 is set, so this item's six bytes come out as 9, FF, FF, 4, FF,
  // FF. They fill the second place in RecordBytes, because components are stored before missiles.
  Items::ItemCode gun(9);
  gun.b[3] = 4;
  r.AddComponent(Items::ItemCode(12));
  r.AddMissile(gun);
  r.skills[0] = 1;
  r.skills[7] = 8;
  return r;
}

// Written out by hand instead of through the record's own Write, so an error there cannot hide in
// the expected bytes. A field changed in Record needs the same change here.
Bytes RecordBytes() {
  // 120 places of 6 bytes each; a place with 0xFF in all its bytes is empty.
  Bytes items(720, 0xFF);
  const uint8_t first[12] = {12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 9, 0xFF, 0xFF, 4, 0xFF, 0xFF};
  std::memcpy(items.data(), first, sizeof first);
  // Each pair is an offset and the bytes that start there. The three counts sit at 40 to 42, so
  // the items begin at 43 and end at 43 + 720 = 763, where the eight skills start. Bytes 21 to 23
  // and 771 are padding, which the record writes as zero.
  return Layout(772, {{0, Text("Vega")},
                      {19, {3, 2}},
                      {24, U32(0x01020304u)},
                      {28, {5, 6, 7, 0xFE}},
                      {32, U32s({0x11223344u, 0x55667788u})},
                      {40, {1, 1, 0}},
                      {43, items},
                      {763, {1, 0, 0, 0, 0, 0, 0, 8}}});
}

// Takes its first argument by value, so appending leaves the caller's bytes alone. It serves
// layouts whose later part has offsets of its own, such as a record behind a message head.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of the table. The test compares built with layout, then hands layout, not built, to
// again, so that reading is checked against the handwritten bytes even when the builder is wrong.
struct Pinned {
  const char* name;
  Bytes built;
  Bytes layout;
  // Reads the bytes and builds the message again from what was read.
  std::function<bool(const Bytes&, Bytes*)> again;
};

// Makes the reader for messages whose parser fills a single struct. Message appears only inside
// the body and cannot be deduced, so each use names it, while Parse and Build follow from the
// arguments. The returned function outlives this call, so it holds copies of both. Messages with
// another parser signature have their own lambda in the table.
template <typename Message, typename Parse, typename Build>
std::function<bool(const Bytes&, Bytes*)> Again(Parse parse, Build build) {
  return [parse, build](const Bytes& b, Bytes* out) {
    Message m{};
    // A refused message leaves out as it was, so the caller must look at the result before using
    // the bytes.
    if (!parse(b.data(), int32_t(b.size()), &m)) return false;
    *out = build(m);
    return true;
  };
}

TEST(ProtocolLayout, EveryMessageWritesItsFieldsAtTheirOffsetsAndReadsThemBack) {
  Match::MoveMessage move;
  move.squadCount = 2;
  // Negative so that the sign is covered too: -4 travels as 0xFC at byte 5, between the squad
  // count and the number of entries.
  move.player = -4;
  Match::MoveEntry e;
  e.shipId = 0xA0A1A2A3u;
  e.destX = 1.0f;     // 0x3F800000
  e.destY = 2.0f;     // 0x40000000
  e.posX = 3.0f;      // 0x40400000
  e.posY = 4.0f;      // 0x40800000
  e.faceX = -1.0f;    // 0xBF800000
  e.faceY = 0.5f;     // 0x3F000000
  e.selfDestruct = 1;
  // Setting the first and last elements pins both ends of each array. In the message selfDestruct
  // is at 36, the ten launchers at 37 to 46 with -3 as 0xFD in the last, and the five upgrade
  // flags at 47 to 51, so target follows at 52.
  e.launchers[0] = 2;
  e.launchers[9] = -3;
  e.upgradeActive[0] = 4;
  e.upgradeActive[4] = 5;
  e.target = 0x0B0C0D0Eu;
  move.entries.push_back(e);

  Match::PlayerListMessage list;
  list.reset = 1;
  // The 4 and 2 go out as the first two bytes of a four-byte entry head, and the record follows
  // it. With the message's own four bytes in front, the record starts at byte 8.
  list.entries.push_back({4, 2, Record()});

  Match::SquadEdit edit;
  edit.squad = 9;
  edit.team = 6;
  // Room for five offset pairs is sent whatever the count, 4 + 5 * 8 = 44 bytes, but only as many
  // names of 32 bytes as there are ships. Two ships put the names at 44 and 76 and end the message
  // at 108.
  edit.shipCount = 2;
  // The floats are made from bit patterns so that each byte on the wire is known without working
  // out a float encoding.
  edit.offsets[0][0] = std::bit_cast<float>(0x10203040u);
  edit.offsets[0][1] = std::bit_cast<float>(0x45607080u);
  edit.offsets[1][0] = std::bit_cast<float>(0x01010101u);
  edit.offsets[1][1] = std::bit_cast<float>(0x02020202u);
  std::strcpy(edit.names[0], "Random");
  std::strcpy(edit.names[1], "Hawk");

  Match::GameSettings settings;
  settings.endType = 2;
  settings.frameRate = 30;
  settings.squadEdits = 0;
  settings.replication = 1;
  settings.difficulty = 40.0f;  // 0x42200000
  settings.sandbox = 1;
  settings.commander = 1;

  Match::Resync resync;
  // The count does not shorten the message: seven arrays of five words follow the four-byte head,
  // 4 + 7 * 20 = 144. Values are also set past the two counted objects, to show that those places
  // travel as well. For example, velX starts at 104, so velX[4] lands at 120.
  resync.count = 2;
  resync.ids[0] = 0x21u;
  resync.ids[4] = 0x25u;
  resync.x[0] = 1.0f;
  resync.y[1] = 2.0f;
  resync.faceX[1] = 1.0f;  // the two objects it names face a direction
  resync.faceY[0] = -1.0f;
  resync.faceX[2] = 3.0f;
  resync.faceY[3] = 4.0f;
  resync.velX[4] = -1.0f;
  resync.velY[0] = 0.5f;

  Match::PlayerAccount account;
  account.player = 3;
  account.pilots = 5;
  account.first.money = 0x0A0B0C0Du;
  account.first.experience = 0x01020304u;
  account.first.skills[1] = 2;
  account.first.counts[0] = 1;
  account.first.items[0] = Items::ItemCode(7);
  account.second.money = 0x11121314u;
  account.second.experience = 0x15161718u;
  account.second.skills[6] = 3;
  // The sections are packed, so a lone upgrade still sits in place 0, just as the lone component
  // of the first copy does.
  account.second.counts[2] = 1;
  account.second.items[0] = Items::ItemCode(8);
  // The first copy travels with all 120 places, the second only with the places its counts cover.
  // Here that is one item, so the message ends at 767 + 6 = 773 bytes.
  Bytes firstItems(720, 0xFF);
  firstItems[0] = 7;

  const std::vector<Pinned> table = {
      {"move", Match::BuildMove(move),
       Layout(8 + 48, {{0, {Match::kMove}},
                       {4, {2, 0xFC, 1}},
                       {8, U32s({0xA0A1A2A3u, 0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u, 0xBF800000u,
                                 0x3F000000u})},
                       {36, {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0xFD, 4, 0, 0, 0, 5}},
                       {52, U32(0x0B0C0D0Eu)}}),
       Again<Match::MoveMessage>(Match::ParseMove, Match::BuildMove)},
      {"player list", Match::BuildPlayerList(list),
       Cat(Layout(8, {{0, {Match::kPlayerList, 1, 1}}, {4, {4, 2}}}), RecordBytes()),
       Again<Match::PlayerListMessage>(Match::ParsePlayerList, Match::BuildPlayerList)},
      // With the bytes of the joiner's catch-up copy in the three after the type, low first.
      {"player joined", Match::BuildPlayerJoined(Record(), 0x0A0B0Cu),
       Cat(Layout(4, {{0, {Match::kPlayerJoined, 0x0C, 0x0B, 0x0A}}}), RecordBytes()),
       [](const Bytes& b, Bytes* out) {
         Match::PlayerRecord r;
         uint32_t copyBytes = 0;
         // The comma expression runs only if the parser accepted the bytes; it rebuilds the
         // message and then yields true. On refusal the whole expression is false and out is not
         // written. The other handwritten readers below work the same way.
         return Match::ParsePlayerJoined(b.data(), int32_t(b.size()), &r, &copyBytes) &&
                (*out = Match::BuildPlayerJoined(r, copyBytes), true);
       }},
      {"seed word", Match::BuildWord(Match::kStartMatch, 0xA1B2C3D4u),
       Layout(8, {{0, {Match::kStartMatch}}, {4, U32(0xA1B2C3D4u)}}),
       [](const Bytes& b, Bytes* out) {
         uint32_t word = 0;
         return Match::ParseWord(Match::kStartMatch, b.data(), int32_t(b.size()), &word) &&
                (*out = Match::BuildWord(Match::kStartMatch, word), true);
       }},
      {"type only", Match::BuildTypeOnly(Match::kRunTurn), Layout(1, {{0, {Match::kRunTurn}}}),
       [](const Bytes& b, Bytes* out) {
         return Match::ParseTypeOnly(Match::kRunTurn, b.data(), int32_t(b.size())) &&
                (*out = Match::BuildTypeOnly(Match::kRunTurn), true);
       }},
      {"player byte", Match::BuildPlayerByte(Match::kTurnFinished, -5), Layout(2, {{0, {Match::kTurnFinished, 0xFB}}}),
       [](const Bytes& b, Bytes* out) {
         // Signed, so that 0xFB reads back as -5 and not as 251.
         int8_t player = 0;
         return Match::ParsePlayerByte(Match::kTurnFinished, b.data(), int32_t(b.size()), &player) &&
                (*out = Match::BuildPlayerByte(Match::kTurnFinished, player), true);
       }},
      {"squad choice", Match::BuildSquadChoice({3, 200}), Layout(8, {{0, {Match::kSquadChoice, 3}}, {4, U32(200)}}),
       Again<Match::SquadChoice>(Match::ParseSquadChoice, Match::BuildSquadChoice)},
      {"chat", Match::BuildChat({2, "hi all"}), Cat({Match::kChat, 2}, Cat(Text("hi all"), {0})),
       Again<Match::ChatMessage>(Match::ParseChat, Match::BuildChat)},
      {"player left", Match::BuildPlayerLeft({4, 1}), Layout(3, {{0, {Match::kPlayerLeft, 4, 1}}}),
       Again<Match::PlayerLeftMessage>(Match::ParsePlayerLeft, Match::BuildPlayerLeft)},
      {"squad edit", Match::BuildSquadEdit(edit),
       Layout(44 + 64, {{0, {Match::kSquadEdit, 9, 6, 2}},
                        {4, U32s({0x10203040u, 0x45607080u, 0x01010101u, 0x02020202u})},
                        {44, Text("Random")},
                        {76, Text("Hawk")}}),
       Again<Match::SquadEdit>(Match::ParseSquadEdit, Match::BuildSquadEdit)},
      {"equip item", Match::BuildEquipItem({-2, 0x31323334u, 119, 39}),
       Layout(12, {{0, {Match::kEquipItem, 0xFE}}, {4, U32(0x31323334u)}, {8, {119, 39}}}),
       Again<Match::EquipItem>(Match::ParseEquipItem, Match::BuildEquipItem)},
      {"mission chunk", Match::BuildMissionChunk({3, Bytes{9, 8, 7}}),
       Layout(11, {{0, {Match::kMissionChunk, 3}}, {4, U32(3)}, {8, {9, 8, 7}}}),
       Again<Match::MissionChunk>(Match::ParseMissionChunk, Match::BuildMissionChunk)},
      // With the host's rules in the three bytes after the type, low first.
      {"settings", Match::BuildSettingsMessage({settings, 0x0A0B0Cu}),
       Layout(16, {{0, {Match::kSettings, 0x0C, 0x0B, 0x0A}}, {4, {2, 30, 0, 1}}, {8, U32(0x42200000u)}, {12, {1, 1}}}),
       Again<Match::SettingsMessage>(Match::ParseSettingsMessage, Match::BuildSettingsMessage)},
      // The sender's rules likewise, then the checksum word of its game data.
      {"fingerprint", Match::BuildFingerprint({0x0D0E0Fu, 0xA1B2C3D4u}),
       Layout(8, {{0, {Match::kFingerprint, 0x0F, 0x0E, 0x0D}}, {4, U32(0xA1B2C3D4u)}}),
       Again<Match::FingerprintMessage>(Match::ParseFingerprint, Match::BuildFingerprint)},
      {"missile resync", Match::BuildResync(Match::kMissileResync, resync),
       Layout(144, {{0, {Match::kMissileResync, 2}},
                    {4, U32(0x21u)},
                    {20, U32(0x25u)},
                    {24, U32(0x3F800000u)},
                    {48, U32(0x40000000u)},
                    {68, U32(0x3F800000u)},
                    {72, U32(0x40400000u)},
                    {84, U32(0xBF800000u)},
                    {96, U32(0x40800000u)},
                    {120, U32(0xBF800000u)},
                    {124, U32(0x3F000000u)}}),
       [](const Bytes& b, Bytes* out) {
         // The parser is told which type to expect because asteroid resyncs are a message type of
         // their own with the same length.
         Match::Resync m;
         return Match::ParseResync(Match::kMissileResync, b.data(), int32_t(b.size()), &m) &&
                (*out = Match::BuildResync(Match::kMissileResync, m), true);
       }},
      {"player account", Match::BuildPlayerAccount(account),
       Layout(767 + 6, {{0, {Match::kPlayerAccount}},
                        {4, U32(3)},
                        {8, U32s({0x0A0B0C0Du, 0x01020304u})},
                        {16, {0, 2, 0, 0, 0, 0, 0, 0}},
                        {24, {1, 0, 0}},
                        {27, firstItems},
                        {747, {5}},
                        {748, U32s({0x11121314u, 0x15161718u})},
                        {756, {0, 0, 0, 0, 0, 0, 3, 0}},
                        {764, {0, 0, 1}},
                        {767, {8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}),
       Again<Match::PlayerAccount>(Match::ParsePlayerAccount, Match::BuildPlayerAccount)},
      {"buy skill", Match::BuildBuySkill({0x1Fu, 6, 3, 1}),
       Layout(12, {{0, {Match::kBuySkill}}, {4, U32(0x1Fu)}, {8, {6, 3, 1}}}),
       Again<Match::SkillMessage>(Match::ParseBuySkill, Match::BuildBuySkill)},
      {"reset skills", Match::BuildResetSkills({0x1Eu, 0, 0, 1}),
       Layout(12, {{0, {Match::kResetSkills}}, {4, U32(0x1Eu)}, {10, {1}}}),
       Again<Match::SkillMessage>(Match::ParseResetSkills, Match::BuildResetSkills)},
      {"stroke", Match::BuildStroke({1, Math::Vector3(1, 2, 3), Math::Vector3(4, -1, 0.5f)}),
       Layout(28, {{0, {Match::kBlackboardStroke, 1}},
                   {4, U32s({0x3F800000u, 0x40000000u, 0x40400000u, 0x40800000u, 0xBF800000u, 0x3F000000u})}}),
       Again<Match::BlackboardMessage>(Match::ParseStroke, Match::BuildStroke)},
      {"erase", Match::BuildErase({1, Math::Vector3(2, 3, 4), {}}),
       Layout(16, {{0, {Match::kBlackboardErase, 1}}, {4, U32s({0x40000000u, 0x40400000u, 0x40800000u})}}),
       Again<Match::BlackboardMessage>(Match::ParseErase, Match::BuildErase)},
      {"catch-up chunk", Match::BuildCatchUpChunk({2, Bytes{7, 8, 9}}), Bytes{Match::kCatchUpChunk, 2, 7, 8, 9},
       Again<Match::CatchUpChunk>(Match::ParseCatchUpChunk, Match::BuildCatchUpChunk)},
  };
  for (const Pinned& t : table) {
    // Puts the row's name into each failure message, since all rows share the same checks.
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.built, t.layout) << "first difference at byte " << FirstDifference(t.built, t.layout);
    Bytes again;
    // Stops the test when a layout is refused, because again would then be empty and the
    // comparison below would say nothing useful. A mismatch in the bytes alone lets the remaining
    // rows run.
    ASSERT_TRUE(t.again(t.layout, &again));
    EXPECT_EQ(again, t.layout) << "first difference at byte " << FirstDifference(again, t.layout);
  }
}

// The account a host forwards from the lobby carries both copies whole, 120 places each, and
// one byte more; it reads as the same account.
TEST(ProtocolLayout, TheForwardedAccountReadsBothCopiesWhole) {
  Bytes items(720, 0xFF);
  items[6] = 11;  // the second place of the copy
  // The second copy's items begin at 767 and end at 767 + 720 = 1487, and the one further byte
  // makes 1488, the largest account length in the table test below. The second copy counts two
  // components although its first place is empty.
  const Bytes forwarded = Layout(Match::kForwardedAccountSize, {{0, {Match::kPlayerAccount}},
                                                                {4, U32(2)},
                                                                {8, U32s({500, 600})},
                                                                {24, {0, 0, 0}},
                                                                {27, Bytes(720, 0xFF)},
                                                                {747, {3}},
                                                                {748, U32s({700, 800})},
                                                                {764, {2, 0, 0}},
                                                                {767, items}});
  Match::PlayerAccount m;
  ASSERT_TRUE(Match::ParsePlayerAccount(forwarded.data(), int32_t(forwarded.size()), &m));
  EXPECT_EQ(m.player, 2u);
  EXPECT_EQ(m.first.money, 500u);
  EXPECT_EQ(m.pilots, 3);
  EXPECT_EQ(m.second.experience, 800u);
  // Byte 6 of the items is the first byte of place 1. The item has to stay there: reading must not
  // close the gap left by the empty place 0.
  EXPECT_EQ(m.second.items[1].b[0], 11);
  EXPECT_TRUE(m.second.items[0].IsEmpty());
}

// The message table takes the lengths of each row from its record's description: they equal
// the sizes the layouts give (the smallest and the largest form), and every row is one of them.
TEST(ProtocolLayout, EveryRowOfTheMessageTableAcceptsTheLengthsOfItsLayout) {
  struct Expected {
    uint8_t type;
    int32_t least, most;
  };
  // Marks the rows that have no described layout. It is never compared with a row's lengths, only
  // used to choose the other set of checks.
  constexpr int32_t kAny = -1;
  // Ranges are written as a fixed head plus the repeated part times its limit, so a move with 40
  // entries may reach 8 + 48 * 40 = 1928 bytes. The shortest chat is 3 bytes: type, player and the
  // closing zero of an empty text.
  const Expected layouts[] = {
      {Match::kMove, 8, 8 + 48 * 40},
      {Match::kPlayerList, 4, 4 + 776 * 32},
      {Match::kPlayerJoined, 4 + 772, 4 + 772},
      {Match::kStartMatch, 8, 8},
      {Match::kSquadChoice, 8, 8},
      {Match::kChat, 3, 2 + 255 + 1},
      {Match::kNotReady, 2, 2},
      {Match::kBackInWaitRoom, 2, 2},
      {Match::kReady, 8, 8},
      {Match::kPlayerLeft, 3, 3},
      {Match::kTurnFinished, 2, 2},
      {Match::kSquadEdit, 44, 44 + 32 * 5},
      {Match::kEquipItem, 12, 12},
      {Match::kMissionChunk, 8, 8 + 512},
      {Match::kSettings, 4 + 12, 4 + 12},
      {Match::kAsteroidResync, 144, 144},
      {Match::kMissileResync, 144, 144},
      {Match::kRemoveObject, 8, 8},
      {Match::kKeepAlive, kAny, kAny},
      {Match::kEndOfMatch, 1, 1},
      {Match::kPlayerAccount, 767, 1488},
      {Match::kFingerprint, 8, 8},
      {Match::kBuySkill, 12, 12},
      {Match::kResetSkills, 12, 12},
      {Match::kBlackboardStroke, 28, 28},
      {Match::kBlackboardErase, 16, 16},
      {Match::kRunTurn, 1, 1},
      {Match::kCatchUpChunk, 2, 2 + 300},
      {Match::kTurnPhase, 8, 8},
      {Match::kGamePacket, kAny, kAny},
  };
  const std::vector<Match::Internal::RowLengths> rows = Match::Internal::AcceptedLengths();
  // Equal sizes, together with finding each listed type below, mean that no row of the table goes
  // unchecked. A message type added to the table therefore fails here until its lengths are listed
  // above.
  ASSERT_EQ(rows.size(), std::size(layouts));
  for (const Expected& e : layouts) {
    const auto row = std::find_if(rows.begin(), rows.end(), [&e](const auto& r) { return r.type == e.type; });
    // Has to stop the test, since row is dereferenced right after and a missing type would leave
    // it at the end of the list.
    ASSERT_NE(row, rows.end()) << "type " << int(e.type);
    if (e.least == kAny) {
      EXPECT_FALSE(row->described) << "type " << int(e.type);
      // Without a description the row takes any length from a single byte upwards.
      EXPECT_EQ(row->least, 1);
      EXPECT_EQ(row->most, INT32_MAX);
      continue;
    }
    EXPECT_TRUE(row->described) << "type " << int(e.type);
    EXPECT_EQ(row->least, e.least) << "type " << int(e.type);
    EXPECT_EQ(row->most, e.most) << "type " << int(e.type);
  }
}

}  // namespace
