/*
 * Converts texts and team numbers between guest memory and the host. ReadGuestText copies a text
 * out, TeamOfText turns a text into a team index, and TeamValue goes the other way, handing out
 * addresses in a name table. That table and the guest it belongs to are static, shared by all
 * callers.
 */
#include "script/ApiValues.h"

#include <cstring>

namespace Script {

const char* const kTeamNames[kTeams] = {"GREEN", "RED", "BLUE", "YELLOW", "PURPLE", "TURQ", "ORANGE", "GRAY"};

bool ReadGuestText(const Platform::Guest& guest, std::uint32_t address, std::string& out) {
  constexpr std::uint64_t end = std::uint64_t(Platform::Guest::kBase) + Platform::Guest::kSize;
  if (address < Platform::Guest::kBase || address >= end) return false;
  const std::uint32_t available = std::uint32_t(end - address);
  const std::uint8_t* bytes = guest.host(address, available);
  if (bytes == nullptr) return false;
  const void* terminator = std::memchr(bytes, 0, available);
  if (terminator == nullptr) return false;
  out.assign(reinterpret_cast<const char*>(bytes),
             static_cast<std::size_t>(static_cast<const std::uint8_t*>(terminator) - bytes));
  return true;
}

std::uint32_t TeamValue(Platform::Guest& guest, int team) {
  static Platform::Guest* madeIn = nullptr;
  static std::uint32_t table = 0;
  if (team < 0 || team >= kTeams) return 0;
  // Made on first use and again when a different guest asks; a failed allocation leaves table at
  // 0, so the next call tries again.
  if (madeIn != &guest || table == 0) {
    table = guest.allocate(8 * kTeams, 16);
    if (table == 0) return 0;
    madeIn = &guest;
    for (int t = 0; t < kTeams; ++t) {
      // Zero-filled, so a name of up to seven letters keeps its terminator.
      char name[8] = {};
      std::memcpy(name, kTeamNames[t], std::strlen(kTeamNames[t]));
      guest.write(table + 8u * std::uint32_t(t), name, sizeof name);
    }
  }
  return table + 8u * std::uint32_t(team);
}

int TeamOfText(const std::string& text) {
  for (int t = 0; t < kTeams; ++t) {
    const char* name = kTeamNames[t];
    std::size_t i = 0;
    for (; i < text.size() && name[i] != '\0'; ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
      if (c != name[i]) break;
    }
    // Both must end together: neither "RE" nor "REDS" matches RED.
    if (i == text.size() && name[i] == '\0') return t;
  }
  return -1;
}

}  // namespace Script
