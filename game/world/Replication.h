#pragma once
// Object replication: the game packet on the wire and where it goes. A game packet is one
// frame's payload: 0xFE, the u32 object id, a kind byte, then the body of that kind. Only a
// match with the replicated-world setting on sends or reads them; every other match has each
// machine simulate the whole world itself.
#include <cstdint>

namespace Manager {

constexpr uint32_t kGamePacketBytes = 200;
constexpr uint8_t kGamePacket = 0xFE;
// Kind bytes after the id; 0-127 are object kinds (creates, or a request when bodiless).
constexpr uint8_t kStatePacket = 0xFF;
constexpr uint8_t kRemovePacket = 0xFE;
constexpr uint8_t kCallPacket = 0xFD;
constexpr uint32_t kHeaderBytes = 6;
// State body flags.
constexpr uint8_t kHasPosition = 1, kHasVelocity = 2, kHasAxes = 4;

// Packets go through the world's link to the match (World::ToMatch): its transport.

}  // namespace Manager
