/*
 * Turns lobby events into byte messages for the server, and the server's bytes back into structs.
 * Outgoing messages are built in a ByteWriter, or as a short literal for the smallest, and
 * returned for the caller to send. Incoming ones go through a reader that checks lengths and
 * counts, fills a local value and hands it over at the end, so a refused message leaves the
 * caller's output as it was. Names and presence use one field function for both directions, which
 * keeps the two layouts in step. The own record stays raw, and its accessors decode a profile from
 * it on demand.
 */
#include "game/lobby/LobbyMessage.h"

#include <cstring>

#include "engine/core/ByteIo.h"
#include "engine/core/PlainText.h"
#include "game/lobby/AccountRecord.h"

namespace Lobby {

namespace {

// The transport's payload limit.
constexpr size_t kMaxPayload = 2048;

// A name field: at most 18 characters, always terminated, the rest zero.
void NameField(Core::ByteIo& io, std::string& name) {
  // Cutting before the write leaves the field's 19th byte for the zero: a 25-character name goes
  // out as its first 18 characters.
  if (!io.reading() && name.size() > size_t(kMaxNameChars)) name.resize(kMaxNameChars);
  io.text(name, kNameField);
  // A received field may fill all 19 bytes without a zero, so the length is held to 18 on this
  // side as well.
  if (name.size() > size_t(kMaxNameChars)) name.resize(kMaxNameChars);
  if (io.reading()) name = Core::PlainText(std::move(name));
}

// A null name is written as an empty one, so the field keeps its 19 bytes and whatever follows
// keeps its offset.
void PutName(Core::ByteWriter& w, const char* name) {
  Core::Write(w, std::string(name != nullptr ? name : ""), NameField);
}

std::string GetName(Core::ByteReader& r) {
  Core::ByteIo io(r);
  std::string name;
  NameField(io, name);
  return name;
}

// An item: six signed bytes, base then five magics.
void PutItem(Core::ByteWriter& w, const ItemCode& item) { w.bytes(item.data(), item.size()); }

// A profile of an account in the own record: its money, counts and items only. (The account
// data carries each whole, as the match's account record lays it out.)
void ProfileFields(Core::ByteIo& io, Profile& p) {
  // The fields take 4 + 3 + 120 * 6 = 727 bytes. Experience and skills are not in this layout, so
  // a Profile read here keeps zeros in them.
  io.u32(p.money);                                // 0
  io.bytes(p.counts);                             // 4
  for (ItemCode& item : p.items) io.bytes(item);  // 7
}

// The message 13 both ways: a name and whether the player is in the lobby.
struct Presence {
  std::string name;
  bool inLobby = false;
};
void PresenceFields(Core::ByteIo& io, Presence& p) {
  // On writing, the local supplies the type 13; on reading, it takes the message's first byte and
  // is dropped, which moves the reader on to the name.
  uint8_t type = kPresence;
  io.u8(type);
  NameField(io, p.name);  // 1
  io.flag(p.inLobby);     // 20
}

Bytes TypeAndZero(uint8_t type) { return Bytes{type, 0}; }

// Stores the reason if the caller passed a place for it and returns false, so a reader can refuse
// in one return statement.
bool Refuse(std::string* why, const char* text) {
  if (why != nullptr) *why = text;
  return false;
}

// Section counts that the 120 places can hold.
bool CountsFit(const int8_t counts[3]) {
  // The sum is an int because three int8_t counts can reach 381. Negative counts are refused one
  // by one, since 100, 100 and -90 would otherwise add up to an acceptable 110.
  int sum = 0;
  for (int i = 0; i < 3; ++i) {
    if (counts[i] < 0) return false;
    sum += counts[i];
  }
  return sum <= kItemPlaces;
}

// The own record: the type, the name, then the two profiles at these offsets.
constexpr size_t kOwnProfileAt[2] = {20, 748};

// Decodes one half of the record into a fresh Profile. The result is a copy, so a change to it
// reaches the record only once it is written back, as RemoveItem does.
Profile OwnProfile(const std::array<uint8_t, kOwnRecordSize>& bytes, bool commander) {
  Core::ByteReader r(bytes.data(), bytes.size());
  // The flag is the index, false for 20 and true for 748. The first profile ends at 20 + 727 =
  // 747, one byte before the second, so the halves are not packed back to back.
  r.seek(kOwnProfileAt[commander]);
  Core::ByteIo io(r);
  Profile p;
  ProfileFields(io, p);
  return p;
}

// Builds the 28 bytes shared by a gained and a removed item: id at offset 4, kind or place at 8,
// item at 9 to 14, checksum at 16, money change at 20, flag at 24. The zeros between them must
// stay, or the later fields shift.
Bytes ItemMessage(uint8_t type, uint32_t lobbyId, uint8_t kindOrPlace, const ItemCode& item, uint32_t checksum,
                  int32_t moneyChange, bool commander) {
  Core::ByteWriter w;
  w.u8(type);
  w.zeros(3);
  w.u32(lobbyId);
  w.u8(kindOrPlace);
  PutItem(w, item);
  w.zeros(1);
  w.u32(checksum);
  w.i32(moneyChange);
  w.u8(commander ? 1 : 0);
  w.zeros(3);
  return w.take();
}

// Money and experience share these 16 bytes: id at offset 4, amount at 8, flag at 12.
Bytes IdAmountFlag(uint8_t type, uint32_t lobbyId, uint32_t amount, bool commander) {
  Core::ByteWriter w;
  w.u8(type);
  w.zeros(3);
  w.u32(lobbyId);
  w.u32(amount);
  w.u8(commander ? 1 : 0);
  w.zeros(3);
  return w.take();
}

// The id follows the type directly, at offset 1, for 5 bytes in all. MakePlayerInGame and
// MakePilotLost pad it to offset 4 instead, so the two forms cannot be swapped.
Bytes TypeAndIdAtOne(uint8_t type, uint32_t id) {
  Core::ByteWriter w;
  w.u8(type);
  w.u32(id);
  return w.take();
}

Bytes TypeAndName(uint8_t type, const char* name) {
  Core::ByteWriter w;
  w.u8(type);
  PutName(w, name);
  return w.take();
}

}  // namespace

// ---- Client to server ----

Bytes MakePlayerInGame(uint32_t lobbyId) {
  Core::ByteWriter w;
  w.u8(kPlayerInGame);
  w.zeros(3);
  w.u32(lobbyId);
  return w.take();
}

Bytes MakeItemGained(uint32_t lobbyId, uint8_t kind, const ItemCode& item, uint32_t gameDataChecksum,
                     int32_t moneyChange, bool commander) {
  return ItemMessage(kItemGained, lobbyId, kind, item, gameDataChecksum, moneyChange, commander);
}

Bytes MakeItemRemoved(uint32_t lobbyId, uint8_t place, const ItemCode& item, uint32_t gameDataChecksum,
                      int32_t moneyChange, bool commander) {
  return ItemMessage(kItemRemoved, lobbyId, place, item, gameDataChecksum, moneyChange, commander);
}

Bytes MakeMoneyGained(uint32_t lobbyId, uint32_t amount, bool commander) {
  return IdAmountFlag(kMoneyGained, lobbyId, amount, commander);
}

Bytes MakeExperienceGained(uint32_t lobbyId, uint32_t amount, bool commander) {
  return IdAmountFlag(kExperienceGained, lobbyId, amount, commander);
}

Bytes MakeHostGame(const char* gameName, bool commander) {
  Core::ByteWriter w;
  w.u8(kHostGame);
  PutName(w, gameName);
  // 20535 is 0x5037, so 0x50 goes to offset 20 and 0x37 to 21, the reverse of the little-endian
  // order used for other numbers.
  w.u8(uint8_t(kHostPort >> 8));  // network byte order
  w.u8(uint8_t(kHostPort & 0xFF));
  w.u8(commander ? 1 : 0);
  w.zeros(1);
  return w.take();
}

Bytes MakeGameClosed() { return TypeAndZero(kGameClosed); }
Bytes MakeGamesListRequest() { return TypeAndZero(kGamesList); }

Bytes MakeSkillsBought(uint32_t lobbyId, uint8_t skill, uint8_t levels, bool commander) {
  Core::ByteWriter w;
  w.u8(kSkillsBought);
  w.zeros(3);
  w.u32(lobbyId);
  w.u8(skill);
  w.u8(levels);
  w.u8(commander ? 1 : 0);
  w.zeros(1);
  return w.take();
}

// Zeros stand where MakeSkillsBought has the skill and the levels, which keeps the flag at offset
// 10 and the length at 12 in both messages.
Bytes MakeSkillsReset(uint32_t lobbyId, bool commander) {
  Core::ByteWriter w;
  w.u8(kSkillsReset);
  w.zeros(3);
  w.u32(lobbyId);
  w.zeros(2);
  w.u8(commander ? 1 : 0);
  w.zeros(1);
  return w.take();
}

Bytes MakeChat(uint32_t lobbyId, const std::string& text) {
  // Measuring with strlen cuts the text at its first zero character, so no zero can stand ahead of
  // the terminating one.
  std::string t = text.substr(0, std::strlen(text.c_str()));
  // Type, id and final zero take 1 + 4 + 1 = 6 bytes, which leaves 2042 of the 2048 for text.
  if (t.size() > kMaxPayload - 6) t.resize(kMaxPayload - 6);
  Core::ByteWriter w;
  w.u8(kChat);
  w.u32(lobbyId);
  w.bytes(t.data(), t.size());
  w.u8(0);
  return w.take();
}

Bytes MakeSuggestion(const std::string& text) {
  // Without a terminating zero, the text ends where the message ends, so whatever lies behind an
  // embedded zero is dropped first.
  std::string t = text.substr(0, std::strlen(text.c_str()));
  if (t.size() > size_t(kMaxSuggestionChars)) t.resize(kMaxSuggestionChars);
  Core::ByteWriter w;
  w.u8(kSuggestion);
  w.bytes(t.data(), t.size());
  return w.take();
}

Bytes MakePresence(const char* name, bool inLobby) {
  Core::ByteWriter w;
  Core::Write(w, Presence{name != nullptr ? name : "", inLobby}, PresenceFields);
  return w.take();
}

Bytes MakePlayerDetailsRequest(const char* name) { return TypeAndName(kPlayerDetails, name); }

// Won and lost are separate bytes because both can be 0: ReportMatchResults sends that for the
// players of present teams while several teams are present.
Bytes MakeMatchResult(uint32_t lobbyId, uint8_t kills, uint8_t losses, bool won, bool lost, bool commander) {
  Core::ByteWriter w;
  w.u8(kMatchResult);
  w.zeros(3);
  w.u32(lobbyId);
  w.u8(kills);
  w.u8(losses);
  w.u8(won ? 1 : 0);
  w.u8(lost ? 1 : 0);
  w.u8(commander ? 1 : 0);
  w.zeros(3);
  return w.take();
}

Bytes MakeSuggestionListRequest() { return TypeAndZero(kSuggestionList); }
Bytes MakeSuggestionRequest(uint32_t suggestionId) { return TypeAndIdAtOne(kSuggestionText, suggestionId); }
Bytes MakeOwnRecordRequest(const char* ownName) { return TypeAndName(kOwnRecord, ownName); }
Bytes MakeMatchEnded(uint32_t ownLobbyId) { return TypeAndIdAtOne(kMatchEnded, ownLobbyId); }
Bytes MakeFileCheckStep() { return Bytes{kFileCheckStep}; }

Bytes MakePilotLost(uint32_t ownLobbyId) {
  Core::ByteWriter w;
  w.u8(kPilotLost);
  w.zeros(3);
  w.u32(ownLobbyId);
  return w.take();
}

Bytes MakeBestCommandersRequest() { return TypeAndZero(kBestCommanders); }

// The place is appended as one byte behind the 5 bytes of type and id, at offset 5.
Bytes MakeTransfer(uint32_t ownLobbyId, uint8_t commanderPlace) {
  Bytes m = TypeAndIdAtOne(kTransfer, ownLobbyId);
  m.push_back(commanderPlace);
  return m;
}

// Three bytes with no lobby id; ReportKill fills the two slots with the design bytes it was given.
Bytes MakeKill(uint8_t killerSlot, uint8_t victimSlot) { return Bytes{kKill, killerSlot, victimSlot}; }

// ---- Server to client ----

std::string StockRecord::Name() const {
  // The name field covers offsets 1 to 19, between the type byte and the first profile at 20.
  Core::ByteReader r(bytes.data(), bytes.size());
  r.seek(1);
  return GetName(r);
}

// Money, Count and Item decode the half anew on each call, so they see a removal at once and there
// is no cached copy to refresh.
uint32_t StockRecord::Money(bool commander) const { return OwnProfile(bytes, commander).money; }

int8_t StockRecord::Count(bool commander, int section) const {
  if (section < 0 || section > 2) return 0;
  return OwnProfile(bytes, commander).counts[section];
}

ItemCode StockRecord::Item(bool commander, int place) const {
  // Six times -1 stands for no item and answers a place outside the list. A place below 120 but
  // past the counts returns whatever the record holds there.
  ItemCode item;
  item.fill(-1);
  if (place < 0 || place >= kItemPlaces) return item;
  return OwnProfile(bytes, commander).items[place];
}

// Works on a decoded copy, so an early return leaves the record alone. With counts 3, 2, 1 and
// place 4, the sections end at 3, 5 and 6, so the place lies in section 1; item 5 moves to place
// 4, place 5 becomes -1 and the counts become 3, 1, 1.
bool StockRecord::RemoveItem(bool commander, int place) {
  Profile p = OwnProfile(bytes, commander);
  int32_t total = 0;
  int section = -1;
  for (int i = 0; i < 3; ++i) {
    const int32_t n = p.counts[i];
    if (n < 0) return false;
    // The first section that ends past the place is taken. The loop still runs on, because the
    // shift below needs the total of all three.
    if (section < 0 && place < total + n) section = i;
    total += n;
  }
  // A negative place matches section 0 in the loop, so it is turned away here. An empty list
  // leaves the section at -1, which keeps total - 1 from going below zero.
  if (place < 0 || section < 0 || total > kItemPlaces) return false;
  // The items behind the place move up one; the freed last place holds no item.
  for (int i = place; i + 1 < total; ++i) p.items[i] = p.items[i + 1];
  p.items[total - 1].fill(-1);
  --p.counts[section];
  // The writer starts at the half's own offset inside the record, so its 727 bytes go back where
  // they were read and the name and the other half stay as they are.
  Core::ByteWriter w(bytes.data() + kOwnProfileAt[commander], bytes.size() - kOwnProfileAt[commander]);
  Core::Write(w, p, ProfileFields);
  return w.ok();
}

bool ReadAccountData(const uint8_t* m, size_t n, AccountData* out, std::string* why) {
  if (n != size_t(kAccountDataSize)) return Refuse(why, "account data of the wrong length");
  Core::ByteReader r(m, n);
  AccountData a;
  r.skip(1);  // the type
  Core::ByteIo io(r);
  Match::AccountRecord::Fields(io, a.lobbyId, a.normal, a.pilots, a.commander, true);
  if (!r.ok()) return Refuse(why, "account data cut short");
  // Code that walks an item list by these counts stays within its 120 places once both profiles
  // pass.
  if (!CountsFit(a.normal.counts) || !CountsFit(a.commander.counts)) {
    return Refuse(why, "account data with item counts that do not fit the list");
  }
  *out = a;
  return true;
}

bool ReadGamesList(const uint8_t* m, size_t n, GamesList* out, std::string* why) {
  Core::ByteReader r(m, n);
  r.skip(1);
  const uint8_t clear = r.u8();
  // Read as signed, a count byte of 200 becomes -56 and is refused with the negatives.
  const int8_t count = r.i8();
  r.skip(1);
  if (!r.ok()) return Refuse(why, "games list without its head");
  if (count < 0 || count > kMaxGames) return Refuse(why, "games list with a count past 30");
  // Checked before the loop: 30 games need 30 * 40 = 1200 bytes behind the head. Bytes past the
  // announced records are ignored.
  if (r.remaining() < size_t(count) * kGameRecordSize) return Refuse(why, "games list cut short");
  GamesList list;
  list.clear = clear != 0;
  for (int i = 0; i < count; ++i) {
    GameEntry g;
    g.family = r.u16();
    g.address.port = r.u16be();
    g.address.ip = r.u32be();
    // A record is 2 + 2 + 4 + 8 + 24 = 40 bytes; without this skip the name would not be read from
    // its offset 16.
    r.skip(8);
    r.text(24, g.name, sizeof g.name);
    Core::MakePlain(g.name, sizeof g.name);
    list.games.push_back(g);
  }
  if (!r.ok()) return Refuse(why, "games list cut short");
  *out = std::move(list);
  return true;
}

bool ReadChat(const uint8_t* m, size_t n, std::string* text, std::string* why) {
  // The type, four skipped bytes and at least one byte of text make 6. The four are where MakeChat
  // puts its id, and they are not passed on.
  if (n < 6) return Refuse(why, "chat line without text");
  Core::ByteReader r(m, n);
  r.skip(5);
  std::string t = r.text(n - 5);
  // One line of the chat log holds 255 characters and its zero.
  if (t.size() >= size_t(kChatLineSize)) t.resize(kChatLineSize - 1);
  *text = Core::PlainText(std::move(t));
  return true;
}

bool ReadPresence(const uint8_t* m, size_t n, std::string* name, bool* add, std::string* why) {
  if (n != size_t(kPresenceSize)) return Refuse(why, "presence message of the wrong length");
  Core::ByteReader r(m, n);
  Core::ByteIo io(r);
  Presence p;
  PresenceFields(io, p);
  if (!io.ok()) return Refuse(why, "presence message cut short");
  if (p.name.empty()) return Refuse(why, "presence message without a name");
  *name = std::move(p.name);
  *add = p.inLobby;
  return true;
}

// The chunk's data points into m, so the message buffer must outlive the use of the chunk.
bool ReadFileChunk(const uint8_t* m, size_t n, FileChunk* out, std::string* why) {
  Core::ByteReader r(m, n);
  Core::ByteIo io(r);
  FileChunk c;
  r.skip(1);
  c.flags = r.u8();
  if (!r.ok()) return Refuse(why, "file chunk without flags");
  // Bit 0 marks the first chunk and bit 1 the last, so 3 is a file in a single chunk and 0 a piece
  // from the middle.
  c.first = (c.flags & 1) != 0;
  c.last = (c.flags & 2) != 0;
  if (c.flags > 3) return Refuse(why, "INVALID LOADING PROTOCOL!!!");
  // Size and name shift the start of the data: with a 5-character name it begins at 2 + 4 + 6 =
  // 12, in a later chunk at 2.
  if (c.first) {
    c.size = r.u32();
    if (!r.ok()) return Refuse(why, "first file chunk without its size");
    io.terminated(c.name);
    if (!r.ok()) return Refuse(why, "file name without its end");
    if (c.name.empty() || c.name.size() >= 128) return Refuse(why, "file name empty or too long");
  }
  // The data stays in the message.
  c.data = m + r.position();
  c.dataSize = r.remaining();
  *out = c;
  return true;
}

bool ReadPlayerDetails(const uint8_t* m, size_t n, PlayerDetails* out, std::string* why) {
  if (n != size_t(kPlayerDetailsSize)) return Refuse(why, "player details of the wrong length");
  Core::ByteReader r(m, n);
  r.skip(1);
  PlayerDetails d;
  const std::string name = GetName(r);  // 1
  // Relies on NameField's cut: 18 characters and the zero just fill the 19-byte array.
  std::memcpy(d.name, name.c_str(), name.size() + 1);
  for (uint32_t& v : d.values) v = r.u32();
  if (!r.ok()) return Refuse(why, "player details cut short");
  *out = d;
  return true;
}

bool ReadSuggestionList(const uint8_t* m, size_t n, std::vector<SuggestionTitle>* out, std::string* why) {
  Core::ByteReader r(m, n);
  Core::ByteIo io(r);
  r.skip(1);
  std::vector<SuggestionTitle> list;
  // The list carries no count and runs to the end of the message, so the type byte alone gives an
  // empty list.
  while (r.remaining() > 0) {
    // One to three stray bytes at the end refuse the whole list, titles already read included.
    if (r.remaining() < 4) return Refuse(why, "suggestion list cut inside an id");
    SuggestionTitle s;
    io.u32(s.id);
    io.terminated(s.title);
    if (!r.ok()) return Refuse(why, "suggestion title without its end");
    s.title = Core::PlainText(std::move(s.title));
    list.push_back(std::move(s));
  }
  *out = std::move(list);
  return true;
}

bool ReadSuggestionText(const uint8_t* m, size_t n, std::string* text, std::string* why) {
  if (n < 1) return Refuse(why, "empty message");
  Core::ByteReader r(m, n);
  r.skip(1);
  // A text of several lines, as its writer's box holds it.
  *text = Core::PlainLines(r.text(n - 1));
  return true;
}

bool ReadOwnRecord(const uint8_t* m, size_t n, StockRecord* out, std::string* why) {
  // The length must match before the copy, since n bytes go straight into an array of that size.
  if (n != size_t(kOwnRecordSize)) return Refuse(why, "account record of the wrong length");
  StockRecord rec;
  Core::ByteReader(m, n).bytes(rec.bytes.data(), n);
  // The record is stored raw, so both halves are decoded here just to check their counts.
  if (!CountsFit(OwnProfile(rec.bytes, false).counts) || !CountsFit(OwnProfile(rec.bytes, true).counts)) {
    return Refuse(why, "account record with item counts that do not fit the list");
  }
  // The name is cut to its 18 characters where the room reads it.
  rec.bytes[19] = 0;
  *out = rec;
  return true;
}

bool ReadUpToDate(const uint8_t* m, size_t n, std::string* name, std::string* why) {
  if (n < 2) return Refuse(why, "up-to-date message without a name");
  Core::ByteReader r(m, n);
  Core::ByteIo io(r);
  r.skip(1);
  std::string read;
  io.terminated(read);
  if (!r.ok()) return Refuse(why, "file name without its end");
  *name = std::move(read);
  return true;
}

// A 4-byte head and ten records of 52 bytes make the 524 required. The local array is copied out
// after the last check, so a failure leaves the caller's entries untouched.
bool ReadBestCommanders(const uint8_t* m, size_t n, BestCommanderEntry out[kBestCommanderCount], std::string* why) {
  if (n != size_t(kBestCommandersSize)) return Refuse(why, "best commanders of the wrong length");
  Core::ByteReader r(m, n);
  r.skip(4);
  BestCommanderEntry read[kBestCommanderCount];
  for (BestCommanderEntry& e : read) {
    r.text(32, e.name, sizeof e.name);
    Core::MakePlain(e.name, sizeof e.name);
    e.rank = r.u32();
    e.experience = r.u32();
    r.skip(12);
  }
  if (!r.ok()) return Refuse(why, "best commanders cut short");
  for (int i = 0; i < kBestCommanderCount; ++i) out[i] = read[i];
  return true;
}

}  // namespace Lobby
