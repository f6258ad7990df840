#pragma once
// The loaded mission as bytes: the world block that travels in mission chunks (the mission
// file's records in the game's own form: 256-byte squads, 28-byte asteroid fields, 24-byte
// wormholes, 64-byte barriers, 48-byte triggers) and the world section of a replay (the mission
// file's records and sections, without the script file names). Both are input: every count is checked
// against its table and the bytes left, the records as a mission file's are, and a damaged
// block is refused whole with the tables as they were. A reader gives its reason to a caller
// that passes a place for it; one that passes none (null) gets the same refusal.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"
#include "game/world/WorldTables.h"

namespace Match {

constexpr size_t kSquadRecordBytes = 256;
constexpr size_t kWorldBlockCapacity = 400000;

void WriteSquadRecord(Core::ByteWriter& w, const Mission::SquadRecord& s);
// Squad `index` of `count`, checked as a mission file's squad is, except that it may have no
// ships (a squad edited down to none); false with the reason, `s` unchanged.
bool ReadSquadRecord(Core::ByteReader& r, size_t index, size_t count, Mission::SquadRecord* s, std::string* error);

// The mission payload of message 14.
std::vector<uint8_t> BuildWorldBlock() VQ_REQUIRES(PlayerDataLock());
// Reads a payload into the mission tables; false (tables unchanged) when a count or a
// length does not fit, with the reason.
bool ReadWorldBlock(const uint8_t* data, size_t n, std::string* error) VQ_REQUIRES(PlayerDataLock());
// Whether a payload would be read, with the reason when not; the tables are not touched.
bool WorldBlockReads(const uint8_t* data, size_t n, std::string* error) VQ_REQUIRES(PlayerDataLock());

// The replay's world section (records padded to the mission file's sizes).
void WriteReplayWorld(Core::ByteWriter& w) VQ_REQUIRES(PlayerDataLock());
bool ReadReplayWorld(Core::ByteReader& r, std::string* error) VQ_REQUIRES(PlayerDataLock());

}  // namespace Match
