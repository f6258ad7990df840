#pragma once
// The world tables as two blocks travel: the replay file's (the mission file's layout without
// the script names, file-sized entries) and the host's world message's (kept record sizes).
// Both are input: every count is checked against its table, every read against the bytes
// that remain, and a damaged block is refused whole with the tables left as they were.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/ByteStream.h"

namespace WorldBlock {

// The replay header's world block, at the writer's position.
void WriteReplay(Core::ByteWriter& out);
// Reads a replay world block; false with the reason, tables unchanged, when damaged.
bool ReadReplay(Core::ByteReader& in, std::string& error);

// The host's world message body.
std::vector<uint8_t> WriteMessage();
bool ReadMessage(const uint8_t* data, size_t size, std::string& error);

}  // namespace WorldBlock
