#include "game/match/MatchWorld.h"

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

struct Tables {
  int32_t gameType = 0;
  std::vector<Mission::SquadRecord> squads;
  std::vector<Mission::AsteroidFieldRecord> fields;
};

void Install(const Tables& t) {
  Mission::GameType = t.gameType;
  Mission::SquadCount = int32_t(t.squads.size());
  for (size_t i = 0; i < t.squads.size(); ++i) Mission::Squads[i] = t.squads[i];
  Mission::AsteroidFieldCount = int32_t(t.fields.size());
  for (size_t i = 0; i < t.fields.size(); ++i) Mission::AsteroidFields[i] = t.fields[i];
}

// Shared by both layouts: `pad` bytes follow each record, counts are i32 (the pod block of
// the replay has byte counts).
void WriteTables(Core::ByteWriter& w, size_t squadPad, size_t fieldPad, bool replay) {
  w.i32(Mission::GameType);
  w.i32(Mission::SquadCount);
  for (int32_t i = 0; i < Mission::SquadCount; ++i) {
    WriteSquadRecord(w, Mission::Squads[i]);
    w.zeros(squadPad);
  }
  if (Mission::GameType == 1 || Mission::GameType == 2) {
    if (replay) {
      w.u8(0);
      w.u8(0);
    } else {
      w.u32(0);
      w.u32(0);
    }
  }
  w.i32(Mission::AsteroidFieldCount);
  for (int32_t i = 0; i < Mission::AsteroidFieldCount; ++i) {
    WriteField(w, Mission::AsteroidFields[i]);
    w.zeros(fieldPad);
  }
  for (int k = 0; k < 4; ++k) w.i32(0);  // wormholes, barriers, script length, triggers
}

bool ReadTables(Core::ByteReader& r, size_t squadPad, size_t fieldPad, bool replay, std::string* error) {
  Tables t;
  t.gameType = r.i32();
  if (!r.ok() || t.gameType < 0 || t.gameType > 2) return (*error = "bad game type"), false;
  const int32_t squads = r.i32();
  if (!r.ok() || squads < 0 || squads > Mission::kMaxSquads ||
      size_t(squads) * (kSquadRecordBytes + squadPad) > r.remaining())
    return (*error = "bad squad count"), false;
  t.squads.resize(size_t(squads));
  for (Mission::SquadRecord& s : t.squads) {
    if (!ReadSquadRecord(r, &s)) return (*error = "bad squad record"), false;
    r.skip(squadPad);
  }
  if (t.gameType == 1 || t.gameType == 2) {
    const uint32_t bases = replay ? r.u8() : r.u32();
    const uint32_t pods = replay ? r.u8() : r.u32();
    if (!r.ok() || bases != 0 || pods != 0) return (*error = "capture-the-pod points are not supported"), false;
  }
  const int32_t fields = r.i32();
  if (!r.ok() || fields < 0 || fields > Mission::kMaxAsteroidFields ||
      size_t(fields) * (kAsteroidBytes + fieldPad) > r.remaining())
    return (*error = "bad asteroid field count"), false;
  t.fields.resize(size_t(fields));
  for (Mission::AsteroidFieldRecord& f : t.fields) {
    ReadField(r, &f);
    r.skip(fieldPad);
  }
  static const char* const kRest[] = {"wormholes", "barriers", "script", "triggers"};
  for (const char* what : kRest) {
    const int32_t n = r.i32();
    if (!r.ok()) return (*error = std::string("cut before the ") + what), false;
    if (n != 0) return (*error = std::string(what) + " are not supported"), false;
  }
  if (!r.ok()) return (*error = "cut world"), false;
  Install(t);
  return true;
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
  WriteTables(w, 0, 0, false);
  return w.take();
}

bool ReadWorldBlock(const uint8_t* data, size_t n, std::string* error) {
  Core::ByteReader r(data, n);
  return ReadTables(r, 0, 0, false, error);
}

void WriteReplayWorld(Core::ByteWriter& w) { WriteTables(w, 116, 120, true); }

bool ReadReplayWorld(Core::ByteReader& r, std::string* error) { return ReadTables(r, 116, 120, true, error); }

}  // namespace Match
