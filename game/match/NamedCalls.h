#pragma once
// The in-game named calls: a machine makes every machine run the same handler with the same
// payload. Registered at start-up in this order; the row is the call number on the wire.
#include <cstdint>

namespace Match {

void ShootMissile(const void* payload);       // u32 shooter id, 6-byte missile item
void ShootWave(const void* payload);          // u32 shooter id, 6-byte wave item
void ClientMove(const void* payload);         // one 32-byte move record
void RespondClientMove(const void* payload);  // nothing sends it; it keeps row 4 in place
void ActivateUpgrade(const void* payload);    // u32 upgrade slot (0-4), u32 ship id

// Registers the five rows in the object manager's table.
void RegisterNamedCalls();

}  // namespace Match
