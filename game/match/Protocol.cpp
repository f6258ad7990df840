/*
 * Turns the messages of a match into bytes and back. A builder runs the message's field
 * description over a writer. A parser runs the same description over a reader into a local
 * message, checks the values where the message limits them, and copies it to the caller's output
 * as its last step, so a refused message leaves that output as it was. Since both directions share
 * one description, the order of calls in it is the wire layout, and a change there changes builder
 * and parser together. MessageLengths builds sample messages through the same descriptions and
 * keeps their sizes in a table, the one piece of state that outlives a call.
 */
#include "game/match/Protocol.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/ByteIo.h"
#include "engine/core/PlainText.h"
#include "game/lobby/AccountRecord.h"
#include "game/world/MissionFile.h"
#include "game/world/Ship.h"

namespace Match {
namespace {

// Each message is described once, by a function that names its fields in order; its builder
// runs the description over a writer, its parser over a reader and then checks the values.
// The length rules each parser applies before reading are the message's own.

// The type byte: written as given; read, any other type fails the message.
void Type(Core::ByteIo& io, uint8_t type) {
  // The byte goes through a copy, so that after a read the expected type is still there to compare
  // with. On writing the two are equal and the test passes.
  uint8_t read = type;
  io.u8(read);
  if (read != type) io.fail();
}

// Descriptions take the message as non-const because the same function fills it when it runs over
// a reader.
template <typename Message, typename Describe>
Bytes Build(const Message& m, Describe describe) {
  Core::ByteWriter w;
  Core::Write(w, m, describe);
  return w.take();
}

// Reads the whole message into `m`; false when a field fails or bytes are left over.
template <typename Message, typename Describe>
bool ReadWhole(const uint8_t* p, int32_t n, Message& m, Describe describe) {
  // A negative length has to be refused before the cast below, which would turn it into a huge
  // size.
  if (p == nullptr || n < 0) return false;
  Core::ByteReader r(p, size_t(n));
  Core::ByteIo io(r);
  describe(io, m);
  // Bytes left over fail the message too, so a message must be exactly as long as its description
  // reads.
  return io.ok() && r.remaining() == 0;
}

// 48 bytes with no padding: the flag at 28, ten launcher bytes and five upgrade bytes end at 44,
// where the target word starts.
void MoveEntryFields(Core::ByteIo& io, MoveEntry& s) {
  io.u32(s.shipId);           // 0
  io.f32(s.destX);            // 4
  io.f32(s.destY);            // 8
  io.f32(s.posX);             // 12
  io.f32(s.posY);             // 16
  io.f32(s.faceX);            // 20
  io.f32(s.faceY);            // 24
  io.u8(s.selfDestruct);      // 28
  io.bytes(s.launchers);      // 29
  io.bytes(s.upgradeActive);  // 39
  io.u32(s.target);           // 44
}

// The length is 8 + 48 for each entry, so 40 entries make 1928 bytes.
void MoveFields(Core::ByteIo& io, MoveMessage& m) {
  Type(io, kMove);
  io.zeros(3);
  io.u8(m.squadCount);  // 4
  io.i8(m.player);      // 5
  // On writing, entries past the fortieth are left out. On reading, the message is still empty and
  // the count from the wire replaces this value.
  uint8_t count = uint8_t(std::min(m.entries.size(), size_t(kMaxMoveEntries)));
  io.u8(count);  // 6
  io.zeros(1);
  if (io.reading()) {
    // Checked before the resize, so that the count from the wire cannot size the list past its
    // limit.
    if (count > kMaxMoveEntries) return io.fail();
    m.entries.resize(count);
  }
  // Runs to the count sent and not to the size of the list, which may be longer when writing.
  for (size_t i = 0; i < count; ++i) MoveEntryFields(io, m.entries[i]);  // 8, 48 each
}

void PlayerListFields(Core::ByteIo& io, PlayerListMessage& m) {
  Type(io, kPlayerList);
  io.u8(m.reset);  // 1
  uint8_t count = uint8_t(m.entries.size());
  io.u8(count);  // 2
  io.zeros(1);
  if (io.reading()) {
    // A list holds at most one entry for each player number below kComputer, so 32.
    if (count > kComputer) return io.fail();
    m.entries.resize(count);
  }
  for (PlayerListEntry& e : m.entries) {  // 4, 776 each
    io.u8(e.player);
    io.u8(e.waitFlag);
    io.zeros(2);
    PlayerRecordFields(io, e.record);
  }
}

// The three bytes after a type, low first, where an earlier build keeps zeros (and reads
// nothing): a figure of up to 24 bits said to peers that know of it.
void AfterTheType(Core::ByteIo& io, uint32_t& figure) {
  // The low byte and the upper 16 bits travel apart: 0x012345 goes as 0x45 and 0x0123, and a read
  // joins them again as 0x45 | 0x0123 << 8. Bits above the 24th are lost in the cast, so the
  // builders cap the figure before it comes here.
  uint8_t low = uint8_t(figure & 0xFF);
  uint16_t high = uint16_t(figure >> 8);
  io.u8(low);    // 1
  io.u16(high);  // 2
  if (io.reading()) figure = uint32_t(low) | uint32_t(high) << 8;
}

// Joins the record and the figure that BuildPlayerJoined takes apart as arguments, since a
// description works on one object.
struct PlayerJoined {
  PlayerRecord record;
  uint32_t copyBytes = 0;
};
void PlayerJoinedFields(Core::ByteIo& io, PlayerJoined& m) {
  Type(io, kPlayerJoined);
  AfterTheType(io, m.copyBytes);     // 1
  PlayerRecordFields(io, m.record);  // 4
}

// The type is part of the struct because several message types share this layout. A builder puts
// in the type to send, a parser the type it expects, and Type() compares against it.
struct Word {
  uint8_t type;
  uint32_t word;
};
void WordFields(Core::ByteIo& io, Word& m) {
  Type(io, m.type);
  io.zeros(3);
  io.u32(m.word);  // 4
}

void FingerprintFields(Core::ByteIo& io, FingerprintMessage& m) {
  Type(io, kFingerprint);
  AfterTheType(io, m.rules);  // 1
  io.u32(m.checksum);         // 4
}

// Carries its type for the same reason as Word: three message types share these two bytes.
struct PlayerByte {
  uint8_t type;
  int8_t player;
};
void PlayerByteFields(Core::ByteIo& io, PlayerByte& m) {
  Type(io, m.type);
  io.i8(m.player);  // 1
}

void SquadChoiceFields(Core::ByteIo& io, SquadChoice& m) {
  Type(io, kSquadChoice);
  io.i8(m.player);  // 1
  io.zeros(2);
  io.i32(m.squad);  // 4
}

void ChatFields(Core::ByteIo& io, ChatMessage& m) {
  Type(io, kChat);
  io.i8(m.player);       // 1
  io.terminated(m.text);  // 2
  // Done on reading only, so a built message carries the text just as the caller gave it, and
  // whoever parses a chat message gets the plain form.
  if (io.reading()) m.text = Core::PlainText(std::move(m.text));
}

void PlayerLeftFields(Core::ByteIo& io, PlayerLeftMessage& m) {
  Type(io, kPlayerLeft);
  io.i8(m.last);     // 1
  io.i8(m.leaving);  // 2
}

// The five offset pairs are sent whatever the ship count, which keeps the names at 44. Only the
// names vary in number, so the length is 44 + 32 for each ship: 140 bytes for three ships, 204 for
// five.
void SquadEditFields(Core::ByteIo& io, SquadEdit& m) {
  Type(io, kSquadEdit);
  io.u8(m.squad);      // 1
  io.u8(m.team);       // 2
  io.u8(m.shipCount);  // 3
  // Must come before the names are read, since the count is the bound of the loop over an array of
  // five.
  if (m.shipCount > 5) return io.fail();
  for (auto& offset : m.offsets) {  // 4, two per ship
    io.f32(offset[0]);
    io.f32(offset[1]);
  }
  for (int32_t i = 0; i < m.shipCount; ++i) {
    io.text(m.names[i], 32);  // 44, 32 each
    if (io.reading()) Core::MakePlain(m.names[i], sizeof m.names[i]);
  }
}

void EquipItemFields(Core::ByteIo& io, EquipItem& m) {
  Type(io, kEquipItem);
  io.i8(m.player);  // 1
  io.zeros(2);
  io.u32(m.shipId);    // 4
  io.u8(m.itemIndex);  // 8
  io.u8(m.slot);       // 9
  io.zeros(2);
}

// The length is said in the message and must also match the bytes that follow: ReadWhole refuses a
// chunk with data beyond it.
void MissionChunkFields(Core::ByteIo& io, MissionChunk& m) {
  Type(io, kMissionChunk);
  io.u8(m.flags);  // 1
  io.zeros(2);
  uint32_t length = uint32_t(m.data.size());
  io.u32(length);  // 4
  if (io.reading()) {
    // Tested before the resize, so that a length of up to 32 bits cannot ask for that much memory.
    if (length > uint32_t(kMissionChunkBytes)) return io.fail();
    m.data.resize(length);
  }
  io.bytes(m.data.data(), length);  // 8
}

void SettingsFields(Core::ByteIo& io, SettingsMessage& m) {
  Type(io, kSettings);
  AfterTheType(io, m.rules);           // 1
  GameSettingsFields(io, m.settings);  // 4
}

struct TypedResync {
  uint8_t type;
  Resync m;
};
// All five places are sent whatever the count, so the message has one length, 4 + 20 + 6 * 20 =
// 144 bytes. The columns start at 24, 44, 64, 84, 104 and 124.
void ResyncFields(Core::ByteIo& io, TypedResync& t) {
  Resync& m = t.m;
  Type(io, t.type);
  io.u8(m.count);  // 1
  io.zeros(2);
  for (uint32_t& id : m.ids) io.u32(id);  // 4
  // 24, then a column of five for each of the six in turn.
  for (float* column : {m.x, m.y, m.faceX, m.faceY, m.velX, m.velY})
    for (int i = 0; i < 5; ++i) io.f32(column[i]);
}

// The host's form carries the second copy's items its counts name; the lobby's account data
// that a host forwards carries all 120 places of both copies and one byte more.
struct AccountForm {
  // Set before the description runs, as it decides which layout is read or written.
  // ParsePlayerAccount takes it from the message's length.
  bool forwarded;
  PlayerAccount m;
};
void AccountFields(Core::ByteIo& io, AccountForm& f) {
  Type(io, kPlayerAccount);
  AccountRecord::Fields(io, f.m.player, f.m.first, f.m.pilots, f.m.second, f.forwarded);
}

void BuySkillFields(Core::ByteIo& io, SkillMessage& m) {
  Type(io, kBuySkill);
  io.zeros(3);
  io.u32(m.player);    // 4
  io.i8(m.skill);      // 8
  io.i8(m.levels);     // 9
  io.u8(m.commander);  // 10
  io.zeros(1);
}

// The same 12 bytes as the buy message, with zeros where the skill and the levels would be. Those
// two fields keep their defaults in a parsed message.
void ResetSkillsFields(Core::ByteIo& io, SkillMessage& m) {
  Type(io, kResetSkills);
  io.zeros(3);
  io.u32(m.player);  // 4
  io.zeros(2);
  io.u8(m.commander);  // 10
  io.zeros(1);
}

void StrokeFields(Core::ByteIo& io, BlackboardMessage& m) {
  Type(io, kBlackboardStroke);
  io.u8(m.teamOnly);  // 1
  io.zeros(2);
  io.vector(m.from);  // 4
  io.vector(m.to);    // 16
}

void EraseFields(Core::ByteIo& io, BlackboardMessage& m) {
  Type(io, kBlackboardErase);
  io.u8(m.teamOnly);  // 1
  io.zeros(2);
  io.vector(m.from);  // 4
}

// No length is sent: the data is whatever follows the flag. The limit on its size is therefore the
// parser's to apply, from the length of the message.
void CatchUpChunkFields(Core::ByteIo& io, CatchUpChunk& m) {
  Type(io, kCatchUpChunk);
  io.u8(m.flag);    // 1
  io.rest(m.data);  // 2
}

}  // namespace

Bytes BuildMove(const MoveMessage& m) { return Build(m, MoveFields); }

// Checks the layout and the entry count alone. The positions, facings and launcher entries are
// judged apart, by MoveFiguresRefusal.
bool ParseMove(const uint8_t* p, int32_t n, MoveMessage* out) {
  MoveMessage m;
  if (!ReadWhole(p, n, m, MoveFields)) return false;
  *out = std::move(m);
  return true;
}

// Stops at the first figure that fails and returns its words, a string literal that nobody has to
// free. A move without entries returns null.
const char* MoveFiguresRefusal(const MoveMessage& m) {
  for (const MoveEntry& e : m.entries) {
    if (!MissionFile::WithinReach(e.destX) || !MissionFile::WithinReach(e.destY))
      return "a move whose destination is no place in the world";
    if (!MissionFile::WithinReach(e.posX) || !MissionFile::WithinReach(e.posY))
      return "a move placing a ship at no place in the world";
    if (!Ship::IsFacing(e.faceX, e.faceY)) return "a move whose facing is no direction";
    // All ten places are tested, so an unused one must also hold a value that IsLauncherEntry
    // accepts.
    for (const int8_t entry : e.launchers)
      if (!Ship::IsLauncherEntry(entry)) return "a move with a launcher entry no ship has";
  }
  return nullptr;
}

Bytes BuildPlayerList(const PlayerListMessage& m) { return Build(m, PlayerListFields); }

// Refuses entries naming a player outside 0..31.
bool ParsePlayerList(const uint8_t* p, int32_t n, PlayerListMessage* out) {
  PlayerListMessage m;
  if (!ReadWhole(p, n, m, PlayerListFields)) return false;
  // The player is unsigned here, so the upper bound is the only one to test.
  for (const PlayerListEntry& e : m.entries)
    if (e.player >= kComputer) return false;
  *out = std::move(m);
  return true;
}

Bytes BuildPlayerJoined(const PlayerRecord& r, uint32_t copyBytes) {
  // Capped, not cut: 0x1000005 would otherwise lose its top bits and be said as 5, where the cap
  // says 0xFFFFFF.
  return Build(PlayerJoined{r, std::min(copyBytes, kMostCopyBytesSaid)}, PlayerJoinedFields);
}

bool ParsePlayerJoined(const uint8_t* p, int32_t n, PlayerRecord* out, uint32_t* copyBytes) {
  PlayerJoined m;
  if (!ReadWhole(p, n, m, PlayerJoinedFields)) return false;
  *out = m.record;
  // The figure is optional for the caller, the record is not: `out` must point to one.
  if (copyBytes != nullptr) *copyBytes = m.copyBytes;
  return true;
}

Bytes BuildWord(uint8_t type, uint32_t word) { return Build(Word{type, word}, WordFields); }

bool ParseWord(uint8_t type, const uint8_t* p, int32_t n, uint32_t* out) {
  Word m{type, 0};
  if (!ReadWhole(p, n, m, WordFields)) return false;
  *out = m.word;
  return true;
}

Bytes BuildFingerprint(const FingerprintMessage& m) {
  // Capped to 24 bits, for the same reason as the copy's bytes in BuildPlayerJoined.
  return Build(FingerprintMessage{std::min(m.rules, kMostRulesSaid), m.checksum}, FingerprintFields);
}

bool ParseFingerprint(const uint8_t* p, int32_t n, FingerprintMessage* out) {
  FingerprintMessage m;
  if (!ReadWhole(p, n, m, FingerprintFields)) return false;
  *out = m;
  return true;
}

// The message here is the type byte itself, and Type serves as its whole description.
Bytes BuildTypeOnly(uint8_t type) { return Build(type, Type); }
bool ParseTypeOnly(uint8_t type, const uint8_t* p, int32_t n) { return ReadWhole(p, n, type, Type); }

Bytes BuildPlayerByte(uint8_t type, int8_t player) { return Build(PlayerByte{type, player}, PlayerByteFields); }

bool ParsePlayerByte(uint8_t type, const uint8_t* p, int32_t n, int8_t* player) {
  PlayerByte m{type, 0};
  if (!ReadWhole(p, n, m, PlayerByteFields)) return false;
  *player = m.player;
  return true;
}

Bytes BuildSquadChoice(const SquadChoice& m) { return Build(m, SquadChoiceFields); }

bool ParseSquadChoice(const uint8_t* p, int32_t n, SquadChoice* out) {
  SquadChoice m;
  // The field is 32 bits wide, but only -1, the struct's default, and 0 to 255 are taken.
  if (!ReadWhole(p, n, m, SquadChoiceFields) || m.squad < -1 || m.squad > 255) return false;
  *out = m;
  return true;
}

Bytes BuildChat(const ChatMessage& m) {
  ChatMessage cut = m;
  // Cut to 255 characters, so that the text and its terminator fill at most the 256 bytes
  // ParseChat allows.
  if (cut.text.size() > size_t(kChatTextBytes - 1)) cut.text.resize(kChatTextBytes - 1);
  return Build(cut, ChatFields);
}

// Needs the terminator within the message; what follows it is not read.
bool ParseChat(const uint8_t* p, int32_t n, ChatMessage* out) {
  // The shortest chat is three bytes, type, player and the terminator of an empty text; the
  // longest is 2 + 256 = 258.
  if (p == nullptr || n < 3 || n > 2 + kChatTextBytes) return false;
  // ReadWhole is not used here because it would refuse the bytes that may follow the terminator.
  Core::ByteReader r(p, size_t(n));
  Core::ByteIo io(r);
  ChatMessage m;
  ChatFields(io, m);
  if (!io.ok()) return false;
  *out = std::move(m);
  return true;
}

Bytes BuildPlayerLeft(const PlayerLeftMessage& m) { return Build(m, PlayerLeftFields); }

bool ParsePlayerLeft(const uint8_t* p, int32_t n, PlayerLeftMessage* out) {
  PlayerLeftMessage m;
  if (!ReadWhole(p, n, m, PlayerLeftFields)) return false;
  // `last` must be a player number and `leaving` may not be above it: with a last of 3, a leaving
  // of 3 passes and 4 is refused.
  if (m.last < 0 || m.last >= kComputer || m.leaving < 0 || m.leaving > m.last) return false;
  *out = m;
  return true;
}

// Ships past the fifth are not sent, and the offsets of the ships not sent travel as zero.
Bytes BuildSquadEdit(const SquadEdit& m) {
  SquadEdit sent = m;
  if (sent.shipCount > 5) sent.shipCount = 5;
  // Works on the capped count. With three ships, the pairs 3 and 4 are cleared.
  for (int32_t i = sent.shipCount; i < 5; ++i) sent.offsets[i][0] = sent.offsets[i][1] = 0.0f;
  return Build(sent, SquadEditFields);
}

bool ParseSquadEdit(const uint8_t* p, int32_t n, SquadEdit* out) {
  SquadEdit m;
  // The squad's team is a row of the eight teams; its offsets are numbers within the world's
  // reach, as a mission's are, so the squad stays one the world block and the replay carry.
  if (!ReadWhole(p, n, m, SquadEditFields) || m.team > 7) return false;
  // All five pairs are tested, also those past the ship count, because all five are handed on to
  // the caller.
  for (const auto& offset : m.offsets)
    if (!MissionFile::WithinReach(offset[0]) || !MissionFile::WithinReach(offset[1])) return false;
  *out = m;
  return true;
}

Bytes BuildEquipItem(const EquipItem& m) { return Build(m, EquipItemFields); }

bool ParseEquipItem(const uint8_t* p, int32_t n, EquipItem* out) {
  EquipItem m;
  // The item must be one of the places of the record and the slot below 40. The player and the
  // ship id are handed on as sent, for the caller to judge.
  if (!ReadWhole(p, n, m, EquipItemFields) || m.itemIndex >= kItemPlaces || m.slot >= 40) return false;
  *out = m;
  return true;
}

Bytes BuildMissionChunk(const MissionChunk& m) { return Build(m, MissionChunkFields); }

bool ParseMissionChunk(const uint8_t* p, int32_t n, MissionChunk* out) {
  MissionChunk m;
  if (!ReadWhole(p, n, m, MissionChunkFields)) return false;
  *out = std::move(m);
  return true;
}

Bytes BuildSettingsMessage(const SettingsMessage& m) {
  // The struct holds the settings first and the rules second, the reverse of their order in the
  // message.
  return Build(SettingsMessage{m.settings, std::min(m.rules, kMostRulesSaid)}, SettingsFields);
}

bool ParseSettingsMessage(const uint8_t* p, int32_t n, SettingsMessage* out) {
  SettingsMessage m;
  if (!ReadWhole(p, n, m, SettingsFields)) return false;
  *out = m;
  return true;
}

Bytes BuildSettings(const GameSettings& s) { return BuildSettingsMessage({s, Game::kRulesVersion}); }

// Drops the rules version without judging it; a caller that needs it uses ParseSettingsMessage.
bool ParseSettingsAsSent(const uint8_t* p, int32_t n, GameSettings* out) {
  SettingsMessage m;
  if (!ParseSettingsMessage(p, n, &m)) return false;
  *out = m.settings;
  return true;
}

Bytes BuildResync(uint8_t type, const Resync& m) {
  TypedResync sent{type, m};
  // Only the count needs the cap, as the arrays have five places and are sent whole.
  if (sent.m.count > 5) sent.m.count = 5;
  return Build(sent, ResyncFields);
}

bool ParseResync(uint8_t type, const uint8_t* p, int32_t n, Resync* out) {
  TypedResync t{type, Resync()};
  // The count is refused here, before it bounds the loop over the facings below.
  if (!ReadWhole(p, n, t, ResyncFields) || t.m.count > 5) return false;
  // Placing an object at a point no number names, or past the world's reach, or turning it
  // by a facing that is no direction, would spoil the world.
  for (const float* column : {t.m.x, t.m.y, t.m.velX, t.m.velY})
    for (int i = 0; i < 5; ++i)
      if (!MissionFile::WithinReach(column[i])) return false;
  // Facings are tested for the counted objects only, while positions and velocities are tested in
  // all five places.
  for (int i = 0; i < t.m.count; ++i)
    if (!Ship::IsFacing(t.m.faceX[i], t.m.faceY[i])) return false;
  *out = t.m;
  return true;
}

// Fills the first copy from the record and then duplicates it, so both copies agree. All the item
// places are copied, whatever the counts say.
PlayerAccount AccountFrom(uint32_t player, const PlayerRecord& r) {
  PlayerAccount m;
  m.player = player;
  m.pilots = r.pilotsLeft;
  m.first.money = r.money;
  m.first.experience = r.experience;
  std::copy(r.skills, r.skills + kSkills, m.first.skills);
  // The order of the counts is components, missiles, upgrades.
  m.first.counts[0] = r.componentCount;
  m.first.counts[1] = r.missileCount;
  m.first.counts[2] = r.upgradeCount;
  for (int32_t i = 0; i < kItemPlaces; ++i) m.first.items[i] = r.items[i];
  m.second = m.first;
  return m;
}

Bytes BuildPlayerAccount(const PlayerAccount& m) { return Build(AccountForm{false, m}, AccountFields); }

// The counts of each copy must add up to at most 120, and the length be one of the two forms.
bool ParsePlayerAccount(const uint8_t* p, int32_t n, PlayerAccount* out) {
  if (p == nullptr || n < kAccountHead) return false;
  // The length alone tells the two forms apart. The host's form with all 120 items is 767 + 6 *
  // 120 = 1487 bytes, one short of the forwarded form's 1488, so the two cannot be confused.
  AccountForm f{n == kForwardedAccountSize, PlayerAccount()};
  Core::ByteReader r(p, size_t(n));
  Core::ByteIo io(r);
  AccountFields(io, f);
  if (!io.ok() || r.remaining() != 0) return false;
  if (AccountRecord::ItemCount(f.m.first) > kItemPlaces || AccountRecord::ItemCount(f.m.second) > kItemPlaces ||
      f.m.player >= uint32_t(kComputer))
    return false;
  *out = f.m;
  return true;
}

Bytes BuildBuySkill(const SkillMessage& m) { return Build(m, BuySkillFields); }

bool ParseBuySkill(const uint8_t* p, int32_t n, SkillMessage* out) {
  SkillMessage m;
  // The skill must be an index into the kSkills skills, and the levels may not be negative. The
  // player is not judged here.
  if (!ReadWhole(p, n, m, BuySkillFields) || m.skill < 0 || m.skill >= kSkills || m.levels < 0) return false;
  *out = m;
  return true;
}

Bytes BuildResetSkills(const SkillMessage& m) { return Build(m, ResetSkillsFields); }

bool ParseResetSkills(const uint8_t* p, int32_t n, SkillMessage* out) {
  SkillMessage m;
  if (!ReadWhole(p, n, m, ResetSkillsFields)) return false;
  *out = m;
  return true;
}

Bytes BuildStroke(const BlackboardMessage& m) { return Build(m, StrokeFields); }

bool ParseStroke(const uint8_t* p, int32_t n, BlackboardMessage* out) {
  BlackboardMessage m;
  if (!ReadWhole(p, n, m, StrokeFields)) return false;
  *out = m;
  return true;
}

Bytes BuildErase(const BlackboardMessage& m) { return Build(m, EraseFields); }

bool ParseErase(const uint8_t* p, int32_t n, BlackboardMessage* out) {
  // Starting from the caller's message keeps its `to` as it was, so `out` is read here as well as
  // written.
  BlackboardMessage m = *out;  // the erase carries no second point
  if (!ReadWhole(p, n, m, EraseFields)) return false;
  *out = m;
  return true;
}

Bytes BuildCatchUpChunk(const CatchUpChunk& m) { return Build(m, CatchUpChunkFields); }

bool ParseCatchUpChunk(const uint8_t* p, int32_t n, CatchUpChunk* out) {
  // The description takes all the bytes that remain, so the limit has to be applied before it
  // runs. The longest message is 2 + 300 bytes.
  if (n > 2 + kCatchUpChunkBytes) return false;
  CatchUpChunk m;
  // The flag has three values: 0, 1 and 2.
  if (!ReadWhole(p, n, m, CatchUpChunkFields) || m.flag > 2) return false;
  *out = std::move(m);
  return true;
}

namespace {

LengthRange Sizes(const Bytes& smallest, const Bytes& largest) {
  return {int32_t(smallest.size()), int32_t(largest.size())};
}
LengthRange Size(const Bytes& only) { return Sizes(only, only); }

// Builds real messages and takes their sizes, so the figures follow the descriptions when a layout
// changes. A new message type needs a case here, or its range stays {0, 0}.
LengthRange Measure(uint8_t type) {
  switch (type) {
    case kMove: {
      MoveMessage full;
      full.entries.resize(kMaxMoveEntries);
      // From 8 bytes without entries to 1928 with 40.
      return Sizes(BuildMove({}), BuildMove(full));
    }
    case kPlayerList: {
      PlayerListMessage full;
      full.entries.resize(kComputer);
      return Sizes(BuildPlayerList({}), BuildPlayerList(full));
    }
    case kPlayerJoined:
      return Size(BuildPlayerJoined(PlayerRecord()));
    case kStartMatch:
    case kReady:
    case kRemoveObject:
    case kTurnPhase:
      return Size(BuildWord(type, 0));
    case kFingerprint:
      return Size(BuildFingerprint({}));
    case kKeepAlive:
    case kEndOfMatch:
    case kRunTurn:
      return Size(BuildTypeOnly(type));
    case kNotReady:
    case kBackInWaitRoom:
    case kTurnFinished:
      return Size(BuildPlayerByte(type, 0));
    case kSquadChoice:
      return Size(BuildSquadChoice({}));
    case kChat:
      // From 3 bytes, with the terminator alone, to 258.
      return Sizes(BuildChat({}), BuildChat({0, std::string(size_t(kChatTextBytes - 1), 'x')}));
    case kPlayerLeft:
      return Size(BuildPlayerLeft({}));
    case kSquadEdit: {
      SquadEdit full;
      full.shipCount = 5;
      return Sizes(BuildSquadEdit({}), BuildSquadEdit(full));
    }
    case kEquipItem:
      return Size(BuildEquipItem({}));
    case kMissionChunk: {
      MissionChunk full;
      full.data.resize(kMissionChunkBytes);
      return Sizes(BuildMissionChunk({}), BuildMissionChunk(full));
    }
    case kSettings:
      return Size(BuildSettings({}));
    case kAsteroidResync:
    case kMissileResync:
      return Size(BuildResync(type, {}));
    // The forwarded form is built directly, because BuildPlayerAccount makes the host's form only.
    // The range, 767 to 1488, also holds lengths that fit neither form, such as 768; the parser
    // refuses those.
    case kPlayerAccount:
      // The host's form without items; the forwarded lobby form is the longest.
      return Sizes(BuildPlayerAccount({}), Build(AccountForm{true, PlayerAccount()}, AccountFields));
    case kBuySkill:
      return Size(BuildBuySkill({}));
    case kResetSkills:
      return Size(BuildResetSkills({}));
    case kBlackboardStroke:
      return Size(BuildStroke({}));
    case kBlackboardErase:
      return Size(BuildErase({}));
    case kCatchUpChunk: {
      CatchUpChunk full;
      full.data.resize(kCatchUpChunkBytes);
      return Sizes(BuildCatchUpChunk({}), BuildCatchUpChunk(full));
    }
    default:
      return {};
  }
}

}  // namespace

// The table has a place for each value a byte can take, so the type needs no check before it is
// used as an index.
LengthRange MessageLengths(uint8_t type) {
  // Measured once, on first use (the table's readers run on every thread).
  static const std::array<LengthRange, 256> measured = [] {
    // The initialisation of a local static runs once, with other threads waiting for it, and the
    // table is const afterwards, so reading it needs no lock.
    std::array<LengthRange, 256> all{};
    // The counter is wider than the type on purpose: a uint8_t would wrap from 255 to 0 and the
    // loop would not end.
    for (size_t t = 0; t < all.size(); ++t) all[t] = Measure(uint8_t(t));
    return all;
  }();
  return measured[type];
}

}  // namespace Match
