#include "tools/vqsim/RingMission.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Sim {

namespace {

// Far enough in that a squad's back row stays inside the map.
constexpr double kRadius = 850.0;
// Three abreast in front, two behind: 100 units wide, so that 32 squads round the ring still
// keep clear of each other.
constexpr float kOffsets[5][2] = {{-50.0f, 0.0f}, {0.0f, 0.0f}, {50.0f, 0.0f}, {-25.0f, 45.0f}, {25.0f, 45.0f}};

}  // namespace

MissionFile::Mission RingMission(int32_t squads) {
  MissionFile::Mission m;
  m.gameType = MissionFile::kLastManStanding;
  const int32_t n = std::clamp(squads, 1, MissionFile::kMaxSquads);
  for (int32_t i = 0; i < n; ++i) {
    const double angle = 2.0 * 3.141592653589793 * double(i) / double(n);
    const float c = float(std::cos(angle)), s = float(std::sin(angle));
    MissionFile::SquadRecord q;
    q.position = Math::Vector3(float(kRadius) * c, float(kRadius) * s, 0.0f);
    q.facing = Math::Vector3(-c, -s, 0.0f);
    q.shipCount = MissionFile::kMaxShips;
    for (int32_t k = 0; k < MissionFile::kMaxShips; ++k) {
      std::strcpy(q.shipTypes[size_t(k)].data(), "Random");
      q.offsets[size_t(k)] = {kOffsets[k][0], kOffsets[k][1]};
    }
    q.team = i % MissionFile::kTeamCount;
    q.link = -1;
    m.squads.push_back(q);
  }
  return m;
}

}  // namespace Sim
