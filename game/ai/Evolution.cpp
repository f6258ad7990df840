// One generation of a genome population: the weakest half is replaced by children of
// parents chosen by fitness.
#include <cmath>
#include <memory>
#include <vector>

#include "game/ai/Genome.h"
#include "game/world/GameRandom.h"

namespace AI {

// Rates are in thousandths: at 700, about seven steps in ten cross the two children and the others
// mutate them.
int32_t ChainCrossoverRate = 700;
int32_t GenomeCrossoverRate = 700;
ChainSelectorFn ChainSelector = &SelectRoulette;
GenomeSelectorFn GenomeSelector = &SelectGenomeRoulette;

namespace {

// Draws in proportion to fitness: r falls by each member's fitness, and the one that brings it to
// zero or below wins. With fitnesses 5, 3, 2 and r = 6 it goes to 1, then -2, so the second wins.
// Fitnesses must not be negative, which Generation ensures by its shift.
template <typename G>
G* Roulette(G** array, int32_t count, float total, G* excluded) {
  float r = Rand(0.0f, total);
  for (int32_t i = 0; i < count; ++i) {
    r -= array[i]->GetFitness();
    if (r <= 0.0f && array[i] != excluded) return array[i];
  }
  // Reached when rounding leaves r above zero, or when r ran out at an excluded last member.
  return array[Game::RandInt(0, count - 1)];
}

// Best of six distinct members. A population of fewer than six cannot give six distinct
// draws; it then takes part whole, so the selection always ends.
template <typename G>
G* BestOfSix(G** array, int32_t count, G* excluded) {
  const int32_t want = count < 6 ? count : 6;
  int32_t drawn[6] = {};
  int32_t n = 0;
  while (n < want) {
    int32_t d = 0;
    bool repeat = true;
    while (repeat) {
      d = count < 6 ? n : Game::RandInt(0, count);
      repeat = false;
      for (int32_t i = 0; i < n; ++i) repeat = repeat || drawn[i] == d;
    }
    drawn[n++] = d;
  }
  G* best = array[drawn[0]];
  for (int32_t i = 1; i < n; ++i) {
    G* m = array[drawn[i]];
    // The first draw may be the excluded member; the second test lets any other member replace it,
    // however weak.
    if ((best->GetFitness() < m->GetFitness() || best == excluded) && m != excluded) best = m;
  }
  return best;
}

// The two weakest members not yet replaced in this generation.
template <typename G>
void TwoWeakest(G** p, int32_t n, int32_t* i1, int32_t* i2) {
  *i1 = *i2 = -1;
  for (int32_t i = 0; i < n; ++i) {
    // Children carry this mark until the generation ends, so a later step does not overwrite them.
    if (p[i]->GetFitness() == kDefeatedFitness) continue;
    // Fitnesses 4, 1, 3 give i1 = 0 first, then i1 = 1 with i2 = 0, and finally i2 = 2. An index
    // stays -1 when there is no member for it.
    if (*i1 < 0 || p[i]->GetFitness() < p[*i1]->GetFitness()) {
      *i2 = *i1;
      *i1 = i;
    } else if (*i2 < 0 || p[i]->GetFitness() < p[*i2]->GetFitness()) {
      *i2 = i;
    }
  }
}

// The generation step shared by both representations; the operators differ.
template <typename G, typename Copy, typename Cross, typename Mutate, typename Select>
void Generation(G** p, int32_t n, Copy copy, Cross cross, Mutate mutate, Select select, int32_t rate) {
  if (n < 2) return;
  float lowest = 1e20f;
  for (int32_t i = 0; i < n; ++i)
    if (p[i]->GetFitness() < lowest) lowest = p[i]->GetFitness();
  // Shifts the weakest to zero for the roulette: -5, 0, 10 become 0, 5, 15.
  for (int32_t i = 0; i < n; ++i) p[i]->SetFitness(p[i]->GetFitness() - lowest);

  // Parents are chosen from copies, best first, because the population is overwritten in place. A
  // member already replaced can thus still be a parent.
  std::vector<std::unique_ptr<G>> copies;
  std::vector<bool> picked(size_t(n), false);
  for (int32_t k = 0; k < n; ++k) {
    int32_t best = -1;
    for (int32_t i = 0; i < n; ++i)
      if (!picked[size_t(i)] && (best < 0 || p[i]->GetFitness() > p[best]->GetFitness())) best = i;
    picked[size_t(best)] = true;
    copies.push_back(copy(*p[best]));
  }
  std::vector<G*> ranked;
  float total = 0.0f;
  for (auto& c : copies) {
    ranked.push_back(c.get());
    total += c->GetFitness();
  }

  const int32_t h = n / 2 < 1 ? 1 : n / 2;
  // Each step replaces two members, so an odd half is rounded up: n = 8 replaces four, n = 10
  // gives h = 5, three steps and six replaced.
  for (int32_t step = 0; step < (h + 1) / 2; ++step) {
    G* a = select(ranked.data(), n, total, nullptr);
    G* b = select(ranked.data(), n, total, a);
    int32_t i1 = 0, i2 = 0;
    TwoWeakest(p, n, &i1, &i2);
    if (i1 < 0 || i2 < 0) break;
    // The children start as plain copies of their parents; the operators below then change them in
    // place.
    p[i1]->CopyFrom(*a);
    p[i2]->CopyFrom(*b);
    if (Game::RandInt(0, 1000) < rate) {
      cross(a, b, p[i1], p[i2]);
    } else {
      mutate(p[i1]);
      mutate(p[i2]);
    }
    p[i1]->SetFitness(kDefeatedFitness);
    p[i2]->SetFitness(kDefeatedFitness);
  }
  // Removes the marks too, so the next evaluation starts from zero for every member.
  for (int32_t i = 0; i < n; ++i) p[i]->SetFitness(0.0f);
}

}  // namespace

ChainGenome* SelectRoulette(ChainGenome** array, int32_t count, float total, ChainGenome* excluded) {
  return Roulette(array, count, total, excluded);
}
Genome* SelectGenomeRoulette(Genome** array, int32_t count, float total, Genome* excluded) {
  return Roulette(array, count, total, excluded);
}
ChainGenome* SelectTournament(ChainGenome** array, int32_t count, float, ChainGenome* excluded) {
  return BestOfSix(array, count, excluded);
}
Genome* SelectGenomeTournament(Genome** array, int32_t count, float, Genome* excluded) {
  return BestOfSix(array, count, excluded);
}

// Each value changes independently, with a chance of about 3 in 100 and by no more than 0.3 either
// way.
void MutateGenome(Genome* genome) {
  for (float& v : genome->Values())
    if (Game::RandInt(0, 1000) < 30) v += Rand(-0.3f, 0.3f);
}

// The parents are not read, since c1 and c2 already hold their values; swapping the tails is
// enough.
void CrossGenomes(Genome*, Genome*, Genome* c1, Genome* c2) {
  std::vector<float>& x = c1->Values();
  std::vector<float>& y = c2->Values();
  const int32_t t = int32_t(x.size() < y.size() ? x.size() : y.size());
  if (t < 1) return;
  const int32_t cut = Game::RandInt(0, t - 1);
  // The value at the cut stays in place: with t = 5 and cut = 2, the values at 3 and 4 are
  // swapped.
  for (int32_t i = cut + 1; i < t; ++i) std::swap(x[size_t(i)], y[size_t(i)]);
}

void NextGenomeGeneration(Genome** population, int32_t n) {
  Generation(
      population, n, [](const Genome& g) { return std::make_unique<Genome>(g); },
      [](Genome* a, Genome* b, Genome* c1, Genome* c2) { CrossGenomes(a, b, c1, c2); }, &MutateGenome,
      GenomeSelector, GenomeCrossoverRate);
}

// Sums halving powers of two, each taken with a chance of about one in ten, so small steps are far
// more common than large ones. Hits at i = 0 and i = 2 give 1.25, which at scale 4 becomes 2.5 or
// -2.5. The size stays within scale.
float RandomStep(float scale) {
  float s = 0.0f;
  for (int i = 0; i < 50; ++i)
    if (Game::RandInt(0, 100) < 10) s += std::ldexp(1.0f, -i);
  if (Game::RandInt(0, 2) == 1) s = -s;
  return s * scale / 2.0f;
}

void Evolution::MutateChain(ChainGenome* genome) {
  for (ChainGenome* node = genome; node != nullptr; node = node->Next())
    for (float& w : node->Weights())
      if (Rand(0.0f, 1.0f) < 0.07f) w += Rand(-0.3f, 0.3f);
}

void Evolution::CrossChains(void*, ChainGenome* a, ChainGenome* b, ChainGenome* c1, ChainGenome* c2) {
  const int32_t cut = Game::RandInt(0, c1->Length());
  // Tails are exchanged node by node from the cut, as far as both parents reach.
  for (int32_t k = cut;; ++k) {
    // c1 began as a copy of a and c2 as a copy of b, so weights are read from the parents: c1's
    // old weights are already gone when c2 needs them. Chain lengths do not change.
    ChainGenome* x = c1->GetNode(k);
    ChainGenome* y = c2->GetNode(k);
    ChainGenome* fromB = b->GetNode(k);
    ChainGenome* fromA = a->GetNode(k);
    if (x == nullptr || fromB == nullptr) break;
    x->Weights() = fromB->Weights();
    if (y != nullptr && fromA != nullptr) y->Weights() = fromA->Weights();
  }
}

// True means that the head itself was never evaluated; nothing is cut then, as only a node's tail
// can be dropped here.
bool Evolution::PruneChain(ChainGenome* node) {
  // Walked as a loop: the first never-evaluated node after this one loses its tail.
  if (node->UseCount() == 0) return true;
  for (ChainGenome* n = node; n->Next() != nullptr; n = n->Next()) {
    if (n->Next()->UseCount() == 0) {
      n->DropNext();
      return false;
    }
  }
  return false;
}

void Evolution::NextChainGeneration(ChainGenome** population, int32_t n, void* context) {
  if (n < 2) return;
  // Pruning comes before the copies are made, so unused tails are not passed on to children.
  for (int32_t i = 0; i < n; ++i) PruneChain(population[i]);
  Generation(
      population, n,
      [](const ChainGenome& g) {
        auto c = std::make_unique<ChainGenome>(nullptr, g.InputCount(), 0);
        c->CopyFrom(g);
        return c;
      },
      [this, context](ChainGenome* a, ChainGenome* b, ChainGenome* c1, ChainGenome* c2) {
        CrossChains(context, a, b, c1, c2);
      },
      [this](ChainGenome* g) { MutateChain(g); }, ChainSelector, ChainCrossoverRate);
  // Counts start again, so the next pruning judges nodes by their use after this point.
  for (int32_t i = 0; i < n; ++i) population[i]->ResetUseCounts();
}

}  // namespace AI
