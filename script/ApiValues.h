#pragma once
// How values cross between a mission script and the natives: texts travel as guest addresses
// and teams as the guest address of their name.
#include <cstdint>
#include <string>

#include "platform/Guest.h"

namespace Script {

constexpr int kTeams = 8;
// The team names in team order.
extern const char* const kTeamNames[kTeams];

// The text at a guest address: read only up to its terminator inside the guest arena. False
// for any number that is no address of a terminated text there.
bool ReadGuestText(const Platform::Guest& guest, std::uint32_t address, std::string& out);

// The guest address of team t's 8-byte name, the value scripts carry for the team (made once
// per process); 0 for a team outside 0..7 or when the guest is full. Arena addresses read as
// positive normal floats, so the value survives the script's float moves unchanged.
std::uint32_t TeamValue(Platform::Guest& guest, int team);
// Team index of a text compared with the names without regard to case; -1 when none matches.
int TeamOfText(const std::string& text);

}  // namespace Script
