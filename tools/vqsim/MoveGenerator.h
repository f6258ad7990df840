#pragma once
// Plans a turn for every ship until computer players exist: random destinations within the
// ship's reach, launches and upgrades. It draws from its own generator, never the game's,
// so the game's draws stay those of the simulation.
#include <cstdint>
#include <random>

namespace Sim {

class MoveGenerator {
 public:
  // toTheEnd: ships left without a missile that can break a cockpit close in and blow
  // themselves up beside an enemy, and escape pods make for the edge, so that an elimination
  // match ends; without it such ships drift on and a long match stays open.
  explicit MoveGenerator(uint32_t seed, bool toTheEnd = false) : random_(seed), toTheEnd_(toTheEnd) {}
  // Plans the next turn of every living ship, in object order; with a team, only the ships
  // of that team and team slot (a machine of a networked match plans its own).
  void PlanTurn(int32_t team = -1, int32_t teamSlot = -1);

 private:
  // [0, 1) from one draw, the same on every build.
  double Unit() { return double(random_() >> 11) * (1.0 / 9007199254740992.0); }
  int32_t Below(int32_t n) { return n > 0 ? int32_t(Unit() * n) : 0; }

  std::mt19937_64 random_;
  bool toTheEnd_;
};

}  // namespace Sim
