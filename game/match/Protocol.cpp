#include "game/match/Protocol.h"

#include <cmath>
#include <cstring>

#include "engine/core/ByteStream.h"

namespace Match {
namespace {

constexpr int32_t kMoveEntryBytes = 48;

void Head(Core::ByteWriter& w, uint8_t type) {
  w.u8(type);
  w.zeros(3);
}

bool Is(const uint8_t* p, int32_t n, uint8_t type, int32_t length) {
  return p != nullptr && n == length && p[0] == type;
}

void WriteItem(Core::ByteWriter& w, const Items::ItemCode& item) {
  for (int8_t b : item.b) w.i8(b);
}

Items::ItemCode ReadItem(Core::ByteReader& r) {
  Items::ItemCode item;
  for (int8_t& b : item.b) b = r.i8();
  return item;
}

void WriteCopy(Core::ByteWriter& w, const PlayerAccount::Copy& c, int32_t places) {
  w.u32(c.money);
  w.u32(c.experience);
  w.bytes(c.skills, kSkills);
  w.bytes(c.counts, 3);
  for (int32_t i = 0; i < places; ++i) WriteItem(w, c.items[i]);
}

bool ReadCopy(Core::ByteReader& r, PlayerAccount::Copy* c, int32_t places) {
  c->money = r.u32();
  c->experience = r.u32();
  r.bytes(c->skills, kSkills);
  r.bytes(c->counts, 3);
  for (int32_t i = 0; i < places; ++i) c->items[i] = ReadItem(r);
  return r.ok();
}

}  // namespace

Bytes BuildMove(const MoveMessage& m) {
  Core::ByteWriter w;
  Head(w, kMove);
  const size_t n = m.entries.size() > size_t(kMaxMoveEntries) ? size_t(kMaxMoveEntries) : m.entries.size();
  // The header fields overwrite the padding written by Head.
  Bytes out = w.take();
  out[0] = kMove;
  out.resize(8, 0);
  out[4] = m.squadCount;
  out[5] = uint8_t(m.player);
  out[6] = uint8_t(n);
  Core::ByteWriter e(out);
  for (size_t i = 0; i < n; ++i) {
    const MoveEntry& s = m.entries[i];
    e.u32(s.shipId);
    e.f32(s.destX);
    e.f32(s.destY);
    e.f32(s.posX);
    e.f32(s.posY);
    e.f32(s.faceX);
    e.f32(s.faceY);
    e.u8(s.selfDestruct);
    for (int8_t l : s.launchers) e.i8(l);
    e.bytes(s.upgradeActive, 5);
    e.u32(s.target);
  }
  return out;
}

bool ParseMove(const uint8_t* p, int32_t n, MoveMessage* out) {
  if (p == nullptr || n < 8 || p[0] != kMove) return false;
  const int32_t count = p[6];
  if (count > kMaxMoveEntries || n != 8 + kMoveEntryBytes * count) return false;
  Core::ByteReader r(p, size_t(n));
  r.skip(4);
  MoveMessage m;
  m.squadCount = r.u8();
  m.player = r.i8();
  r.skip(2);
  m.entries.resize(size_t(count));
  for (MoveEntry& s : m.entries) {
    s.shipId = r.u32();
    s.destX = r.f32();
    s.destY = r.f32();
    s.posX = r.f32();
    s.posY = r.f32();
    s.faceX = r.f32();
    s.faceY = r.f32();
    s.selfDestruct = r.u8();
    for (int8_t& l : s.launchers) l = r.i8();
    r.bytes(s.upgradeActive, 5);
    s.target = r.u32();
  }
  if (!r.ok()) return false;
  *out = std::move(m);
  return true;
}

Bytes BuildPlayerList(const PlayerListMessage& m) {
  Bytes out(4 + 776 * m.entries.size(), 0);
  out[0] = kPlayerList;
  out[1] = m.reset;
  out[2] = uint8_t(m.entries.size());
  for (size_t i = 0; i < m.entries.size(); ++i) {
    uint8_t* e = out.data() + 4 + 776 * i;
    e[0] = m.entries[i].player;
    e[1] = m.entries[i].waitFlag;
    m.entries[i].record.Write(e + 4);
  }
  return out;
}

bool ParsePlayerList(const uint8_t* p, int32_t n, PlayerListMessage* out) {
  if (p == nullptr || n < 4 || p[0] != kPlayerList) return false;
  const int32_t count = p[2];
  if (count > kComputer || n != 4 + 776 * count) return false;
  PlayerListMessage m;
  m.reset = p[1];
  m.entries.resize(size_t(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = p + 4 + 776 * i;
    PlayerListEntry& entry = m.entries[size_t(i)];
    entry.player = e[0];
    entry.waitFlag = e[1];
    if (entry.player >= kComputer || !entry.record.Read(e + 4)) return false;
  }
  *out = std::move(m);
  return true;
}

Bytes BuildPlayerJoined(const PlayerRecord& r) {
  Bytes out(776, 0);
  out[0] = kPlayerJoined;
  r.Write(out.data() + 4);
  return out;
}

bool ParsePlayerJoined(const uint8_t* p, int32_t n, PlayerRecord* out) {
  if (!Is(p, n, kPlayerJoined, 776)) return false;
  PlayerRecord r;
  if (!r.Read(p + 4)) return false;
  *out = r;
  return true;
}

Bytes BuildWord(uint8_t type, uint32_t word) {
  Core::ByteWriter w;
  Head(w, type);
  w.u32(word);
  return w.take();
}

bool ParseWord(uint8_t type, const uint8_t* p, int32_t n, uint32_t* out) {
  if (!Is(p, n, type, 8)) return false;
  Core::ByteReader r(p, 8);
  r.skip(4);
  *out = r.u32();
  return true;
}

Bytes BuildTypeOnly(uint8_t type) { return Bytes{type}; }
bool ParseTypeOnly(uint8_t type, const uint8_t* p, int32_t n) { return Is(p, n, type, 1); }

Bytes BuildPlayerByte(uint8_t type, int8_t player) { return Bytes{type, uint8_t(player)}; }

bool ParsePlayerByte(uint8_t type, const uint8_t* p, int32_t n, int8_t* player) {
  if (!Is(p, n, type, 2)) return false;
  *player = int8_t(p[1]);
  return true;
}

Bytes BuildSquadChoice(const SquadChoice& m) {
  Core::ByteWriter w;
  w.u8(kSquadChoice);
  w.i8(m.player);
  w.zeros(2);
  w.i32(m.squad);
  return w.take();
}

bool ParseSquadChoice(const uint8_t* p, int32_t n, SquadChoice* out) {
  if (!Is(p, n, kSquadChoice, 8)) return false;
  Core::ByteReader r(p, 8);
  r.skip(1);
  SquadChoice m;
  m.player = r.i8();
  r.skip(2);
  m.squad = r.i32();
  if (m.squad < -1 || m.squad > 255) return false;
  *out = m;
  return true;
}

Bytes BuildChat(const ChatMessage& m) {
  Core::ByteWriter w;
  w.u8(kChat);
  w.i8(m.player);
  const size_t len = m.text.size() > size_t(kChatTextBytes - 1) ? size_t(kChatTextBytes - 1) : m.text.size();
  w.bytes(m.text.data(), len);
  w.u8(0);
  return w.take();
}

bool ParseChat(const uint8_t* p, int32_t n, ChatMessage* out) {
  if (p == nullptr || n < 3 || n > 2 + kChatTextBytes || p[0] != kChat) return false;
  const void* end = std::memchr(p + 2, 0, size_t(n - 2));
  if (end == nullptr) return false;
  ChatMessage m;
  m.player = int8_t(p[1]);
  m.text.assign(reinterpret_cast<const char*>(p + 2), static_cast<const uint8_t*>(end) - (p + 2));
  *out = std::move(m);
  return true;
}

Bytes BuildPlayerLeft(const PlayerLeftMessage& m) { return Bytes{kPlayerLeft, uint8_t(m.last), uint8_t(m.leaving)}; }

bool ParsePlayerLeft(const uint8_t* p, int32_t n, PlayerLeftMessage* out) {
  if (!Is(p, n, kPlayerLeft, 3)) return false;
  const int8_t last = int8_t(p[1]), leaving = int8_t(p[2]);
  if (last < 0 || last >= kComputer || leaving < 0 || leaving > last) return false;
  out->last = last;
  out->leaving = leaving;
  return true;
}

Bytes BuildSquadEdit(const SquadEdit& m) {
  const int32_t k = m.shipCount > 5 ? 5 : m.shipCount;
  Core::ByteWriter w;
  w.u8(kSquadEdit);
  w.u8(m.squad);
  w.u8(m.team);
  w.u8(uint8_t(k));
  for (int32_t i = 0; i < 5; ++i) {
    w.u32(i < k ? m.words[i][0] : 0);
    w.u32(i < k ? m.words[i][1] : 0);
  }
  for (int32_t i = 0; i < k; ++i) w.text(m.names[i], 32);
  return w.take();
}

bool ParseSquadEdit(const uint8_t* p, int32_t n, SquadEdit* out) {
  if (p == nullptr || n < 44 || p[0] != kSquadEdit) return false;
  const int32_t k = p[3];
  if (k > 5 || n != 44 + 32 * k) return false;
  Core::ByteReader r(p, size_t(n));
  r.skip(1);
  SquadEdit m;
  m.squad = r.u8();
  m.team = r.u8();
  m.shipCount = r.u8();
  for (auto& word : m.words) {
    word[0] = r.u32();
    word[1] = r.u32();
  }
  for (int32_t i = 0; i < k; ++i) r.text(32, m.names[i], sizeof m.names[i]);
  // The squad's team is a row of the eight teams.
  if (!r.ok() || m.team > 7) return false;
  *out = m;
  return true;
}

Bytes BuildEquipItem(const EquipItem& m) {
  Core::ByteWriter w;
  w.u8(kEquipItem);
  w.i8(m.player);
  w.zeros(2);
  w.u32(m.shipId);
  w.u8(m.itemIndex);
  w.u8(m.slot);
  w.zeros(2);
  return w.take();
}

bool ParseEquipItem(const uint8_t* p, int32_t n, EquipItem* out) {
  if (!Is(p, n, kEquipItem, 12)) return false;
  Core::ByteReader r(p, 12);
  r.skip(1);
  EquipItem m;
  m.player = r.i8();
  r.skip(2);
  m.shipId = r.u32();
  m.itemIndex = r.u8();
  m.slot = r.u8();
  if (m.itemIndex >= kItemPlaces || m.slot >= 40) return false;
  *out = m;
  return true;
}

Bytes BuildMissionChunk(const MissionChunk& m) {
  Core::ByteWriter w;
  w.u8(kMissionChunk);
  w.u8(m.flags);
  w.zeros(2);
  w.u32(uint32_t(m.data.size()));
  w.bytes(m.data.data(), m.data.size());
  return w.take();
}

bool ParseMissionChunk(const uint8_t* p, int32_t n, MissionChunk* out) {
  if (p == nullptr || n < 8 || p[0] != kMissionChunk) return false;
  Core::ByteReader r(p, size_t(n));
  r.skip(1);
  MissionChunk m;
  m.flags = r.u8();
  r.skip(2);
  const uint32_t length = r.u32();
  if (length > uint32_t(kMissionChunkBytes) || uint32_t(n) != 8 + length) return false;
  m.data.assign(p + 8, p + n);
  *out = std::move(m);
  return true;
}

Bytes BuildSettings(const GameSettings& s) {
  Bytes out(16, 0);
  out[0] = kSettings;
  s.Write(out.data() + 4);
  return out;
}

bool ParseSettings(const uint8_t* p, int32_t n, GameSettings* out) {
  return Is(p, n, kSettings, 16) && out->Read(p + 4);
}

Bytes BuildResync(uint8_t type, const Resync& m) {
  Core::ByteWriter w;
  w.u8(type);
  w.u8(m.count > 5 ? 5 : m.count);
  w.zeros(2);
  for (uint32_t v : m.ids) w.u32(v);
  for (const float* column : {m.x, m.y, m.faceX, m.faceY, m.velX, m.velY})
    for (int i = 0; i < 5; ++i) w.f32(column[i]);
  return w.take();
}

bool ParseResync(uint8_t type, const uint8_t* p, int32_t n, Resync* out) {
  if (!Is(p, n, type, 144)) return false;
  Core::ByteReader r(p, 144);
  r.skip(1);
  Resync m;
  m.count = r.u8();
  if (m.count > 5) return false;
  r.skip(2);
  for (uint32_t& v : m.ids) v = r.u32();
  // Placing an object at a point no number names would spoil the world.
  bool finite = true;
  for (float* column : {m.x, m.y, m.faceX, m.faceY, m.velX, m.velY})
    for (int i = 0; i < 5; ++i) finite = std::isfinite(column[i] = r.f32()) && finite;
  if (!r.ok() || !finite) return false;
  *out = m;
  return true;
}

PlayerAccount AccountFrom(uint32_t player, const PlayerRecord& r) {
  PlayerAccount m;
  m.player = player;
  m.pilots = r.pilotsLeft;
  m.first.money = r.money;
  m.first.experience = r.experience;
  std::memcpy(m.first.skills, r.skills, kSkills);
  m.first.counts[0] = r.componentCount;
  m.first.counts[1] = r.missileCount;
  m.first.counts[2] = r.upgradeCount;
  for (int32_t i = 0; i < kItemPlaces; ++i) m.first.items[i] = r.items[i];
  m.second = m.first;
  return m;
}

Bytes BuildPlayerAccount(const PlayerAccount& m) {
  int32_t items = m.second.counts[0] + m.second.counts[1] + m.second.counts[2];
  if (items > kItemPlaces) items = kItemPlaces;
  Core::ByteWriter w;
  w.u8(kPlayerAccount);
  w.zeros(3);
  w.u32(m.player);
  WriteCopy(w, m.first, kItemPlaces);
  w.i8(m.pilots);
  WriteCopy(w, m.second, items);
  return w.take();
}

bool ParsePlayerAccount(const uint8_t* p, int32_t n, PlayerAccount* out) {
  if (p == nullptr || n < kAccountHead || p[0] != kPlayerAccount) return false;
  Core::ByteReader r(p, size_t(n));
  r.skip(4);
  PlayerAccount m;
  m.player = r.u32();
  ReadCopy(r, &m.first, kItemPlaces);
  m.pilots = r.i8();
  // The host's own form carries the second copy's items only; the lobby's account data that
  // a host forwards carries all 120 places of both profiles and one byte more.
  const size_t countsAt = 764;
  const int32_t items = int32_t(p[countsAt]) + p[countsAt + 1] + p[countsAt + 2];
  if (items > kItemPlaces) return false;
  const bool forwarded = n == kForwardedAccountSize;
  if (!forwarded && n != kAccountHead + 6 * items) return false;
  if (int32_t(m.first.counts[0]) + m.first.counts[1] + m.first.counts[2] > kItemPlaces) return false;
  if (m.player >= uint32_t(kComputer) || !ReadCopy(r, &m.second, forwarded ? kItemPlaces : items)) return false;
  *out = m;
  return true;
}

Bytes BuildBuySkill(const SkillMessage& m) {
  Core::ByteWriter w;
  Head(w, kBuySkill);
  w.u32(m.player);
  w.i8(m.skill);
  w.i8(m.levels);
  w.u8(m.commander);
  w.u8(0);
  return w.take();
}

bool ParseBuySkill(const uint8_t* p, int32_t n, SkillMessage* out) {
  if (!Is(p, n, kBuySkill, 12)) return false;
  Core::ByteReader r(p, 12);
  r.skip(4);
  SkillMessage m;
  m.player = r.u32();
  m.skill = r.i8();
  m.levels = r.i8();
  m.commander = r.u8();
  if (m.skill < 0 || m.skill >= kSkills || m.levels < 0) return false;
  *out = m;
  return true;
}

Bytes BuildResetSkills(const SkillMessage& m) {
  Core::ByteWriter w;
  Head(w, kResetSkills);
  w.u32(m.player);
  w.zeros(2);
  w.u8(m.commander);
  w.u8(0);
  return w.take();
}

bool ParseResetSkills(const uint8_t* p, int32_t n, SkillMessage* out) {
  if (!Is(p, n, kResetSkills, 12)) return false;
  Core::ByteReader r(p, 12);
  r.skip(4);
  SkillMessage m;
  m.player = r.u32();
  r.skip(2);
  m.commander = r.u8();
  *out = m;
  return true;
}

namespace {
void Vec(Core::ByteWriter& w, const Math::Vector3& v) {
  w.f32(v.x);
  w.f32(v.y);
  w.f32(v.z);
}
Math::Vector3 Vec(Core::ByteReader& r) {
  Math::Vector3 v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}
}  // namespace

Bytes BuildStroke(const BlackboardMessage& m) {
  Core::ByteWriter w;
  w.u8(kBlackboardStroke);
  w.u8(m.teamOnly);
  w.zeros(2);
  Vec(w, m.from);
  Vec(w, m.to);
  return w.take();
}

bool ParseStroke(const uint8_t* p, int32_t n, BlackboardMessage* out) {
  if (!Is(p, n, kBlackboardStroke, 28)) return false;
  Core::ByteReader r(p, 28);
  r.skip(1);
  out->teamOnly = r.u8();
  r.skip(2);
  out->from = Vec(r);
  out->to = Vec(r);
  return true;
}

Bytes BuildErase(const BlackboardMessage& m) {
  Core::ByteWriter w;
  w.u8(kBlackboardErase);
  w.u8(m.teamOnly);
  w.zeros(2);
  Vec(w, m.from);
  return w.take();
}

bool ParseErase(const uint8_t* p, int32_t n, BlackboardMessage* out) {
  if (!Is(p, n, kBlackboardErase, 16)) return false;
  Core::ByteReader r(p, 16);
  r.skip(1);
  out->teamOnly = r.u8();
  r.skip(2);
  out->from = Vec(r);
  return true;
}

Bytes BuildCatchUpChunk(const CatchUpChunk& m) {
  Core::ByteWriter w;
  w.u8(kCatchUpChunk);
  w.u8(m.flag);
  w.bytes(m.data.data(), m.data.size());
  return w.take();
}

bool ParseCatchUpChunk(const uint8_t* p, int32_t n, CatchUpChunk* out) {
  if (p == nullptr || n < 2 || n > 2 + kCatchUpChunkBytes || p[0] != kCatchUpChunk || p[1] > 2) return false;
  out->flag = p[1];
  out->data.assign(p + 2, p + n);
  return true;
}

}  // namespace Match
