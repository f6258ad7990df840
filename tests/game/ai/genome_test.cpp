// Genome networks, their saved records, evolution and tournaments.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/Random.h"
#include "game/ai/Genome.h"
#include "game/ai/Tournament.h"

namespace {

// Receives what a network sends to its outputs. The slots start at -1, which a sigmoid cannot
// give, so an output that was never set shows up in the range checks.
struct Captured {
  std::vector<float> values = std::vector<float>(8, -1.0f);
};

void Capture(void* context, float value, int32_t index) { static_cast<Captured*>(context)->values[size_t(index)] = value; }
// A setter gets only the context and the value, not the output's number, so each output needs a
// function of its own.
void Out0(void* c, float v) { Capture(c, v, 0); }
void Out1(void* c, float v) { Capture(c, v, 1); }
void Out2(void* c, float v) { Capture(c, v, 2); }
void Out3(void* c, float v) { Capture(c, v, 3); }

// Registers the first n setters, so output i of a network lands in values[i]. n must not exceed 4,
// the size of the setter array, and the Captured object must outlive every evaluation that uses
// the table.
AI::OutputTable TableOf(Captured* out, int32_t n) {
  AI::OutputTable t;
  const AI::OutputTable::Setter setters[4] = {&Out0, &Out1, &Out2, &Out3};
  for (int32_t i = 0; i < n; ++i) t.Register(setters[i], out);
  return t;
}

double Sig(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// The fixed seed makes the random weights and selections the same in each run, whichever tests ran
// before.
class GenomeTest : public ::testing::Test {
 protected:
  void SetUp() override { Math::SeedRandom(77); }
};

TEST_F(GenomeTest, ALayeredNetworkGivesTheHandWorkedOutputs) {
  Captured out;
  const AI::OutputTable table = TableOf(&out, 2);
  AI::Genome g(2, &table, 1, 2);
  // Each neuron has one weight per input and a bias: two hidden neurons with 3 values and two
  // outputs with 3 make 12.
  ASSERT_EQ(g.Values().size(), 2u * 3u + 2u * 3u);
  // Hidden: h0 = S(0.5 x1 - 1 x2 + 0.1), h1 = S(-0.25 x1 + 0.75 x2 - 0.2);
  // outputs: o0 = S(h0 + h1 - 0.5), o1 = S(-h0 + 2 h1).
  g.Values() = {0.5f, -1.0f, 0.1f, -0.25f, 0.75f, -0.2f, 1.0f, 1.0f, -0.5f, -1.0f, 2.0f, 0.0f};
  float x[2] = {2.0f, 1.0f};
  g.Evaluate(x, false);
  // The hidden sums are 1 - 1 + 0.1 = 0.1 and -0.5 + 0.75 - 0.2 = 0.05. The values are stored
  // neuron by neuron, hidden layer first, with the bias last in each group.
  const double h0 = Sig(0.5 * 2 - 1 + 0.1), h1 = Sig(-0.25 * 2 + 0.75 - 0.2);
  EXPECT_NEAR(out.values[0], Sig(h0 + h1 - 0.5), 1e-6);
  EXPECT_NEAR(out.values[1], Sig(-h0 + 2 * h1), 1e-6);
  // Normalised inputs are replaced in place by the signed sigmoid.
  g.Evaluate(x, true);
  // The input 2 becomes about 0.7616. A caller that needs the raw inputs again must keep a copy.
  EXPECT_NEAR(x[0], 2 * Sig(2.0) - 1, 1e-6);
  // A table without entries takes nothing, and nothing breaks.
  const AI::OutputTable empty;
  AI::Genome quiet(2, &empty, 1, 2);
  quiet.Evaluate(x, false);
}

TEST_F(GenomeTest, RecordsRoundTripAndDamagedCountsAreRefused) {
  Captured out;
  const AI::OutputTable table = TableOf(&out, 3);
  AI::Genome g(20, &table, 1, 8);
  // Eight hidden neurons with 20 weights and a bias give 168 values, three outputs with 8 weights
  // and a bias give 27.
  EXPECT_EQ(g.Values().size(), 195u);
  g.AddFitness(2.5f);
  Core::ByteWriter w;
  g.Save(w);
  // A 20-byte header (fitness and four counts) and 195 floats of 4 bytes: 20 + 780.
  ASSERT_EQ(w.bytes().size(), 800u);
  Core::ByteReader r(w.bytes());
  AI::Genome back(r, &table);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.Values(), g.Values());
  EXPECT_FLOAT_EQ(back.GetFitness(), 2.5f);

  // Each case spoils one count. The huge ones would overflow a 32-bit product of the counts, while
  // the last is plausible: a second layer adds 8 x 9 = 72 values that the record does not hold.
  struct Case {
    const char* what;
    int32_t outputs, inputs, layers, neurons;
  } cases[] = {
      {"negative inputs", 3, -1, 1, 8},
      {"huge neurons", 3, 20, 1, 1 << 30},
      {"huge layers", 3, 20, 1 << 28, 8},
      {"more outputs than a table holds", 1000, 20, 1, 8},
      {"counts larger than the bytes", 3, 20, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = w.bytes();
    // Writes over the header in place, in the order it is saved, and leaves the weights as they
    // were. The reader must therefore reject the counts themselves.
    Core::ByteWriter patch(bytes.data(), 20);
    patch.f32(0.0f);
    patch.i32(c.outputs);
    patch.i32(c.inputs);
    patch.i32(c.layers);
    patch.i32(c.neurons);
    Core::ByteReader in(bytes);
    AI::Genome bad(in, &table);
    EXPECT_FALSE(bad.ok());
    EXPECT_TRUE(bad.Values().empty());
  }
}

TEST_F(GenomeTest, ChainsFollowTheTableWhenLoaded) {
  Captured out;
  const AI::OutputTable three = TableOf(&out, 3);
  // With 1 as the last argument the chain has a node for each table entry, in table order; the 2
  // used below starts one output later.
  AI::ChainGenome chain(&three, 4, 1);
  ASSERT_EQ(chain.Length(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(chain.GetNode(k)->OutputIndex(), k);
  EXPECT_EQ(chain.GetNode(3), nullptr);
  float x[4] = {1, 0, 0, 0};
  chain.Evaluate(x, false, 0.0f);
  for (int k = 0; k < 3; ++k) {
    // The bounds are loose around the sigmoid's range but still exclude the initial -1, so a node
    // that never called its setter fails here.
    EXPECT_GE(out.values[size_t(k)], -0.1f);
    EXPECT_LE(out.values[size_t(k)], 1.1f);
    EXPECT_EQ(chain.GetNode(k)->UseCount(), 1);
  }

  Core::ByteWriter w;
  AI::ChainGenome two(&three, 4, 2);  // nodes for outputs 1 and 2
  ASSERT_EQ(two.Length(), 2);
  two.Save(w);
  // Nothing but the nodes is written: two of 44 bytes each, 88 in all.
  EXPECT_EQ(w.bytes().size(), 2u * (20u + 4u * 6u));

  const AI::OutputTable four = TableOf(&out, 4);
  AI::ChainGenome longer(&four, 4, 0);
  Core::ByteReader r4(w.bytes());
  ASSERT_TRUE(longer.Load(r4));
  EXPECT_EQ(longer.Length(), 3);  // output 1, 2, then a random node for 3
  EXPECT_EQ(longer.GetNode(2)->OutputIndex(), 3);

  const AI::OutputTable one = TableOf(&out, 1);
  AI::ChainGenome shorter(&one, 4, 0);
  Core::ByteReader r1(w.bytes());
  // The load succeeds although the table has room for fewer nodes than were saved, so the length
  // must be read again after loading.
  ASSERT_TRUE(shorter.Load(r1));
  EXPECT_EQ(shorter.Length(), 1);

  // A node count that runs past the bytes is refused.
  std::vector<uint8_t> cut(w.bytes().begin(), w.bytes().begin() + 30);
  Core::ByteReader rc(cut);
  AI::ChainGenome broken(&three, 4, 0);
  EXPECT_FALSE(broken.Load(rc));
  EXPECT_EQ(broken.Length(), 1);
}

// Builds n genomes whose fitness rises with the index, so the weakest is first and the fittest
// last. The selection functions take raw pointers, so the returned vector must stay alive while
// they are used.
std::vector<std::unique_ptr<AI::Genome>> Population(const AI::OutputTable* table, int32_t n) {
  std::vector<std::unique_ptr<AI::Genome>> p;
  for (int32_t i = 0; i < n; ++i) {
    p.push_back(std::make_unique<AI::Genome>(3, table, 1, 2));
    p.back()->AddFitness(float(i));  // member i has fitness i
  }
  return p;
}

TEST_F(GenomeTest, AGenerationReplacesTheWeakestAndKeepsTheSize) {
  Captured out;
  const AI::OutputTable table = TableOf(&out, 1);
  for (int32_t n : {2, 7, 64}) {
    SCOPED_TRACE(n);
    auto owned = Population(&table, n);
    std::vector<AI::Genome*> p;
    std::vector<std::vector<float>> before;
    for (auto& g : owned) {
      p.push_back(g.get());
      // The weights are copied because the new generation is written into the same genome objects.
      before.push_back(g->Values());
    }
    AI::NextGenomeGeneration(p.data(), n);
    // 2 x ceil(n / 4) members are replaced, always the weakest (lowest index here); the
    // strongest keep their weights.
    const int32_t h = n / 2 < 1 ? 1 : n / 2;
    // For 2, 7 and 64 members this gives 2, 4 and 32. With two members both are replaced, so the
    // loop over the survivors checks nothing there.
    const int32_t replaced = 2 * ((h + 1) / 2);
    EXPECT_EQ(p.size(), size_t(n));
    for (int32_t i = replaced; i < n; ++i) EXPECT_EQ(p[size_t(i)]->Values(), before[size_t(i)]) << "member " << i;
    // Survivors lose their fitness too: each generation is scored from zero.
    for (AI::Genome* g : p) EXPECT_FLOAT_EQ(g->GetFitness(), 0.0f);
  }
}

TEST_F(GenomeTest, ChainGenerationsKeepTheSizeAndResetTheUseCounts) {
  Captured out;
  const AI::OutputTable table = TableOf(&out, 3);
  std::vector<std::unique_ptr<AI::ChainGenome>> owned;
  std::vector<AI::ChainGenome*> p;
  for (int i = 0; i < 8; ++i) {
    owned.push_back(std::make_unique<AI::ChainGenome>(&table, 2, 1));
    float x[2] = {0.5f, -0.5f};
    // Evaluating first gives the nodes a use count; pruning cuts a chain at a node without one, as
    // shown at the end of this test.
    owned.back()->Evaluate(x, false, 0.0f);
    owned.back()->AddFitness(float(i));
    p.push_back(owned.back().get());
  }
  AI::Evolution evolution;
  evolution.NextChainGeneration(p.data(), 8, nullptr);
  for (AI::ChainGenome* g : p) {
    EXPECT_EQ(g->Length(), 3);
    EXPECT_EQ(g->UseCount(), 0);
    EXPECT_FLOAT_EQ(g->GetFitness(), 0.0f);
  }
  // A chain whose second node was never evaluated loses its tail from there.
  AI::ChainGenome fresh(&table, 2, 1);
  float x[2] = {0.0f, 0.0f};
  fresh.Evaluate(x, false, 0.0f);
  fresh.GetNode(1)->ResetUseCounts();
  // The result is false although the chain goes from three nodes to one, so it cannot be read as
  // "nothing was cut".
  EXPECT_FALSE(evolution.PruneChain(&fresh));
  EXPECT_EQ(fresh.Length(), 1);
}

TEST_F(GenomeTest, TournamentSelectionEndsForSmallPopulations) {
  Captured out;
  const AI::OutputTable table = TableOf(&out, 1);
  // 5 and 6 lie on either side of the size from which only some members take part. With 2 members
  // and one excluded, a single candidate is left, and the draw must still end.
  for (int32_t n : {2, 5, 6, 9}) {
    SCOPED_TRACE(n);
    auto owned = Population(&table, n);
    std::vector<AI::Genome*> p;
    for (auto& g : owned) p.push_back(g.get());
    AI::Genome* best = AI::SelectGenomeTournament(p.data(), n, 0.0f, nullptr);
    ASSERT_NE(best, nullptr);
    if (n < 6) {
      EXPECT_EQ(best, p.back());  // everyone takes part: the fittest wins
    }
    AI::Genome* other = AI::SelectGenomeTournament(p.data(), n, 0.0f, p.back());
    EXPECT_NE(other, p.back());
  }
  // Roulette with all fitness 0: the first member that is not excluded.
  auto flat = Population(&table, 4);
  std::vector<AI::Genome*> p;
  for (auto& g : flat) {
    // Clears the rising fitness that Population gave, so the wheel has a total of 0 and no share
    // to land on.
    g->SetFitness(0.0f);
    p.push_back(g.get());
  }
  EXPECT_EQ(AI::SelectGenomeRoulette(p.data(), 4, 0.0f, nullptr), p[0]);
  EXPECT_EQ(AI::SelectGenomeRoulette(p.data(), 4, 0.0f, p[0]), p[1]);
}

TEST(Tournaments, RandomPairsCoverEveryMemberOnce) {
  Math::SeedRandom(5);
  for (int32_t members : {4, 5}) {
    Tournament::RandomMatches t(1);
    t.MakeMatches(members);
    ASSERT_EQ(t.CountMatches(), 2);
    std::set<int32_t> seen;
    int32_t a = -1, b = -1, number = 0;
    for (Tournament::Match* m = t.First(); m != nullptr; m = m->next) EXPECT_EQ(m->number, number++);
    // GetMatch hands out an open match, and only the reported result moves the list on; without
    // the report this loop would not end.
    while (t.GetMatch(&a, &b)) {
      seen.insert(a);
      seen.insert(b);
      EXPECT_EQ(t.ReportResult(0), 1);
    }
    EXPECT_EQ(seen.size(), 4u);  // with 5 members one sits out
    // The 42 shows that a failed GetMatch leaves both arguments untouched.
    a = b = 42;
    EXPECT_FALSE(t.GetMatch(&a, &b));
    EXPECT_EQ(a, 42);
  }
}

TEST(Tournaments, KnockoutBracketsAdvanceTheWinners) {
  Math::SeedRandom(6);
  Tournament::Knockout four;
  four.MakeMatches(4);
  ASSERT_EQ(four.CountMatches(), 3);
  Tournament::Match* first = four.First();
  // Copied before the result is reported, so the check below does not depend on the finished
  // match.
  const int32_t firstB = first->b;
  EXPECT_EQ(first->winnerGoesTo, 2);
  // Result 1 means that side b won, and 0 that side a did. The winner of match 0 takes side a of
  // match 2, the final.
  EXPECT_EQ(four.ReportResult(1), 1);
  EXPECT_EQ(four.FindMatch(2)->a, firstB);
  four.ReportResult(0);
  int32_t a = 0, b = 0;
  ASSERT_TRUE(four.GetMatch(&a, &b));
  four.ReportResult(0);  // the final
  EXPECT_FALSE(four.GetMatch(&a, &b));

  // Five members: the play-in, S[0]'s pair match fed by it, the second pair, the final.
  Tournament::Knockout five;
  five.MakeMatches(5);
  ASSERT_EQ(five.CountMatches(), 4);
  Tournament::Match* playIn = five.First();
  EXPECT_EQ(playIn->winnerGoesTo, 1);
  EXPECT_EQ(playIn->winnerPlace, 0);
  // The pair match already names side a of the play-in before that is played. Only a win by side b
  // changes the entry, which is why the test reports 1.
  EXPECT_EQ(five.FindMatch(1)->a, playIn->a);
  const int32_t newcomer = playIn->b;
  five.ReportResult(1);
  EXPECT_EQ(five.FindMatch(1)->a, newcomer);
  // A bracket of one member holds no match.
  Tournament::Knockout lonely;
  lonely.MakeMatches(1);
  EXPECT_EQ(lonely.CountMatches(), 0);
}

TEST(Tournaments, SavedListsLoadBackAndShortFilesAreRefused) {
  Math::SeedRandom(7);
  Tournament::Knockout k;
  k.MakeMatches(4);
  Core::ByteWriter w;
  k.Save(w);
  // An 8-byte header, with the match count in its second four bytes, and then one record of fixed
  // size per match.
  ASSERT_EQ(w.bytes().size(), 8u + 3u * Tournament::Match::kBytes);
  Tournament::FixedMatch copy;
  Core::ByteReader r(w.bytes());
  ASSERT_TRUE(copy.Load(r));
  ASSERT_EQ(copy.CountMatches(), 3);
  // The loop tests only x; y stays valid because the counts were asserted equal above.
  for (Tournament::Match *x = k.First(), *y = copy.First(); x != nullptr; x = x->next, y = y->next) {
    EXPECT_EQ(x->number, y->number);
    EXPECT_EQ(x->a, y->a);
    EXPECT_EQ(x->b, y->b);
    EXPECT_EQ(x->winnerGoesTo, y->winnerGoesTo);
    EXPECT_EQ(x->winnerPlace, y->winnerPlace);
    EXPECT_EQ(x->result, y->result);
  }
  EXPECT_EQ(copy.ReportResult(0), 1);
  EXPECT_EQ(copy.CountMatches(), 3);  // a fixed list keeps its matches

  std::vector<uint8_t> bytes = w.bytes();
  Core::ByteWriter patch(bytes.data() + 4, 4);
  patch.i32(1000000);  // more matches than the file holds
  Core::ByteReader bad(bytes);
  EXPECT_FALSE(copy.Load(bad));
  // A refused load leaves the list as it was, with its three matches.
  EXPECT_EQ(copy.CountMatches(), 3);

  Tournament::RandomMatches none(1);
  Core::ByteWriter empty;
  none.Save(empty);
  Core::ByteReader er(empty.bytes());
  // An empty list is a valid file, unlike a short one: it loads and replaces the three matches
  // with none.
  ASSERT_TRUE(copy.Load(er));
  EXPECT_EQ(copy.CountMatches(), 0);
}

}  // namespace
