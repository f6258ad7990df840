/*
 * Fills the shared squad table without a mission file. Each builder resets the world layout, draws
 * a team order, writes squads from index 0 while SquadCount follows, and ends in FinishGenerated.
 * The random map draws group sizes and tests random positions against the squads already placed,
 * with fixed columns as its last resort; the survival map computes two rings directly. The caller
 * holds the player data lock throughout.
 */
#include "game/world/RandomMap.h"

#include <algorithm>
#include <cstring>

#include "engine/core/Matrix4.h"
#include "engine/core/TrigTables.h"
#include "game/world/GameRandom.h"
#include "game/world/MissionLoad.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"

namespace Mission {

namespace {

using Math::Vector3;

constexpr float kMin = -1000.0f;
constexpr float kMax = 1000.0f;
// Whole restarts of the random map before its deterministic fallback. A wall clock would
// make the map depend on the machine's speed; a count gives the same map everywhere.
constexpr int32_t kMaxAttempts = 8;
// Counted per squad, not per attempt: the counter in PlaceRandom restarts for every squad.
constexpr int32_t kCandidatesPerAttempt = 4000;

// Puts the drawn team first and the other seven behind it in random order, without repeats. k is
// how many unused teams to pass over: with team 2 used and k = 2, teams 0 and 1 are passed, 2 is
// skipped and 3 is taken.
void TeamOrder(int32_t t, int32_t order[8]) {
  bool used[8] = {};
  order[0] = std::clamp(t, 0, 7);
  used[order[0]] = true;
  for (int32_t i = 1; i < 8; ++i) {
    int32_t k = Game::RandInt(0, 8 - i);
    for (int32_t team = 0; team < 8; ++team) {
      if (used[team]) continue;
      if (--k < 0) {
        order[i] = team;
        used[team] = true;
        break;
      }
    }
  }
}

Vector3 TurnZ(const Vector3& v, float degrees) {
  Math::Matrix4 m;
  m.RotateZ(degrees);
  return Math::Matrix4::TransformPoint(m, v);
}

float Distance2(const Vector3& a, const Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

SquadRecord& Fill(SquadRecord& s, const Vector3& position, const Vector3& facing, int32_t ships, int32_t team,
                  int32_t formationRow) {
  // Clears what an earlier map or failed attempt left in the slot, so callers set unpickable and
  // arrivalTurn only after this call.
  s = SquadRecord();
  s.position = position;
  s.direction = facing;
  s.shipCount = ships;
  s.team = team;
  s.linkedSquad = -1;
  s.teamSlot = 0;
  for (int32_t k = 0; k < 3; ++k) {
    std::strcpy(s.designNames[k], "Random");
    s.offsets[k][0] = World::Formation(formationRow, k).x;
    s.offsets[k][1] = World::Formation(formationRow, k).y;
  }
  return s;
}

void FinishGenerated() VQ_REQUIRES(Match::PlayerDataLock()) {
  GenerateRandomFields();
  ClearFeatures();
}

// One attempt at placing every squad; false when a squad found no place in its candidates.
bool PlaceRandom(const int32_t order[8], const std::vector<int32_t>& groups, int32_t ships) VQ_REQUIRES(Match::PlayerDataLock()) {
  SquadCount = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    for (int32_t i = 0; i < groups[g]; ++i) {
      if (SquadCount >= kMaxSquads) return true;  // the table is full: the rest are left out
      bool placed = false;
      for (int32_t c = 0; c < kCandidatesPerAttempt && !placed; ++c) {
        const float y = Rand(kMin + 100.0f, kMax - 100.0f);
        const float x = Rand(kMin + 100.0f, kMax - 100.0f);
        const Vector3 position(x, y, 0.0f);
        Vector3 facing = TurnZ(Vector3(0.0f, -1.0f, 0.0f), Rand(0.0f, 360.0f));
        if (!PlacementRule(1, SquadCount, order[g % 8], position, facing)) continue;
        SquadRecord& s = Fill(Squads[SquadCount++], position, facing, ships, order[g % 8], ships);
        s.unpickable = g == 0 ? 0 : 1;
        placed = true;
      }
      if (!placed) return false;
    }
  }
  return true;
}

}  // namespace

// Rule 2 only keeps squads 150 apart; the others demand 120 from any squad. Rule 0 also wants
// other teams 300 away and its own team either within 300 or beyond 1500. Rule 1 wants other teams
// 400 away and, once the team has a squad, one of them within 300, so teams grow as clusters. The
// facing may already be changed when a later squad causes a refusal.
bool PlacementRule(int32_t rule, int32_t placed, int32_t team, const Vector3& position, Vector3& facing) {
  placed = std::clamp(placed, 0, std::min(SquadCount, kMaxSquads));
  bool sameTeamSeen = false, sameTeamNear = false, farSameTeam = false, facingTaken = false;
  for (int32_t i = 0; i < placed; ++i) {
    const SquadRecord& s = Squads[i];
    const float d = Distance2(position, s.position);
    const bool same = s.team == team;
    if (rule == 2) {
      if (d < 150.0f * 150.0f) return false;
      continue;
    }
    if (d < 120.0f * 120.0f) return false;
    if (rule == 0) {
      if (!same && d < 300.0f * 300.0f) return false;
      if (same && d >= 300.0f * 300.0f && d < 1500.0f * 1500.0f) return false;
      if (same && d >= 1500.0f * 1500.0f) farSameTeam = true;
      // Table order matters here: a far squad of the team met earlier stops the facing from being
      // copied.
      if (same && d < 300.0f * 300.0f && !facingTaken && !farSameTeam) {
        facing = TurnZ(s.direction, Rand(-80.0f, 80.0f));
        facingTaken = true;
      }
    } else {
      if (!same && d < 400.0f * 400.0f) return false;
      if (same) sameTeamSeen = true;
      if (same && d < 300.0f * 300.0f) {
        sameTeamNear = true;
        if (!facingTaken) {
          facing = TurnZ(s.direction, Rand(-10.0f, 10.0f));
          facingTaken = true;
        }
      }
    }
  }
  if (rule == 1 && sameTeamSeen && !sameTeamNear) return false;
  return true;
}

void BuildRandomMap(int32_t t, int32_t n, int32_t strength) {
  World::SetDefaultLayout();
  n = std::max(n, 1);
  const int32_t s = std::clamp(strength, 10, 100);
  for (int32_t attempt = 0;; ++attempt) {
    GameType = 0;
    int32_t order[8];
    TeamOrder(t, order);
    std::vector<int32_t> groups;
    const int32_t h = n + Game::RandInt(0, 4);
    groups.push_back(h);
    // Strength 50 makes the second group about as large as the first, 100 about twice: 5 squads at
    // strength 100 give 10 plus the draw. At strength 10 the product can truncate to 0, hence the
    // minimum of 1.
    const int32_t e = std::max(1, int32_t(float(h) * (float(s) / 50.0f)) + Game::RandInt(0, 3));
    groups.push_back(e);
    if (e > 3) {
      const int32_t x = e - 3;
      // Up to six further groups, so with the first two there are never more than the eight teams
      // in order. For e = 10, k starts at 6 and four coin tosses leave 2 to 6; a small k can drop
      // below 1, which adds none.
      int32_t k = std::min(x, 6);
      if (k > 1)
        for (int32_t i = 0; i < 4; ++i)
          if (Game::RandInt(0, 100) < 50) --k;
      for (int32_t i = 0; i < k; ++i) groups.push_back(Game::RandInt(1, x + 1));
    }
    int32_t total = 0;
    for (int32_t g : groups) total += g;
    const int32_t ships = total > 50 ? 1 : (total > 10 ? 2 : 3);
    if (PlaceRandom(order, groups, ships)) break;
    if (attempt + 1 >= kMaxAttempts) {
      // Fallback: every group's squads in a column of their own, the same on every machine.
      SquadCount = 0;
      for (size_t g = 0; g < groups.size() && g < 8; ++g)
        for (int32_t i = 0; i < groups[g] && SquadCount < kMaxSquads; ++i) {
          const float angle = 360.0f * float(g) / float(std::min<size_t>(groups.size(), 8));
          // Each column has six places, from 800 down to 50 from the centre, and faces inward
          // because position and facing turn by the same angle.
          const Vector3 p = TurnZ(Vector3(0.0f, -800.0f + 150.0f * float(i % 6), 0.0f), angle);
          SquadRecord& q = Fill(Squads[SquadCount++], p, TurnZ(Vector3(0.0f, 1.0f, 0.0f), angle), ships, order[g], ships);
          q.unpickable = g == 0 ? 0 : 1;
        }
      break;
    }
  }
  // Arrival turns by distance from each team's anchor.
  if (Game::RandInt(0, 7) > 3) {
    for (int32_t team = 0; team < 8; ++team) {
      int32_t anchor = -1;
      for (int32_t q = 0; q < SquadCount; ++q) {
        if (Squads[q].team != team) continue;
        const Vector3& p = Squads[q].position;
        if (anchor < 0 || p.x * p.x + p.y * p.y + p.z * p.z <
                              Squads[anchor].position.x * Squads[anchor].position.x +
                                  Squads[anchor].position.y * Squads[anchor].position.y +
                                  Squads[anchor].position.z * Squads[anchor].position.z)
          anchor = q;
      }
      if (anchor < 0) continue;
      float far = 0.0f;
      for (int32_t q = 0; q < SquadCount; ++q)
        if (Squads[q].team == team) far = std::max(far, Distance2(Squads[q].position, Squads[anchor].position));
      // Both distances are squared, so turns rise slowly near the anchor: a squad half as far out
      // as the furthest gets 10 * 0.25, cut to 2. The anchor gets 0 and the furthest 10; a lone
      // squad has far = 0 and skips the division.
      for (int32_t q = 0; q < SquadCount; ++q)
        if (Squads[q].team == team)
          Squads[q].arrivalTurn = far > 0.0f ? int8_t(10.0f * Distance2(Squads[q].position, Squads[anchor].position) / far) : 0;
    }
  }
  FinishGenerated();
}

void BuildSurvivalMap(int32_t t, int32_t n, int32_t strength) {
  World::SetDefaultLayout();
  n = std::clamp(n, 1, 8);
  const int32_t s = std::clamp(strength, 10, 100);
  GameType = 0;
  int32_t order[8];
  TeamOrder(t, order);
  const int32_t e = n * (s / 20 + 2);
  SquadCount = 0;
  const float a = 360.0f / float(n);
  // The distance from the centre to a side of a regular polygon with n sides of length 100. Up to
  // four players the next line replaces it with 50 per player, which also covers n = 1, where the
  // half angle of 180 has no usable tangent.
  Vector3 p(0.0f, -100.0f / (2.0f * Math::TanTable[int32_t(a / 2.0f) % 360]), 0.0f);
  if (a > 88.0f) p = Vector3(0.0f, -50.0f * float(n), 0.0f);
  Vector3 f(0.0f, -1.0f, 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    Fill(Squads[SquadCount++], p, f, 3, order[0], 3);
    p = TurnZ(p, a);
    f = TurnZ(f, a);
  }
  const float b = 360.0f / float(e);
  p = Vector3(0.0f, kMin + 60.0f, 0.0f);
  f = Vector3(0.0f, 1.0f, 0.0f);
  const int32_t waves = std::max(1, e / 2);
  for (int32_t j = 0; j < e && SquadCount < kMaxSquads; ++j) {
    SquadRecord& q = Fill(Squads[SquadCount++], p, f, 2, order[1], 2);
    q.unpickable = 1;
    // With an even e, squads j and j + e / 2 stand opposite each other and arrive together. At the
    // largest e, 56, the last turn is 27 * 4 = 108, which still fits int8_t.
    q.arrivalTurn = int8_t((j % waves) * 4);
    p = TurnZ(p, b);
    f = TurnZ(f, b);
  }
  FinishGenerated();
}

}  // namespace Mission
