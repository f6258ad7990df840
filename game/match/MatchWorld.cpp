#include "game/match/MatchWorld.h"

#include <algorithm>
#include <cstring>

#include "engine/core/VectorBytes.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"

namespace Match {
namespace {

constexpr size_t kAsteroidBytes = 28;

void WriteField(Core::ByteWriter& w, const Mission::AsteroidFieldRecord& f) {
  w.f32(f.centre.x);
  w.f32(f.centre.y);
  w.f32(f.centre.z);
  w.f32(f.radius);
  w.f32(f.unread);
  w.text(f.groupName, sizeof f.groupName);
}

void ReadField(Core::ByteReader& r, Mission::AsteroidFieldRecord* f) {
  f->centre.x = r.f32();
  f->centre.y = r.f32();
  f->centre.z = r.f32();
  f->radius = r.f32();
  f->unread = r.f32();
  r.text(sizeof f->groupName, f->groupName, sizeof f->groupName);
}

// The map features travel as the world message keeps them: 24-byte wormholes, 64-byte
// barriers, 48-byte triggers, their group names padded with zeros.

void WriteId(Core::ByteWriter& w, const MissionFile::Id& id, size_t width) {
  w.bytes(id.data(), id.size());
  w.zeros(width - id.size());
}

// The first eight characters are the group; the rest of the field must be empty.
bool ReadId(Core::ByteReader& r, MissionFile::Id* id, size_t width) {
  r.bytes(id->data(), id->size());
  bool empty = true;
  for (size_t i = id->size(); i < width; ++i) empty = r.u8() == 0 && empty;
  return empty;
}

constexpr size_t kWormholeBytes = 24;
constexpr size_t kBarrierBytes = 64;
constexpr size_t kTriggerBytes = 48;

void WriteWormhole(Core::ByteWriter& w, const MissionFile::WormholeRecord& h) {
  WriteVector(w, h.position);
  w.i32(h.group);
  WriteId(w, h.id, 8);
}

bool ReadWormhole(Core::ByteReader& r, MissionFile::WormholeRecord* h) {
  h->position = ReadVector(r);
  h->group = r.i32();
  return ReadId(r, &h->id, 8);
}

void WriteBarrier(Core::ByteWriter& w, const MissionFile::BarrierRecord& b) {
  WriteVector(w, b.from);
  WriteVector(w, b.to);
  w.u8(b.hitsShips);
  w.u8(b.hitsMissiles);
  w.u8(b.hitsPhased);
  w.i8(b.team);
  w.f32(b.bounce);
  w.f32(b.spinning);
  w.f32(b.spinOffset);
  WriteVector(w, b.velocity);
  w.i8(b.damage);
  WriteId(w, b.id, 11);
}

bool ReadBarrier(Core::ByteReader& r, MissionFile::BarrierRecord* b) {
  b->from = ReadVector(r);
  b->to = ReadVector(r);
  b->hitsShips = r.u8();
  b->hitsMissiles = r.u8();
  b->hitsPhased = r.u8();
  b->team = r.i8();
  b->bounce = r.f32();
  b->spinning = r.f32();
  b->spinOffset = r.f32();
  b->velocity = ReadVector(r);
  b->damage = r.i8();
  return ReadId(r, &b->id, 11);
}

void WriteTrigger(Core::ByteWriter& w, const MissionFile::TriggerRecord& t) {
  WriteVector(w, t.centre);
  WriteVector(w, t.size);
  WriteVector(w, t.direction);
  w.u8(t.circular);
  WriteId(w, t.id, 11);
}

bool ReadTrigger(Core::ByteReader& r, MissionFile::TriggerRecord* t) {
  t->centre = ReadVector(r);
  t->size = ReadVector(r);
  t->direction = ReadVector(r);
  t->circular = r.u8();
  return ReadId(r, &t->id, 11);
}

// A count, checked against the table and against the bytes left, then its records.
template <typename Record, typename ReadFn>
bool ReadCounted(Core::ByteReader& r, const char* what, int32_t capacity, size_t bytes, std::vector<Record>* out,
                 ReadFn read, std::string* error) {
  const int32_t n = r.i32();
  if (!r.ok()) return (*error = std::string("cut before the ") + what), false;
  if (n < 0 || n > capacity || size_t(n) * bytes > r.remaining())
    return (*error = std::string("bad ") + what + " count " + std::to_string(n)), false;
  out->resize(size_t(n));
  for (Record& record : *out)
    if (!read(r, &record) || !r.ok()) return (*error = std::string("bad ") + what + " record"), false;
  return true;
}

template <typename Record, typename WriteFn>
void WriteCounted(Core::ByteWriter& w, const std::vector<Record>& records, WriteFn write) {
  w.i32(int32_t(records.size()));
  for (const Record& record : records) write(w, record);
}

// The script: its length, then the text without a terminator.
void WriteScript(Core::ByteWriter& w) {
  w.i32(int32_t(Mission::ScriptSource.size()));
  w.bytes(Mission::ScriptSource.data(), Mission::ScriptSource.size());
}

bool ReadScript(Core::ByteReader& r, std::string* text, std::string* error) {
  const int32_t length = r.i32();
  if (!r.ok() || length < 0 || size_t(length) > r.remaining()) return (*error = "bad script length"), false;
  text->assign(size_t(length), '\0');
  r.bytes(text->data(), text->size());
  // A text written with its terminator loses it here.
  if (!text->empty() && text->back() == '\0') text->pop_back();
  return true;
}

struct Tables {
  std::vector<Mission::SquadRecord> squads;
  MissionFile::Mission features;  // game type, pods, fields, wormholes, barriers, script, triggers
};

void Install(const Tables& t) {
  Mission::GameType = t.features.gameType;
  Mission::SquadCount = int32_t(t.squads.size());
  for (size_t i = 0; i < t.squads.size(); ++i) Mission::Squads[i] = t.squads[i];
  Mission::AsteroidFieldCount = int32_t(t.features.asteroidFields.size());
  for (size_t i = 0; i < t.features.asteroidFields.size(); ++i) {
    const MissionFile::AsteroidFieldRecord& f = t.features.asteroidFields[i];
    Mission::AsteroidFieldRecord& to = Mission::AsteroidFields[i];
    to = Mission::AsteroidFieldRecord();
    to.centre = f.centre;
    to.radius = f.radius;
    to.unread = f.value;
    std::memcpy(to.groupName, f.id.data(), sizeof to.groupName);
  }
  // A map without pods keeps the layout of the last one that had them.
  if (MissionFile::HasPods(t.features.gameType)) Mission::Pods = t.features.pods;
  Mission::Wormholes = t.features.wormholes;
  Mission::Barriers = t.features.barriers;
  Mission::Triggers = t.features.triggers;
  Mission::ScriptSource = t.features.scriptText;
}

MissionFile::AsteroidFieldRecord FieldRecord(const Mission::AsteroidFieldRecord& f) {
  MissionFile::AsteroidFieldRecord r;
  r.centre = f.centre;
  r.radius = f.radius;
  r.value = f.unread;
  std::memcpy(r.id.data(), f.groupName, r.id.size());
  return r;
}

std::vector<MissionFile::AsteroidFieldRecord> FieldRecords() {
  std::vector<MissionFile::AsteroidFieldRecord> out;
  for (int32_t i = 0; i < Mission::AsteroidFieldCount && i < Mission::kMaxAsteroidFields; ++i)
    out.push_back(FieldRecord(Mission::AsteroidFields[i]));
  return out;
}

void WriteSquads(Core::ByteWriter& w, size_t squadPad) {
  w.i32(Mission::GameType);
  w.i32(Mission::SquadCount);
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    WriteSquadRecord(w, Mission::Squads[i]);
    w.zeros(squadPad);
  }
}

bool ReadSquads(Core::ByteReader& r, size_t squadPad, Tables* t, std::string* error) {
  t->features.gameType = r.i32();
  if (!r.ok() || MissionFile::GameTypeName(t->features.gameType) == nullptr) return (*error = "bad game type"), false;
  const int32_t squads = r.i32();
  if (!r.ok() || squads < 0 || squads > Mission::kMaxSquads ||
      size_t(squads) * (kSquadRecordBytes + squadPad) > r.remaining())
    return (*error = "bad squad count"), false;
  t->squads.resize(size_t(squads));
  for (Mission::SquadRecord& s : t->squads) {
    if (!ReadSquadRecord(r, &s)) return (*error = "bad squad record"), false;
    r.skip(squadPad);
  }
  for (const Mission::SquadRecord& s : t->squads)
    if (s.linkedSquad >= squads) return (*error = "a squad links to a squad the block does not hold"), false;
  return true;
}

// The records are checked as a mission file's are before anything reaches the tables.
bool Finish(Core::ByteReader& r, Tables* t, std::string* error) {
  if (!r.ok()) return (*error = "cut world"), false;
  std::string why;
  if (!MissionFile::Check(t->features, why)) return (*error = why), false;
  Install(*t);
  return true;
}

bool ReadMessageTables(Core::ByteReader& r, std::string* error) {
  Tables t;
  if (!ReadSquads(r, 0, &t, error)) return false;
  MissionFile::Mission& m = t.features;
  if (MissionFile::HasPods(m.gameType)) {
    const int32_t bases = r.i32();
    const int32_t spawns = r.i32();
    if (!r.ok() || bases < 0 || bases > MissionFile::kMaxBases || spawns < 0 || spawns > MissionFile::kMaxSpawns ||
        size_t(bases) * size_t(2 * spawns + 1) * 12 > r.remaining())
      return (*error = "bad capture-the-pod layout"), false;
    m.pods.baseCount = uint8_t(bases);
    m.pods.spawnsPerBase = uint8_t(spawns);
    for (int32_t b = 0; b < bases; ++b) {
      for (int32_t p = 0; p <= spawns; ++p) m.pods.points[size_t(b)][size_t(p)] = ReadVector(r);
      for (int32_t p = 1; p <= spawns; ++p) m.pods.facings[size_t(b)][size_t(p)] = ReadVector(r);
    }
  }
  auto readField = [](Core::ByteReader& in, MissionFile::AsteroidFieldRecord* f) {
    Mission::AsteroidFieldRecord kept;
    ReadField(in, &kept);
    *f = FieldRecord(kept);
    return true;
  };
  if (!ReadCounted(r, "asteroid field", Mission::kMaxAsteroidFields, kAsteroidBytes, &m.asteroidFields, readField, error) ||
      !ReadCounted(r, "wormhole", MissionFile::kMaxWormholes, kWormholeBytes, &m.wormholes, ReadWormhole, error) ||
      !ReadCounted(r, "barrier", MissionFile::kMaxBarriers, kBarrierBytes, &m.barriers, ReadBarrier, error))
    return false;
  if (!ReadScript(r, &m.scriptText, error)) return false;
  if (!ReadCounted(r, "trigger", MissionFile::kMaxTriggers, kTriggerBytes, &m.triggers, ReadTrigger, error)) return false;
  if (r.remaining() != 0) return (*error = "bytes after the triggers"), false;
  return Finish(r, &t, error);
}

void WriteMessageTables(Core::ByteWriter& w) {
  WriteSquads(w, 0);
  if (MissionFile::HasPods(Mission::GameType)) {
    const int32_t bases = std::min<int32_t>(Mission::Pods.baseCount, MissionFile::kMaxBases);
    const int32_t spawns = std::min<int32_t>(Mission::Pods.spawnsPerBase, MissionFile::kMaxSpawns);
    w.i32(bases);
    w.i32(spawns);
    for (int32_t b = 0; b < bases; ++b) {
      for (int32_t p = 0; p <= spawns; ++p) WriteVector(w, Mission::Pods.points[size_t(b)][size_t(p)]);
      for (int32_t p = 1; p <= spawns; ++p) WriteVector(w, Mission::Pods.facings[size_t(b)][size_t(p)]);
    }
  }
  w.i32(Mission::AsteroidFieldCount);
  for (int32_t i = 0; i < Mission::AsteroidFieldCount; ++i) WriteField(w, Mission::AsteroidFields[i]);
  WriteCounted(w, Mission::Wormholes, WriteWormhole);
  WriteCounted(w, Mission::Barriers, WriteBarrier);
  WriteScript(w);
  WriteCounted(w, Mission::Triggers, WriteTrigger);
}

// The replay's block has the mission file's record sizes and sections, without the names of
// the script files.
bool ReadReplayTables(Core::ByteReader& r, std::string* error) {
  Tables t;
  if (!ReadSquads(r, 116, &t, error)) return false;
  MissionFile::Mission& m = t.features;
  std::string why;
  const bool ok = (!MissionFile::HasPods(m.gameType) || MissionFile::ReadPods(r, m.pods, why)) &&
                  MissionFile::ReadAsteroidFields(r, m.asteroidFields, why) &&
                  MissionFile::ReadWormholes(r, m.wormholes, why) && MissionFile::ReadBarriers(r, m.barriers, why) &&
                  ReadScript(r, &m.scriptText, &why) && MissionFile::ReadTriggers(r, m.triggers, why);
  if (!ok) return (*error = why), false;
  return Finish(r, &t, error);
}

void WriteReplayTables(Core::ByteWriter& w) {
  WriteSquads(w, 116);
  if (MissionFile::HasPods(Mission::GameType)) MissionFile::WritePods(w, Mission::Pods);
  MissionFile::WriteAsteroidFields(w, FieldRecords());
  MissionFile::WriteWormholes(w, Mission::Wormholes);
  MissionFile::WriteBarriers(w, Mission::Barriers);
  WriteScript(w);
  MissionFile::WriteTriggers(w, Mission::Triggers);
}

}  // namespace

void WriteSquadRecord(Core::ByteWriter& w, const Mission::SquadRecord& s) {
  w.f32(s.position.x);
  w.f32(s.position.y);
  w.f32(s.position.z);
  w.f32(s.direction.x);
  w.f32(s.direction.y);
  w.f32(s.direction.z);
  w.i32(s.shipCount);
  for (const auto& name : s.designNames) w.text(name, 32);
  w.i32(s.team);
  w.i32(s.linkedSquad);
  w.i32(s.teamSlot);
  w.i8(s.arrivalTurn);
  w.zeros(3);
  for (const auto& o : s.offsets) {
    w.f32(o[0]);
    w.f32(o[1]);
  }
  w.u8(s.unpickable);
  w.text(s.groupName, sizeof s.groupName);
}

bool ReadSquadRecord(Core::ByteReader& r, Mission::SquadRecord* out) {
  Mission::SquadRecord s;
  s.position.x = r.f32();
  s.position.y = r.f32();
  s.position.z = r.f32();
  s.direction.x = r.f32();
  s.direction.y = r.f32();
  s.direction.z = r.f32();
  s.shipCount = r.i32();
  for (auto& name : s.designNames) r.text(32, name, sizeof name);
  s.team = r.i32();
  s.linkedSquad = r.i32();
  s.teamSlot = r.i32();
  s.arrivalTurn = r.i8();
  r.skip(3);
  for (auto& o : s.offsets) {
    o[0] = r.f32();
    o[1] = r.f32();
  }
  s.unpickable = r.u8();
  r.text(sizeof s.groupName, s.groupName, sizeof s.groupName);
  if (!r.ok() || s.shipCount < 0 || s.shipCount > Mission::kMaxSquadShips || s.team < 0 || s.team > 7 ||
      s.linkedSquad < -1 || s.linkedSquad >= Mission::kMaxSquads || s.teamSlot < 0 || s.teamSlot > 255)
    return false;
  *out = s;
  return true;
}

std::vector<uint8_t> BuildWorldBlock() {
  Core::ByteWriter w;
  WriteMessageTables(w);
  return w.take();
}

bool ReadWorldBlock(const uint8_t* data, size_t n, std::string* error) {
  Core::ByteReader r(data, n);
  return ReadMessageTables(r, error);
}

void WriteReplayWorld(Core::ByteWriter& w) { WriteReplayTables(w); }

bool ReadReplayWorld(Core::ByteReader& r, std::string* error) { return ReadReplayTables(r, error); }

}  // namespace Match
