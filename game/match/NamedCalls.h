#pragma once
// The in-game named calls: a machine makes every machine run the same handler with the same
// payload. Registered at start-up in this order; the row is the call number on the wire.
#include <cstdint>

namespace Manager {
class BasicObj;
}

namespace Match {

void ShootMissile(const void* payload);       // u32 shooter id, 6-byte missile item
void ShootWave(const void* payload);          // u32 shooter id, 6-byte wave item
void ClientMove(const void* payload);         // one 32-byte move record
void RespondClientMove(const void* payload);  // nothing sends it; it keeps row 4 in place
void ActivateUpgrade(const void* payload);    // u32 upgrade slot (0-4), u32 ship id

// Registers the five rows in the object manager's table.
void RegisterNamedCalls();

// The object manager's replication callbacks (a match with the replicated-world setting).
// The object of a create message: a ship (kind 0, the design index), an upgrade (kinds 1 and
// 2: owner ship id, x, y, z, item), an asteroid (kind 3); none for any other kind, or for
// data too short for its kind.
Manager::BasicObj* CreateReplicatedObject(uint8_t kind, const uint8_t* data, uint32_t length);
// Before each sending pass: every player's focus is the position of its (last) ship.
void UpdatePlayerFocus();
// Whether a connection's player gets the object's state: closer than 600 to its focus.
bool IsObjectRelevant(Manager::BasicObj* object, uint8_t connection);
// Switches replication on with the three callbacks when the settings ask for it, else off.
void InstallReplication();

}  // namespace Match
