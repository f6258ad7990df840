#pragma once
// Plans a turn for every ship until computer players exist: random destinations within the
// ship's reach, launches and upgrades. It draws from its own generator, never the game's,
// so the game's draws stay those of the simulation.
#include <cstdint>
#include <random>

namespace Sim {

class MoveGenerator {
 public:
  explicit MoveGenerator(uint32_t seed) : random_(seed) {}
  // Plans the next turn of every living ship, in object order.
  void PlanTurn();

 private:
  // [0, 1) from one draw, the same on every build.
  double Unit() { return double(random_() >> 11) * (1.0 / 9007199254740992.0); }
  int32_t Below(int32_t n) { return n > 0 ? int32_t(Unit() * n) : 0; }

  std::mt19937_64 random_;
};

}  // namespace Sim
