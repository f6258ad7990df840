#pragma once
// The mission file ("*.mis"): one map, its game type and the records of every editor module,
// section after section, little-endian, with no magic, version or padding.
//
//   game type      i32
//   squads         i32 n, n x 372
//   pods           u8 bases, u8 spawns per base, per base (spawns + 1) positions then
//                  `spawns` facings (game types 1 and 2 only)
//   asteroid fields i32 n, n x 148
//   wormholes      i32 n, n x 144
//   barriers       i32 n, n x 168
//   scripts        i32 n, n x 32-byte names, i32 text length (with its zero), text
//   triggers       i32 n, n x 176
//
// Each record has two forms with the same fields at the same offsets: the file's, padded with
// zeros to the sizes above, and the game's own (the sizes its world tables keep: 256-byte
// squads, 28-byte asteroid fields, 24-byte wormholes, 64-byte barriers, 48-byte triggers),
// which a match's world block carries. Only the game's form holds a squad's team slot (the file
// keeps those bytes zero), and the few bytes after a barrier's or a trigger's id in it must be
// zero. Both forms are read and written from one description per record.
//
// Plain records in, plain records out: the game's loader copies them into the world tables,
// the editor's modules keep them in their record tables and `vqmission` turns them into text.
// Every record is read and written field by field; bytes the format keeps zero are skipped
// when read and written as zero.
//
// A file is input: each count is checked against its section's capacity, each record against
// the bytes that remain, every index a record holds against what it indexes, and every float
// must be finite. A file that does not fit is refused with a message and the caller's records
// are left as they were. Older files end early: a file that ends exactly where the asteroid
// fields, wormholes, barriers, scripts or triggers would begin has none of those (the game then
// makes its own asteroid fields); a file that ends inside a section is damaged.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ByteIo.h"
#include "engine/core/Vector3.h"

namespace MissionFile {

enum GameType : int32_t { kLastManStanding = 0, kCaptureThePod = 1, kDeathmatch = 2 };
// "Last Man Standing", "Capture the Pod", "Deathmatch"; null for any other number.
const char* GameTypeName(int32_t gameType);
// The pod section is present only for these game types.
inline bool HasPods(int32_t gameType) { return gameType == kCaptureThePod || gameType == kDeathmatch; }

// Capacities of the editor's record tables, which bound every file.
constexpr int32_t kMaxSquads = 256;
constexpr int32_t kMaxAsteroidFields = 64;
constexpr int32_t kMaxWormholes = 64;
constexpr int32_t kMaxBarriers = 128;
constexpr int32_t kMaxScripts = 64;
constexpr int32_t kMaxTriggers = 64;
constexpr int32_t kMaxBases = 8;
constexpr int32_t kMaxSpawns = 4;
constexpr int32_t kMinBases = 2;
constexpr int32_t kMinSpawns = 1;
constexpr int32_t kTeamCount = 8;
constexpr int32_t kMaxShips = 5;

constexpr size_t kSquadBytes = 372;
constexpr size_t kAsteroidFieldBytes = 148;
constexpr size_t kWormholeBytes = 144;
constexpr size_t kBarrierBytes = 168;
constexpr size_t kTriggerBytes = 176;
constexpr size_t kScriptNameBytes = 32;
constexpr size_t kIdBytes = 8;
constexpr size_t kShipTypeBytes = 32;

enum class Form { kFile, kGame };
constexpr size_t kGameSquadBytes = 256;
constexpr size_t kGameAsteroidFieldBytes = 28;
constexpr size_t kGameWormholeBytes = 24;
constexpr size_t kGameBarrierBytes = 64;
constexpr size_t kGameTriggerBytes = 48;

// Map bounds in map units, edges included. The editor drops squads, asteroid fields, wormholes
// and triggers outside them; barriers may lie outside.
constexpr float kMapMin = -1000.0f;
constexpr float kMapMax = 1000.0f;
inline bool InsideMap(float x, float y) { return x >= kMapMin && x <= kMapMax && y >= kMapMin && y <= kMapMax; }

// How far from the map's centre, on either axis, a figure from outside (a file, a peer) may put
// anything: a ship's place or destination, a mission's object, a velocity in units a second.
// The border stands 32 past the map's edge and nothing in the world goes more than a few
// thousand units in a turn, so no honest figure comes near it; and the world's sums and
// products of figures within it stay far inside a float's range, where nothing overflows into
// a number that is no number.
constexpr float kWorldReach = 10000.0f;
// False past the reach, and for a figure that is no number.
inline bool WithinReach(float f) { return f >= -kWorldReach && f <= kWorldReach; }
inline bool WithinReach(const Math::Vector3& v) { return WithinReach(v.x) && WithinReach(v.y) && WithinReach(v.z); }

// The largest asteroid-field radius: the board's diagonal, the largest field the editor can
// draw. Larger fields would fill the asteroid table many times over and spread each rock
// against every other for nothing.
constexpr float kMaxFieldRadius = 2829.0f;
// A radius from outside (a file, a replay, a host's world): finite, 0 to kMaxFieldRadius.
inline bool FieldRadiusAllowed(float radius) { return radius >= 0.0f && radius <= kMaxFieldRadius; }

// The value the editor gives every asteroid field: the float nearest to 1/110000.
constexpr float kAsteroidFieldValue = float(1.0 / 110000.0);

// An ID is a script group name: 8 characters, terminated only when shorter.
using Id = std::array<char, kIdBytes>;
std::string IdText(const Id& id);
// False when the text is longer than 8 characters.
bool SetId(Id& id, const std::string& text);

struct SquadRecord {
  Math::Vector3 position;
  Math::Vector3 facing;
  int32_t shipCount = 0;                                           // 1 to 5
  std::array<std::array<char, kShipTypeBytes>, kMaxShips> shipTypes{};  // "Random" for any design
  int32_t team = 0;                                                // 0 to 7
  int32_t link = 0;                                                // another squad's index, -1 none
  int8_t arrival = 0;   // the editor's warp turn: above 0, the squad comes in on that turn
  std::array<std::array<float, 2>, kMaxShips> offsets{};  // (side, back) of each ship slot
  uint8_t unpickable = 0;  // non-zero: no player may pick the squad
  Id id{};
  int32_t teamSlot = 0;  // the game's, assigned at match start; the file keeps zero
};

// Bases and spawns of "Capture the Pod" and "Deathmatch"; base b belongs to team b.
struct PodLayout {
  uint8_t baseCount = 0;
  uint8_t spawnsPerBase = 0;
  // Row b: entry 0 the base, entries 1 to 4 its spawns.
  std::array<std::array<Math::Vector3, 1 + kMaxSpawns>, kMaxBases> points{};
  // Row b: entries 1 to 4 the facing of each spawn; entry 0 is not used.
  std::array<std::array<Math::Vector3, 1 + kMaxSpawns>, kMaxBases> facings{};
};

struct AsteroidFieldRecord {
  Math::Vector3 centre;
  float radius = 0.0f;
  float value = 0.0f;  // the game does not read it
  Id id{};
};

struct WormholeRecord {
  Math::Vector3 position;
  int32_t group = 0;  // 0 to 7: a wormhole leads to the others of its group
  Id id{};
};

struct BarrierRecord {
  Math::Vector3 from;
  Math::Vector3 to;
  uint8_t hitsShips = 0;
  uint8_t hitsMissiles = 0;
  uint8_t hitsPhased = 0;
  int8_t team = 0;  // the team let through, 0 to 7; -1 blocks all
  float bounce = 0.0f;
  float spinning = 0.0f;
  float spinOffset = 0.0f;
  Math::Vector3 velocity;  // the game moves the barrier by it; the editor leaves it zero
  int8_t damage = 0;
  Id id{};
};

struct TriggerRecord {
  Math::Vector3 centre;
  Math::Vector3 size;
  Math::Vector3 direction;
  uint8_t circular = 0;  // non-zero: a circle of radius size.x; zero: a box turned toward `direction`
  Id id{};
};

using ScriptName = std::array<char, kScriptNameBytes>;
std::string ScriptNameText(const ScriptName& name);
// False when the text does not fit with its terminator (31 characters at most).
bool SetScriptName(ScriptName& name, const std::string& text);

struct Mission {
  int32_t gameType = kLastManStanding;
  std::vector<SquadRecord> squads;
  PodLayout pods;  // read and written only when HasPods(gameType)
  std::vector<AsteroidFieldRecord> asteroidFields;
  std::vector<WormholeRecord> wormholes;
  std::vector<BarrierRecord> barriers;
  std::vector<ScriptName> scriptNames;  // the script files the text was joined from
  std::string scriptText;               // without the terminating zero the file stores
  std::vector<TriggerRecord> triggers;
};

// Whole files. Read fills `out` only when the whole file is sound; otherwise it returns false
// with the reason in `error` (null when the caller does not want it). Write refuses (false, with the reason) a mission that Read would
// refuse, so nothing it writes fails to load.
bool Read(const uint8_t* data, size_t size, Mission& out, std::string* error);
bool Read(const std::vector<uint8_t>& bytes, Mission& out, std::string* error);
bool Write(const Mission& mission, std::vector<uint8_t>& out, std::string* error);
// The checks Read makes on the records, for records that come from elsewhere.
bool Check(const Mission& mission, std::string* error);
// One squad of `count`: its ship count from `fewestShips` to 5 (a file's squads have at least
// one ship; a squad the game edited down may have none), its team, its link inside the count,
// and position, facing and offsets finite and within the world's reach.
bool CheckSquad(const SquadRecord& squad, size_t index, size_t count, int32_t fewestShips, std::string* error);
// A script text holds no zero byte.
bool CheckScriptText(const std::string& text, std::string* error);

// Sections, for the editor's modules that read and write one section each and for readers of
// the same sections inside other files. Each Read* reads its count and records, checks them,
// and fills `out` only when they are sound.
bool ReadGameType(Core::ByteReader& in, int32_t& out, std::string* error);
bool ReadSquads(Core::ByteReader& in, std::vector<SquadRecord>& out, std::string* error);
bool ReadPods(Core::ByteReader& in, PodLayout& out, std::string* error);
bool ReadAsteroidFields(Core::ByteReader& in, std::vector<AsteroidFieldRecord>& out, std::string* error);
bool ReadWormholes(Core::ByteReader& in, std::vector<WormholeRecord>& out, std::string* error);
bool ReadBarriers(Core::ByteReader& in, std::vector<BarrierRecord>& out, std::string* error);
bool ReadScriptNames(Core::ByteReader& in, std::vector<ScriptName>& out, std::string* error);
bool ReadScriptText(Core::ByteReader& in, std::string& out, std::string* error);
bool ReadTriggers(Core::ByteReader& in, std::vector<TriggerRecord>& out, std::string* error);

void WriteGameType(Core::ByteWriter& out, int32_t gameType);
void WriteSquads(Core::ByteWriter& out, const std::vector<SquadRecord>& squads);
void WritePods(Core::ByteWriter& out, const PodLayout& pods);
// The layout's points after its counts: per base, the base and its spawns, then the spawns'
// facings, for the counts the layout holds (bounded by the capacity).
void PodPointFields(Core::ByteIo& io, PodLayout& pods);
void WriteAsteroidFields(Core::ByteWriter& out, const std::vector<AsteroidFieldRecord>& fields);
void WriteWormholes(Core::ByteWriter& out, const std::vector<WormholeRecord>& wormholes);
void WriteBarriers(Core::ByteWriter& out, const std::vector<BarrierRecord>& barriers);
void WriteScriptNames(Core::ByteWriter& out, const std::vector<ScriptName>& names);
void WriteScriptText(Core::ByteWriter& out, const std::string& text);
void WriteTriggers(Core::ByteWriter& out, const std::vector<TriggerRecord>& triggers);

// Single records at their documented offsets: the description of each, then readers and
// writers over it. A record of the game's form whose zero bytes are not zero fails the reader.
void SquadFields(Core::ByteIo& io, SquadRecord& squad, Form form);
void AsteroidFieldFields(Core::ByteIo& io, AsteroidFieldRecord& field, Form form);
void WormholeFields(Core::ByteIo& io, WormholeRecord& wormhole, Form form);
void BarrierFields(Core::ByteIo& io, BarrierRecord& barrier, Form form);
void TriggerFields(Core::ByteIo& io, TriggerRecord& trigger, Form form);

SquadRecord ReadSquad(Core::ByteReader& in, Form form = Form::kFile);
AsteroidFieldRecord ReadAsteroidField(Core::ByteReader& in, Form form = Form::kFile);
WormholeRecord ReadWormhole(Core::ByteReader& in, Form form = Form::kFile);
BarrierRecord ReadBarrier(Core::ByteReader& in, Form form = Form::kFile);
TriggerRecord ReadTrigger(Core::ByteReader& in, Form form = Form::kFile);
void WriteSquad(Core::ByteWriter& out, const SquadRecord& squad, Form form = Form::kFile);
void WriteAsteroidField(Core::ByteWriter& out, const AsteroidFieldRecord& field, Form form = Form::kFile);
void WriteWormhole(Core::ByteWriter& out, const WormholeRecord& wormhole, Form form = Form::kFile);
void WriteBarrier(Core::ByteWriter& out, const BarrierRecord& barrier, Form form = Form::kFile);
void WriteTrigger(Core::ByteWriter& out, const TriggerRecord& trigger, Form form = Form::kFile);

}  // namespace MissionFile
